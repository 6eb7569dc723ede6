/*
 * Keeps the output of a paint routine as an image and renders it again only when its drawing calls
 * change. Each paint first runs the painter against a Recorder, which draws nothing and hashes the
 * calls, then compares the result with the stored key. On a match the kept image is drawn,
 * otherwise the painter runs a second time into the image. The painter must therefore make the
 * same calls on both runs and have no side effects. A fingerprint of 0 means that the content
 * can't be cached.
 */
#include "ui/PaintCache.h"

#include <cmath>
#include <cstring>
#include <vector>

namespace bramo::ui
{

namespace
{
// A graphics context that draws nothing: it keeps the transform and a
// bounding clip, as a fresh image context of the same size would, so that
// routines asking for their clip behave as they will when rendered, and
// folds every call and its arguments into one 64-bit fingerprint.
class Recorder : public juce::LowLevelGraphicsContext
{
public:
    Recorder (juce::Rectangle<int> deviceArea, const juce::AffineTransform& initial, float pixelScale)
        : scale (pixelScale)
    {
        // The first state, with the whole device area as its clip. top() relies on the list never
        // being empty.
        states.push_back ({ initial, deviceArea.toFloat(), {}, {} });
    }

    // 0 is reserved for "uses images", so a hash that happens to be 0 is reported as 1.
    std::uint64_t result() const noexcept { return drawsImages ? 0 : (hash == 0 ? 1 : hash); }

    bool isVectorDevice() const override { return false; }
    void setOrigin (juce::Point<int> o) override
    {
        add (1u, (float) o.x, (float) o.y);
        // The new origin is applied first and the existing transform after it. Under a scale of 2,
        // an origin of (10, 0) moves the drawing by 20 device pixels.
        top().transform = juce::AffineTransform::translation ((float) o.x, (float) o.y).followedBy (top().transform);
    }
    void addTransform (const juce::AffineTransform& t) override
    {
        add (2u);
        add (t);
        top().transform = t.followedBy (top().transform);
    }
    float getPhysicalPixelScaleFactor() override { return scale; }

    bool clipToRectangle (const juce::Rectangle<int>& r) override
    {
        add (3u, (float) r.getX(), (float) r.getY(), (float) r.getWidth(), (float) r.getHeight());
        return intersect (r.toFloat());
    }
    bool clipToRectangleList (const juce::RectangleList<int>& list) override
    {
        add (4u);
        for (auto& r : list)
            add (0u, (float) r.getX(), (float) r.getY(), (float) r.getWidth(), (float) r.getHeight());
        // Only the box around the list becomes the clip, which may be larger than the real one.
        // The single rectangles still count through the hash above.
        return intersect (list.getBounds().toFloat());
    }
    void excludeClipRectangle (const juce::Rectangle<int>& r) override
    {
        // The bounding clip stays; the call itself is in the fingerprint.
        add (5u, (float) r.getX(), (float) r.getY(), (float) r.getWidth(), (float) r.getHeight());
    }
    void clipToPath (const juce::Path& p, const juce::AffineTransform& t) override
    {
        add (6u);
        add (p);
        add (t);
        // The path goes through its own transform into user space and from there into device
        // space, where the clip is kept.
        intersectDevice (p.getBoundsTransformed (t.followedBy (top().transform)));
    }
    // The pixels of an image aren't hashed, so a change in them would go unnoticed. One such call
    // makes the whole recording uncacheable.
    void clipToImageAlpha (const juce::Image&, const juce::AffineTransform&) override { drawsImages = true; }

    bool clipRegionIntersects (const juce::Rectangle<int>& r) override
    {
        return ! top().clip.isEmpty() && top().clip.intersects (r.toFloat().transformedBy (top().transform));
    }
    juce::Rectangle<int> getClipBounds() const override
    {
        const auto& s = states.back();
        // Goes back from device to user space and rounds outwards, so a painter that skips what
        // lies outside the clip never skips too much.
        return s.clip.transformedBy (s.transform.inverted()).getSmallestIntegerContainer();
    }
    bool isClipEmpty() const override { return states.back().clip.isEmpty(); }

    void saveState() override
    {
        add (7u);
        states.push_back (states.back());
    }
    void restoreState() override
    {
        add (8u);
        // Keeps the first state even when a painter restores once too often.
        if (states.size() > 1)
            states.pop_back();
    }
    void beginTransparencyLayer (float opacity) override
    {
        // A layer counts as a saved state here, and its opacity matters only for the hash.
        add (9u, opacity);
        saveState();
    }
    void endTransparencyLayer() override
    {
        add (10u);
        restoreState();
    }

    void setFill (const juce::FillType& fill) override
    {
        add (11u);
        // A tiled image as fill is treated like a drawn image. Gradients are hashed by their end
        // points, shape and colour stops.
        if (fill.isTiledImage())
            drawsImages = true;
        add (fill.colour.getARGB());
        if (fill.isGradient())
        {
            const auto& gr = *fill.gradient;
            add (12u, gr.point1.x, gr.point1.y, gr.point2.x, gr.point2.y);
            add (gr.isRadial ? 1u : 0u);
            for (int i = 0; i < gr.getNumColours(); ++i)
            {
                add ((float) gr.getColourPosition (i));
                add (gr.getColour (i).getARGB());
            }
        }
        add (fill.transform);
        top().fill = fill;
    }
    void setOpacity (float opacity) override
    {
        add (13u, opacity);
        top().fill.setOpacity (opacity);
    }
    // The qualities 0 to 2 give the tags 14 to 16, below the fill tags that start at 20. A new tag
    // must not fall on one in use.
    void setInterpolationQuality (juce::Graphics::ResamplingQuality q) override { add (14u + (unsigned) q); }

    void fillRect (const juce::Rectangle<int>& r, bool replace) override
    {
        add (replace ? 20u : 21u, (float) r.getX(), (float) r.getY(), (float) r.getWidth(), (float) r.getHeight());
    }
    void fillRect (const juce::Rectangle<float>& r) override
    {
        add (22u, r.getX(), r.getY(), r.getWidth(), r.getHeight());
    }
    void fillRectList (const juce::RectangleList<float>& list) override
    {
        add (23u);
        for (auto& r : list)
            add (0u, r.getX(), r.getY(), r.getWidth(), r.getHeight());
    }
    void fillPath (const juce::Path& p, const juce::AffineTransform& t) override
    {
        add (24u);
        add (p);
        add (t);
    }
    void drawImage (const juce::Image&, const juce::AffineTransform&) override { drawsImages = true; }
    void drawLine (const juce::Line<float>& l) override
    {
        add (25u, l.getStartX(), l.getStartY(), l.getEndX(), l.getEndY());
    }

    void setFont (const juce::Font& f) override
    {
        add (26u, f.getHeight(), f.getHorizontalScale(), f.getExtraKerningFactor());
        // The address stands for the typeface, so fingerprints can be compared only within one run
        // of the program.
        add ((std::uint64_t) reinterpret_cast<std::uintptr_t> (f.getTypefacePtr().get()));
        add ((unsigned) f.getStyleFlags());
        top().font = f;
    }
    const juce::Font& getFont() override { return top().font; }
    void drawGlyph (int glyph, const juce::AffineTransform& t) override
    {
        add (27u, (float) glyph);
        add (t);
    }

private:
    struct State
    {
        juce::AffineTransform transform;
        juce::Rectangle<float> clip; // device space, bounding
        juce::FillType fill;
        juce::Font font;
    };

    State& top() { return states.back(); }

    bool intersect (juce::Rectangle<float> user) { return intersectDevice (user.transformedBy (top().transform)); }
    bool intersectDevice (juce::Rectangle<float> device)
    {
        top().clip = top().clip.getIntersection (device);
        return ! top().clip.isEmpty();
    }

    // The running hash feeds into each step, so the order of the calls counts as well as their
    // values.
    void mix (std::uint64_t v) noexcept
    {
        hash ^= v + 0x9e3779b97f4a7c15ull + (hash << 6) + (hash >> 2);
        hash *= 0xff51afd7ed558ccdull;
    }
    void add (std::uint64_t v) noexcept { mix (v); }
    void add (unsigned v) noexcept { mix (v); }
    void add (float v) noexcept
    {
        // Hashes the exact bits. 0.0 and -0.0 therefore differ, which costs no more than an extra
        // render.
        std::uint32_t bits;
        std::memcpy (&bits, &v, sizeof bits);
        mix (bits);
    }
    // The tag goes in first, so that two different calls with equal numbers, such as a clip and a
    // fill of one rectangle, don't hash alike.
    template <typename... Rest>
    void add (unsigned tag, float first, Rest... rest) noexcept
    {
        mix (tag);
        add (first);
        (add (rest), ...);
    }
    void add (const juce::AffineTransform& t) noexcept
    {
        for (float v : { t.mat00, t.mat01, t.mat02, t.mat10, t.mat11, t.mat12 })
            add (v);
    }
    void add (const juce::Path& p)
    {
        add (p.isUsingNonZeroWinding() ? 1u : 0u);
        for (juce::Path::Iterator i (p); i.next();)
        {
            mix ((unsigned) i.elementType + 100u);
            // The cases fall through on purpose: a cubic adds three points, a quadratic two, a
            // line or a start one, and a close none.
            switch (i.elementType)
            {
                case juce::Path::Iterator::cubicTo:
                    add (i.x3);
                    add (i.y3);
                    [[fallthrough]];
                case juce::Path::Iterator::quadraticTo:
                    add (i.x2);
                    add (i.y2);
                    [[fallthrough]];
                case juce::Path::Iterator::startNewSubPath:
                case juce::Path::Iterator::lineTo:
                    add (i.x1);
                    add (i.y1);
                    break;
                case juce::Path::Iterator::closePath: break;
            }
        }
    }

    std::vector<State> states;
    float scale;
    std::uint64_t hash = 0xcbf29ce484222325ull;
    bool drawsImages = false;
};

juce::AffineTransform imageTransform (juce::Rectangle<int> area, float scale)
{
    // Moves the area's corner to 0, 0 and then scales. For an area at (10, 20) and scale 2, the
    // point (15, 20) lands on (10, 0).
    return juce::AffineTransform::translation ((float) -area.getX(), (float) -area.getY()).scaled (scale);
}

juce::Rectangle<int> imageBounds (juce::Rectangle<int> area, float scale)
{
    // Rounded up so that a partly covered last pixel is kept: 101 at scale 1.5 is 151.5 and gives
    // 152.
    return { 0, 0, (int) std::ceil ((float) area.getWidth() * scale),
             (int) std::ceil ((float) area.getHeight() * scale) };
}
// The scale and the area's size decide the image as much as the calls do.
std::uint64_t withGeometry (std::uint64_t calls, juce::Rectangle<int> area, float scale)
{
    // The 0 must pass unchanged, or the geometry mixed in below would make uncacheable content
    // look cacheable.
    if (calls == 0)
        return 0;
    return calls ^ ((std::uint64_t) (std::uint32_t) area.getWidth() << 40)
           ^ ((std::uint64_t) (std::uint32_t) area.getHeight() << 20) ^ (std::uint64_t) std::lround (scale * 4096.0f);
}

// Starts with the same bounds and transform that paint uses for the image, so a painter that asks
// for its clip decides alike in both runs.
std::uint64_t record (juce::Rectangle<int> area, float scale, const PaintCache::Painter& painter)
{
    Recorder recorder (imageBounds (area, scale), imageTransform (area, scale), scale);
    {
        juce::Graphics g (recorder);
        painter (g);
    }
    return withGeometry (recorder.result(), area, scale);
}
} // namespace

std::uint64_t PaintCache::fingerprint (juce::Rectangle<int> area, float scale, const Painter& painter)
{
    return record (area, scale, painter);
}

void PaintCache::paint (juce::Graphics& g, juce::Rectangle<int> area, const Painter& painter, bool opaque)
{
    // Reset first, so every path that doesn't reuse the image reports false.
    lastCached = false;
    if (area.isEmpty())
        return;

    const float scale = g.getInternalContext().getPhysicalPixelScaleFactor();
    const auto bounds = imageBounds (area, scale);
    // Above 8192 pixels on a side no image is made and the painter draws straight to the screen.
    // The image and key kept from before stay as they are.
    if (bounds.isEmpty() || bounds.getWidth() > 8192 || bounds.getHeight() > 8192)
    {
        painter (g);
        return;
    }

    const auto newKey = record (area, scale, painter);
    if (newKey == 0)
    {
        // Draws images of its own: painted directly, nothing kept.
        image = {};
        key = 0;
        painter (g);
        return;
    }

    const auto format = opaque ? juce::Image::RGB : juce::Image::ARGB;
    if (newKey != key || image.isNull() || image.getBounds() != bounds || image.getFormat() != format)
    {
        // A buffer of the right size and format is reused. It has to be cleared, or the old
        // drawing would show through wherever the new one doesn't cover it.
        if (image.isNull() || image.getBounds() != bounds || image.getFormat() != format)
            image = juce::Image (format, bounds.getWidth(), bounds.getHeight(), true);
        else
            image.clear (image.getBounds());
        {
            juce::Graphics ig (image);
            // The same transform as in record, so the painter keeps using the coordinates of the
            // area.
            ig.addTransform (imageTransform (area, scale));
            painter (ig);
        }
        key = newKey;
        ++renders;
    }
    else
        lastCached = true;

    // Gives the caller its opacity and resampling quality back afterwards.
    juce::Graphics::ScopedSaveState saved (g);
    // Without this an opacity left in the context would fade the image.
    g.setOpacity (1.0f);
    // The image already has the resolution of the device, so finer resampling would bring nothing.
    g.setImageResamplingQuality (juce::Graphics::lowResamplingQuality);
    // Undoes the image scale before moving to the area: at 1.5, image pixel 30 lies 20 units right
    // of its left edge.
    g.drawImageTransformed (
        image, juce::AffineTransform::scale (1.0f / scale).translated ((float) area.getX(), (float) area.getY()));
}

// Frees the image and forces a render at the next cacheable paint. A key of 0 can't match, because
// paint handles a new key of 0 before comparing.
void PaintCache::clear()
{
    image = {};
    key = 0;
}

} // namespace bramo::ui
