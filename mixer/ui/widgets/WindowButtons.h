#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

namespace bramo::ui
{

// Minimise and close for the frameless main window, drawn in its top-right corner.
class WindowButtons : public juce::Component
{
public:
    class Btn : public juce::Component, public juce::SettableTooltipClient
    {
    public:
        explicit Btn (bool isClose);

        void mouseEnter (const juce::MouseEvent&) override;
        void mouseExit (const juce::MouseEvent&) override;
        void mouseDown (const juce::MouseEvent&) override;
        void mouseUp (const juce::MouseEvent&) override;
        void paint (juce::Graphics&) override;

        const bool isClose;
        std::function<void()> onClick;

    private:
        JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (Btn)
    };

    WindowButtons();

    void resized() override;

    // Button 0 minimises, button 1 closes as the window's own close button would.
    void click (int index);

    juce::OwnedArray<Btn> buttons;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (WindowButtons)
};

} // namespace bramo::ui
