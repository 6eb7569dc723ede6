#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

namespace bramo::ui
{

// A labelled horizontal slider with its value printed beside the label.
class Kaydirici : public juce::Component, public juce::SettableTooltipClient
{
public:
    Kaydirici();
    ~Kaydirici() override;

    void mouseDown (const juce::MouseEvent&) override;
    void mouseDrag (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;
    void mouseDoubleClick (const juce::MouseEvent&) override;
    void paint (juce::Graphics&) override;

    // Paints with the given press state (paint passes the live one).
    void paintState (juce::Graphics&, bool held);

    juce::String label;
    float minimum = 0.0f, maximum = 1.0f, value = 0.0f, defaultValue = 0.0f;
    bool fromCentre = false;
    std::function<juce::String (float)> formatter;
    std::function<void (float)> onChange;
    std::function<void()> onCommit;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (Kaydirici)
};

} // namespace bramo::ui
