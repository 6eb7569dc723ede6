#pragma once

#include <juce_core/juce_core.h>

namespace bramo::ui
{

// "m:ss" below an hour, else "h:mm:ss"; rounded half to even, negatives as 0.
juce::String formatDuration (double seconds);

// The text of a hot key: modifier bits 1 Ctrl, 2 Alt, 4 Shift; code 0 is "yok".
juce::String describeHotkey (int keyCode, int modifiers);

// Upper case with the Turkish capitals of both i letters.
juce::String toUpperTurkish (const juce::String& text);

} // namespace bramo::ui
