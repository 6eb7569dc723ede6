#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

namespace bramo::ui
{

// A selectable card with a small room diagram (the layout presets).
class HazirKart : public juce::Component, public juce::SettableTooltipClient
{
public:
    HazirKart();
    ~HazirKart() override;

    void mouseUp (const juce::MouseEvent&) override;
    void paint (juce::Graphics&) override;

    // Paints with the given hover state (paint passes the live one).
    void paintState (juce::Graphics&, bool hover);

    int layout = 0;
    bool selected = false;
    bool dimmed = false;
    juce::String title;
    std::function<void()> onClick;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (HazirKart)
};

} // namespace bramo::ui
