#pragma once

#include "ui/widgets/FlatButton.h"

#include "ui/widgets/CardShield.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <vector>

namespace bramo::ui
{

// One stop of the tour: the area to highlight in the tour's coordinates.
struct TourStep
{
    juce::Rectangle<int> area;
    juce::String title;
    juce::String text;
};

// The short guided tour: dims everything but one area and explains it in a
// card beside it, step by step. The owner gives the steps.
class RehberTuru : public juce::Component
{
public:
    RehberTuru();
    ~RehberTuru() override;

    void paint (juce::Graphics&) override;
    void resized() override;
    void visibilityChanged() override;
    void parentHierarchyChanged() override;
    void moved() override;
    bool keyPressed (const juce::KeyPress&) override;

    // Places the card's buttons for the current step and repaints.
    void layoutStep();
    // The card for the current step; empty without steps.
    juce::Rectangle<int> cardBounds() const;

    void back();
    void next();
    void close();

    std::function<void()> onClose;
    std::vector<TourStep> steps;
    int index = 0;

    FlatButton backButton, nextButton, closeButton;

    static constexpr int cardWidth = 420;
    static constexpr int cardHeight = 220;
    static constexpr int gap = 24;
    static constexpr int margin = 12;

private:
    // Keeps the pages under the opaque card from being painted.
    CardShield shield;
    void placeShield();
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (RehberTuru)
};

} // namespace bramo::ui
