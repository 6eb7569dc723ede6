#pragma once

#include "engine/EngineSetup.h"
#include "ui/widgets/PaintCache.h"
#include "ui/pages/mixer/SignalFlow.h"
#include "ui/widgets/TranslucentFill.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <vector>

namespace bramo::ui
{

class AppState;

// The text of a bus's device field: "cihaz seçilmedi", else the type's short
// name and the device.
juce::String busDeviceFieldText (const EngineSetup& setup, int bus);

// The right-click menu of a bus box: 1 mute (ticked while muted), 2 device.
juce::PopupMenu buildBusBoxMenu (int bus, bool muted);

// The routing diagram: channels on the left, buses on the right, a hanging
// cable for every route. Edits the bus masks and the bus mutes of the engine.
class SignalFlowPanel : public juce::Component
{
public:
    using Cable = signalflow::Cable;

    explicit SignalFlowPanel (AppState* state);
    ~SignalFlowPanel() override;

    void mouseDown (const juce::MouseEvent&) override;
    void mouseDrag (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;
    void paint (juce::Graphics&) override;

    // The content's tick, after it wrote busLevels.
    void update (float dt);

    // What the panel shows: a key of all but the bus meters, and each meter's
    // lit segments; equal ones paint the same picture.
    struct Shown
    {
        std::uint64_t rest = 0;
        std::array<int, 4> lit {};
        bool operator== (const Shown&) const = default;
    };
    Shown shown() const;
    static juce::Rectangle<int> meterArea (int bus);

    // The tick's word on a channel's signal, which the row's light then shows;
    // until the first, the light reads the channel's meter record itself.
    void setChannelActive (int channel, bool active);

    // What a menu item of a bus box does (1 mute, 2 device menu).
    void handleBusMenuResult (int bus, int result);

    signalflow::Masks readMasks() const;

    // Tests: how often the settled cables were rendered into their image, and
    // whether the last paint drew them from it.
    int getCableRenderCount() const noexcept { return cableLayer.renders; }
    bool lastCablesWereCached() const noexcept { return cablesCached; }

    static void drawCable (juce::Graphics&, const Cable& cable, juce::Colour colour, float thickness);

    AppState* const appState;
    float busLevels[4] { 0.0f, 0.0f, 0.0f, 0.0f };
    signalflow::Flow flow;

private:
    // The settled cables' picture on the pixels they land on, under a key of their style.
    struct Layer
    {
        juce::Image image;
        juce::Rectangle<int> area;
        PixelPlacement grid;
        std::uint64_t key = 0;
        int renders = 0;
    };

    // Where the map cables' points are: each key with its point count, then
    // all points in map order.
    struct Shape
    {
        std::vector<int> keys;
        std::vector<juce::Point<float>> points;

        bool operator== (const Shape&) const = default;
    };

    PaintCache headCache, helpCache, rowCaches[8], boxCaches[4], meterCaches[4];
    Layer cableLayer;
    Shape cableShot;          // the points cableLayer shows
    Shape tickShape;          // the points the last tick left
    bool tickSettled = false; // the last tick moved no map cable by more than a trace
    bool cablesCached = false;

    std::uint64_t restKey() const;
    bool channelActive (int channel) const;
    std::array<bool, 8> activeByTick {};
    bool tickSetsActivity = false;
    static Shape shapeOf (const std::map<int, Cable>& cables);
    static void renderLayer (juce::Graphics& g, Layer& layer, juce::Rectangle<int> area, std::uint64_t key,
                             const std::function<void (juce::Graphics&)>& painter);
    static void drawLayer (juce::Graphics& g, const Layer& layer);

    // The picture's parts, in the order paint draws them.
    void paintHeadings (juce::Graphics& g);
    void paintCables (juce::Graphics& g);
    void paintChannelRow (juce::Graphics& g, int channel);
    void paintBusBox (juce::Graphics& g, int bus, const signalflow::Masks& masks);
    void paintBusMeter (juce::Graphics& g, int bus);
    void paintHelpLine (juce::Graphics& g);
    static void drawDeviceField (juce::Graphics& g, juce::Rectangle<float> field, const juce::String& fieldText,
                                 juce::Colour textColour, juce::Colour fill);
    // Draws the map cables into their image once they have settled; sets cablesCached.
    void cacheSettledCables (juce::Graphics& g, std::uint64_t style,
                             const std::function<void (juce::Graphics&)>& mapCables);
    std::uint64_t cableStyleKey (juce::Colour accent, juce::Colour dim, int selected) const;
    bool busMuted (int bus) const;

    void apply (const signalflow::Action& action);
    void showDeviceMenu (int bus);

    JUCE_DECLARE_WEAK_REFERENCEABLE (SignalFlowPanel)
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SignalFlowPanel)
};

} // namespace bramo::ui
