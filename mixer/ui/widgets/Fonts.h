#pragma once

#include <juce_graphics/juce_graphics.h>

namespace bramo::ui
{

// 0 Medium, 1 SemiBold, 2 Bold; any other value is Medium.
using FontWeight = int;

// The one way to make a font: a pixel height in one of the embedded Inter faces,
// condensed to 0.86 of its width when asked, with an extra kerning factor.
juce::Font makeFont (float height, FontWeight weight, bool condensed, float kerning);

// The typeface behind a weight (parsed once, kept until the program exits).
juce::Typeface::Ptr interTypeface (FontWeight weight);

} // namespace bramo::ui
