#pragma once

#include "ui/content/TickTimer.h"
#include "ui/widgets/BasiliDugme.h"
#include "ui/widgets/Palette.h"
#include "ui/widgets/ShownKey.h"
#include "ui/widgets/TranslucentFill.h"
#include "ui/pages/room/HazirKart.h"
#include "ui/widgets/Kaydirici.h"
#include "ui/widgets/Segment.h"
#include "ui/widgets/ToggleSwitch.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace bramo
{
class Spatializer;
}

namespace bramo::ui
{

class AppState;

// The 3-D room page: the top-down room with draggable channel markers on the
// left, the room's and the selected channel's settings on the right. Every
// control writes one field of the engine's Spatializer.
class UzamsalSayfa : public juce::Component
{
public:
    // The page's own 33 ms timer runs while it is shown.
    bool isTimerRunning() const noexcept { return roomTimer.getIntervalMs() > 0; }
    void stopTimer() { roomTimer.stop(); }

    explicit UzamsalSayfa (AppState* state);
    ~UzamsalSayfa() override;

    void mouseMove (const juce::MouseEvent&) override;
    void mouseDown (const juce::MouseEvent&) override;
    void mouseDrag (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;
    void mouseDoubleClick (const juce::MouseEvent&) override;
    void visibilityChanged() override;
    void paint (juce::Graphics&) override;
    void resized() override;

    void refresh();
    void refreshChannelControls();
    // The channels' current places become the user's layout ("Benim"), saved.
    void markCustomLayout();
    void clickLayoutCard (int index);

    int channelAt (juce::Point<float> point) const;
    void dragDirectionDial (juce::Point<float> point, bool shift);

    // One timer step: the channels' level words taken and cleared into held
    // levels (with the meters' usual release); then only what moved is
    // repainted: a marker whose glow changed by its own square, the room when
    // anything else it draws changed, nothing when nothing did.
    void tick();

    // The square a channel's glow can cover at its largest.
    juce::Rectangle<int> glowArea (int channel) const;

    // The spatial settings edited: the engine's, or the page's own without one.
    Spatializer& spatial() const noexcept { return *settings; }

    AppState* const appState;
    int selectedChannel = 0;
    int dragChannel = -1;
    bool dialDragging = false;

    struct OutsideChip
    {
        juce::Rectangle<float> bounds;
        int channel;
    };
    std::vector<OutsideChip> outsideChips;

    ToggleSwitch roomSwitch;
    ToggleSwitch channelSwitch;
    Segment busSegment;
    Segment roomSizeSegment;
    std::array<HazirKart, 4> layoutCards;
    Kaydirici reflectionSlider;
    Kaydirici directionSlider;
    Kaydirici distanceSlider;
    Kaydirici widthSlider;
    BasiliDugme compareButton { 1 };

    // The glow's held levels, one per channel (linear peak), and the clock in
    // milliseconds that times their release; tests give their own.
    std::array<float, 8> heldLevels {};
    std::function<double()> clock;

    static constexpr int timerMs = 33;

    // How often a paint drew the whole page, and how often only glows (tests).
    int wholeRenders = 0;
    int glowRenders = 0;

    struct KeptTables;

private:
    // Everything the page's own drawing reads but the glows: while it stays
    // the same, the picture kept from the last paint is right but for them.
    struct ViewKey
    {
        bool operator== (const ViewKey&) const = default;
        std::array<juce::uint32, Palette::numColours> colours {};
        unsigned char dark = 0;
        bool enabled = false;
        int bus = 0;
        int selected = 0;
        std::array<float, 24> places {}; // azimuth, distance, width of each channel
        std::array<bool, 8> included {};
        std::array<bool, 8> hasSource {};
        std::array<int, 8> kinds {};
        std::array<juce::String, 8> names;
        std::array<juce::String, 4> outputs;
    };
    // One marker's glow as drawn: its diameter and colour, zero when none.
    struct GlowKey
    {
        bool operator== (const GlowKey&) const = default;
        float diameter = 0.0f;
        juce::uint32 argb = 0;
    };
    ViewKey makeViewKey() const;
    GlowKey glowOf (int channel) const;
    // Where a marker's drawing can reach: its largest glow and its texts.
    juce::Rectangle<float> markerExtent (int channel) const;
    void renderWhole (const ViewKey&);
    void renderGlows (const std::vector<juce::Rectangle<float>>& areas);
    // The area a glow's change from one look to another can reach.
    juce::Rectangle<float> glowChange (int channel, GlowKey before, GlowKey now) const;
    void paintForeground (juce::Graphics&, bool enabled);

    void setUpRoomControls();
    void setUpChannelControls();
    void save();
    void paintRoom (juce::Graphics&, bool enabled);
    void paintFloor (juce::Graphics&) const;
    void paintSelectedSpread (juce::Graphics&) const;
    void paintListener (juce::Graphics&, bool enabled) const;
    void paintMarkers (juce::Graphics&, bool enabled);
    void paintOutsideRow (juce::Graphics&);
    void paintRightColumn (juce::Graphics&, bool enabled);
    void paintDial (juce::Graphics&);
    juce::Colour kindColour (int channel) const;
    juce::String trackName (int channel) const;
    juce::String outputName (int bus) const;

    std::unique_ptr<Spatializer> ownSettings;
    Spatializer* settings = nullptr;
    double lastTickMs = -1.0;

    // The page as last painted, at the pixels of the last paint's context, and
    // under it the room without what is drawn over the floor: a moved glow is
    // painted again from the one, within its square, onto the other.
    juce::Image frame, roomLayer;
    std::unique_ptr<KeptTables> keptTables; // of the markers drawn over moving glows
    std::vector<juce::uint8> keptColumns;   // the side columns of a glow's area while it is drawn
    PixelPlacement framePlacement;
    std::optional<ViewKey> frameView;
    std::array<GlowKey, 8> frameGlows {};
    // What the tick last asked to be shown.
    ShownKey<ViewKey> shownView;
    std::array<ShownKey<GlowKey>, 8> shownGlows;

    // Read by the message loop itself, with none of juce::Timer's hand-over through its own thread.
    TickTimer roomTimer { [this] { tick(); } };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (UzamsalSayfa)
};

} // namespace bramo::ui
