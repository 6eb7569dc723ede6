/*
 * Checks the button-like widgets in two ways: by handing them mouse events and counting callbacks,
 * and by painting them into images whose pixels are compared with palette entries. Click tests go
 * through clicksForRelease; paint tests of Dugme go through paintDugme, which passes hover and
 * pressed as plain arguments, so no pointer has to be simulated. A widget needs its size before
 * either step, since the hit test and the layout both work from its bounds. Expected colours
 * mostly come from palette() at run time, so they follow whichever palette is active.
 */
#include "UiTestSupport.h"

#include "ui/widgets/BasiliDugme.h"
#include "ui/widgets/Dugme.h"
#include "ui/widgets/FlatButton.h"
#include "ui/widgets/ToggleSwitch.h"

using namespace bramo::ui;
using bramo::ui::test::BasiliDugmeTest;
using bramo::ui::test::DugmeTest;
using bramo::ui::test::FlatButtonTest;
using bramo::ui::test::mouseAt;
using bramo::ui::test::ToggleSwitchTest;
using bramo::ui::test::WidgetTest;

namespace
{
// Press at the centre, release at `release`; returns how often the click ran.
template <typename Widget>
int clicksForRelease (Widget& w, juce::Point<float> release)
{
    // Replaces the widget's onClick on each call, so one widget can be passed in repeatedly and
    // every call counts from zero.
    int clicks = 0;
    w.onClick = [&] { ++clicks; };
    // No mouseDown is sent: the press position travels inside the release event.
    const auto centre = w.getLocalBounds().getCentre().toFloat();
    w.mouseUp (mouseAt (w, release, {}, centre));
    return clicks;
}
} // namespace

TEST_F (WidgetTest, ClicksCountOnlyWhenReleasedInside)
{
    // The bounds are half-open: on an 80 × 30 widget (79.5, 29.5) still counts, while x = 80 or y
    // = 30 is already outside.
    const std::pair<juce::Point<float>, int> releases[] = {
        { { 10.0f, 10.0f }, 1 }, { { 0.0f, 0.0f }, 1 },   { { 79.5f, 29.5f }, 1 },   { { 80.0f, 10.0f }, 0 },
        { { 10.0f, 30.0f }, 0 }, { { -1.0f, 10.0f }, 0 }, { { 200.0f, 200.0f }, 0 },
    };
    for (auto [at, expected] : releases)
    {
        FlatButton flat;
        flat.setSize (80, 30);
        EXPECT_EQ (clicksForRelease (flat, at), expected) << "flat " << at.x << "," << at.y;
        ToggleSwitch toggle;
        toggle.setSize (80, 30);
        EXPECT_EQ (clicksForRelease (toggle, at), expected) << "switch " << at.x << "," << at.y;
        Dugme dugme (Dugme::primary);
        dugme.setSize (80, 30);
        EXPECT_EQ (clicksForRelease (dugme, at), expected) << "dugme " << at.x << "," << at.y;
    }
}

TEST_F (WidgetTest, WidgetsDoNotChangeTheirOwnState)
{
    ToggleSwitch toggle;
    toggle.setSize (40, 22);
    // The count of 1 proves that the click arrived, so the unchanged `on` below means the switch
    // leaves flipping to its owner, not that the release missed.
    EXPECT_EQ (clicksForRelease (toggle, { 5.0f, 5.0f }), 1);
    EXPECT_FALSE (toggle.on);
    FlatButton flat;
    flat.setSize (40, 22);
    clicksForRelease (flat, { 5.0f, 5.0f });
    EXPECT_FALSE (flat.on);
}

TEST_F (DugmeTest, DisabledIgnoresReleases)
{
    juce::Component parent;
    parent.setSize (200, 100);
    Dugme dugme (Dugme::primary);
    dugme.setBounds (0, 0, 80, 30);
    parent.addAndMakeVisible (dugme);
    // JUCE reports a component as disabled when an ancestor is, so the button's own enabled flag
    // is never touched here.
    parent.setEnabled (false);
    EXPECT_EQ (clicksForRelease (dugme, { 10.0f, 10.0f }), 0);
    // The same release counts again once the parent is enabled, which ties the earlier zero to the
    // disabled state and not to the position.
    parent.setEnabled (true);
    EXPECT_EQ (clicksForRelease (dugme, { 10.0f, 10.0f }), 1);
}

TEST_F (BasiliDugmeTest, ReportsPressAndReleaseWherever)
{
    BasiliDugme hold (Dugme::neutral);
    hold.setSize (80, 30);
    std::vector<bool> holds;
    int clicks = 0;
    hold.onHold = [&] (bool down) { holds.push_back (down); };
    hold.onClick = [&] { ++clicks; };
    hold.mouseDown (mouseAt (hold, { 10.0f, 10.0f }));
    // Released far outside the 80 × 30 bounds: the hold must still end with onHold (false), or
    // whatever the press started would stay on.
    hold.mouseUp (mouseAt (hold, { 300.0f, 300.0f }, {}, juce::Point<float> (10.0f, 10.0f)));
    hold.mouseDown (mouseAt (hold, { 10.0f, 10.0f }));
    hold.mouseUp (mouseAt (hold, { 10.0f, 10.0f }));
    // Strict press and release pairs, in order. The second release is inside, where an ordinary
    // button would click, yet onClick stays silent.
    EXPECT_EQ (holds, (std::vector<bool> { true, false, true, false }));
    EXPECT_EQ (clicks, 0);
}

TEST_F (DugmeTest, IdealWidth)
{
    Dugme d (Dugme::primary);
    // An empty button is 32 wide. A glyph adds 24, giving 56, even without text to separate it
    // from; text then adds its measured width on top.
    EXPECT_FLOAT_EQ (d.getIdealWidth(), 32.0f);
    d.glyph = [] (juce::Graphics&, juce::Rectangle<float>, juce::Colour) {};
    EXPECT_FLOAT_EQ (d.getIdealWidth(), 56.0f);
    d.text = "Tamam";
    EXPECT_NEAR (d.getIdealWidth(), d.buttonFont().getStringWidthFloat ("Tamam") + 56.0f, 1e-3f);
}

namespace
{
juce::Image paintDugme (Dugme& d, bool hover, bool pressed)
{
    // The image has the button's own size, so d must be sized before this is called.
    return test::paintInto (d.getWidth(), d.getHeight(), [&] (juce::Graphics& g) { d.paintState (g, hover, pressed); });
}
} // namespace

TEST_F (DugmeTest, FillsByKindAndState)
{
    const auto& p = palette();
    struct Case
    {
        // The kind is passed to the constructor as a plain number, which lets the table cover
        // values that have no named constant in these tests.
        int kind;
        bool selected, hover, pressed;
        juce::Colour fill;
    };
    // juce::Colour() is fully transparent, so those rows state that no fill is drawn at the
    // sampled point. A selected kind 4 gets a faint tint, 4 % of the way from p[22] to p[10].
    const Case cases[] = {
        { 0, false, false, false, p[10] },
        { 0, false, true, false, p[10].brighter (0.12f) },
        { 0, false, false, true, p[10].darker (0.08f) },
        { 2, false, false, false, p[22] },
        { 2, false, true, false, p[23] },
        { 2, true, false, false, p[11] },
        { 3, false, false, false, juce::Colour() },
        { 3, false, false, true, p[22] }, // a text button shows a face only while pressed
        { 4, false, false, false, juce::Colour() },
        { 4, true, false, false, p[22].interpolatedWith (p[10], 0.04f) },
        { 1, false, false, false, juce::Colour() },
        { 5, false, false, false, juce::Colour() },
    };
    for (const auto& c : cases)
    {
        Dugme d (c.kind);
        d.setSize (100, 40);
        d.selected = c.selected;
        const auto image = paintDugme (d, c.hover, c.pressed);
        // (8, 20) is halfway down a 100 × 40 button and a little in from its left edge, so it
        // shows the fill and not the border. No text is set that could cover it.
        EXPECT_EQ (image.getPixelAt (8, 20).getARGB(), c.fill.getARGB())
            << "kind " << c.kind << " sel " << c.selected << " hover " << c.hover << " pressed " << c.pressed;
    }
}

TEST_F (DugmeTest, TextColourOverrideSkipsPrimary)
{
    const auto& p = palette();
    const juce::Colour custom (0xFF00FF00);
    struct Case
    {
        int kind;
        bool selected;
        juce::Colour expected;
    };
    // Two rows ignore the override: kind 0 keeps p[12], and a selected kind 2 keeps p[10].
    // Unselected, kind 2 does take the custom colour.
    const Case cases[] = {
        { 0, false, p[12] }, { 1, false, custom }, { 2, false, custom },
        { 2, true, p[10] },  { 3, false, custom }, { 4, false, custom },
    };
    for (const auto& c : cases)
    {
        Dugme d (c.kind);
        d.setSize (220, 70);
        d.text = "HHH";
        // Large, thick letters leave plenty of fully covered pixels in the exact text colour;
        // small text would be mostly blended edge pixels.
        d.fontHeight = 40.0f;
        d.selected = c.selected;
        d.textColour = custom;
        const auto image = paintDugme (d, false, false);
        EXPECT_GT (test::countColour (image, c.expected), 10) << c.kind;
        if (c.expected != custom)
        {
            // Where the override must not apply, not a single pixel may carry it.
            EXPECT_EQ (test::countColour (image, custom), 0) << c.kind;
        }
    }
}

TEST_F (DugmeTest, DisabledDrawsTextAtReducedAlpha)
{
    juce::Component parent;
    Dugme d (Dugme::textOnly);
    d.setSize (220, 70);
    d.text = "HHH";
    d.fontHeight = 40.0f;
    parent.addAndMakeVisible (d);
    const auto enabled = paintDugme (d, false, false);
    // paintState is called directly both times, so the fading has to come from the button checking
    // its enabled state while painting.
    parent.setEnabled (false);
    const auto disabled = paintDugme (d, false, false);

    // The highest alpha in the image belongs to the fully covered insides of the letters, so
    // anti-aliased edges do not disturb the measurement. 255 × 0.45 is 114.75, and the tolerance
    // of 2 absorbs rounding.
    int maxEnabled = 0, maxDisabled = 0;
    for (int y = 0; y < 70; ++y)
        for (int x = 0; x < 220; ++x)
        {
            maxEnabled = juce::jmax (maxEnabled, (int) enabled.getPixelAt (x, y).getAlpha());
            maxDisabled = juce::jmax (maxDisabled, (int) disabled.getPixelAt (x, y).getAlpha());
        }
    EXPECT_EQ (maxEnabled, 255);
    EXPECT_NEAR (maxDisabled, 115, 2); // 255 × 0.45
}

TEST_F (ToggleSwitchTest, KnobPlaces)
{
    const auto& p = palette();
    ToggleSwitch toggle;
    toggle.setSize (40, 22);
    toggle.on = true;
    auto image = test::render (toggle);
    // On: a 14-px knob at x = 22 (y 4 … 18) on the accent track.
    EXPECT_EQ (image.getPixelAt (29, 11), p[12]);
    // (20, 3) is left of the knob and above its top edge; (11, 11) is where the knob sits when
    // off. Both must show bare track.
    EXPECT_EQ (image.getPixelAt (20, 3), p[10]);
    EXPECT_EQ (image.getPixelAt (11, 11), p[10]);
    toggle.on = false;
    image = test::render (toggle);
    // Off, the knob is mirrored to x 4 … 18, which puts its centre at (11, 11). The former knob
    // centre at (29, 11) now shows the track.
    EXPECT_EQ (image.getPixelAt (11, 11), p[8]);
    EXPECT_EQ (image.getPixelAt (29, 11), p[21]);
}

TEST_F (FlatButtonTest, OnStateUsesTheAccent)
{
    const auto& p = palette();
    FlatButton flat;
    flat.setSize (100, 40);
    flat.on = true;
    const auto on = test::render (flat);
    // The gradient runs between the accent brightened and darkened by 0.08.
    const auto mid = on.getPixelAt (50, 20);
    // The middle of the gradient is close to the accent but need not equal it, hence the
    // tolerance. The off state is held to the same tolerance and must fall outside it.
    EXPECT_TRUE (test::near (mid, p[10], 12));
    flat.on = false;
    const auto off = test::render (flat);
    EXPECT_FALSE (test::near (off.getPixelAt (50, 20), p[10], 12));

    flat.showIcon = true;
    flat.iconId = 16; // a disc in the square of 0.52·h at (9 + 0.24·h, 1 + 0.24·h), h = 38
    flat.on = true;
    const auto icon = test::render (flat);
    // With h = 38 the square starts at (18.12, 10.12) and is 19.76 wide, so its centre is (28,
    // 20), the pixel read here.
    EXPECT_EQ (icon.getPixelAt (28, 20), p[12]);
}

TEST_F (DugmeTest, GlyphPlacement)
{
    struct Case
    {
        juce::String text;
        juce::Justification just;
        // A function, because the centred case depends on the text width measured with the
        // button's own font. There the glyph and text form one group, 16 for the glyph, 8 for the
        // gap and then the text, centred at x = 60. Without text the glyph alone is centred: 0.75
        // + 59.25 - 8 = 52.
        std::function<float (const Dugme&)> expectedX;
        float expectedY;
    };
    // 120 × 40: w' = 118.5, h' = 38.5.
    const Case cases[] = {
        { {},
          juce::Justification::centred,
          [] (const Dugme&) { return 0.75f + 118.5f / 2.0f - 8.0f; },
          0.75f + 38.5f / 2.0f - 8.0f },
        { "Yenile", juce::Justification::centredLeft, [] (const Dugme&) { return 12.75f; },
          38.5f / 2.0f + 0.75f - 8.0f },
        { "Yenile", juce::Justification::centred,
          [] (const Dugme&
                  d) { return 118.5f / 2.0f + 0.75f - (d.buttonFont().getStringWidthFloat ("Yenile") + 24.0f) / 2.0f; },
          38.5f / 2.0f + 0.75f - 8.0f },
    };
    for (const auto& c : cases)
    {
        Dugme d (Dugme::neutral);
        d.setSize (120, 40);
        d.text = c.text;
        d.justification = c.just;
        // Starts empty, so if the glyph callback never ran, the width and height checks below
        // would fail.
        juce::Rectangle<float> drawnAt;
        juce::Colour drawnIn;
        d.glyph = [&] (juce::Graphics&, juce::Rectangle<float> r, juce::Colour colour) {
            drawnAt = r;
            drawnIn = colour;
        };
        paintDugme (d, false, false);
        EXPECT_NEAR (drawnAt.getX(), c.expectedX (d), 1e-3f) << c.text;
        EXPECT_NEAR (drawnAt.getY(), c.expectedY, 1e-3f) << c.text;
        EXPECT_FLOAT_EQ (drawnAt.getWidth(), 16.0f);
        EXPECT_FLOAT_EQ (drawnAt.getHeight(), 16.0f);
        EXPECT_EQ (drawnIn, palette()[24]);
    }
}
