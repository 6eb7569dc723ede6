#pragma once

#include "engine/Engine.h"
#include "ui/widgets/BramoLookAndFeel.h"
#include "ui/content/Content.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

namespace bramo::ui
{

// Owns the look and feel, the engine and the content, and scales the fixed-size
// content to the window. Presses on the caption parts of the content move the
// window that holds it.
class MainComponent : public juce::Component
{
public:
    MainComponent();
    ~MainComponent() override;

    void paint (juce::Graphics&) override;
    void resized() override;

    // The caption test on a point of this component.
    bool isCaptionPoint (juce::Point<float> point) const;

    // Closing the window keeps the program in the tray.
    bool keepsRunningInTray() const;

    void mouseDown (const juce::MouseEvent&) override;
    void mouseDrag (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;
    void mouseDoubleClick (const juce::MouseEvent&) override;
    void mouseEnter (const juce::MouseEvent&) override;
    void mouseExit (const juce::MouseEvent&) override;
    void mouseMove (const juce::MouseEvent&) override;
    // The pointer has rested a while: a tip it was to bring up shows by now.
    void pointerRests();

    std::unique_ptr<BramoLookAndFeel> lookAndFeel;
    Engine engine;
    std::unique_ptr<Content> content;
    std::unique_ptr<juce::TooltipWindow> tooltipWindow;

private:
    void keepTooltipsWhilePointed();

    juce::ComponentDragger windowDragger;
    bool windowShown = true; // as the content notes it until its first tick
    bool draggingWindow = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MainComponent)
};

} // namespace bramo::ui
