#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace bramo::ui
{

// An opaque stand-in for an overlay's opaque card, placed in the overlay's
// parent just behind the overlay: JUCE leaves out of every sibling painted
// before it whatever an opaque sibling covers, so the pages under a card are
// not painted at all. It covers only the whole pixels inside the card's
// rounded corners, paints the card's fill and takes no clicks.
class CardShield : public juce::Component
{
public:
    CardShield();

    // Places the shield under card (in overlay's coordinates, corner radius
    // radius) and shows it while the overlay is visible; an empty card hides it.
    void follow (juce::Component& overlay, juce::Rectangle<float> card, float radius);

    // The whole pixels a rounded rectangle covers completely in its middle band.
    static juce::Rectangle<int> coveredInterior (juce::Rectangle<float> card, float radius);

    void paint (juce::Graphics&) override;
};

} // namespace bramo::ui
