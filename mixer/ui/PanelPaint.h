#pragma once

#include <juce_graphics/juce_graphics.h>

namespace bramo::ui
{

// A centred section heading with a rule on each side.
void drawTitleWithRules (juce::Graphics&, juce::Rectangle<float> area, const juce::String& text);

// A rounded panel in the well colour with a 1-pixel border.
void drawPanel (juce::Graphics&, juce::Rectangle<float> area, float cornerRadius);

} // namespace bramo::ui
