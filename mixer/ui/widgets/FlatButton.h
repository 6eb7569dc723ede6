#pragma once

#include "ui/widgets/PaintCache.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

namespace bramo::ui
{

// The raised button of the strips and pages: text, an optional icon, and an
// on state painted in the accent.
class FlatButton : public juce::Component, public juce::SettableTooltipClient
{
public:
    FlatButton();
    ~FlatButton() override;

    void mouseEnter (const juce::MouseEvent&) override;
    void mouseExit (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;
    void paint (juce::Graphics&) override;

    // Paints with the given hover state (paint passes the live one).
    void paintState (juce::Graphics&, bool hover);

    std::function<void()> onClick;
    juce::String text;
    bool on = false;
    int iconId = 16;
    float fontHeight = 15.0f;
    bool showIcon = false;

private:
    PaintCache paintCache;
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (FlatButton)
};

} // namespace bramo::ui
