/*
 * Paints drawing routines into small off-screen images and reads single pixels or colour counts
 * back, so a change of geometry or colour shows as a failed check. The expected colours are mostly
 * taken from the current palette by index, which ties the routines to the palette's order. Flat
 * fills are compared exactly and outlines with a tolerance. Text measuring is checked by size
 * alone, without an image.
 */
#include "UiTestSupport.h"

#include "engine/DeviceNames.h"

#include "ui/widgets/PaintRoutines.h"

using namespace bramo::ui;
using bramo::ui::test::PaintRoutinesTest;
using bramo::ui::test::WidgetTest;

TEST_F (PaintRoutinesTest, CardAndWellOutlines)
{
    const auto& p = palette();
    struct Case
    {
        std::function<void (juce::Graphics&)> paint;
        juce::Colour fill, edge;
    };
    // For a card, the last argument turns the outline from p[5] to p[6]. For a well, a border of
    // 0x00000000 stands for the default p[5], and another colour is taken as given.
    const Case cases[] = {
        { [] (juce::Graphics& g) {
             drawCard (g, { 0, 0, 60, 40 }, 0.0f, false);
         },
          p[3], p[5] },
        { [] (juce::Graphics& g) {
             drawCard (g, { 0, 0, 60, 40 }, 0.0f, true);
         },
          p[3], p[6] },
        { [] (juce::Graphics& g) {
             drawWell (g, { 0, 0, 60, 40 }, 0.0f, juce::Colour (0x00000000));
         },
          p[2], p[5] },
        { [] (juce::Graphics& g) {
             drawWell (g, { 0, 0, 60, 40 }, 0.0f, juce::Colour (0xFF0000FF));
         },
          p[2], juce::Colour (0xFF0000FF) },
    };
    for (size_t i = 0; i < std::size (cases); ++i)
    {
        const auto image = test::paintInto (60, 40, cases[i].paint);
        EXPECT_EQ (image.getPixelAt (30, 20), cases[i].fill) << i;
        // The outline is the 1-px stroke on the rectangle moved by 0.5: exactly the edge pixels.
        EXPECT_TRUE (test::near (image.getPixelAt (0, 20), cases[i].edge)) << i;
        EXPECT_TRUE (test::near (image.getPixelAt (59, 20), cases[i].edge)) << i;
        EXPECT_TRUE (test::near (image.getPixelAt (30, 39), cases[i].edge)) << i;
    }
}

TEST_F (PaintRoutinesTest, WellBorderWithAlphaOneIsUsedNotReplaced)
{
    const auto& p = palette();
    const auto image = test::paintInto (60, 40, [] (juce::Graphics& g) {
        // Alpha 1 moves a channel of p[2] by about 1 of 255 at most, so the edge must stay within
        // 1 of the fill. A check for "nearly transparent" instead of exactly 0x00000000 would
        // bring in p[5] here.
        drawWell (g, { 0, 0, 60, 40 }, 0.0f, juce::Colour (0x01000000));
    });
    EXPECT_TRUE (test::near (image.getPixelAt (0, 20), p[2], 1));
    EXPECT_NE (image.getPixelAt (0, 20), p[5]);
}

TEST_F (PaintRoutinesTest, ChipWidthIsCappedAndTextStaysInside)
{
    const auto& p = palette();
    float width = 0.0f;
    const auto image = test::paintInto (120, 30, [&] (juce::Graphics& g) {
        // The cap of 30 includes 8 pixels of padding on either side, so the text gets 30 - 16 = 14
        // pixels from x = 10 + 8 = 18.
        width = drawChip (g, 10.0f, 5.0f, bramo::fromUtf8 ("Çok uzun bir yonga metni"), 30.0f);
    });
    EXPECT_FLOAT_EQ (width, 30.0f);
    EXPECT_FALSE (test::paintedOutside (image, { 10, 5, 30, 20 }));
    // The text is squeezed or cut into the 14 pixels from x = 18.
    EXPECT_EQ (test::countColour (image, p[24], { 10, 5, 8, 20 }), 0);

    float shortWidth = 0.0f;
    // The cap is a limit and not a fixed width: one letter needs more than the 16 pixels of an
    // empty chip but stays far under 200.
    test::paintInto (120, 30, [&] (juce::Graphics& g) { shortWidth = drawChip (g, 0.0f, 0.0f, "A", 200.0f); });
    EXPECT_LT (shortWidth, 40.0f);
    EXPECT_GT (shortWidth, 16.0f);
}

TEST_F (PaintRoutinesTest, ChipColoursDefaultAndOverride)
{
    const auto& p = palette();
    auto fillAt = [] (juce::Colour fill) {
        const auto image =
            test::paintInto (60, 20, [&] (juce::Graphics& g) { drawChip (g, 0.0f, 0.0f, "", 60.0f, {}, fill, {}); });
        return image.getPixelAt (8, 10); // an empty chip is 16 px wide
    };
    EXPECT_EQ (fillAt ({}), p[22].interpolatedWith (p[10], 0.03f));
    EXPECT_EQ (fillAt (juce::Colour (0xFF123456)), juce::Colour (0xFF123456));
}

TEST_F (PaintRoutinesTest, MiniSwitchKnobPlaces)
{
    const auto& p = palette();
    // 30 × 16: a 10-px knob at x + 17 when on, x + 3 when off (y + 3).
    auto image = test::paintInto (50, 30, [] (juce::Graphics& g) { drawMiniSwitch (g, { 10, 5, 30, 16 }, true); });
    // The switch starts at (10, 5), so the knob's centre is at x = 10 + 17 + 5 = 32 when on and 10
    // + 3 + 5 = 18 when off, with y = 5 + 3 + 5 = 13. Reading both places gives the knob and the
    // track.
    EXPECT_EQ (image.getPixelAt (32, 13), p[12]);
    EXPECT_EQ (image.getPixelAt (18, 13), p[10]);
    image = test::paintInto (50, 30, [] (juce::Graphics& g) { drawMiniSwitch (g, { 10, 5, 30, 16 }, false); });
    EXPECT_EQ (image.getPixelAt (18, 13), p[9].interpolatedWith (p[8], 0.4f));
    EXPECT_EQ (image.getPixelAt (32, 13), p[21]);
}

TEST_F (PaintRoutinesTest, DashedOutlineHasGaps)
{
    const juce::Colour ink (0xFFFF00FF);
    const auto image = test::paintInto (60, 40, [&] (juce::Graphics& g) {
        drawDashedOutline (g, { 0, 0, 60, 40 }, 0.0f, ink);
    });
    int lit = 0, dark = 0;
    // Two pixels at each end are left out to keep the corners from counting, which leaves 56. A
    // solid line would fail on dark, a missing one on lit.
    for (int x = 2; x < 58; ++x)
        (image.getPixelAt (x, 0).getAlpha() > 128 ? lit : dark)++;
    EXPECT_GT (lit, 15);
    EXPECT_GT (dark, 10);
    EXPECT_FALSE (test::paintedInside (image, { 3, 3, 54, 34 }));
}

TEST_F (PaintRoutinesTest, GlyphsDrawInTheCentredSquare)
{
    const juce::Colour ink (0xFF00FFFF);
    const std::function<void (juce::Graphics&, juce::Rectangle<float>)> glyphs[] = {
        [&] (juce::Graphics& g, juce::Rectangle<float> r) { drawRefreshGlyph (g, r, ink); },
        [&] (juce::Graphics& g, juce::Rectangle<float> r) { drawLearnGlyph (g, r, ink); },
        [&] (juce::Graphics& g, juce::Rectangle<float> r) { drawPadGlyph (g, r, ink, 1.5f); },
        [&] (juce::Graphics& g, juce::Rectangle<float> r) { drawMagnifierGlyph (g, r, ink); },
    };
    for (size_t i = 0; i < std::size (glyphs); ++i)
    {
        // The centred square in 40 × 20 is 20 wide and starts at x = 10; one more pixel is allowed
        // on either side for edges that spill over.
        const auto image = test::paintInto (40, 20, [&] (juce::Graphics& g) { glyphs[i](g, { 0, 0, 40, 20 }); });
        EXPECT_TRUE (test::paintedInside (image, { 10, 0, 20, 20 })) << i;
        EXPECT_FALSE (test::paintedOutside (image, { 9, 0, 22, 20 })) << i;
    }
}

TEST_F (PaintRoutinesTest, CaptionIsDrawnInTheMutedColour)
{
    const auto& p = palette();
    const auto image = test::paintInto (200, 30, [] (juce::Graphics& g) {
        drawCaption (g, "KANALLAR", { 0, 0, 200, 30 });
    });
    EXPECT_GT (test::countColour (image, p[9].interpolatedWith (p[8], 0.4f)), 5);
}

TEST_F (PaintRoutinesTest, TextLayoutWrapsAtTheWidth)
{
    const auto font = juce::Font (14.0f);
    const int one = measureTextHeight ("kelime", font, 400.0f);
    // Forty words at 100 pixels must take more than five times the height of one word, while empty
    // text takes 0 and not one line.
    const int many = measureTextHeight (juce::String::repeatedString ("kelime ", 40), font, 100.0f);
    EXPECT_GT (one, 10);
    EXPECT_GT (many, one * 5);
    EXPECT_EQ (measureTextHeight ({}, font, 100.0f), 0);
    EXPECT_FLOAT_EQ (textWidth (font, "abc"), font.getStringWidthFloat ("abc"));
}

TEST_F (PaintRoutinesTest, BadgeGlyphsByKind)
{
    const juce::Colour ink (0xFFFFFF00);
    for (int kind : { 0, 1, 2, 3 })
    {
        const auto image = test::paintInto (40, 40, [&] (juce::Graphics& g) {
            drawBadgeGlyph (g, kind, { 8, 8, 24, 24 }, ink);
        });
        EXPECT_TRUE (test::paintedInside (image, { 8, 8, 24, 24 })) << kind;
        EXPECT_FALSE (test::paintedOutside (image, { 5, 5, 30, 30 })) << kind;
    }
    // A kind without a glyph, here 5, must leave the whole image blank.
    const auto none = test::paintInto (40, 40, [&] (juce::Graphics& g) {
        drawBadgeGlyph (g, 5, { 8, 8, 24, 24 }, ink);
    });
    EXPECT_FALSE (test::paintedInside (none, { 0, 0, 40, 40 }));
}
