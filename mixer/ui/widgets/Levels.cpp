/*
 * Converts between decibels, fader travel and display text, and holds small helpers for meters,
 * filter curves and segment digits. The two fader functions read the same breakpoint table in
 * opposite directions, so a change to the table moves both together. The functions keep no state
 * between calls; the meter's level lives with its caller.
 */
#include "ui/widgets/Levels.h"

#include "engine/DeviceNames.h"

#include <charconv>
#include <cmath>
#include <complex>

namespace bramo::ui
{

namespace
{
// Neighbouring entries bound one fifth of the travel each, whether they lie 12 or 24 dB apart. The
// order must stay descending for the search below.
constexpr float breakpoints[6] = { 12.0f, 0.0f, -12.0f, -24.0f, -36.0f, -60.0f };
}

float dbToFaderPos (float db)
{
    const float level = juce::jlimit (-60.0f, 12.0f, db);
    for (int k = 0; k < 5; ++k)
    {
        const float upper = breakpoints[k], lower = breakpoints[k + 1];
        // The fraction within the segment plus its index, over five: -6 dB is halfway through
        // segment 1, so 1.5 / 5 = 0.3.
        if (level >= lower)
            return ((upper - level) / (upper - lower) + (float) k) / 5.0f;
    }
    return 1.0f; // not a number
}

float faderPosToDb (float position)
{
    // A NaN position counts as the bottom rather than spreading into levels.
    const float p = std::isnan (position) ? 5.0f : juce::jlimit (0.0f, 1.0f, position) * 5.0f;
    // The bottom, p = 5, belongs to the last segment with a fraction of 1; without the limit the
    // table would be read past its end.
    const int k = juce::jmin ((int) p, 4);
    const float upper = breakpoints[k], lower = breakpoints[k + 1];
    return upper - (upper - lower) * (p - (float) k);
}

juce::String oneDecimal (double v)
{
    // juce::String's own formatting streams into the classic locale, whose
    // fixed notation is exact like to_chars; to_chars ignores the process
    // locale, so a Turkish LC_NUMERIC cannot turn the point into a comma.
    // What the buffer cannot hold goes JUCE's way.
    char buffer[32];
    const auto [end, error] = std::to_chars (buffer, buffer + sizeof (buffer), v, std::chars_format::fixed, 1);
    if (error != std::errc())
        return juce::String (v, 1);
    // to_chars writes no terminating zero, so the length is passed along.
    return juce::String (juce::CharPointer_ASCII (buffer), (size_t) (end - buffer));
}

juce::String formatDb (float db)
{
    if (db <= -59.5f)
        return bramo::fromUtf8 ("-\xe2\x88\x9e dB");

    // The plus sign waits until the rounded figure can differ from zero: 0.04 prints as "0.0 dB".
    return (db > 0.05f ? "+" : "") + oneDecimal (db) + " dB";
}

void releaseMeter (float& held, float input, float dt)
{
    // Levels are linear, so a factor of 0.001 is 60 dB. Raising it to dt / 1.5 keeps the fall
    // independent of the tick rate: 0.75 s gives about 0.032, or 30 dB.
    if (input >= held)
        held = input;
    else
        held *= std::pow (0.001f, dt / 1.5f);
}

double biquadMagnitudeDb (float b0, float b1, float b2, float a1, float a2, double f, double fs)
{
    const double w = 2.0 * juce::MathConstants<double>::pi * f / fs;
    const std::complex<double> n (b0 + b1 * std::cos (w) + b2 * std::cos (2.0 * w),
                                  -(b1 * std::sin (w) + b2 * std::sin (2.0 * w)));
    const std::complex<double> d (1.0 + a1 * std::cos (w) + a2 * std::cos (2.0 * w),
                                  -(a1 * std::sin (w) + a2 * std::sin (2.0 * w)));
    // std::norm is the squared magnitude, hence 10 rather than 20; the small addend turns an exact
    // zero into -300 dB instead of minus infinity.
    return 10.0 * std::log10 (std::norm (n) / std::norm (d) + 1.0e-30);
}

juce::String midiSourceShortLabel (const bramo::midi::MidiControl& control)
{
    switch (control.tur)
    {
        case bramo::midi::MidiControl::controlChange: return "CC" + juce::String (control.numara);
        case bramo::midi::MidiControl::note: return "N" + juce::String (control.numara);
        case bramo::midi::MidiControl::pitchBend: return "PB";
        // Programs count from zero in the message but are shown from one.
        case bramo::midi::MidiControl::programChange: return "PC" + juce::String (control.numara + 1);
        default: return "?";
    }
}

void addSegmentBar (SegmentContext& c, float x, float y, float length, bool horizontal, bool lit)
{
    // x and y name the bar's left or top tip on its centre line; both ends taper over half the
    // thickness.
    const float h = c.thickness / 2.0f;
    const float L = length;
    juce::Path bar;
    if (horizontal)
    {
        bar.startNewSubPath (x, y);
        bar.lineTo (x + h, y - h);
        bar.lineTo (x + L - h, y - h);
        bar.lineTo (x + L, y);
        bar.lineTo (x + L - h, y + h);
        bar.lineTo (x + h, y + h);
    }
    else
    {
        bar.startNewSubPath (x, y);
        bar.lineTo (x - h, y + h);
        bar.lineTo (x - h, y + L - h);
        bar.lineTo (x, y + L);
        bar.lineTo (x + h, y + L - h);
        bar.lineTo (x + h, y + h);
    }
    bar.closeSubPath();

    const float yc = c.digitTop + c.digitHeight / 2.0f;
    // Shears around the digit's mid-height, so the bars of a digit lean together: with a height of
    // 50 the top moves 2 to the right and the bottom 2 to the left.
    bar.applyTransform (juce::AffineTransform (1.0f, -0.08f, 0.08f * yc, 0.0f, 1.0f, 0.0f));

    c.g.setColour (lit ? c.lit : c.unlit);
    c.g.fillPath (bar);
}

} // namespace bramo::ui
