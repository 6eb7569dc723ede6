#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

namespace bramo::ui
{

// A click counts only when the button is released inside the component.
void clickInside (juce::Component& component, const juce::MouseEvent& e, const std::function<void()>& onClick);

// Mouse enter and exit repaint the whole component.
void hoverRepaint (juce::Component& component);

// Whether a release at this event lies inside the component.
bool releasedInside (const juce::Component& component, const juce::MouseEvent& e);

} // namespace bramo::ui
