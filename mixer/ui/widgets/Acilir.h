#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

namespace bramo::ui
{

// A drop-down field: shows the current choice; the owner opens the menu in onClick.
class Acilir : public juce::Component, public juce::SettableTooltipClient
{
public:
    Acilir();
    ~Acilir() override;

    void mouseUp (const juce::MouseEvent&) override;
    void paint (juce::Graphics&) override;

    // The whole-pixel rectangle the text is fitted into.
    juce::Rectangle<int> textBounds() const;

    std::function<void()> onClick;
    juce::String text;
    juce::String tag;
    float fontHeight = 13.0f;
    bool dim = false;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (Acilir)
};

} // namespace bramo::ui
