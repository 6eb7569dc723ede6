#pragma once

#include <juce_graphics/juce_graphics.h>

namespace bramo::ui
{

// A centred section heading with a rule on each side.
void drawTitleWithRules (juce::Graphics&, juce::Rectangle<float> area, const juce::String& text);

// A rounded panel in the well colour with a 1-pixel border.
void drawPanel (juce::Graphics&, juce::Rectangle<float> area, float cornerRadius);

// For an opaque component with rounded corners: fills the four corner squares
// of its bounds with the flat colour that its parent shows there, so the
// component paints every pixel of its bounds.
void fillCornersBehind (juce::Graphics&, juce::Rectangle<int> bounds, int cornerRadius, juce::Colour behind);

} // namespace bramo::ui
