#pragma once

#include <juce_graphics/juce_graphics.h>

#include <cstdint>
#include <functional>

namespace bramo::ui
{

// What a paint routine draws, kept as an image at the context's pixel scale
// and drawn again for as long as the routine would draw the same thing.
//
// Each paint first runs the routine into a recorder that rasterises nothing
// and only fingerprints the calls it receives (fills, paths, glyphs, fonts,
// colours, gradients, clips, transforms) in order. The same fingerprint means
// the same pixels, so the image is reused; any change (a resize, a palette or
// theme change, a new value or state that alters the drawing) changes the
// fingerprint and the routine is run again into a fresh image. Nothing has to
// be invalidated by hand, and a cache can never show a stale picture.
//
// Routines that draw images or clip to them are painted directly each time.
// Worth it where the drawing costs more than one image copy: layered fills,
// gradients, strokes and text; not for a single flat fill, nor for drawing
// that changes every frame.
class PaintCache
{
public:
    using Painter = std::function<void (juce::Graphics&)>;

    // Paints `painter` (drawing in the caller's coordinates) within `area` of
    // the caller's coordinates, from the cached image where possible. An
    // opaque painter covers every pixel of the area with opaque colour; its
    // image then has no alpha, which copies far faster than a blend.
    void paint (juce::Graphics& g, juce::Rectangle<int> area, const Painter& painter, bool opaque = false);

    // An opaque paint: `behind` (the flat colour that lies under the caller)
    // fills the area first, then `painter` draws over it, so the corners of a
    // rounded panel need nothing below them painted.
    void paintOver (juce::Graphics& g, juce::Rectangle<int> area, juce::Colour behind, const Painter& painter);

    // Drops the image; the next paint renders again.
    void clear();

    // How often the routine was rendered for real (tests).
    int getRenderCount() const noexcept { return renders; }
    // Whether the last paint was drawn from the image.
    bool lastPaintWasCached() const noexcept { return lastCached; }

    // The fingerprint of what a routine draws within an area at a pixel scale,
    // 0 when it draws images (it cannot be cached).
    static std::uint64_t fingerprint (juce::Rectangle<int> area, float scale, const Painter& painter);

private:
    juce::Image image;
    std::uint64_t key = 0;
    int renders = 0;
    bool lastCached = false;
};

} // namespace bramo::ui
