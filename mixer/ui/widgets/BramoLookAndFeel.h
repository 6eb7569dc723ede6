#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace bramo::ui
{

// Gives JUCE's stock components the palette, the Inter fonts and a flat,
// rounded look. One instance, owned by the main component.
class BramoLookAndFeel : public juce::LookAndFeel_V4
{
public:
    BramoLookAndFeel();

    // Copies the current palette into the look and feel's colour ids.
    static void applyPalette (juce::LookAndFeel& lookAndFeel);

    void drawButtonBackground (juce::Graphics&, juce::Button&, const juce::Colour& backgroundColour,
                               bool shouldDrawButtonAsHighlighted, bool shouldDrawButtonAsDown) override;
    juce::Font getTextButtonFont (juce::TextButton&, int buttonHeight) override;
    juce::Font getPopupMenuFont() override;
    void drawComboBox (juce::Graphics&, int width, int height, bool isButtonDown, int buttonX, int buttonY, int buttonW,
                       int buttonH, juce::ComboBox&) override;
    juce::Font getComboBoxFont (juce::ComboBox&) override;
    void positionComboBoxText (juce::ComboBox&, juce::Label&) override;
    juce::Font getLabelFont (juce::Label&) override;
    void drawRotarySlider (juce::Graphics&, int x, int y, int width, int height, float sliderPos,
                           float rotaryStartAngle, float rotaryEndAngle, juce::Slider&) override;
    void drawCornerResizer (juce::Graphics&, int w, int h, bool isMouseOver, bool isMouseDragging) override;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (BramoLookAndFeel)
};

} // namespace bramo::ui
