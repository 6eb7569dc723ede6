/*
 * Checks which typefaces the widgets get and how the look-and-feel places and paints standard JUCE
 * controls. The font tests compare typeface pointers and measured sizes. The drawing tests call
 * one draw method on a small image through test::paintInto and then read pixels picked from the
 * control's geometry. Expected colours are taken from palette() by index, so they follow the
 * current palette. Flat fills are compared exactly, soft edges through test::near with a small
 * tolerance.
 */
#include "UiTestSupport.h"

#include "ui/widgets/BramoLookAndFeel.h"
#include "ui/widgets/Fonts.h"

using namespace bramo::ui;
using bramo::ui::test::BramoLookAndFeelTest;
using bramo::ui::test::WidgetTest;

TEST (Fonts, WeightsPickTheirFaces)
{
    struct Case
    {
        int weight;
        juce::String style;
    };
    // Weights outside 0 to 2 fall back to the face of weight 0, from below as well as above.
    const Case cases[] = { { 0, "Medium" }, { 1, "SemiBold" }, { 2, "Bold" }, { 3, "Medium" }, { -1, "Medium" } };
    for (const auto& c : cases)
    {
        auto face = interTypeface (c.weight);
        ASSERT_NE (face, nullptr) << c.weight;
        // Pointers are compared, so asking twice must give the same shared typeface object, not an
        // equal copy.
        EXPECT_EQ (face.get(), interTypeface (c.weight == 1 || c.weight == 2 ? c.weight : 0).get());
        EXPECT_EQ (makeFont (14.0f, c.weight, false, 0.0f).getTypefacePtr().get(), face.get()) << c.weight;
        EXPECT_TRUE (face->getName().containsIgnoreCase ("Inter")) << face->getName();
        // Spaces are dropped so that "Semi Bold" and "SemiBold" both match.
        EXPECT_EQ (face->getStyle().removeCharacters (" "), c.style) << c.weight;
    }
    EXPECT_NE (interTypeface (0).get(), interTypeface (1).get());
    EXPECT_NE (interTypeface (1).get(), interTypeface (2).get());
}

TEST (Fonts, HeightScaleAndKerningAreApplied)
{
    const auto plain = makeFont (20.0f, 2, false, 0.0f);
    const auto condensed = makeFont (20.0f, 2, true, 0.05f);
    EXPECT_FLOAT_EQ (plain.getHeight(), 20.0f);
    EXPECT_FLOAT_EQ (plain.getHorizontalScale(), 1.0f);
    EXPECT_FLOAT_EQ (condensed.getHorizontalScale(), 0.86f);
    EXPECT_FLOAT_EQ (condensed.getExtraKerningFactor(), 0.05f);
    EXPECT_LT (condensed.getStringWidthFloat ("MIXER"), plain.getStringWidthFloat ("MIXER"));
}

TEST_F (BramoLookAndFeelTest, LookAndFeelFontsFollowTheirRules)
{
    BramoLookAndFeel lf;
    juce::TextButton button;
    struct Case
    {
        int height;
        float expected;
    };
    // The text does not simply scale with the button: 20 px gives 9, but 40 px gives 15, not 18.
    for (const auto& c : { Case { 40, 15.0f }, Case { 20, 9.0f } })
        EXPECT_FLOAT_EQ (lf.getTextButtonFont (button, c.height).getHeight(), c.expected) << c.height;

    EXPECT_FLOAT_EQ (lf.getPopupMenuFont().getHeight(), 14.0f);

    juce::Label label;
    label.setFont (makeFont (20.0f, 2, false, 0.0f));
    const auto font = lf.getLabelFont (label);
    EXPECT_FLOAT_EQ (font.getHeight(), 20.0f);
    // The label was given weight 2, yet the face comes back as weight 0; its height of 20 is kept.
    EXPECT_EQ (font.getTypefacePtr().get(), interTypeface (0).get());
}

TEST_F (BramoLookAndFeelTest, ComboBoxTextSitsLeftOfTheChevron)
{
    BramoLookAndFeel lf;
    juce::ComboBox box;
    box.setSize (200, 30);
    juce::Label label;
    lf.positionComboBoxText (box, label);
    // The text starts at x 8 and ends at 180, which leaves 20 of the 200 px for the chevron, with
    // 1 px free above and below.
    EXPECT_EQ (label.getBounds(), juce::Rectangle<int> (8, 1, 172, 28));
    EXPECT_FLOAT_EQ (label.getFont().getHeight(), 13.0f);

    // A box two pixels wide still paints.
    const auto image =
        test::paintInto (2, 20, [&] (juce::Graphics& g) { lf.drawComboBox (g, 2, 20, false, 0, 0, 2, 20, box); });
    EXPECT_EQ (image.getWidth(), 2);
}

TEST_F (BramoLookAndFeelTest, RotarySliderFillsFromCentreOnlyWhenBipolar)
{
    BramoLookAndFeel lf;
    const auto& p = palette();
    struct Case
    {
        double min, max;
        juce::Colour top;
    };
    // Position 0.5 between -2.35 and 2.35 is angle 0, straight up. With the range -1 to 1 the fill
    // starts there too, so it has no length and the top shows p[21]. With 0 to 1 the fill runs
    // from the left end up to the top and shows p[10].
    const Case cases[] = { { -1.0, 1.0, p[21] }, { 0.0, 1.0, p[10] } };
    for (const auto& c : cases)
    {
        juce::Slider slider;
        slider.setRange (c.min, c.max);
        const auto image = test::paintInto (100, 100, [&] (juce::Graphics& g) {
            lf.drawRotarySlider (g, 0, 0, 100, 100, 0.5f, -2.35f, 2.35f, slider);
        });
        // The arc's top point (radius 46 around (50, 50)) lies between the two ends.
        EXPECT_EQ (image.getPixelAt (50, 4), c.top) << c.min;
    }
}

TEST_F (BramoLookAndFeelTest, CornerResizerDotsFollowTheMouse)
{
    BramoLookAndFeel lf;
    const auto& p = palette();
    for (bool over : { false, true })
    {
        const auto image =
            test::paintInto (20, 20, [&] (juce::Graphics& g) { lf.drawCornerResizer (g, 20, 20, over, false); });
        // The dot of row 0 is centred at (16, 16).
        const auto expected = over ? p[10] : p[8];
        EXPECT_TRUE (test::near (image.getPixelAt (16, 16).withAlpha ((juce::uint8) 255), expected, 6)) << over;
        EXPECT_FALSE (test::paintedInside (image, { 0, 0, 6, 6 }));
    }
}

TEST_F (BramoLookAndFeelTest, ButtonBackgroundByState)
{
    BramoLookAndFeel lf;
    const auto& p = palette();
    struct Case
    {
        bool on, over, down;
        juce::Colour fill, edge;
    };
    const Case cases[] = {
        { false, false, false, p[22], p[5] },
        { false, true, false, p[23], p[5] },
        { false, true, true, p[23].darker (0.1f), p[5] },
        { true, false, false, p[10], p[10].darker (0.2f) },
        { true, false, true, p[10].darker (0.1f), p[10].darker (0.2f) },
    };
    for (const auto& c : cases)
    {
        juce::TextButton button;
        button.setSize (80, 30);
        button.setToggleState (c.on, juce::dontSendNotification);
        const auto image = test::paintInto (80, 30, [&] (juce::Graphics& g) {
            // Hot pink is passed as the background colour but appears in no expected value: the
            // fill must come from the palette and the button's state.
            lf.drawButtonBackground (g, button, juce::Colours::hotpink, c.over, c.down);
        });
        EXPECT_EQ (image.getPixelAt (40, 15), c.fill) << c.on << c.over << c.down;
        EXPECT_TRUE (test::near (image.getPixelAt (40, 0), c.edge, 3)) << c.on << c.over << c.down;
    }
}
