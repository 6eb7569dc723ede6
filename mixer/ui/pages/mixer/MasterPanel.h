#pragma once

#include "ui/widgets/FlatButton.h"
#include "ui/widgets/Knob.h"
#include "ui/widgets/ShownKey.h"

#include <array>

#include <juce_gui_basics/juce_gui_basics.h>

namespace bramo::ui
{

class AppState;

// "A1", "A2", "B1", "B2"; any other index is "B2".
juce::String outputBusName (int bus);

// Lower case by one fixed table (Unicode's own, not the locale's), so the
// tooltips read the same under every locale: "HOPARLÖR" gives "hoparlör".
juce::String lowerCaseFixed (const juce::String& text);

// The master meter's law: dB to 0 (top, +6 dB) … 1 (bottom, -60 dB and below),
// five equal segments between +6, 0, -6, -12, -24 and -60 dB.
float masterMeterPosition (float db);

// The four output buses: a level knob for the selected bus, a mute button per
// bus, the selected bus's meter and the tabs that choose it.
class MasterPanel : public juce::Component
{
public:
    explicit MasterPanel (AppState* state);
    ~MasterPanel() override;

    void mouseUp (const juce::MouseEvent&) override;
    void paint (juce::Graphics&) override;
    void resized() override;

    // The engine's bus values into the knob and the buttons (the content's refresh).
    void refresh();

    AppState* const appState;
    Knob levelKnob;
    juce::OwnedArray<FlatButton> muteButtons;
    float meterLevels[2] { 0.0f, 0.0f };

    // Repaints the meter box (228, 38, 98, 182) when a bar moved.
    void repaintMeterWhenChanged();
    int selectedBus = 0;

private:
    // The top of a meter bar as drawn in the box, -1 when none is drawn.
    static float meterBarTop (float level);
    ShownKey<std::array<float, 2>> metersShown;
    void flipMute (int bus);
    // The panel's parts, in the order paint draws them.
    void paintBusTab (juce::Graphics&, int bus);
    void paintLevelReadout (juce::Graphics&);
    void paintMeter (juce::Graphics&);
    bool busMuted (int bus) const;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MasterPanel)
};

} // namespace bramo::ui
