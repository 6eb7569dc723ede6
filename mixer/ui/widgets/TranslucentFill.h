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

// Where an area of the caller's coordinates falls on the target's pixels. A
// picture rendered through toImage into an image of size lines up with those
// pixels exactly (the same coverage as drawing straight), and is copied back
// with drawImageOnPixels; a picture drawn at a scale and a fractional place
// would otherwise be resampled on every paint. Where the target cannot be
// reached (a rotation, another kind of context) the image is at the context's
// pixel scale and drawn back through the transform.
struct PixelPlacement
{
    juce::AffineTransform toImage, fromImage;
    juce::Rectangle<int> size;
    juce::Point<int> topLeft; // the image's top left on the target's pixels
    juce::Point<float> phase; // where the area starts within that pixel
    float scale = 1.0f;
    bool onPixels = false;

    bool sameGrid (const PixelPlacement& o) const noexcept
    {
        return size == o.size && phase == o.phase && scale == o.scale && onPixels == o.onPixels;
    }
};

PixelPlacement placeOnPixels (juce::Graphics& g, juce::Rectangle<int> area);
// `only`, when given, limits the copy to those rectangles of the image's pixels
// (the parts that hold anything), where the target's clip allows it.
void drawImageOnPixels (juce::Graphics& g, const juce::Image& image, const PixelPlacement& placement,
                        const juce::RectangleList<int>* only = nullptr);

} // namespace bramo::ui
