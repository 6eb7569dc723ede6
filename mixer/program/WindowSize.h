#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <optional>

namespace bramo
{

// The design size of the interface; every window size is this times a scale.
constexpr int designWidth = 1654;
constexpr int designHeight = 897;

// "pencere.txt" in the application-data folder: the last window width.
juce::File getWindowSizeFile();

// The largest scale at which the design fits the main display's user area; 1.0
// without a main display.
float getDisplayFitScale();

// {min width, min height, max width, max height} for the current display.
std::array<int, 4> getWindowSizeLimits();

// The same for a given fit scale: minimum 0.6 of the design, maximum the fit
// scale × 0.9 clamped to 0.6 … 1.0.
std::array<int, 4> windowSizeLimitsForFitScale (float fitScale);

// The stored width when the text is a positive integer and nothing else.
std::optional<int> parseWindowWidth (const juce::String& text);

// The scale the window opens at: min(0.95 × fit, 0.9), or the stored width /
// 1654, then kept within the limits' widths.
float initialWindowScale (float fitScale, std::optional<int> storedWidth, const std::array<int, 4>& limits);

// Writes the width through a temporary file; false when it could not.
bool writeWindowWidth (int width);

// The stored width from "pencere.txt", when there is a usable one.
std::optional<int> readWindowWidth();

} // namespace bramo
