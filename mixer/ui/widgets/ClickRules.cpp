/*
 * Tests a release against the component's own bounds, converting the event first because it may
 * have been reported to another component.
 */
#include "ui/widgets/ClickRules.h"

namespace bramo::ui
{

bool releasedInside (const juce::Component& component, const juce::MouseEvent& e)
{
    const auto p = e.getEventRelativeTo (const_cast<juce::Component*> (&component)).position;
    // Right and bottom edges are exclusive: in a 40 wide component, x = 40 is outside.
    return p.x >= 0.0f && p.y >= 0.0f && p.x < (float) component.getWidth() && p.y < (float) component.getHeight();
}

void clickInside (juce::Component& component, const juce::MouseEvent& e, const std::function<void()>& onClick)
{
    if (releasedInside (component, e) && onClick)
        onClick();
}

void hoverRepaint (juce::Component& component)
{
    component.repaint();
}

} // namespace bramo::ui
