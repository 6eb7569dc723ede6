#pragma once

#include <juce_graphics/juce_graphics.h>

#include <cstdint>
#include <functional>
#include <optional>

namespace bramo::ui
{

struct PixelPlacement;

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

    // A part of the area that the routine paints the same for as long as the
    // colours folded into key stay (a flat background). A paint whose clip
    // lies within it is copied from the held image without running the
    // routine: a meter moving over a panel does not make the panel record.
    struct QuietArea
    {
        juce::Rectangle<int> area;
        std::uint64_t key = 0;
    };

    // Paints `painter` (drawing in the caller's coordinates) within `area` of
    // the caller's coordinates, from the cached image where possible. An
    // opaque painter covers every pixel of the area with opaque colour; its
    // image then has no alpha, which copies far faster than a blend.
    void paint (juce::Graphics& g, juce::Rectangle<int> area, const Painter& painter, bool opaque = false);

    // An opaque paint: `behind` (the flat colour that lies under the caller)
    // fills the area first, then `painter` draws over it, so the corners of a
    // rounded panel need nothing below them painted.
    void paintOver (juce::Graphics& g, juce::Rectangle<int> area, juce::Colour behind, const Painter& painter);
    void paintOver (juce::Graphics& g, juce::Rectangle<int> area, juce::Colour behind, const Painter& painter,
                    const QuietArea& quiet);

    // Paints as paint() does, with the caller's key in place of recording the
    // routine: for a routine that reads nothing but what `key` holds (its
    // sizes, values and colours), so that an unchanged picture costs one copy.
    void paintKeyed (juce::Graphics& g, juce::Rectangle<int> area, std::uint64_t key, const Painter& painter,
                     bool opaque = false);

    // Drops the image; the next paint renders again.
    void clear();

    // How often the routine was rendered for real (tests).
    int getRenderCount() const noexcept { return renders; }
    // Whether the last paint was drawn from the image.
    bool lastPaintWasCached() const noexcept { return lastCached; }
    // How many routines every cache has run only to fingerprint them (tests).
    static long getRecordCount() noexcept { return records; }

    // The fingerprint of what a routine draws within an area at a pixel scale,
    // 0 when it draws images (it cannot be cached). A cache painted within the
    // routine counts by the key of its picture.
    static std::uint64_t fingerprint (juce::Rectangle<int> area, float scale, const Painter& painter);

private:
    void paintWith (juce::Graphics&, juce::Rectangle<int> area, const Painter&, bool opaque, const QuietArea&,
                    const std::uint64_t* givenKey);
    // Draws the picture into the image afresh and takes its key: the one given
    // with it, else the one of the calls that drew it.
    void render (juce::Rectangle<int> area, const PixelPlacement&, const Painter&, const std::uint64_t* givenKey);

    // The one opaque colour of every pixel within the quiet area, if it has one.
    std::optional<juce::Colour> flatColourOf (juce::Rectangle<int> quietArea, const PixelPlacement&) const;

    juce::Image image;
    std::optional<juce::Colour> quietColour;
    std::uint64_t key = 0, quietKey = 0;
    std::uint64_t imageGeometry = 0;
    int renders = 0;
    bool lastCached = false;
    static inline long records = 0;
};

// Folds the values a keyed routine reads into a key for PaintCache::paintKeyed.
class PaintKey
{
public:
    PaintKey& add (float v) noexcept;
    PaintKey& add (int v) noexcept { return mix ((std::uint64_t) (std::uint32_t) v); }
    PaintKey& add (juce::Colour c) noexcept { return mix (c.getARGB()); }
    std::uint64_t value() const noexcept { return hash == 0 ? 1 : hash; }

private:
    PaintKey& mix (std::uint64_t v) noexcept;
    std::uint64_t hash = 0x84222325cbf29ce4ull;
};

} // namespace bramo::ui
