#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace bramo
{

// Whether a point relative to the top bar falls on the scene selector, which the
// top bar draws and handles itself (arrows and the four scene slots).
bool isSceneSelectorPoint (juce::Point<int> pointInTopBar);

// The caption test of the frameless window: a point (in the content's own
// coordinates) is caption when the deepest visible component under it is the top
// bar itself and it misses the scene selector; everything else is client.
bool isCaptionPointInContent (juce::Component& content, const juce::Component* topBar, juce::Point<int> point);

} // namespace bramo
