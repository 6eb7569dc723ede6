#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

namespace bramo::ui::midiui
{

// The pop-up grid of the 128 palette velocities for a macro light, with an
// "OTOMATİK" button for the device's own default colour. Shown in a
// juce::CallOutBox at 472 × 316; a pick calls onPick once and closes the box.
class RenkSecici : public juce::Component
{
public:
    RenkSecici() = default;
    ~RenkSecici() override = default;

    void mouseMove (const juce::MouseEvent&) override;
    void mouseExit (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;
    void paint (juce::Graphics&) override;

    // The velocity whose 28 × 28 cell holds the point, -1 when none.
    static int cellAt (juce::Point<int> p);
    static juce::Rectangle<int> cellBounds (int velocity);
    juce::Rectangle<int> automaticButtonBounds() const;

    // "Cihaza göre (otomatik)", or the velocity and its colour name.
    static juce::String statusText (int velocity);

    int selected = -1; // -1: automatic
    int hovered = -1;
    bool showAutomatic = true;
    std::function<void (int)> onPick;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (RenkSecici)
};

// The field that shows a chosen light colour with its caption and value.
void drawColourField (juce::Graphics& g, juce::Rectangle<float> bounds, int velocity, const juce::String& caption,
                      juce::Colour automaticColour, bool highlighted);

} // namespace bramo::ui::midiui
