/*
 * Drives the fader, the knob and the VU meter directly: a test builds a widget, gives it a size,
 * hands it mouse events, values or levels, and then checks the value, the callback or single
 * pixels. Sizes come first, since drag distances and the sampled pixel positions are worked out
 * from them. Pictures are painted on request, so fields may be set without asking for a repaint.
 * The repaint tests attach a Watched to the widget; its takeCount reads and resets the count, so
 * each call covers what happened since the one before.
 */
#include "UiTestSupport.h"

#include "ui/widgets/Fader.h"
#include "ui/widgets/Knob.h"
#include "ui/widgets/Levels.h"
#include "ui/widgets/VuMeter.h"

using namespace bramo::ui;
using bramo::ui::test::FaderTest;
using bramo::ui::test::HeldPaints;
using bramo::ui::test::KnobTest;
using bramo::ui::test::mouseAt;
using bramo::ui::test::VuMeterTest;
using bramo::ui::test::Watched;
using bramo::ui::test::WidgetTest;

namespace
{
// Builds a plain wheel event. Reversed, smooth and inertial are all off, so just the two deltas
// can decide the direction of a step.
juce::MouseWheelDetails wheel (float dx, float dy)
{
    juce::MouseWheelDetails d;
    d.deltaX = dx;
    d.deltaY = dy;
    d.isReversed = false;
    d.isSmooth = false;
    d.isInertial = false;
    return d;
}
} // namespace

TEST_F (FaderTest, SetValueClampsRoundsAndReports)
{
    Fader fader;
    std::vector<float> reported;
    fader.onChange = [&] (float v) { reported.push_back (v); };
    // Values are held to -60 … 12 and rounded to tenths, halves away from zero: -3.25 becomes
    // -3.3. The last two cases both end at 0, so the second one sets a value that is already
    // there.
    const std::pair<float, float> cases[] = {
        { 12.04f, 12.0f }, { -80.0f, -60.0f }, { -3.25f, -3.3f }, { 0.04f, 0.0f }, { 0.0f, 0.0f }
    };
    for (auto [in, out] : cases)
    {
        fader.setValue (in);
        EXPECT_FLOAT_EQ (fader.value, out) << in;
        EXPECT_FLOAT_EQ (reported.back(), out) << in;
    }
    // Five calls must give five reports, as setValue does not filter out repeats.
    EXPECT_EQ (reported.size(), std::size (cases)); // also when unchanged
}

TEST_F (FaderTest, DragFollowsTheLaw)
{
    struct Case
    {
        float start, dragPixels;
        bool shift;
        float expected;
    };
    // Positions run down the track: +12 dB at 0, 0 dB at 0.2 and -60 dB at 1. With shift, 200
    // pixels count as 40, or 0.2 of the track, which leads from +12 to 0 dB. From 0 dB, 20 pixels
    // down reach 0.3, which is -6 dB.
    const Case cases[] = {
        { 12.0f, 200.0f, false, -60.0f }, // the whole track height
        { 12.0f, 200.0f, true, 0.0f },    // fine: one fifth of the travel
        { 0.0f, -40.0f, false, 12.0f },   // up raises
        { 0.0f, 20.0f, false, -6.0f },    { -60.0f, 100.0f, false, -60.0f },
    };
    for (const auto& c : cases)
    {
        Fader fader;
        fader.setSize (80, 242); // track 200 px
        fader.value = c.start;
        // Lies outside the fader's range, so a drag that reports nothing cannot pass by chance.
        float last = 999.0f;
        fader.onChange = [&] (float v) { last = v; };
        const juce::ModifierKeys mods = c.shift ? juce::ModifierKeys::shiftModifier : 0;
        fader.mouseDown (mouseAt (fader, { 40.0f, 50.0f }));
        // The last argument is where the button went down. The drag is measured from there, so it
        // has to match the mouseDown above.
        fader.mouseDrag (mouseAt (fader, { 40.0f, 50.0f + c.dragPixels }, mods, juce::Point<float> (40.0f, 50.0f)));
        EXPECT_NEAR (fader.value, c.expected, 1e-4f) << c.start << " " << c.dragPixels;
        EXPECT_NEAR (last, c.expected, 1e-4f);
    }
}

TEST_F (FaderTest, WithoutTravelIgnoresDrags)
{
    Fader fader;
    // The track is the height less 42 pixels, which leaves nothing here. A drag cannot be turned
    // into a share of the track then and must change and report nothing.
    fader.setSize (80, 40);
    bool called = false;
    fader.onChange = [&] (float) { called = true; };
    fader.mouseDown (mouseAt (fader, { 40.0f, 20.0f }));
    fader.mouseDrag (mouseAt (fader, { 40.0f, 20.0f }));
    // The first drag has no distance, this one has 15 pixels, so a fader that merely ignores drags
    // without movement would fail here.
    fader.mouseDrag (mouseAt (fader, { 40.0f, 35.0f }));
    EXPECT_FALSE (called);
    EXPECT_FLOAT_EQ (fader.value, 0.0f);
}

TEST_F (FaderTest, WheelAndDoubleClick)
{
    Fader fader;
    fader.setSize (80, 242);
    const auto e = mouseAt (fader, { 40.0f, 50.0f });
    // A wheel event is one step of 0.5 dB whatever the size of its delta; just the sign counts.
    // The value goes 0, 0.5, 0, -0.5 over the three events.
    fader.mouseWheelMove (e, wheel (0.0f, 0.2f));
    EXPECT_FLOAT_EQ (fader.value, 0.5f);
    // A positive horizontal delta works against a positive vertical one, and it is used when there
    // is no vertical part.
    fader.mouseWheelMove (e, wheel (0.3f, 0.0f)); // horizontal only: lowers
    fader.mouseWheelMove (e, wheel (0.0f, -0.1f));
    EXPECT_FLOAT_EQ (fader.value, -0.5f);
    fader.defaultValue = -10.0f;
    fader.mouseDoubleClick (e);
    EXPECT_FLOAT_EQ (fader.value, -10.0f);
}

TEST_F (FaderTest, PeakBarsFillFromTheLevelDown)
{
    const auto& p = palette();
    Fader fader;
    fader.setSize (80, 242);
    // Bars at x = 27.4 and 31.4; the groove from 26.4; y(0 dB) = 61; the track ends at 221.
    fader.meterLeft = 1.0f;    // 0 dBFS
    // 20 * log10 (0.001) = -60 dB is the bottom of the scale, so the bar has no height although
    // the level is not zero.
    fader.meterRight = 0.001f; // -60 dBFS: nothing
    const auto image = test::render (fader);
    // Column 28 lies wholly inside the left bar, clear of its soft edge at 27.4, so groove pixels
    // can be compared exactly. Rows 55 and 70 stand on either side of the bar's top at 61.
    EXPECT_EQ (image.getPixelAt (28, 55), p[21]); // groove above the bar
    EXPECT_NE (image.getPixelAt (28, 70), p[21]); // bar below y(0 dB)
    EXPECT_NE (image.getPixelAt (28, 215), p[21]);
    EXPECT_EQ (image.getPixelAt (32, 150), p[21]);        // right bar stays dark
    EXPECT_EQ (image.getPixelAt (50, 20), p[18]);         // the slot
    EXPECT_EQ (image.getPixelAt (50, 230).getAlpha(), 0); // nothing below the slot
}

TEST_F (FaderTest, CapSitsOnItsValue)
{
    Fader fader;
    fader.setSize (80, 242);
    fader.setValue (-24.0f); // y = 0.6 * 200 + 21 = 141
    const auto image = test::render (fader);
    // Centre line: black at alpha 140 over the cap body.
    const auto centre = image.getPixelAt (52, 141), body = image.getPixelAt (52, 136);
    // Compared with the body 5 pixels higher instead of a fixed colour, since the line is
    // translucent and its result depends on the cap beneath.
    EXPECT_LT (centre.getBrightness(), body.getBrightness());
    EXPECT_EQ (image.getPixelAt (52, 100), palette()[18]); // the slot above the cap
}

TEST_F (KnobTest, SnapsToDefaultAndRoundsGain)
{
    struct Case
    {
        bool gain;
        float min, max, def, in, out;
    };
    // A value close to the default snaps to it: on a range of 2, 0.008 does and 0.03 does not. In
    // the fourth case the default of -100 is out of reach, so -6.04 becomes -6 by rounding alone.
    // In the last, rounding 0.05 to tenths could give 0.1, and the snap brings it to 0.
    const Case cases[] = {
        { false, -1.0f, 1.0f, 0.0f, 0.008f, 0.0f }, { false, -1.0f, 1.0f, 0.0f, 0.03f, 0.03f },
        { false, -1.0f, 1.0f, 0.0f, 5.0f, 1.0f },   { true, -60.0f, 12.0f, -100.0f, -6.04f, -6.0f },
        { true, -60.0f, 12.0f, 0.0f, 0.05f, 0.0f },
    };
    for (const auto& c : cases)
    {
        Knob knob;
        knob.gainLook = c.gain;
        knob.minimum = c.min;
        knob.maximum = c.max;
        knob.defaultValue = c.def;
        float reported = 999.0f;
        knob.onChange = [&] (float v) { reported = v; };
        knob.setValue (c.in);
        EXPECT_NEAR (knob.value, c.out, 1e-5f) << c.in;
        EXPECT_NEAR (reported, c.out, 1e-5f) << c.in;
    }
}

TEST_F (KnobTest, Laws)
{
    Knob gain;
    gain.gainLook = true;
    gain.minimum = -60.0f;
    gain.maximum = 12.0f;
    Knob log;
    log.logarithmic = true;
    log.minimum = 20.0f;
    log.maximum = 20000.0f;
    Knob linear; // -1 … 1

    struct Case
    {
        const Knob* knob;
        float position, value;
    };
    // Each pair is checked in both directions. A gain knob has 0 dB at its middle, and its lower
    // half spreads over fader positions 0.2 to 1, so 0.25 lands at 0.6. The logarithmic middle is
    // the geometric mean: 20 * sqrt (1000) = 632.456.
    const Case cases[] = {
        { &gain, 0.5f, 0.0f },    { &gain, 0.25f, faderPosToDb (0.6f) },
        { &gain, 1.0f, 12.0f },   { &gain, 0.0f, -60.0f },
        { &log, 0.5f, 632.456f }, { &log, 0.0f, 20.0f },
        { &log, 1.0f, 20000.0f }, { &linear, 0.75f, 0.5f },
        { &linear, 0.0f, -1.0f },
    };
    for (const auto& c : cases)
    {
        EXPECT_NEAR (c.knob->positionToValue (c.position), c.value, 1e-2f) << c.position;
        EXPECT_NEAR (c.knob->valueToPosition (c.value), c.position, 1e-4f) << c.value;
    }
    // Pins the number behind the second case, which is otherwise compared with the same function
    // the knob may use.
    EXPECT_NEAR (faderPosToDb (0.6f), -24.0f, 1e-4f);
    EXPECT_FLOAT_EQ (linear.positionToValue (1.5f), 1.0f); // positions clamp
    // (2 + 1) / 2 = 1.5, so a caller has to expect positions above 1 for values beyond a linear
    // range.
    EXPECT_FLOAT_EQ (linear.valueToPosition (2.0f), 1.5f); // linear values do not
}

TEST_F (KnobTest, DragCoversTheTravelIn150Pixels)
{
    struct Case
    {
        float pixelsUp;
        bool shift;
        float expected;
    };
    // The range is 2 wide, so 75 pixels move by 1 and end at 0. With shift, 150 pixels count as
    // 30: 0.2 of the travel, or 0.4, gives -0.6. The second and last cases run past the ends and
    // are held there.
    const Case cases[] = { { 150.0f, false, 1.0f },
                           { 300.0f, false, 1.0f },
                           { 75.0f, false, 0.0f },
                           { 150.0f, true, -0.6f },
                           { -30.0f, false, -1.0f } };
    for (const auto& c : cases)
    {
        Knob knob;
        knob.setSize (60, 60);
        knob.value = -1.0f;
        // The drag starts below the 60-pixel knob on purpose: just the distance from the starting
        // point matters, not where it is.
        knob.mouseDown (mouseAt (knob, { 30.0f, 200.0f }));
        const juce::ModifierKeys mods = c.shift ? juce::ModifierKeys::shiftModifier : 0;
        knob.mouseDrag (mouseAt (knob, { 30.0f, 200.0f - c.pixelsUp }, mods, juce::Point<float> (30.0f, 200.0f)));
        EXPECT_NEAR (knob.value, c.expected, 1e-4f) << c.pixelsUp;
    }
}

TEST_F (KnobTest, DragReachesTheEndsOfAnyRangeExactly)
{
    struct Case
    {
        float minimum, maximum;
        bool logarithmic;
    };
    // Ranges whose ends are not exact in binary. Computing minimum + (maximum - minimum) or a
    // power for the top position can miss the maximum by a rounding error, hence the exact
    // comparison below.
    const Case cases[] = {
        { 0.15f, 0.7f, false }, { -1.5f, 0.9f, false }, { 0.05f, 0.45f, true }, { 20.0f, 20000.0f, true }
    };
    for (const auto& c : cases)
    {
        Knob knob;
        knob.setSize (60, 60);
        knob.minimum = c.minimum;
        knob.maximum = c.maximum;
        // Keeps the default inside each range and away from the maximum, so that the snap cannot
        // be what produces the upper end.
        knob.defaultValue = c.minimum;
        knob.logarithmic = c.logarithmic;
        knob.value = c.minimum;
        std::vector<float> values;
        knob.onChange = [&] (float v) { values.push_back (v); };
        knob.mouseDown (mouseAt (knob, { 30.0f, 200.0f }));
        // 400 pixels up and then 400 down from the same starting point, both well past the 150 of
        // the whole travel.
        knob.mouseDrag (mouseAt (knob, { 30.0f, -200.0f }, {}, juce::Point<float> (30.0f, 200.0f)));
        knob.mouseDrag (mouseAt (knob, { 30.0f, 600.0f }, {}, juce::Point<float> (30.0f, 200.0f)));
        // One report for each drag. The test stops here otherwise, because the next lines index
        // the list.
        ASSERT_EQ (values.size(), 2u);
        EXPECT_EQ (values[0], c.maximum) << c.minimum << " " << c.maximum;
        EXPECT_EQ (values[1], c.minimum) << c.minimum << " " << c.maximum;
    }
}

TEST_F (KnobTest, WheelStepsOneSixtiethAndDoubleClickResets)
{
    Knob knob;
    knob.setSize (60, 60);
    // A range of 60 makes one step of a sixtieth exactly 1.
    knob.minimum = 0.0f;
    knob.maximum = 60.0f;
    knob.defaultValue = 30.0f;
    knob.value = 10.0f;
    const auto e = mouseAt (knob, { 30.0f, 30.0f });
    knob.mouseWheelMove (e, wheel (0.0f, 1.0f));
    EXPECT_NEAR (knob.value, 11.0f, 1e-4f);
    // Horizontal movement lowers the knob, as on the fader: 11 goes to 10, and the next event
    // brings it to 9.
    knob.mouseWheelMove (e, wheel (1.0f, 0.0f));
    knob.mouseWheelMove (e, wheel (0.0f, -1.0f));
    EXPECT_NEAR (knob.value, 9.0f, 1e-4f);
    knob.mouseDoubleClick (e);
    EXPECT_FLOAT_EQ (knob.value, 30.0f);
}

TEST_F (KnobTest, ArcFillsFromZeroOnBipolarKnobs)
{
    const auto& p = palette();
    Knob knob; // -1 … 1, value 0: no value arc
    knob.setSize (100, 100);
    knob.showArc = true;
    // r = 50 - 8 = 42, arc radius 47 around (50, 50): its top at (50, 3).
    auto image = test::render (knob);
    // All pictures are sampled at the top of the arc. It is the middle of the travel, where a
    // bipolar knob's value arc begins, so here it still shows the unfilled colour.
    EXPECT_EQ (image.getPixelAt (50, 3), p[21]);

    knob.value = 1.0f; // the arc now runs from the top to the right end
    image = test::render (knob);
    EXPECT_EQ (image.getPixelAt (50, 3), p[10]);

    knob.arcColour = juce::Colour (0xFF00FF00);
    image = test::render (knob);
    EXPECT_EQ (image.getPixelAt (50, 3), juce::Colour (0xFF00FF00));

    // The green set above is still in place, so this also shows that the disabled colour wins over
    // the knob's own.
    knob.setEnabled (false);
    image = test::render (knob);
    EXPECT_EQ (image.getPixelAt (50, 3), p[9]);

    knob.setEnabled (true);
    knob.minimum = 0.0f; // unipolar: the arc starts at the travel's start
    // The arc covers the first tenth of the travel and ends long before the top. Had it still
    // started at the top, that pixel would be filled.
    knob.value = 0.1f;
    image = test::render (knob);
    EXPECT_EQ (image.getPixelAt (50, 3), p[21]);
}

TEST_F (KnobTest, BodiesByLook)
{
    const auto& p = palette();
    Knob knob;
    knob.setSize (60, 60);
    auto image = test::render (knob);
    EXPECT_EQ (image.getPixelAt (20, 30), p[6]); // dark theme body
    knob.gainLook = true;
    knob.minimum = -60.0f;
    knob.maximum = 12.0f;
    image = test::render (knob);
    EXPECT_EQ (image.getPixelAt (20, 30), p[32]);
    // The value is still 0, which the gain law puts at the middle of the travel although -60 … 12
    // is not symmetrical.
    EXPECT_EQ (image.getPixelAt (30, 15), juce::Colours::white); // pointer straight up at 0 dB
}

TEST_F (VuMeterTest, ClicksOnlyWhenReleasedInside)
{
    VuMeter meter;
    meter.setSize (200, 100);
    int clicks = 0;
    meter.onClick = [&] { ++clicks; };
    meter.mouseUp (mouseAt (meter, { 100.0f, 50.0f }));
    // Pressed inside and released at x = 200, the first column outside a meter 200 wide. The
    // release decides, so this is no click.
    meter.mouseUp (mouseAt (meter, { 200.0f, 50.0f }, {}, juce::Point<float> (100.0f, 50.0f)));
    meter.mouseUp (mouseAt (meter, { 10.0f, -1.0f }));
    EXPECT_EQ (clicks, 1);
}

TEST_F (VuMeterTest, NeedleStaysAtTheScaleEnds)
{
    VuMeter meter;
    meter.setSize (220, 120);
    // Face 204 x 104; pivot (110, 169.2); R = 122.72. The scale runs from
    // -0.62 rad (-20 VU) to +0.62 rad (+3 VU) from twelve o'clock.
    auto renderAt = [&] (float vu) {
        meter.vu = vu;
        return test::render (meter);
    };
    // The darkest pixel around a point three quarters along a needle at `angle`.
    auto darkestNear = [] (const juce::Image& image, float angle) {
        // Three quarters out, the needle stands clear of the pivot and of its own tip: about (163,
        // 94) at +0.62 rad.
        const float d = 122.72f * 0.75f;
        const int cx = (int) (110.0f + std::sin (angle) * d), cy = (int) (169.2f - std::cos (angle) * d);
        float darkest = 1.0f;
        // Searches 3 x 3 pixels, as the centre is cut to whole pixels and the needle's soft edges
        // can leave the exact one lighter.
        for (int y = cy - 1; y <= cy + 1; ++y)
            for (int x = cx - 1; x <= cx + 1; ++x)
                darkest = juce::jmin (darkest, image.getPixelAt (x, y).getBrightness());
        return darkest;
    };
    // 1 VU above and 2 VU below the scale, so an unclamped needle would stand at a visibly
    // different angle.
    const auto top = renderAt (4.0f), bottom = renderAt (-22.0f);
    EXPECT_LT (darkestNear (top, 0.62f), 0.15f);
    EXPECT_LT (darkestNear (bottom, -0.62f), 0.15f);
    // beyond the ends the needle does not move at all
    const auto atPlus3 = renderAt (3.0f), atMinus20 = renderAt (-20.0f), atPlus2 = renderAt (2.0f);
    int differentTop = 0, differentBottom = 0, differentBelowTheEnd = 0;
    for (int y = 0; y < 120; ++y)
        for (int x = 0; x < 220; ++x)
        {
            differentTop += top.getPixelAt (x, y) != atPlus3.getPixelAt (x, y);
            differentBottom += bottom.getPixelAt (x, y) != atMinus20.getPixelAt (x, y);
            differentBelowTheEnd += atPlus2.getPixelAt (x, y) != atPlus3.getPixelAt (x, y);
        }
    EXPECT_EQ (differentTop, 0);
    EXPECT_EQ (differentBottom, 0);
    // Without this, a needle that ignores its value altogether would pass the two comparisons
    // above.
    EXPECT_GT (differentBelowTheEnd, 50); // +2 VU is a needle of its own
    EXPECT_NEAR (VuMeter::needleAngle (4.0f), 0.62f, 1e-5f);
    EXPECT_NEAR (VuMeter::needleAngle (-22.0f), -0.62f, 1e-5f);

    EXPECT_EQ (top.getPixelAt (2, 60), juce::Colour (0xFF0E0E0E)); // housing
}

// The tick hands the fader its meters 30 times a second: only a bar that moved
// asks for a repaint, and only of the meter column, never while paints are held.
TEST_F (FaderTest, MetersRepaintTheirColumnOnlyWhenABarMoves)
{
    Fader fader;
    fader.setSize (80, 242);
    Watched watched (fader);
    fader.showMeters (0.5f, 0.25f);
    ASSERT_EQ (watched.log->areas.size(), 1u);
    const auto column = watched.log->areas.front();
    // The bars and the whole track from 21 to 221 have to be inside, or part of a falling bar
    // would stay on the screen.
    EXPECT_TRUE (column.contains (juce::Rectangle<int> (27, 21, 8, 200))) << column.toString();
    EXPECT_LT (column.getWidth(), 16) << "the column, not the fader";
    watched.takeCount();

    fader.showMeters (0.5f, 0.25f);
    EXPECT_EQ (watched.takeCount(), 0u) << "the same bars";
    // Both bars vanish here, and that still makes a single request.
    fader.showMeters (0.000001f, 0.0005f); // -120 and -66 dBFS: both show nothing, as 0 does
    EXPECT_EQ (watched.takeCount(), 1u);
    // The levels differ from the last ones but draw the same, so what is compared has to be the
    // bars and not the raw levels.
    fader.showMeters (0.0f, 0.0f);
    EXPECT_EQ (watched.takeCount(), 0u) << "still no bars";
    fader.showMeters (0.0f, 1.0f);
    EXPECT_EQ (watched.takeCount(), 1u);
    EXPECT_FLOAT_EQ (fader.meterRight, 1.0f);

    {
        // Holds paints until the end of this block.
        HeldPaints held;
        fader.showMeters (0.7f, 0.7f);
        EXPECT_EQ (watched.takeCount(), 0u) << "held";
        EXPECT_FLOAT_EQ (fader.meterLeft, 0.7f) << "the values still move";
    }
    // The same levels as during the hold, yet one request: the fader must compare with what it
    // last asked to show, not with the levels it stored meanwhile. Otherwise the held change would
    // stay invisible until a bar moved again.
    fader.showMeters (0.7f, 0.7f);
    EXPECT_EQ (watched.takeCount(), 1u) << "what was held is shown afterwards";
}

// Painted tile by tile, as small repaints reach it, the fader shows what one
// whole paint shows: nothing it draws is left out of a clip that touches it.
TEST_F (FaderTest, PaintedInTilesMatchesOneWholePaint)
{
    Fader fader;
    fader.setSize (80, 242);
    fader.value = -6.0f;
    fader.meterLeft = 0.6f;
    fader.meterRight = 0.2f;
    // Neither offset is a whole number, and at 0.9 the tile edges fall between pixels at varying
    // places, where a clip that is cut too tightly would show.
    for (float scale : { 1.0f, 0.9f })
    {
        SCOPED_TRACE (scale);
        const auto transform = juce::AffineTransform::scale (scale).translated (0.35f, 0.6f);
        // As the window repaints an area: its pixels cleared, then painted within them.
        const auto paint = [&] (juce::Image& into, juce::Rectangle<int> area) {
            const auto pixels = area.toFloat().transformedBy (transform).getSmallestIntegerContainer();
            // Neighbouring tiles share pixels once their edges are rounded outwards. Without
            // clearing, soft edges there would be blended twice and differ from the single paint.
            into.clear (pixels);
            juce::Graphics g (into);
            g.reduceClipRegion (pixels);
            g.addTransform (transform);
            fader.paintEntireComponent (g, true);
        };
        // A little larger than the fader, so that the shifted picture fits: 80 + 0.35 and 242 +
        // 0.6 stay below 82 and 244.
        juce::Image whole (juce::Image::ARGB, 82, 244, true), tiled (juce::Image::ARGB, 82, 244, true);
        paint (whole, fader.getLocalBounds());
        // 6 divides neither 80 nor 242, so the last tiles reach past the fader's edges, which must
        // do no harm.
        for (int y = 0; y < 242; y += 6)
            for (int x = 0; x < 80; x += 6)
                paint (tiled, { x, y, 6, 6 });
        int differing = 0;
        for (int y = 0; y < 244; ++y)
            for (int x = 0; x < 82; ++x)
                differing += whole.getPixelAt (x, y) != tiled.getPixelAt (x, y);
        EXPECT_EQ (differing, 0);
    }
}

// A needle at rest below the scale's end asks for nothing; a moving one asks
// once per tick.
TEST_F (VuMeterTest, ANeedleAtRestAsksForNoRepaint)
{
    VuMeter meter;
    meter.setSize (330, 120);
    Watched watched (meter);
    for (int i = 0; i < 300; ++i) // ten seconds of silence from the start value
        meter.setLevel (0.0f, 1.0f / 30.0f);
    // Drops the requests made while the needle was settling, so that the next second is counted on
    // its own.
    watched.takeCount();
    for (int i = 0; i < 30; ++i)
        meter.setLevel (0.0f, 1.0f / 30.0f);
    EXPECT_EQ (watched.takeCount(), 0u);
    // A sudden level from rest: the needle leaves the left end within one tick and asks for one
    // area that covers the whole sweep.
    meter.setLevel (0.5f, 1.0f / 30.0f);
    ASSERT_EQ (watched.log->areas.size(), 1u);
    // From the needle at the left end to where it now stands: a part of the face.
    const auto swept = watched.log->areas.front();
    EXPECT_GT (swept.getWidth(), 20);
    // The face is the size less 16 each way, 314 x 104. Less than half of it rules out repainting
    // the whole meter.
    EXPECT_LT (swept.getWidth() * swept.getHeight(), 314 * 104 / 2) << swept.toString();
    // Pivot (165, 169.2): 100 pixels out along the needle at -20 VU (-0.62 rad).
    EXPECT_TRUE (swept.contains (juce::Point<int> (106, 87))) << swept.toString();
    watched.takeCount();
    {
        HeldPaints held;
        // The level is still new to the needle, so it would go on moving here; the hold is what
        // keeps the request back.
        meter.setLevel (0.5f, 1.0f / 30.0f);
        EXPECT_EQ (watched.takeCount(), 0u);
    }
}
