/*
 * Keeps a rendered picture of an area and draws it again only when the painter's calls change. The
 * painter first runs against a recorder that hashes its calls without touching pixels; the hash,
 * combined with size, scale and pixel position, is the image's key. A matching key reuses the
 * image, another one runs the painter again into it. The public paint methods meet in paintWith,
 * where a caller's own key can replace the recording. Key 0 means the picture cannot be cached,
 * which is what drawing an image leads to. A painter may run twice in one paint, so it must
 * tolerate that.
 */
#include "ui/widgets/PaintCache.h"

#include "ui/widgets/TranslucentFill.h"

#include <cmath>
#include <cstring>
#include <vector>

namespace bramo::ui
{

namespace
{
// Folds graphics calls and their arguments, in order, into 64 bits.
class Fingerprint
{
public:
    // Zero is reserved for "cannot be cached", so a hash that happens to be zero is reported as 1.
    std::uint64_t value (bool drawsImages) const noexcept { return drawsImages ? 0 : (hash == 0 ? 1 : hash); }

    // The old hash feeds into each step, so the same calls in another order give another result.
    void mix (std::uint64_t v) noexcept
    {
        hash ^= v + 0x9e3779b97f4a7c15ull + (hash << 6) + (hash >> 2);
        hash *= 0xff51afd7ed558ccdull;
    }
    void add (std::uint64_t v) noexcept { mix (v); }
    void add (unsigned v) noexcept { mix (v); }
    // Takes the exact bits, without tolerance: 0.0 and -0.0 count as different, which costs at
    // most a needless render.
    void add (float v) noexcept
    {
        std::uint32_t bits;
        std::memcpy (&bits, &v, sizeof bits);
        mix (bits);
    }
    // The tag tells apart calls whose numbers agree, such as a line and a rectangle with the same
    // four floats.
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
    void add (const juce::Rectangle<int>& r) noexcept
    {
        add (0u, (float) r.getX(), (float) r.getY(), (float) r.getWidth(), (float) r.getHeight());
    }
    void add (const juce::Path& p)
    {
        // The winding rule decides which parts of the same outline are filled, so it belongs to
        // the path's identity.
        add (p.isUsingNonZeroWinding() ? 1u : 0u);
        for (juce::Path::Iterator i (p); i.next();)
        {
            mix ((unsigned) i.elementType + 100u);
            // The cases fall through on purpose: a cubic adds three points, a quadratic two, a
            // move or line one, and a close none.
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
    void add (const juce::FillType& fill)
    {
        // Added for gradients too, because JUCE keeps the opacity of a gradient fill in this
        // colour's alpha.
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
    }
    void add (const juce::Font& f)
    {
        add (26u, f.getHeight(), f.getHorizontalScale(), f.getExtraKerningFactor());
        // The typeface is identified by its address, so a fingerprint means something only within
        // one run of the process.
        add ((std::uint64_t) reinterpret_cast<std::uintptr_t> (f.getTypefacePtr().get()));
        add ((unsigned) f.getStyleFlags());
    }

private:
    std::uint64_t hash = 0xcbf29ce484222325ull;
};

// A context that fingerprints every call it receives before passing it on
// to Base. The same calls give the same fingerprint whichever Base runs them.
template <typename Base>
class Fingerprinting : public Base
{
public:
    using Base::Base;

    std::uint64_t result() const noexcept { return print.value (drawsImages); }

    // Set where a whole component tree is only fingerprinted: a cache within
    // it adds the key of its picture in place of drawing its image.
    bool takesNestedKeys = false;
    // An inner picture that cannot be cached makes the outer one uncacheable as well; otherwise
    // changes inside it would go unnoticed.
    void addNested (std::uint64_t k)
    {
        print.add (28u);
        if (k == 0)
            drawsImages = true;
        else
            print.add (k);
    }

    // The number mixed first names the kind of call. Here and below the call is recorded in the
    // painter's own coordinates, before Base applies its transform.
    void setOrigin (juce::Point<int> o) override
    {
        print.add (1u, (float) o.x, (float) o.y);
        Base::setOrigin (o);
    }
    void addTransform (const juce::AffineTransform& t) override
    {
        print.add (2u);
        print.add (t);
        Base::addTransform (t);
    }
    // The answer comes from Base, because a painter may branch on whether anything is left to
    // draw.
    bool clipToRectangle (const juce::Rectangle<int>& r) override
    {
        print.add (3u);
        print.add (r);
        return Base::clipToRectangle (r);
    }
    bool clipToRectangleList (const juce::RectangleList<int>& list) override
    {
        print.add (4u);
        for (auto& r : list)
            print.add (r);
        return Base::clipToRectangleList (list);
    }
    void excludeClipRectangle (const juce::Rectangle<int>& r) override
    {
        print.add (5u);
        print.add (r);
        Base::excludeClipRectangle (r);
    }
    void clipToPath (const juce::Path& p, const juce::AffineTransform& t) override
    {
        print.add (6u);
        print.add (p);
        print.add (t);
        Base::clipToPath (p, t);
    }
    void clipToImageAlpha (const juce::Image& i, const juce::AffineTransform& t) override
    {
        // An image's pixels are not hashed and could change behind the same calls, so using one
        // rules out caching.
        drawsImages = true;
        Base::clipToImageAlpha (i, t);
    }
    void saveState() override
    {
        print.add (7u);
        Base::saveState();
    }
    void restoreState() override
    {
        print.add (8u);
        Base::restoreState();
    }
    void beginTransparencyLayer (float opacity) override
    {
        print.add (9u, opacity);
        Base::beginTransparencyLayer (opacity);
    }
    void endTransparencyLayer() override
    {
        print.add (10u);
        Base::endTransparencyLayer();
    }
    void setFill (const juce::FillType& fill) override
    {
        print.add (11u);
        // A tiled image is a fill made of pixels and rules out caching for the same reason.
        if (fill.isTiledImage())
            drawsImages = true;
        print.add (fill);
        Base::setFill (fill);
    }
    void setOpacity (float opacity) override
    {
        print.add (13u, opacity);
        Base::setOpacity (opacity);
    }
    void setInterpolationQuality (juce::Graphics::ResamplingQuality q) override
    {
        print.add (14u + (unsigned) q);
        Base::setInterpolationQuality (q);
    }
    void fillRect (const juce::Rectangle<int>& r, bool replace) override
    {
        print.add (replace ? 20u : 21u);
        print.add (r);
        Base::fillRect (r, replace);
    }
    void fillRect (const juce::Rectangle<float>& r) override
    {
        print.add (22u, r.getX(), r.getY(), r.getWidth(), r.getHeight());
        Base::fillRect (r);
    }
    void fillRectList (const juce::RectangleList<float>& list) override
    {
        print.add (23u);
        for (auto& r : list)
            print.add (0u, r.getX(), r.getY(), r.getWidth(), r.getHeight());
        Base::fillRectList (list);
    }
    void fillPath (const juce::Path& p, const juce::AffineTransform& t) override
    {
        print.add (24u);
        print.add (p);
        print.add (t);
        Base::fillPath (p, t);
    }
    void drawImage (const juce::Image& i, const juce::AffineTransform& t) override
    {
        drawsImages = true;
        Base::drawImage (i, t);
    }
    void drawLine (const juce::Line<float>& l) override
    {
        print.add (25u, l.getStartX(), l.getStartY(), l.getEndX(), l.getEndY());
        Base::drawLine (l);
    }
    void setFont (const juce::Font& f) override
    {
        print.add (f);
        Base::setFont (f);
    }
    void drawGlyph (int glyph, const juce::AffineTransform& t) override
    {
        print.add (27u, (float) glyph);
        print.add (t);
        Base::drawGlyph (glyph, t);
    }
    // Text layouts are drawn glyph by glyph through drawGlyph.
    bool drawTextLayout (const juce::AttributedString&, const juce::Rectangle<float>&) override { return false; }

private:
    Fingerprint print;
    bool drawsImages = false;
};

// A context that draws nothing: it keeps the transform and a bounding clip,
// as a fresh image context of the same size would, so that routines asking
// for their clip behave as they will when rendered.
class NullContext : public juce::LowLevelGraphicsContext
{
public:
    // The first state starts with the whole device area as its clip. It stays on the stack for the
    // context's lifetime, so top() has something to return.
    NullContext (juce::Rectangle<int> deviceArea, const juce::AffineTransform& initial, float pixelScale)
        : scale (pixelScale)
    {
        states.push_back ({ initial, deviceArea, {}, {} });
    }

    bool isVectorDevice() const override { return false; }
    void setOrigin (juce::Point<int> o) override
    {
        // The new step goes in front of the transform so far: the painter's coordinates pass
        // through the latest change first.
        top().transform = juce::AffineTransform::translation ((float) o.x, (float) o.y).followedBy (top().transform);
    }
    void addTransform (const juce::AffineTransform& t) override { top().transform = t.followedBy (top().transform); }
    float getPhysicalPixelScaleFactor() override { return scale; }

    bool clipToRectangle (const juce::Rectangle<int>& r) override { return intersect (r); }
    // A list shrinks to its bounding box, so this clip can be larger than the real one but does
    // not lose an area that is still visible.
    bool clipToRectangleList (const juce::RectangleList<int>& list) override { return intersect (list.getBounds()); }
    void excludeClipRectangle (const juce::Rectangle<int>&) override {} // the bounding clip stays
    void clipToPath (const juce::Path& p, const juce::AffineTransform& t) override
    {
        // The path's bounds are rounded outwards, which keeps pixels the path covers only in part.
        intersectDevice (p.getBoundsTransformed (t.followedBy (top().transform)).getSmallestIntegerContainer());
    }
    void clipToImageAlpha (const juce::Image&, const juce::AffineTransform&) override {}
    bool clipRegionIntersects (const juce::Rectangle<int>& r) override
    {
        return ! top().clip.isEmpty() && top().clip.intersects (r.transformedBy (top().transform));
    }
    // The clip is held in device space and taken back through the inverse transform, since callers
    // ask in their own coordinates.
    juce::Rectangle<int> getClipBounds() const override
    {
        const auto& s = states.back();
        return s.clip.transformedBy (s.transform.inverted());
    }
    bool isClipEmpty() const override { return states.back().clip.isEmpty(); }

    void saveState() override { states.push_back (states.back()); }
    // A restore without a matching save is ignored, which keeps the initial state in place.
    void restoreState() override
    {
        if (states.size() > 1)
            states.pop_back();
    }
    // A layer is recorded as a plain save, so its end brings back the clip, transform, fill and
    // font from before it.
    void beginTransparencyLayer (float) override { saveState(); }
    void endTransparencyLayer() override { restoreState(); }

    void setFill (const juce::FillType& fill) override { top().fill = fill; }
    void setOpacity (float opacity) override { top().fill.setOpacity (opacity); }
    void setInterpolationQuality (juce::Graphics::ResamplingQuality) override {}

    void fillRect (const juce::Rectangle<int>&, bool) override {}
    void fillRect (const juce::Rectangle<float>&) override {}
    void fillRectList (const juce::RectangleList<float>&) override {}
    void fillPath (const juce::Path&, const juce::AffineTransform&) override {}
    void drawImage (const juce::Image&, const juce::AffineTransform&) override {}
    void drawLine (const juce::Line<float>&) override {}

    void setFont (const juce::Font& f) override { top().font = f; }
    const juce::Font& getFont() override { return top().font; }
    void drawGlyph (int, const juce::AffineTransform&) override {}

private:
    // What saveState copies and restoreState drops; fill and font are part of it, as in a real
    // context.
    struct State
    {
        juce::AffineTransform transform;
        // device space, bounding; whole pixels rounded as the renderer rounds them
        juce::Rectangle<int> clip;
        juce::FillType fill;
        juce::Font font;
    };

    State& top() { return states.back(); }
    bool intersect (juce::Rectangle<int> user) { return intersectDevice (user.transformedBy (top().transform)); }
    bool intersectDevice (juce::Rectangle<int> device)
    {
        top().clip = top().clip.getIntersection (device);
        return ! top().clip.isEmpty();
    }

    std::vector<State> states;
    float scale;
};

using Recorder = Fingerprinting<NullContext>;
using RecordingRenderer = Fingerprinting<juce::LowLevelGraphicsSoftwareRenderer>;

// The scale, the place within a pixel and the area's size decide the image as
// much as the calls do.
std::uint64_t withGeometry (std::uint64_t calls, juce::Rectangle<int> area, const PixelPlacement& placement)
{
    // Zero must come through unchanged, or an uncacheable picture would gain a valid key from its
    // geometry.
    if (calls == 0)
        return 0;
    // Scale and phase are rounded to steps of 1/4096 and 1/256, so float noise does not force a
    // render: scales of 1.5 and 1.50001 both give 6144.
    return calls ^ ((std::uint64_t) (std::uint32_t) area.getWidth() << 40)
           ^ ((std::uint64_t) (std::uint32_t) area.getHeight() << 20)
           ^ (std::uint64_t) std::lround (placement.scale * 4096.0f)
           ^ ((std::uint64_t) std::lround (placement.phase.x * 256.0f) << 52)
           ^ ((std::uint64_t) std::lround (placement.phase.y * 256.0f) << 60);
}

// Both passes take the same transform and, like a component's own paint, the
// clip of the area, so that both see the same calls.
void prepare (juce::Graphics& g, juce::Rectangle<int> area, const PixelPlacement& placement)
{
    // The transform comes first because the area is given in the painter's coordinates, not in
    // image pixels.
    g.addTransform (placement.toImage);
    g.reduceClipRegion (area);
}

// Runs the painter once for its calls alone. With nested set, caches met on the way hand over
// their keys instead of drawing their images.
std::uint64_t record (juce::Rectangle<int> area, const PixelPlacement& placement, const PaintCache::Painter& painter,
                      bool nested = false)
{
    // Starts as a fresh image context does.
    Recorder recorder (placement.size, {}, placement.scale);
    recorder.takesNestedKeys = nested;
    {
        juce::Graphics g (recorder);
        prepare (g, area, placement);
        painter (g);
    }
    return withGeometry (recorder.result(), area, placement);
}
} // namespace

std::uint64_t PaintCache::fingerprint (juce::Rectangle<int> area, float scale, const Painter& painter)
{
    PixelPlacement placement;
    placement.scale = scale;
    // Moves the area's corner to the origin and then scales: with an area at (10, 20) and scale 2,
    // the point (15, 20) lands on (10, 0).
    placement.toImage = juce::AffineTransform::translation ((float) -area.getX(), (float) -area.getY()).scaled (scale);
    // Rounded up so that a partly covered last pixel still counts: 101 units at scale 1.25 need
    // 127 pixels.
    placement.size = { (int) std::ceil ((float) area.getWidth() * scale),
                       (int) std::ceil ((float) area.getHeight() * scale) };
    return record (area, placement, painter, true);
}

void PaintCache::paintOver (juce::Graphics& g, juce::Rectangle<int> area, juce::Colour behind, const Painter& painter)
{
    paintOver (g, area, behind, painter, QuietArea {});
}

void PaintCache::paintOver (juce::Graphics& g, juce::Rectangle<int> area, juce::Colour behind, const Painter& painter,
                            const QuietArea& quiet)
{
    // The background is filled inside the painter, so its colour becomes part of the key and a
    // change of it renders anew.
    paintWith (
        g, area,
        [&] (juce::Graphics& c) {
        c.fillAll (behind);
        painter (c);
        },
        true, quiet, nullptr);
}

// With opaque set, the painter must cover the whole area: the image may then have no alpha, and
// pixels left unpainted would come out black.
void PaintCache::paint (juce::Graphics& g, juce::Rectangle<int> area, const Painter& painter, bool opaque)
{
    paintWith (g, area, painter, opaque, QuietArea {}, nullptr);
}

// Skips the recording, so the caller must change the key whenever the picture would change. The
// painter may draw images here, since the key answers for them.
void PaintCache::paintKeyed (juce::Graphics& g, juce::Rectangle<int> area, std::uint64_t givenKey,
                             const Painter& painter, bool opaque)
{
    paintWith (g, area, painter, opaque, QuietArea {}, &givenKey);
}

// Decides in order: nothing for an empty area, a key for an enclosing recorder, direct painting
// for unsuitable sizes, the quiet shortcut, and at last the comparison of keys.
void PaintCache::paintWith (juce::Graphics& g, juce::Rectangle<int> area, const Painter& painter, bool opaque,
                            const QuietArea& quiet, const std::uint64_t* givenKey)
{
    lastCached = false;
    if (area.isEmpty())
        return;

    const auto placement = placeOnPixels (g, area);
    const auto bounds = placement.size;
    // True while fingerprint() runs a component tree. A recorder that does not take nested keys
    // falls through to ordinary drawing, and the image drawn into it makes its own result 0.
    if (auto* outer = dynamic_cast<Recorder*> (&g.getInternalContext()); outer != nullptr && outer->takesNestedKeys)
    {
        // Only fingerprinted: the key of this picture stands for its drawing.
        ++records;
        outer->addNested (givenKey != nullptr ? withGeometry (*givenKey == 0 ? 1 : *givenKey, area, placement)
                                              : record (area, placement, painter, true));
        return;
    }
    // Without pixels, or beyond 8192 on a side, no image is kept for this paint and the painter
    // draws straight to the target.
    if (bounds.isEmpty() || bounds.getWidth() > 8192 || bounds.getHeight() > 8192)
    {
        painter (g);
        return;
    }

    // An opaque image only where it covers whole pixels; elsewhere the area's
    // edges are partly covered pixels, which a translucent image keeps.
    const bool wholePixels = placement.onPixels && placement.scale == 1.0f && placement.phase.isOrigin();
    const auto format = opaque && wholePixels ? juce::Image::RGB : juce::Image::ARGB;
    const bool sameImage = image.isValid() && image.getBounds() == bounds && image.getFormat() == format;
    // The scale and the place within a pixel as the key rounds them: the same
    // area reached through another chain of origins lands a few millionths of
    // a pixel apart.
    const auto geometry = withGeometry (1, area, placement);

    // Only the clip's pixels can reach the target. If they lie within the quiet area and its key
    // is unchanged, the image is reused without running the painter, even when the picture
    // elsewhere would have changed. The caller's quiet key must therefore cover everything shown
    // in that area.
    if (sameImage && key != 0 && geometry == imageGeometry && ! quiet.area.isEmpty() && quiet.key == quietKey
        && quiet.area.contains (g.getClipBounds()))
    {
        lastCached = true;
        juce::Graphics::ScopedSaveState saved (g);
        // The context's current opacity would also fade a drawn image, so it is set to full here
        // and given back by the saved state.
        g.setOpacity (1.0f);
        // Every pixel of the quiet area one opaque colour: filled, as fast as
        // a fill goes, rather than copied from the image.
        if (quietColour.has_value())
            g.fillAll (*quietColour);
        else
            drawImageOnPixels (g, image, placement);
        return;
    }

    std::uint64_t newKey = 0;
    // A caller's key of 0 becomes 1, because 0 would read as uncacheable.
    if (givenKey != nullptr)
        newKey = withGeometry (*givenKey == 0 ? 1 : *givenKey, area, placement);
    else
    {
        ++records;
        newKey = record (area, placement, painter);
    }
    if (newKey == 0)
    {
        // it draws images: painted directly, as nothing says they stay the same
        image = {};
        // Key 0 also blocks the quiet shortcut, so the next paint has to look at the calls again.
        key = 0;
        painter (g);
        return;
    }

    if (newKey != key || ! sameImage)
    {
        // A new image starts cleared; a reused one is cleared by hand, or the old picture would
        // show through where the new one is translucent.
        if (! sameImage)
            image = juce::Image (format, bounds.getWidth(), bounds.getHeight(), true);
        else
            image.clear (image.getBounds());
        imageGeometry = geometry;
        quietKey = quiet.key;
        // A given key is passed on; a recorded one is not, as render takes the key from its own
        // run.
        render (area, placement, painter, givenKey != nullptr ? &newKey : nullptr);
        quietColour = flatColourOf (quiet.area, placement);
    }
    else
    {
        // The image already shows this picture, so the current quiet key is stored with it and can
        // serve the shortcut next time.
        quietKey = quiet.key;
        lastCached = true;
    }

    juce::Graphics::ScopedSaveState saved (g);
    g.setOpacity (1.0f);
    drawImageOnPixels (g, image, placement);
}

void PaintCache::render (juce::Rectangle<int> area, const PixelPlacement& placement, const Painter& painter,
                         const std::uint64_t* givenKey)
{
    ++renders;
    // With a given key nothing needs hashing, so the painter draws through a plain image context.
    if (givenKey != nullptr)
    {
        juce::Graphics ig (image);
        prepare (ig, area, placement);
        painter (ig);
        key = *givenKey;
        return;
    }
    // The key is taken from the calls that drew the image: a routine that
    // reads a clock or a meter may draw otherwise than it did a moment ago in
    // the recorder, and the image must match its key.
    RecordingRenderer renderer (image);
    {
        juce::Graphics ig (renderer);
        prepare (ig, area, placement);
        painter (ig);
    }
    // If the painter read 0.50 while recorded and 0.51 while rendered, the key describes 0.51. The
    // next recording is then compared with what the image really shows.
    key = withGeometry (renderer.result(), area, placement);
    if (key == 0)
        image = {};
}

std::optional<juce::Colour> PaintCache::flatColourOf (juce::Rectangle<int> quietArea,
                                                      const PixelPlacement& placement) const
{
    if (quietArea.isEmpty() || ! image.isValid())
        return std::nullopt;
    // The image's pixels wholly within the area: the only ones a paint within it reaches.
    const auto r = quietArea.toFloat().transformedBy (placement.toImage);
    // Rounds inwards, so pixels shared with the surroundings do not count: 10.3 to 20.7 becomes 11
    // to 20. A very thin area may leave none.
    const auto pixels =
        juce::Rectangle<int>::leftTopRightBottom ((int) std::ceil (r.getX()), (int) std::ceil (r.getY()),
                                                  (int) std::floor (r.getRight()), (int) std::floor (r.getBottom()))
            .getIntersection (image.getBounds());
    if (pixels.isEmpty())
        return std::nullopt;
    const juce::Image::BitmapData data (image, juce::Image::BitmapData::readOnly);
    // Raw bytes are compared with the first pixel, which works for either image format; the first
    // mismatch ends the search.
    const auto* first = data.getPixelPointer (pixels.getX(), pixels.getY());
    const auto stride = (size_t) data.pixelStride;
    for (int y = pixels.getY(); y < pixels.getBottom(); ++y)
        for (int x = pixels.getX(); x < pixels.getRight(); ++x)
            if (std::memcmp (data.getPixelPointer (x, y), first, stride) != 0)
                return std::nullopt;
    const auto colour = data.getPixelColour (pixels.getX(), pixels.getY());
    // Where the flat colour is translucent, the image itself is drawn instead of a fill.
    if (! colour.isOpaque())
        return std::nullopt;
    return colour;
}

// Releases the image and makes the next paint render again. The stored geometry and quiet key may
// stay, since the shortcut also needs a valid image and a key other than 0.
void PaintCache::clear()
{
    image = {};
    key = 0;
    quietColour.reset();
}

// Adds the exact bits, so the smallest change of a value changes the key; callers who want
// tolerance round beforehand.
PaintKey& PaintKey::add (float v) noexcept
{
    std::uint32_t bits;
    std::memcpy (&bits, &v, sizeof bits);
    return mix (bits);
}

// Mixes as Fingerprint does, so the order of the values matters, and returns the key itself so
// that calls can be chained.
PaintKey& PaintKey::mix (std::uint64_t v) noexcept
{
    hash ^= v + 0x9e3779b97f4a7c15ull + (hash << 6) + (hash >> 2);
    hash *= 0xff51afd7ed558ccdull;
    return *this;
}

} // namespace bramo::ui
