#include "UiTestSupport.h"

#include "engine/DeviceNames.h"
#include "ui/widgets/Levels.h"
#include "ui/widgets/VuMeter.h"

#include <cmath>
#include <limits>

using namespace bramo::ui;

TEST (FaderLaw, LevelToPosition)
{
    const std::pair<float, float> cases[] = {
        { 12.0f, 0.0f },  { 0.0f, 0.2f },  { -6.0f, 0.3f },  { -30.0f, 0.7f }, { -48.0f, 0.9f },
        { -60.0f, 1.0f }, { 20.0f, 0.0f }, { -90.0f, 1.0f }, { -12.0f, 0.4f }, { 6.0f, 0.1f },
    };
    for (auto [db, pos] : cases)
        EXPECT_NEAR (dbToFaderPos (db), pos, 1e-6f) << db;
    EXPECT_EQ (dbToFaderPos (std::nanf ("")), 1.0f);
}

TEST (FaderLaw, PositionToLevel)
{
    const std::pair<float, float> cases[] = {
        { 0.0f, 12.0f },  { 0.1f, 6.0f },   { 0.5f, -18.0f }, { 0.9f, -48.0f },
        { 1.0f, -60.0f }, { 1.5f, -60.0f }, { -0.2f, 12.0f }, { 0.2f, 0.0f },
    };
    for (auto [pos, db] : cases)
        EXPECT_NEAR (faderPosToDb (pos), db, 1e-4f) << pos;
    EXPECT_EQ (faderPosToDb (std::nanf ("")), -60.0f);
}

TEST (FaderLaw, RoundTripsOverTheWholeRange)
{
    for (float db = -60.0f; db <= 12.0f; db += 0.1f)
        EXPECT_NEAR (faderPosToDb (dbToFaderPos (db)), db, 1e-4f) << db;
}

TEST (FaderLaw, DbTexts)
{
    const std::pair<float, const char*> cases[] = {
        { -59.5f, "-\xe2\x88\x9e dB" },
        { -80.0f, "-\xe2\x88\x9e dB" },
        { -59.4f, "-59.4 dB" },
        { 0.06f, "+0.1 dB" },
        { 0.04f, "0.0 dB" },
        { 12.0f, "+12.0 dB" },
        { 3.46f, "+3.5 dB" },
        { -12.0f, "-12.0 dB" },
    };
    for (auto [db, text] : cases)
        EXPECT_EQ (formatDb (db), bramo::fromUtf8 (text)) << db;
}

// The quick formatter must give juce::String's own text everywhere: halves
// that binary floats hold a hair above or below, signs, zeros, the ends of
// its buffer and what is not a number.
TEST (FaderLaw, OneDecimalIsJuceStringsText)
{
    const double cases[] = { 0.0,
                             -0.0,
                             0.05,
                             0.15,
                             0.25,
                             -0.25,
                             0.35,
                             -0.04,
                             -0.05,
                             1.25,
                             2.675,
                             -59.95,
                             -12.345f,
                             3.14159,
                             9.95,
                             99.95,
                             -100.0,
                             0.04999,
                             1.0e-9,
                             123456.75,
                             1.0e15,
                             1.0e28,
                             -1.0e27,
                             1.0e300,
                             std::numeric_limits<double>::infinity(),
                             -std::numeric_limits<double>::infinity(),
                             std::numeric_limits<double>::quiet_NaN() };
    for (double v : cases)
        EXPECT_EQ (oneDecimal (v), juce::String (v, 1)) << v;
    for (float v = -80.0f; v <= 20.0f; v += 0.0137f)
        ASSERT_EQ (oneDecimal (v), juce::String (v, 1)) << v;
}

TEST (MeterBallistics, PeakRelease)
{
    struct Case
    {
        float held, input, dt, expected;
    };
    const Case cases[] = {
        { 1.0f, 0.0f, 1.5f, 0.001f }, // 60 dB in 1.5 s
        { 1.0f, 0.0f, 0.0f, 1.0f },   // no time, no fall
        { 0.5f, 0.5f, 1.0f, 0.5f },   // equal input holds
        { 0.2f, 0.9f, 0.033f, 0.9f }, // instant attack
        { 1.0f, 0.0f, 0.75f, std::sqrt (0.001f) },
    };
    for (const auto& c : cases)
    {
        float held = c.held;
        releaseMeter (held, c.input, c.dt);
        EXPECT_NEAR (held, c.expected, 1e-6f) << c.held << " " << c.input << " " << c.dt;
    }
}

TEST (MeterBallistics, VuNeedleRisesFastAndFallsSlowly)
{
    VuMeter meter;
    meter.setLevel (1.0f, 1.0f); // 0 dBFS at reference -18: target +18, clamped to +4
    EXPECT_NEAR (meter.vu, 4.0f, 1e-3f);

    VuMeter quiet;
    quiet.setLevel (0.0f, 0.033f); // silence: target -22, the start value
    EXPECT_FLOAT_EQ (quiet.vu, -22.0f);

    // One tick up moves 1 - e^(-dt/0.015) of the way; one tick down 1 - e^(-dt/0.45).
    VuMeter rising;
    rising.setLevel (std::pow (10.0f, -18.0f / 20.0f), 0.033f);
    EXPECT_NEAR (rising.vu, -22.0f + (1.0f - std::exp (-0.033f / 0.015f)) * 22.0f, 1e-3f);
    rising.vu = 0.0f;
    rising.setLevel (0.0f, 0.033f);
    EXPECT_NEAR (rising.vu, (1.0f - std::exp (-0.033f / 0.45f)) * -22.0f, 1e-3f);
}

TEST (MeterBallistics, VuNeedleRecoversFromANotANumberPeak)
{
    VuMeter meter;
    meter.vu = 0.0f;
    meter.setLevel (std::numeric_limits<float>::quiet_NaN(), 0.033f); // counts as silence
    EXPECT_NEAR (meter.vu, (1.0f - std::exp (-0.033f / 0.45f)) * -22.0f, 1e-3f);
    meter.setLevel (1.0f, 1.0f);
    EXPECT_NEAR (meter.vu, 4.0f, 1e-3f);
}

TEST (MeterBallistics, NeedleAngleClampsAtTheScaleEnds)
{
    EXPECT_NEAR (VuMeter::needleAngle (-20.0f), -0.62f, 1e-5f);
    EXPECT_NEAR (VuMeter::needleAngle (3.0f), 0.62f, 1e-5f);
    EXPECT_FLOAT_EQ (VuMeter::needleAngle (4.0f), VuMeter::needleAngle (3.0f));
    EXPECT_FLOAT_EQ (VuMeter::needleAngle (-22.0f), VuMeter::needleAngle (-20.0f));
    EXPECT_LT (VuMeter::needleAngle (-1.0f), VuMeter::needleAngle (0.0f));
}

TEST (FilterCurve, BiquadMagnitude)
{
    for (double f : { 20.0, 1000.0, 20000.0 })
        EXPECT_NEAR (biquadMagnitudeDb (1.0f, 0.0f, 0.0f, 0.0f, 0.0f, f, 48000.0), 0.0, 1e-9) << f;

    // A pure gain of 2 is +6.02 dB everywhere.
    EXPECT_NEAR (biquadMagnitudeDb (2.0f, 0.0f, 0.0f, 0.0f, 0.0f, 500.0, 48000.0), 6.0206, 1e-3);

    // A two-point average (b0 = b1 = 0.5) is 0 dB at DC and silent at Nyquist (guarded, not -inf).
    EXPECT_NEAR (biquadMagnitudeDb (0.5f, 0.5f, 0.0f, 0.0f, 0.0f, 0.0, 48000.0), 0.0, 1e-9);
    const double nyquist = biquadMagnitudeDb (0.5f, 0.5f, 0.0f, 0.0f, 0.0f, 24000.0, 48000.0);
    EXPECT_TRUE (std::isfinite (nyquist));
    EXPECT_LT (nyquist, -200.0);
}

TEST (MidiLabel, ShortLabelsByKind)
{
    struct Case
    {
        int kind, number;
        const char* label;
    };
    const Case cases[] = {
        { 1, 7, "CC7" },     { 2, 60, "N60" }, { 3, 5, "PB" }, { 4, 0, "PC1" },
        { 4, 127, "PC128" }, { 0, 3, "?" },    { 9, 3, "?" },
    };
    for (const auto& c : cases)
    {
        bramo::midi::MidiControl control;
        control.tur = c.kind;
        control.numara = c.number;
        EXPECT_EQ (midiSourceShortLabel (control), juce::String (c.label)) << c.kind;
    }
}

TEST (SegmentDigits, BarsLeanAndUnlitBarsAreDrawn)
{
    const juce::Colour lit (0xFFFF0000), unlit (0xFF0000FF);
    const auto image = test::paintInto (60, 60, [&] (juce::Graphics& g) {
        SegmentContext c { 6.0f, 10.0f, 40.0f, g, lit, unlit };
        addSegmentBar (c, 10.0f, 10.0f, 30.0f, true, true);  // top bar, above the pivot: moves right
        addSegmentBar (c, 10.0f, 50.0f, 30.0f, true, false); // bottom bar, below: moves left
    });
    // Pivot y = 30; the top bar shifts by +1.6 px, the bottom one by -1.6 px.
    EXPECT_EQ (image.getPixelAt (25, 10), lit);
    EXPECT_EQ (image.getPixelAt (25, 50), unlit);
    EXPECT_EQ (image.getPixelAt (10, 10).getAlpha(), 0); // left tip has moved right
    EXPECT_NE (image.getPixelAt (41, 10).getAlpha(), 0); // right tip with it
    EXPECT_NE (image.getPixelAt (8, 50).getAlpha(), 0);  // bottom bar's left tip moved left
    EXPECT_EQ (image.getPixelAt (40, 50).getAlpha(), 0);
    EXPECT_FALSE (test::paintedInside (image, { 0, 20, 60, 20 })); // nothing between
}
