#pragma once

#include <juce_graphics/juce_graphics.h>

namespace bramo::ui
{

// Translucent layers over a whole window (the dim behind a dialog, a card's
// shadow) cost the software renderer a scalar blend per pixel, a good part of
// a frame at full size. These give the same pixels in wide integer maths when
// the context renders into memory at a plain translation with a clip made of
// rectangles, and go through the Graphics calls anywhere else (a scaled or
// rotated context, a path clip, a recording or printing context).

// Blends `colour` over the given rectangles (component coordinates), as
// g.setColour (colour) and g.fillRectList (area) would.
void fillTranslucent (juce::Graphics& g, const juce::RectangleList<int>& area, juce::Colour colour);
void fillTranslucent (juce::Graphics& g, juce::Rectangle<int> area, juce::Colour colour);

// The same for an opaque fill (large flat areas), as g.fillRect would.
inline void fillOpaque (juce::Graphics& g, juce::Rectangle<int> area, juce::Colour colour)
{
    fillTranslucent (g, area, colour.withAlpha (1.0f));
}

// Draws an ARGB image with its top left at (x, y), as g.drawImageAt (image, x,
// y) would at full opacity.
void drawImageBlended (juce::Graphics& g, const juce::Image& image, int x, int y);

} // namespace bramo::ui
