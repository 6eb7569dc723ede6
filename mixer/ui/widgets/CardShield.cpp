/*
 * Keeps an opaque sibling directly behind an overlay, under the part of its card without rounded
 * corners, so that JUCE need not paint what lies behind it. Call follow again whenever the
 * overlay's place, order, visibility or card changes.
 */
#include "ui/widgets/CardShield.h"

#include "ui/widgets/Palette.h"
#include "ui/widgets/TranslucentFill.h"

#include <cmath>

namespace bramo::ui
{

CardShield::CardShield()
{
    setOpaque (true);
    setInterceptsMouseClicks (false, false);
    setWantsKeyboardFocus (false);
}

juce::Rectangle<int> CardShield::coveredInterior (juce::Rectangle<float> a, float r)
{
    r = juce::jlimit (0.0f, juce::jmax (0.0f, juce::jmin (a.getWidth(), a.getHeight()) / 2.0f), r);
    // Drops the corner strips and rounds inwards, so no opaque pixel shows outside the card: 100
    // by 60 with radius 10 leaves 100 by 40.
    const auto inside = juce::Rectangle<int>::leftTopRightBottom (
        (int) std::ceil (a.getX()), (int) std::ceil (a.getY() + r), (int) std::floor (a.getRight()),
        (int) std::floor (a.getBottom() - r));
    return inside.getWidth() > 0 && inside.getHeight() > 0 ? inside : juce::Rectangle<int> {};
}

void CardShield::follow (juce::Component& overlay, juce::Rectangle<float> card, float radius)
{
    auto* parent = overlay.getParentComponent();
    const auto inside = coveredInterior (card, radius);
    if (parent == nullptr || inside.isEmpty() || ! overlay.isVisible())
    {
        setVisible (false);
        return;
    }
    if (getParentComponent() != parent)
        parent->addChildComponent (*this);
    const int here = parent->getIndexOfChildComponent (this);
    // Reorders only when the shield is not already just below the overlay.
    if (here + 1 != parent->getIndexOfChildComponent (&overlay))
        toBehind (&overlay);
    // The card is in the overlay's coordinates, the bounds in the parent's.
    setBounds (inside + overlay.getPosition());
    setVisible (true);
}

void CardShield::paint (juce::Graphics& g)
{
    fillOpaque (g, getLocalBounds(), pc (pal::raised));
}

} // namespace bramo::ui
