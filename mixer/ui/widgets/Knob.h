#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

namespace bramo::ui
{

// The rotary control for balance, bus levels and effect parameters.
class Knob : public juce::Component, public juce::SettableTooltipClient
{
public:
    Knob();
    ~Knob() override;

    void mouseDown (const juce::MouseEvent&) override;
    void mouseDrag (const juce::MouseEvent&) override;
    void mouseDoubleClick (const juce::MouseEvent&) override;
    void mouseWheelMove (const juce::MouseEvent&, const juce::MouseWheelDetails&) override;
    void paint (juce::Graphics&) override;

    // Clamps, snaps to the default within 1 % of the travel, rounds gain
    // levels to 0.1 dB, reports through onChange.
    void setValue (float v);

    float valueToPosition (float v) const;
    float positionToValue (float position) const;

    // The value angle in radians from twelve o'clock (±2.35 over the travel).
    float valueAngle (float v) const;

    std::function<void (float)> onChange;
    float value = 0.0f;
    float minimum = -1.0f, maximum = 1.0f, defaultValue = 0.0f;
    bool showTicks = false;
    bool gainLook = false;
    bool logarithmic = false;
    bool showArc = false;
    juce::Colour arcColour;
    juce::String leftLabel, rightLabel;

private:
    float dragStartPosition = 0.0f, dragStartY = 0.0f;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (Knob)
};

} // namespace bramo::ui
