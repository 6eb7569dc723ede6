#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

namespace bramo::ui
{

// The strip's "MONO" pill switch; the owner flips `on` in onClick.
class MonoHap : public juce::Component, public juce::SettableTooltipClient
{
public:
    MonoHap();
    ~MonoHap() override;

    void mouseUp (const juce::MouseEvent&) override;
    void paint (juce::Graphics&) override;

    bool on = false;
    std::function<void()> onClick;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MonoHap)
};

} // namespace bramo::ui
