#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace bramo
{

// A notice beside the notification area. JUCE draws no tray balloons on this
// desktop, so the program shows its own: a small window at the bottom right of
// the main display that goes away after a while or on a click.
class TrayBalloon : public juce::Component, private juce::Timer
{
public:
    TrayBalloon (const juce::String& title, const juce::String& text);
    ~TrayBalloon() override;

    // Puts the notice on the desktop (again) and starts its time.
    void show();
    void hide();

    void paint (juce::Graphics&) override;
    void mouseUp (const juce::MouseEvent&) override;

    const juce::String title, text;

    static constexpr int shownMs = 10000;

private:
    void timerCallback() override;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (TrayBalloon)
};

} // namespace bramo
