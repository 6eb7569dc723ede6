/*
 * Declares a selector whose owner fills public fields directly; assigning them neither repaints
 * nor calls onChange, so a change made from code needs its own repaint.
 */
#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

namespace bramo::ui
{

// A row of mutually exclusive choices.
class Segment : public juce::Component, public juce::SettableTooltipClient
{
public:
    Segment();
    ~Segment() override;

    void mouseMove (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;
    void paint (juce::Graphics&) override;

    float getIdealWidth() const;
    float itemWidth (int index) const;
    juce::Rectangle<float> itemBounds (int index) const;

    // The item under a point, or -1.
    int itemAt (juce::Point<float> point) const;

    juce::StringArray items;
    // Matched to items by index; may be shorter than items.
    juce::Array<int> badges;
    juce::StringArray tooltips;
    int selectedIndex = 0;
    // When false, each cell takes its itemWidth and the component's width is ignored.
    bool equalWidths = true;
    float fontHeight = 12.0f;
    float cornerRadius = 8.0f;
    std::function<void (int)> onChange;

private:
    bool hasBadge (int index) const;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (Segment)
};

} // namespace bramo::ui
