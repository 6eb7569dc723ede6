#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

namespace bramo::ui
{

// The toast: one line in a rounded box that fades in, stays and fades out over
// the pages. It never takes the focus and lets clicks through.
class Bildirim : public juce::Component, public juce::Timer
{
public:
    Bildirim();
    ~Bildirim() override;

    // Shows the text at once, replacing one on screen; problem marks a warning.
    void show (const juce::String& text, bool problem);

    void paint (juce::Graphics&) override;
    void timerCallback() override;

    static constexpr double lifetimeMs = 4000.0;
    static constexpr double fadeInMs = 150.0;
    static constexpr double fadeOutMs = 400.0;
    static constexpr int timerMs = 33;

    // Opacity t ms after the start.
    static float opacityAt (double t);
    // The box's width for a text in a notice of width w.
    static float boxWidth (const juce::String& text, float w);

    juce::String text;
    bool problem = false;
    double startMs = 0.0;
    // The high-resolution millisecond clock; tests give their own.
    std::function<double()> clock;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (Bildirim)
};

} // namespace bramo::ui
