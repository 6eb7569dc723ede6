// The paint cache keeps what a routine draws as an image and must never show
// a stale one: a resize, a palette change or any state that alters the
// drawing renders again; the same drawing is copied from the image.
#include "UiTestSupport.h"

#include "engine/DeviceNames.h"
#include "ui/widgets/Fader.h"
#include "ui/widgets/FlatButton.h"
#include "ui/widgets/PaintCache.h"
#include "ui/widgets/Palette.h"

#include <algorithm>
#include <cstdlib>
#include <functional>

using namespace bramo::ui;
using namespace bramo::ui::test;

namespace
{
class PaintCacheTest : public WidgetTest
{};

// What a routine draws: a rounded box in a palette role, a text and a line.
struct Drawing
{
    int role = pal::accent;
    juce::String text = "A1";
    float lineY = 10.0f;
    bool image = false;

    void operator() (juce::Graphics& g, juce::Rectangle<int> area) const
    {
        g.setColour (pc (role));
        g.fillRoundedRectangle (area.toFloat().reduced (2.0f), 4.0f);
        g.setColour (juce::Colours::white);
        g.drawText (text, area, juce::Justification::centred);
        g.drawLine ((float) area.getX(), (float) area.getY() + lineY, (float) area.getRight(),
                    (float) area.getY() + lineY, 1.0f);
        if (image)
        {
            juce::Image dot (juce::Image::ARGB, 2, 2, true);
            dot.clear (dot.getBounds(), juce::Colours::red);
            g.drawImageAt (dot, 1, 1);
        }
    }
};

juce::Image direct (const Drawing& d, juce::Rectangle<int> area, int w = 60, int h = 30)
{
    return paintInto (w, h, [&] (juce::Graphics& g) { d (g, area); });
}

juce::Image cached (PaintCache& cache, const Drawing& d, juce::Rectangle<int> area, int w = 60, int h = 30)
{
    return paintInto (w, h,
                      [&] (juce::Graphics& g) { cache.paint (g, area, [&] (juce::Graphics& cg) { d (cg, area); }); });
}

// The same picture but for antialiasing: rendering into the image and then
// copying it rounds edge pixels a little differently from drawing in place,
// so a few edge pixels may differ slightly; a stale or misplaced picture
// differs in many pixels, or by far.
bool same (const juce::Image& a, const juce::Image& b)
{
    if (a.getBounds() != b.getBounds())
        return false;
    auto premultiplied = [] (juce::Colour c, int k) {
        const int v = k == 0 ? c.getAlpha() : k == 1 ? c.getRed() : k == 2 ? c.getGreen() : c.getBlue();
        return k == 0 ? v : v * c.getAlpha() / 255;
    };
    int differing = 0, worst = 0;
    for (int y = 0; y < a.getHeight(); ++y)
        for (int x = 0; x < a.getWidth(); ++x)
        {
            int d = 0;
            for (int k = 0; k < 4; ++k)
                d = std::max (
                    d, std::abs (premultiplied (a.getPixelAt (x, y), k) - premultiplied (b.getPixelAt (x, y), k)));
            differing += d > 2 ? 1 : 0;
            worst = std::max (worst, d);
        }
    const bool ok = differing * 100 <= a.getWidth() * a.getHeight() && worst <= 40;
    if (! ok)
        ADD_FAILURE() << differing << " pixels differ, by up to " << worst;
    return ok;
}

// A check run first, again, with two palette roles changed and with the palette back.
void checkThroughPaletteChange (const std::function<void (const char*)>& check, int role1, int role2)
{
    check ("first");
    check ("again");
    {
        auto p = palette();
        p[role1] = juce::Colour (0xFF306090);
        p[role2] = juce::Colour (0xFFFFEE00);
        PaletteScope other (p);
        check ("palette change");
    }
    check ("palette back");
}
} // namespace

// Each change after a first paint: whether it must render again, and the
// picture must then be the routine's own.
TEST_F (PaintCacheTest, RendersAgainExactlyWhenTheDrawingChanges)
{
    struct Case
    {
        const char* name;
        std::function<void (Drawing&, juce::Rectangle<int>&, Palette&)> change;
        bool rendersAgain;
    };
    const Case cases[] = {
        { "nothing", [] (Drawing&, juce::Rectangle<int>&, Palette&) {}, false },
        { "palette colour",
          [] (Drawing&, juce::Rectangle<int>&, Palette& p) { p[pal::accent] = juce::Colour (0xFF123456); }, true },
        { "other palette role",
          [] (Drawing&, juce::Rectangle<int>&, Palette& p) { p[pal::sidebar] = juce::Colours::red; }, false },
        { "resize", [] (Drawing&, juce::Rectangle<int>& a, Palette&) { a = a.withWidth (a.getWidth() - 7); }, true },
        { "move", [] (Drawing&, juce::Rectangle<int>& a, Palette&) { a = a.translated (3, 2); }, true },
        { "text", [] (Drawing& d, juce::Rectangle<int>&, Palette&) { d.text = "B2"; }, true },
        { "geometry", [] (Drawing& d, juce::Rectangle<int>&, Palette&) { d.lineY = 11.5f; }, true },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        PaletteScope restore (palette());
        PaintCache cache;
        Drawing d;
        juce::Rectangle<int> area (4, 3, 50, 24);
        EXPECT_TRUE (same (cached (cache, d, area), direct (d, area)));
        ASSERT_EQ (cache.getRenderCount(), 1);

        auto p = palette();
        c.change (d, area, p);
        palette() = p;
        const auto picture = cached (cache, d, area);
        EXPECT_EQ (cache.getRenderCount(), c.rendersAgain ? 2 : 1);
        EXPECT_EQ (cache.lastPaintWasCached(), ! c.rendersAgain);
        EXPECT_TRUE (same (picture, direct (d, area)));
    }
}

TEST_F (PaintCacheTest, FollowsThePixelScaleOfTheContext)
{
    PaintCache cache;
    Drawing d;
    const juce::Rectangle<int> area (0, 0, 50, 24);
    (void) cached (cache, d, area);
    auto scaled = [&] (bool viaCache) {
        return paintInto (100, 48, [&] (juce::Graphics& g) {
            g.addTransform (juce::AffineTransform::scale (2.0f));
            if (viaCache)
                cache.paint (g, area, [&] (juce::Graphics& cg) { d (cg, area); });
            else
                d (g, area);
        });
    };
    const auto picture = scaled (true);
    EXPECT_EQ (cache.getRenderCount(), 2);
    EXPECT_TRUE (same (picture, scaled (false)));
}

// A window drawn at a fraction of its design size puts areas at fractional
// pixel places: the image lines up with the pixels, matches drawing in place,
// is kept while nothing changes, in a plain and in a cut-out clip, opaque or not.
TEST_F (PaintCacheTest, AScaledAndShiftedContextKeepsItsImageOnThePixels)
{
    Drawing d;
    const juce::Rectangle<int> area (7, 5, 50, 24);
    for (bool opaque : { false, true })
        for (bool cutOut : { false, true })
        {
            SCOPED_TRACE (juce::String (opaque ? "opaque" : "translucent") + (cutOut ? ", cut-out clip" : ""));
            PaintCache cache;
            const auto painter = [&] (juce::Graphics& cg) {
                if (opaque)
                    cg.fillAll (juce::Colours::darkgrey);
                d (cg, area);
            };
            auto scaled = [&] (bool viaCache) {
                return paintInto (80, 40, [&] (juce::Graphics& g) {
                    g.addTransform (juce::AffineTransform::scale (0.9f).translated (3.3f, 1.7f));
                    if (cutOut)
                        g.excludeClipRegion ({ 20, 10, 9, 6 });
                    if (viaCache)
                        cache.paint (g, area, painter, opaque);
                    else
                    {
                        juce::Graphics::ScopedSaveState saved (g);
                        g.reduceClipRegion (area);
                        painter (g);
                    }
                });
            };
            const auto first = scaled (true);
            const auto second = scaled (true);
            EXPECT_TRUE (cache.lastPaintWasCached());
            EXPECT_EQ (cache.getRenderCount(), 1);
            const auto straight = scaled (false);
            EXPECT_TRUE (same (first, straight));
            EXPECT_TRUE (same (second, straight));
        }
}

TEST_F (PaintCacheTest, RoutinesThatDrawImagesArePaintedDirectly)
{
    PaintCache cache;
    Drawing d;
    d.image = true;
    const juce::Rectangle<int> area (0, 0, 50, 24);
    for (int i = 0; i < 2; ++i)
        EXPECT_TRUE (same (cached (cache, d, area), direct (d, area)));
    EXPECT_EQ (cache.getRenderCount(), 0);
}

// A routine that reads something changing underneath it (a clock, a meter)
// may draw one thing while fingerprinted and another while rendered; the
// image is then keyed by what it shows, so a return to the first state is
// never answered with the second picture.
TEST_F (PaintCacheTest, ImageIsKeyedByWhatItShows)
{
    PaintCache cache;
    const juce::Rectangle<int> area (0, 0, 20, 20);
    int role = pal::accent, calls = 0;
    bool flipDuringPaint = true;
    auto paint = [&] {
        calls = 0;
        return paintInto (20, 20, [&] (juce::Graphics& g) {
            cache.paint (g, area, [&] (juce::Graphics& cg) {
                if (flipDuringPaint && calls++ == 1)
                    role = pal::text; // between the fingerprint and the render
                cg.fillAll (pc (role));
            });
        });
    };
    const auto first = paint();
    EXPECT_EQ (argb (first, 10, 10), pc (pal::text).getARGB());

    flipDuringPaint = false;
    role = pal::accent;
    EXPECT_EQ (argb (paint(), 10, 10), pc (pal::accent).getARGB());
    role = pal::text;
    EXPECT_EQ (argb (paint(), 10, 10), pc (pal::text).getARGB());
}

// A routine with its own key is never recorded: it renders again exactly when
// the key or its place changes, and the picture is then the routine's own.
TEST_F (PaintCacheTest, AKeyedRoutineRendersExactlyWhenItsKeyChanges)
{
    PaintCache cache;
    Drawing d;
    const juce::Rectangle<int> area (4, 3, 50, 24);
    struct Step
    {
        const char* name;
        juce::String text;
        juce::Point<int> shift;
        int widthCut, rendersAfter;
    };
    const Step steps[] = {
        { "first", "A1", {}, 0, 1 },   { "same key", "A1", {}, 0, 1 },
        { "new key", "B2", {}, 0, 2 }, { "moved by whole pixels: the same image", "B2", { 3, 2 }, 0, 2 },
        { "resized", "B2", {}, 6, 3 },
    };
    const auto recordsBefore = PaintCache::getRecordCount();
    for (const auto& step : steps)
    {
        SCOPED_TRACE (step.name);
        d.text = step.text;
        const auto at = (area + step.shift).withTrimmedRight (step.widthCut);
        const auto key = PaintKey().add ((int) d.text.hashCode()).add (pc (d.role)).value();
        const auto picture = paintInto (60, 30, [&] (juce::Graphics& g) {
            cache.paintKeyed (g, at, key, [&] (juce::Graphics& cg) { d (cg, at); });
        });
        EXPECT_EQ (cache.getRenderCount(), step.rendersAfter);
        EXPECT_TRUE (same (picture, direct (d, at)));
    }
    EXPECT_EQ (PaintCache::getRecordCount(), recordsBefore) << "a keyed routine is not recorded";
}

// A paint whose clip lies within the quiet area is copied from the image
// without running the routine, at a fractional place as well; a clip reaching
// out of it, or new colours in the quiet key, run the routine again.
TEST_F (PaintCacheTest, APaintWithinTheQuietAreaRunsNoRoutine)
{
    const juce::Rectangle<int> area (0, 0, 60, 40), quietArea (10, 20, 40, 16);
    for (float scale : { 1.0f, 0.9f })
    {
        SCOPED_TRACE (scale);
        PaintCache cache;
        int runs = 0;
        juce::Colour face = juce::Colours::darkgrey;
        juce::String text = "A1";
        const auto painter = [&] (juce::Graphics& cg) {
            ++runs;
            cg.setColour (face);
            cg.fillRoundedRectangle (area.toFloat().reduced (1.0f), 4.0f);
            cg.setColour (juce::Colours::white);
            cg.drawText (text, juce::Rectangle<int> (0, 0, 60, 18), juce::Justification::centred);
        };
        juce::Image target (juce::Image::ARGB, 60, 40, true);
        float jitter = 0.0f; // the same place reached through another chain of origins
        const auto paint = [&] (juce::Image& into, juce::Rectangle<int> clip, PaintCache& c) {
            runs = 0;
            juce::Graphics g (into);
            g.addTransform (juce::AffineTransform::scale (scale).translated (0.3f + jitter, 0.6f - jitter));
            g.reduceClipRegion (clip);
            c.paintOver (g, area, juce::Colours::black, painter,
                         { quietArea, PaintKey().add (juce::Colours::black).add (face).value() });
        };
        const auto fresh = [&] {
            PaintCache other;
            juce::Image image (juce::Image::ARGB, 60, 40, true);
            paint (image, area, other);
            return image;
        };
        // Within the clip's pixels (less its edge row), the target is a fresh paint.
        const auto matchesFresh = [&] (juce::Rectangle<int> clip) {
            const auto expected = fresh();
            const auto pixels = clip.toFloat()
                                    .transformedBy (juce::AffineTransform::scale (scale).translated (0.3f, 0.6f))
                                    .getSmallestIntegerContainer()
                                    .reduced (1);
            for (int y = pixels.getY(); y < pixels.getBottom(); ++y)
                for (int x = pixels.getX(); x < pixels.getRight(); ++x)
                    if (target.getPixelAt (x, y) != expected.getPixelAt (x, y))
                        return false;
            return true;
        };

        paint (target, area, cache);
        EXPECT_GT (runs, 0);
        const juce::Rectangle<int> inside (20, 24, 8, 8), across (20, 4, 8, 20);
        paint (target, inside, cache);
        EXPECT_EQ (runs, 0) << "within the quiet area";
        EXPECT_TRUE (matchesFresh (area));
        jitter = 0.00002f;
        paint (target, inside, cache);
        EXPECT_EQ (runs, 0) << "a few millionths of a pixel away";
        jitter = 0.5f;
        paint (target, inside, cache);
        EXPECT_GT (runs, 0) << "half a pixel away: another picture";
        EXPECT_TRUE (matchesFresh (inside));
        jitter = 0.0f;
        paint (target, area, cache);

        text = "B2"; // outside the quiet area: a clip over it must show it
        paint (target, across, cache);
        EXPECT_GT (runs, 0) << "reaching out of the quiet area";
        EXPECT_TRUE (matchesFresh (across));

        face = juce::Colours::darkred;
        paint (target, inside, cache);
        EXPECT_GT (runs, 0) << "a new quiet key";
        EXPECT_TRUE (matchesFresh (inside));
    }
}

// A paint within a quiet area of one opaque colour fills it with that colour;
// one whose pixels are not all alike (here a stripe through it) still copies
// the image: either way the target shows what a fresh paint shows.
TEST_F (PaintCacheTest, AQuietAreaOfOneColourIsFilledAndAnyOtherCopied)
{
    const juce::Rectangle<int> area (0, 0, 60, 40), quietArea (10, 10, 40, 24), inside (16, 14, 20, 12);
    for (const bool striped : { false, true })
        for (const float scale : { 1.0f, 0.9f })
        {
            SCOPED_TRACE (juce::String (scale) + (striped ? " striped" : " flat"));
            const auto painter = [&] (juce::Graphics& cg) {
                cg.setColour (juce::Colour (0xff3a4b5c));
                cg.fillRoundedRectangle (area.toFloat().reduced (1.0f), 4.0f);
                if (striped)
                {
                    cg.setColour (juce::Colour (0xffc0ffee));
                    cg.fillRect (juce::Rectangle<float> (24.3f, 0.0f, 2.0f, 40.0f));
                }
            };
            const auto paint = [&] (juce::Image& into, juce::Rectangle<int> clip, PaintCache& c) {
                juce::Graphics g (into);
                g.addTransform (juce::AffineTransform::scale (scale).translated (0.3f, 0.6f));
                g.reduceClipRegion (clip);
                c.paintOver (g, area, juce::Colours::black, painter, { quietArea, 7 });
            };
            PaintCache cache, other;
            juce::Image target (juce::Image::ARGB, 60, 40, true), expected (juce::Image::ARGB, 60, 40, true);
            paint (target, area, cache);
            paint (expected, area, other);
            // Something else on the target where the quiet paint goes.
            target.clear (target.getBounds(), juce::Colours::orange);
            const int renders = cache.getRenderCount();
            paint (target, inside, cache);
            EXPECT_EQ (cache.getRenderCount(), renders);
            EXPECT_TRUE (cache.lastPaintWasCached());
            const auto pixels = inside.toFloat()
                                    .transformedBy (juce::AffineTransform::scale (scale).translated (0.3f, 0.6f))
                                    .getSmallestIntegerContainer();
            int wrong = 0;
            for (int y = pixels.getY(); y < pixels.getBottom(); ++y)
                for (int x = pixels.getX(); x < pixels.getRight(); ++x)
                    wrong += target.getPixelAt (x, y) != expected.getPixelAt (x, y) ? 1 : 0;
            EXPECT_EQ (wrong, 0);
        }
}

// A real widget painted through its cache looks as painted directly, through
// palette changes, resizes and state changes.
TEST_F (PaintCacheTest, FlatButtonThroughItsCacheMatchesItsDirectPaint)
{
    FlatButton b;
    b.text = bramo::fromUtf8 ("ÖN AYARLAR  ▾");
    b.setSize (138, 40);
    auto check = [&] (const char* what) {
        SCOPED_TRACE (what);
        const auto viaCache = render (b);
        const auto plain =
            paintInto (b.getWidth(), b.getHeight(), [&] (juce::Graphics& g) { b.paintState (g, false); });
        EXPECT_TRUE (same (viaCache, plain));
    };
    checkThroughPaletteChange (check, pal::buttonFace, pal::buttonText);
    b.setSize (90, 30);
    check ("resize");
    b.on = true;
    check ("on");
    b.text = "KOPYALA";
    check ("text");
}

// The fader keeps its scale and its cap as images around the live meter bars:
// a moved cap, new meter levels, another palette or size must show at once.
TEST_F (PaintCacheTest, FaderThroughItsCachesMatchesAFreshFader)
{
    Fader f;
    f.setSize (64, 300);
    auto check = [&] (const char* what) {
        SCOPED_TRACE (what);
        const auto viaCache = render (f);
        Fader fresh;
        fresh.setSize (f.getWidth(), f.getHeight());
        fresh.value = f.value;
        fresh.meterLeft = f.meterLeft;
        fresh.meterRight = f.meterRight;
        EXPECT_TRUE (same (viaCache, render (fresh)));
    };
    f.value = -12.0f;
    check ("cap moved");
    f.meterLeft = 0.7f;
    f.meterRight = 0.3f;
    check ("meters");
    checkThroughPaletteChange (check, pal::secondaryText, pal::capHigh);
    f.setSize (80, 240);
    check ("resize");
}
