// The fast translucent fills must give exactly the renderer's own pixels, in
// both image layouts, through every kind of clip and origin, and fall back to
// the renderer where they cannot work on the pixels directly.
#include "ui/widgets/PaintCache.h"
#include "ui/widgets/TranslucentFill.h"

#include <gtest/gtest.h>

#include <functional>
#include <random>

using namespace bramo::ui;

namespace
{
// An image full of noise, so every byte takes part in the blend.
juce::Image noise (juce::Image::PixelFormat format, int w, int h, unsigned seed)
{
    // The false leaves the pixels uncleared, which is fine because the loops below write each byte
    // of each pixel.
    juce::Image image (format, w, h, false);
    // The fixed seed gives the same noise on each run, so a failing combination can be run again.
    std::mt19937 random (seed);
    juce::Image::BitmapData pixels (image, juce::Image::BitmapData::writeOnly);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
        {
            auto* p = pixels.getPixelPointer (x, y);
            // The bytes go in raw. In an ARGB image a colour byte may therefore exceed its alpha,
            // unlike in premultipliedNoise.
            for (int c = 0; c < pixels.pixelStride; ++c)
                p[c] = (juce::uint8) random();
        }
    return image;
}

// Premultiplied noise: colour bytes never above the alpha, some pixels clear and some opaque.
juce::Image premultipliedNoise (int w, int h, unsigned seed)
{
    juce::Image image (juce::Image::ARGB, w, h, true);
    std::mt19937 random (seed);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
        {
            // A pick of 0 makes the pixel clear and 1 makes it opaque, about a quarter of the
            // pixels each. For 2 and 3 the alpha is drawn from the whole range.
            const auto pick = random() % 4;
            const auto alpha = (juce::uint8) (pick == 0 ? 0 : pick == 1 ? 255 : random() % 256);
            // setPixelAt takes a plain colour and premultiplies it as it stores it, which is what
            // keeps the colour bytes at or below the alpha.
            image.setPixelAt (
                x, y, juce::Colour ((juce::uint8) random(), (juce::uint8) random(), (juce::uint8) random(), alpha));
        }
    return image;
}

// Stops at the first byte that differs and appends its place and both values to where, which stays
// untouched when the images match. Size and stride are read from a, so b must have the same format
// and size. Going pixel by pixel leaves out any padding at the end of a row.
bool sameBytes (const juce::Image& a, const juce::Image& b, juce::String& where)
{
    const juce::Image::BitmapData pa (a, juce::Image::BitmapData::readOnly);
    const juce::Image::BitmapData pb (b, juce::Image::BitmapData::readOnly);
    for (int y = 0; y < a.getHeight(); ++y)
        for (int x = 0; x < a.getWidth(); ++x)
            for (int c = 0; c < pa.pixelStride; ++c)
                if (pa.getPixelPointer (x, y)[c] != pb.getPixelPointer (x, y)[c])
                {
                    where << "pixel " << x << "," << y << " byte " << c << ": " << (int) pa.getPixelPointer (x, y)[c]
                          << " != " << (int) pb.getPixelPointer (x, y)[c];
                    return false;
                }
    return true;
}

// How the context is set up before the fill: the origin moved and the clip cut.
struct Setup
{
    const char* name;
    std::function<void (juce::Graphics&)> apply;
};

// The list is built on the first call and shared by the tests. Each test applies a setup twice,
// once to the expected context and once to the actual one, so a setup must depend on nothing but
// the context it is given.
const std::vector<Setup>& setups()
{
    static const std::vector<Setup> all {
        { "plain", [] (juce::Graphics&) {} },
        { "origin moved",
          [] (juce::Graphics& g) {
        // Point 0,0 of a fill now lands on pixel 13,-7, so its first seven rows fall off the top
        // of the image.
        g.setOrigin ({ 13, -7 });
         } },
        { "clip reduced", [] (juce::Graphics& g) { g.reduceClipRegion (5, 9, 61, 33); } },
        { "rectangles excluded",
          [] (juce::Graphics& g) {
        // The first cut leaves a hole. The second is as wide as the image and splits the clip into
        // an upper and a lower part, so what remains is a list of several rectangles.
        g.excludeClipRegion ({ 20, 10, 30, 20 });
        g.excludeClipRegion ({ 0, 40, 97, 3 });
         } },
        { "origin and clip",
          [] (juce::Graphics& g) {
        // The order matters here. The clip is cut in image pixels, then the origin moves, so the
        // exclusion at 10,10 is read from the new origin and removes the pixels from 5,14 on.
        g.reduceClipRegion (3, 3, 90, 50);
        g.setOrigin ({ -5, 4 });
        g.excludeClipRegion ({ 10, 10, 7, 7 });
         } },
        { "nothing left", [] (juce::Graphics& g) { g.reduceClipRegion (0, 0, 0, 0); } },
        // These the fast path must hand to the renderer.
        { "scaled", [] (juce::Graphics& g) { g.addTransform (juce::AffineTransform::scale (1.5f)); } },
        // A window below its design size: fractional places, the edges partly covered.
        { "scaled down and shifted",
          [] (juce::Graphics& g) {
        g.reduceClipRegion (2, 3, 90, 50);
        // With this scale and shift an edge at x = 7 lands at 7 * 0.9 + 3.3 = 9.6, so pixel 9 is
        // covered by four tenths.
        g.addTransform (juce::AffineTransform::scale (0.9f).translated (3.3f, 1.7f));
         } },
        { "scaled with a cut-out",
          [] (juce::Graphics& g) {
        // The cut-out comes after the transform and is scaled with it: its corner at 20,10 lands
        // at 21.3,10.7, between pixels.
        g.addTransform (juce::AffineTransform::scale (0.9f).translated (3.3f, 1.7f));
        g.excludeClipRegion ({ 20, 10, 30, 20 });
         } },
        { "path clip",
          [] (juce::Graphics& g) {
        // The curved edge covers pixels partly, so this clip cannot be written as a list of whole
        // rectangles.
        juce::Path p;
        p.addEllipse (4.0f, 4.0f, 70.0f, 40.0f);
        g.reduceClipRegion (p);
         } },
        };
    return all;
}

// The setups and areas are laid out for this size; the band cut from the clip above, for one, is
// exactly 97 wide. Check them when changing it.
constexpr int W = 97, H = 61;
} // namespace

TEST (TranslucentFill, BlendsTheRenderersPixelsThroughEveryClipAndLayout)
{
    // Besides ordinary translucent colours, the list has the ends of the alpha range: 0xff, which
    // replaces the pixel, 0x00, which must change nothing, and 0x01, where rounding matters most.
    const juce::Colour colours[] = { juce::Colours::black.withAlpha (0.38f),
                                     juce::Colours::white.withAlpha (0.5f),
                                     juce::Colour (0x47f08a2c),
                                     juce::Colour (0xff3366aa),
                                     juce::Colour (0x00ffffff),
                                     juce::Colour (0x01102030) };
    // The area reaches ten pixels past the image on each side, so the fill has to be cut to the
    // image as well as to the clip.
    juce::RectangleList<int> holed ({ -10, -10, W + 20, H + 20 });
    holed.subtract ({ 30, 5, 25, 30 });
    // The last area is one pixel wide, so each of its rows is a run of a single pixel.
    const juce::RectangleList<int> areas[] = { juce::RectangleList<int> ({ 0, 0, W, H }), holed,
                                               juce::RectangleList<int> ({ 7, 3, 1, 50 }) };
    unsigned seed = 1;
    for (auto format : { juce::Image::ARGB, juce::Image::RGB })
        for (const auto& setup : setups())
            for (const auto& colour : colours)
                for (const auto& area : areas)
                {
                    // The two formats, ten setups, six colours and three areas make 360
                    // combinations, each starting from noise of its own.
                    const auto start = noise (format, W, H, ++seed);
                    // A juce::Image is a handle to shared pixels. Without createCopy both contexts
                    // would draw on the same image and the comparison could not fail.
                    auto expected = start.createCopy(), actual = start.createCopy();
                    {
                        // The inner braces end each context before sameBytes reads the images, so
                        // nothing is still being drawn at that point.
                        juce::Graphics g (expected);
                        setup.apply (g);
                        g.setColour (colour);
                        g.fillRectList (area);
                    }
                    {
                        juce::Graphics g (actual);
                        setup.apply (g);
                        fillTranslucent (g, area, colour);
                    }
                    juce::String where;
                    EXPECT_TRUE (sameBytes (expected, actual, where))
                        << (format == juce::Image::ARGB ? "ARGB, " : "RGB, ") << setup.name << ", colour "
                        << colour.toString() << ", area " << area.getBounds().toString() << ": " << where;
                }
}

TEST (TranslucentFill, DrawsImagesAsTheRendererDoes)
{
    // The picture is 43 by 29. It lies wholly inside at the first two places, hangs over the top
    // left at the third, shows just 20 by 10 pixels at the fourth and misses the image at the
    // last, before the setup moves or scales it.
    const juce::Point<int> places[] = { { 0, 0 }, { 11, 5 }, { -9, -4 }, { W - 20, H - 10 }, { 200, 0 } };
    unsigned seed = 100;
    for (auto format : { juce::Image::ARGB, juce::Image::RGB })
        for (const auto& setup : setups())
            for (auto place : places)
            {
                const auto start = noise (format, W, H, ++seed);
                // Odd widths leave a tail after the four-pixel steps; clear
                // and opaque stretches take shortcuts of their own.
                auto picture = premultipliedNoise (43, 29, ++seed);
                // In each group of seven rows the first two become clear, the next two opaque, and
                // the last three keep their noise. The number put into the opaque colour is at
                // most 42 * 5 + 28 = 238, so it stays within the blue byte and leaves the alpha at
                // 0xff.
                for (int y = 0; y < 29; ++y)
                    for (int x = 0; x < 43; ++x)
                        if (y % 7 < 2)
                            picture.setPixelAt (x, y, juce::Colours::transparentBlack);
                        else if (y % 7 < 4)
                            picture.setPixelAt (x, y,
                                                juce::Colour ((juce::uint32) (0xff000000u | (unsigned) (x * 5 + y))));
                auto expected = start.createCopy(), actual = start.createCopy();
                {
                    juce::Graphics g (expected);
                    setup.apply (g);
                    g.drawImageAt (picture, place.x, place.y);
                }
                {
                    juce::Graphics g (actual);
                    setup.apply (g);
                    drawImageBlended (g, picture, place.x, place.y);
                }
                juce::String where;
                EXPECT_TRUE (sameBytes (expected, actual, where))
                    << (format == juce::Image::ARGB ? "ARGB, " : "RGB, ") << setup.name << ", at " << place.toString()
                    << ": " << where;
            }
}

TEST (TranslucentFill, KeepsTheCallersColourAndOpacity)
{
    juce::Image image (juce::Image::ARGB, 10, 10, true);
    juce::Graphics g (image);
    g.setColour (juce::Colours::red);
    fillTranslucent (g, juce::Rectangle<int> (0, 0, 10, 10), juce::Colours::black.withAlpha (0.5f));
    // This pixel is painted with whatever colour the context holds now. Had the fill left its
    // translucent black there, the pixel would not come out as pure red.
    g.fillRect (0, 0, 1, 1);
    EXPECT_EQ (image.getPixelAt (0, 0), juce::Colours::red);

    // A faded context draws a faded image, as drawImageAt does.
    juce::Image picture (juce::Image::ARGB, 4, 4, false);
    picture.clear (picture.getBounds(), juce::Colours::white);
    juce::Image faded (juce::Image::ARGB, 4, 4, true), expected (juce::Image::ARGB, 4, 4, true);
    {
        juce::Graphics f (faded);
        // drawImageBlended takes no opacity of its own, so the value set here can only reach it
        // through the context.
        f.setOpacity (0.5f);
        drawImageBlended (f, picture, 0, 0);
        juce::Graphics e (expected);
        e.setOpacity (0.5f);
        e.drawImageAt (picture, 0, 0);
    }
    // The renderer's own result is the yardstick, not a fixed number, so its rounding of the half
    // opacity is accepted as it is.
    EXPECT_EQ (faded.getPixelAt (2, 2), expected.getPixelAt (2, 2));
}

// A cached routine may dim part of itself: the cache must see the fill in both
// of its passes, so the same colour is drawn from the image and a new one renders again.
TEST (TranslucentFill, ACachedRoutineFollowsItsColour)
{
    PaintCache cache;
    // The routine captures this by reference. Assigning a new colour changes what the same routine
    // draws without telling the cache.
    juce::Colour dim = juce::Colours::black.withAlpha (0.4f);
    const auto routine = [&] (juce::Graphics& g) {
        // The white ground makes the result opaque, so a stronger black on top shows as lower
        // brightness.
        g.fillAll (juce::Colours::white);
        fillTranslucent (g, juce::Rectangle<int> (0, 0, 20, 20), dim);
    };
    const auto paint = [&] {
        // Each paint gets a new black image, so a matching pixel must have been drawn this time
        // and cannot be left over from the paint before.
        juce::Image image (juce::Image::RGB, 20, 20, true);
        juce::Graphics g (image);
        cache.paint (g, { 0, 0, 20, 20 }, routine, true);
        return image.getPixelAt (5, 5);
    };
    const auto first = paint();
    EXPECT_EQ (paint(), first);
    EXPECT_TRUE (cache.lastPaintWasCached());
    // Two paints and one render: the second paint came from the stored image.
    EXPECT_EQ (cache.getRenderCount(), 1);

    dim = juce::Colours::black.withAlpha (0.7f);
    const auto darker = paint();
    EXPECT_FALSE (cache.lastPaintWasCached());
    // White under black at 0.4 keeps about 0.6 of its brightness, and at 0.7 about 0.3.
    EXPECT_LT (darker.getBrightness(), first.getBrightness());
}

// Pictures laid on the pixels: at the design scale they are the renderer's own
// untransformed draw, through every clip, the partly covered edges of a path clip included.
TEST (TranslucentFill, PicturesOnThePixelsMatchTheRenderersDraw)
{
    unsigned seed = 500;
    for (auto format : { juce::Image::ARGB, juce::Image::RGB })
        for (auto pictureFormat : { juce::Image::ARGB, juce::Image::RGB })
            for (const auto& setup : setups())
            {
                // drawImageAt would stretch the picture under a scale, so there is no
                // untransformed draw to compare with. The check goes by the name, so a new scaled
                // setup must also start with "scaled".
                if (juce::String (setup.name).startsWith ("scaled"))
                    continue;
                const auto start = noise (format, W, H, ++seed);
                // A picture with alpha has to be premultiplied to be valid; an RGB one has no
                // alpha, so plain noise will do.
                auto picture = pictureFormat == juce::Image::ARGB ? premultipliedNoise (43, 29, ++seed)
                                                                  : noise (juce::Image::RGB, 43, 29, ++seed);
                const juce::Rectangle<int> area (11, 5, 43, 29);
                auto expected = start.createCopy(), actual = start.createCopy();
                {
                    juce::Graphics g (expected);
                    setup.apply (g);
                    g.drawImageAt (picture, area.getX(), area.getY());
                }
                {
                    juce::Graphics g (actual);
                    setup.apply (g);
                    // The placement depends on the origin in the context, so it is asked for after
                    // the setup has been applied.
                    const auto placement = placeOnPixels (g, area);
                    // The size must be the picture's own even where the clip has cut most or all
                    // of it away. With another size the byte comparison below would mean nothing,
                    // so the test stops here.
                    ASSERT_EQ (placement.size, picture.getBounds()) << setup.name;
                    drawImageOnPixels (g, picture, placement);
                }
                juce::String where;
                EXPECT_TRUE (sameBytes (expected, actual, where))
                    << (format == juce::Image::ARGB ? "ARGB on " : "RGB on ")
                    << (pictureFormat == juce::Image::ARGB ? "ARGB, " : "RGB, ") << setup.name << ": " << where;
            }
}

// A scaled fill cuts the renderer's clip for a moment: what is drawn after it
// must see the caller's clip whole again.
TEST (TranslucentFill, AScaledFillLeavesTheClipAsItWas)
{
    juce::Image image (juce::Image::RGB, 200, 200, true);
    juce::Graphics g (image);
    g.addTransform (juce::AffineTransform::scale (0.9f).translated (0.3f, 0.4f));
    g.reduceClipRegion (juce::Rectangle<int> (0, 0, 200, 200));
    // The panel is two rectangles, the upper one seven units shorter at each end, so the fill has
    // to go through a list and not one plain rectangle.
    juce::RectangleList<int> panel ({ 0, 7, 200, 186 });
    panel.add ({ 7, 0, 186, 7 });
    fillTranslucent (g, panel, juce::Colours::blue);
    g.setColour (juce::Colours::red);
    // Under the transform this square covers about 126 to 162 on both axes, so pixel 140,140 lies
    // well inside it. It would stay blue if the clip were still cut to the fill's edges.
    g.fillRect (140, 140, 40, 40);
    EXPECT_EQ (image.getPixelAt (140, 140), juce::Colours::red);
}
