/*
 * Draws the icons, the logo and the tray image into off-screen images and checks their pixels,
 * without any stored pictures to compare with. Icons are chosen by number, from 0 to 19, and are
 * tested for their place, their colours and for what happens outside that range. Single pixels are
 * read where a shape is solid; soft edges are covered by tolerances, by counts of exactly matching
 * pixels, or by leaving a margin.
 */
#include "UiTestSupport.h"

#include "ui/widgets/Icons.h"

using namespace bramo::ui;
using bramo::ui::test::IconsTest;
using bramo::ui::test::WidgetTest;

TEST_F (IconsTest, EveryIconDrawsInsideItsCentredSquare)
{
    const juce::Colour ink (0xFF102030);
    for (int id = 0; id < 20; ++id)
    {
        // The area is twice as wide as high on purpose: an icon takes the shorter side, 20, and is
        // centred from x 10 to 30. An icon stretched to the area would paint outside and fail.
        const auto image = test::paintInto (40, 20, [&] (juce::Graphics& g) {
            drawIcon (g, id, { 0.0f, 0.0f, 40.0f, 20.0f }, ink, 1.5f);
        });
        EXPECT_TRUE (test::paintedInside (image, { 10, 0, 20, 20 })) << id;
        // The square is 20 x 20 centred horizontally; strokes may spill a pixel.
        EXPECT_FALSE (test::paintedOutside (image, { 9, 0, 22, 20 })) << id;
    }
}

TEST_F (IconsTest, NumbersOutsideTheSetDrawNothingButSetTheColour)
{
    // The nearest numbers on either side of the valid range.
    for (int id : { -1, 20 })
    {
        juce::Colour after;
        const auto image = test::paintInto (20, 20, [&] (juce::Graphics& g) {
            drawIcon (g, id, { 0.0f, 0.0f, 20.0f, 20.0f }, juce::Colour (0xFF00FF00), 2.0f);
            g.fillRect (0, 0, 1, 1); // proves the colour was set
        });
        EXPECT_EQ (image.getPixelAt (0, 0), juce::Colour (0xFF00FF00)) << id;
        EXPECT_FALSE (test::paintedOutside (image, { 0, 0, 1, 1 })) << id;
    }
}

TEST_F (IconsTest, IconsUsePaletteColoursForTheirHoles)
{
    const juce::Colour ink (0xFF102030);
    const auto& p = palette();
    // The tape's left reel (centre 0.35, 0.49 of the square) is the well colour; the gear's hole the sidebar colour.
    const auto tape = test::paintInto (100, 100, [&] (juce::Graphics& g) {
        drawIcon (g, 5, { 0, 0, 100, 100 }, ink, 2.0f);
    });
    EXPECT_EQ (tape.getPixelAt (35, 49), p[2]);
    EXPECT_EQ (tape.getPixelAt (50, 30), ink);
    const auto gear = test::paintInto (100, 100, [&] (juce::Graphics& g) {
        drawIcon (g, 15, { 0, 0, 100, 100 }, ink, 2.0f);
    });
    EXPECT_EQ (gear.getPixelAt (50, 50), p[1]);
    EXPECT_EQ (gear.getPixelAt (50, 25), ink);
    // The dot is a disc of 0.6 of the square.
    const auto dot = test::paintInto (100, 100, [&] (juce::Graphics& g) {
        drawIcon (g, 16, { 0, 0, 100, 100 }, ink, 2.0f);
    });
    // A width of 0.6 means a radius of 30 around (50, 50), so the disc starts at y 20: 22 is
    // inside and 18 outside.
    EXPECT_EQ (dot.getPixelAt (50, 22), ink);
    EXPECT_EQ (dot.getPixelAt (50, 18).getAlpha(), 0);
}

TEST_F (IconsTest, GlobeThreeAndSeventeenAreTheSame)
{
    auto draw = [] (int id) {
        return test::paintInto (48, 48, [&] (juce::Graphics& g) {
            drawIcon (g, id, { 0, 0, 48, 48 }, juce::Colours::white, 1.8f);
        });
    };
    const auto a = draw (3), b = draw (17);
    for (int y = 0; y < 48; ++y)
        for (int x = 0; x < 48; ++x)
            ASSERT_EQ (a.getPixelAt (x, y), b.getPixelAt (x, y));
}

namespace
{
juce::Image drawLogo (juce::Colour colour)
{
    auto logo = makeLogo (colour);
    // EXPECT does not stop the helper, so the null check in the lambda is still needed.
    EXPECT_NE (logo, nullptr);
    return test::paintInto (168, 136, [&] (juce::Graphics& g) {
        if (logo != nullptr)
            logo->drawWithin (g, { 0, 0, 168, 136 }, juce::RectanglePlacement::centred, 1.0f);
    });
}
} // namespace

TEST_F (IconsTest, LogoIsRecolouredWhole)
{
    const juce::Colour amber (0xFFFBBF24), grey (0xFFEEEEEE);
    const auto brand = drawLogo (amber);
    EXPECT_GT (test::countColour (brand, amber), 500);

    const auto recoloured = drawLogo (grey);
    EXPECT_EQ (test::countColour (recoloured, amber), 0);
    // Only exact matches count, and blended edge pixels can round differently for the two colours,
    // hence the tolerance.
    EXPECT_NEAR (test::countColour (recoloured, grey), test::countColour (brand, amber), 200);
    int brandCover = 0, greyCover = 0;
    for (int y = 0; y < 136; ++y)
        for (int x = 0; x < 168; ++x)
        {
            brandCover += brand.getPixelAt (x, y).getAlpha() > 0 ? 1 : 0;
            greyCover += recoloured.getPixelAt (x, y).getAlpha() > 0 ? 1 : 0;
            // Only opaque pixels keep the exact colour; translucent ones are stored premultiplied
            // and lose precision.
            if (recoloured.getPixelAt (x, y).getAlpha() == 255)
            {
                ASSERT_TRUE (test::near (recoloured.getPixelAt (x, y), grey, 1)) << x << "," << y;
            }
        }
    // Recolouring must not add or remove any covered pixel.
    EXPECT_EQ (brandCover, greyCover);
}

TEST_F (IconsTest, TrayImageIsTheEmblemInAmber)
{
    const auto image = trayImage();
    ASSERT_TRUE (image.isValid());
    EXPECT_EQ (image.getWidth(), 32);
    EXPECT_EQ (image.getHeight(), 32);
    EXPECT_TRUE (image.hasAlphaChannel());
    // A transparent corner shows that the emblem has no background of its own.
    EXPECT_EQ (image.getPixelAt (0, 0).getAlpha(), 0);
    EXPECT_GT (test::countColour (image, juce::Colour (0xFFFBBF24)), 20);
}
