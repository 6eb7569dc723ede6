#pragma once

#include "ui/widgets/PaintCache.h"
#include "ui/widgets/BasiliDugme.h"
#include "ui/pages/room/HazirKart.h"
#include "ui/widgets/Kaydirici.h"
#include "ui/widgets/Segment.h"
#include "ui/widgets/ToggleSwitch.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <functional>
#include <memory>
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
class UzamsalSayfa : public juce::Component, public juce::Timer
{
public:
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
    // levels (with the meters' usual release), then the room repainted.
    void tick();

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

private:
    void setUpRoomControls();
    void setUpChannelControls();
    PaintCache paintCache;
    void paintContent (juce::Graphics&);
    void timerCallback() override;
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

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (UzamsalSayfa)
};

} // namespace bramo::ui
