/*
 * Turns drags, wheel steps and double clicks into a level in dB, and draws the scale, two meter
 * bars and the cap. User input goes through setValue, which clamps, rounds, notifies and repaints,
 * while showMeters only stores levels and repaints their column. Levels become pixels through
 * levelToY, shared by the marks, bars and cap so that they line up. The track is the height less
 * 42, with 21 pixels free at each end, a figure repeated in several methods that must change
 * together.
 */
#include "ui/widgets/Fader.h"

#include "ui/widgets/Fonts.h"
#include "ui/widgets/Levels.h"
#include "ui/widgets/Palette.h"

#include <cmath>

namespace bramo::ui
{

namespace
{
constexpr float trackTop = 21.0f;
}

Fader::Fader() = default;
Fader::~Fader() = default;

void Fader::setValue (float db)
{
    const float clamped = juce::jlimit (-60.0f, 12.0f, db);
    // Rounds to tenths: 3.14 becomes 31.4, then 31, then 3.1.
    value = std::round (clamped * 10.0f) / 10.0f;
    // Runs on each call, even when the value did not change, so a handler that always calls
    // setValue back would recurse without end.
    if (onChange)
        onChange (value);
    repaint();
}

float Fader::levelToY (float db) const
{
    // Position 0 lands at y = 21 and position 1 at height - 21. There the cap, 19 below its
    // centre, and its shadow, 2 lower, just fit.
    return dbToFaderPos (db) * ((float) getHeight() - 42.0f) + trackTop;
}

void Fader::mouseDown (const juce::MouseEvent& e)
{
    // Drags are measured from this anchor, not from the previous event, so rounding to 0.1 dB does
    // not build up during a slow drag.
    dragStartValue = value;
    dragStartY = e.position.y;
}

void Fader::mouseDrag (const juce::MouseEvent& e)
{
    const float track = (float) getHeight() - 42.0f;
    if (track <= 0.0f)
        return; // no travel to drag along

    const float k = e.mods.isShiftDown() ? 0.2f : 1.0f;
    // The travel is added in position, not in dB, so the cap follows the pointer along the scale's
    // curve. On a 200 pixel track, 50 pixels down adds 0.25, or 0.05 with Shift held.
    setValue (faderPosToDb (dbToFaderPos (dragStartValue) + (e.position.y - dragStartY) / track * k));
}

void Fader::mouseDoubleClick (const juce::MouseEvent&)
{
    setValue (defaultValue);
}

void Fader::mouseWheelMove (const juce::MouseEvent&, const juce::MouseWheelDetails& wheel)
{
    // The step is 0.5 dB per event, however large the wheel's delta is.
    setValue (value + (wheel.deltaY > 0.0f ? 0.5f : -0.5f));
}

float Fader::meterBarTop (float level) const
{
    // Written as a negated comparison so that NaN is turned away along with zero and negative
    // levels, before the logarithm.
    if (! (level > 0.00001f))
        return -1.0f;
    // Meter levels are linear gains: 0.5 is about -6 dB, and 0.001 is -60 dB, where the bar
    // disappears.
    const float db = 20.0f * std::log10 (level);
    return db > -60.0f ? levelToY (db) : -1.0f;
}

void Fader::showMeters (float left, float right)
{
    // Stored before the check, so that a paint from any other cause shows the newest levels.
    meterLeft = left;
    meterRight = right;
    const float W = (float) getWidth(), H = (float) getHeight();
    // Held, the bars' places are not worked out: the paint on return does that.
    if (metersShown.changedBy ([&] { return std::array<float, 4> { meterBarTop (left), meterBarTop (right), W, H }; }))
        repaint (juce::Rectangle<float> (0.33f * W, trackTop - 1.0f, 10.0f, juce::jmax (0.0f, H - 42.0f) + 2.0f)
                     .getSmallestIntegerContainer());
}

void Fader::drawMeterBar (juce::Graphics& g, float level, float x)
{
    const float top = meterBarTop (level);
    if (top < 0.0f)
        return;

    const float track = (float) getHeight() - 42.0f;
    const float bottom = trackTop + track;
    const auto accent = pc (pal::accent);
    // The gradient spans the whole track rather than the bar, so a given height keeps its colour
    // as the bar moves.
    g.setGradientFill (
        juce::ColourGradient (accent.brighter (0.15f), 0.0f, trackTop, accent.darker (0.15f), 0.0f, bottom, false));
    g.fillRect (juce::Rectangle<float> (x, top, 3.0f, juce::jmax (0.0f, bottom - top)));
}

void Fader::paint (juce::Graphics& g)
{
    const auto& p = palette();
    const float W = (float) getWidth();
    const float T = (float) getHeight() - 42.0f;

    // The scale and the track, then the live meter bars, then the slot and the
    // cap over them: the two still layers are kept as images, keyed by all
    // they read, so a moving bar costs two copies and no drawing.
    const auto scaleKey = PaintKey()
                              .add (getWidth())
                              .add (getHeight())
                              .add (p[pal::secondaryText])
                              .add (p[pal::border])
                              .add (p[pal::trackOff])
                              .value();
    scaleCache.paintKeyed (g, getLocalBounds(), scaleKey, [&] (juce::Graphics& sg) {
        sg.setFont (makeFont (11.0f, 0, false, 0.0f));
        for (float mark : { 12.0f, 0.0f, -12.0f, -24.0f, -36.0f, -60.0f })
        {
            const float y = levelToY (mark);
            sg.setColour (p[pal::secondaryText]);
            sg.drawText ((mark > 0.0f ? "+" : "") + juce::String ((int) mark),
                         juce::Rectangle<float> (0.0f, y - 7.0f, 26.0f, 14.0f), juce::Justification::centredRight,
                         false);
            sg.setColour (p[pal::border]);
            sg.drawLine (28.0f, y, 32.0f, y, 1.0f);
        }

        sg.setColour (p[pal::trackOff]);
        sg.fillRoundedRectangle (0.33f * W, trackTop, 9.0f, juce::jmax (0.0f, T), 2.0f);
    });

    // Each bar is 3 wide: in the 9 wide track they take 1 to 4 and 5 to 8, with one pixel between
    // them and at each side.
    drawMeterBar (g, meterLeft, 0.33f * W + 1.0f);
    drawMeterBar (g, meterRight, 0.33f * W + 5.0f);

    const auto capKey = PaintKey()
                            .add (getWidth())
                            .add (getHeight())
                            .add (value)
                            .add (p[pal::faderSlot])
                            .add (p[pal::capHigh])
                            .add (p[pal::capLow])
                            .value();
    // A moving bar's column lies beside the slot and the cap: their image, clear
    // there, is not copied at all.
    const auto capLayer = juce::Rectangle<float> (0.62f * W - 16.0f, 0.0f, 38.0f, (float) getHeight());
    if (g.clipRegionIntersects (capLayer.getSmallestIntegerContainer()))
        capCache.paintKeyed (g, getLocalBounds(), capKey, [&] (juce::Graphics& cg) {
            cg.setColour (p[pal::faderSlot]);
            // Reaches 2 pixels past the track at both ends, from 19 to T + 23.
            cg.fillRoundedRectangle (0.62f * W - 1.0f, 19.0f, 8.0f, juce::jmax (T + 4.0f, 0.0f), 3.0f);

            const float yc = levelToY (value);
            const juce::Rectangle<float> cap (0.62f * W - 14.0f, yc - 19.0f, 34.0f, 38.0f);
            cg.setColour (juce::Colours::black.withAlpha ((juce::uint8) 89));
            cg.fillRoundedRectangle (cap.translated (0.0f, 2.0f), 4.0f);
            cg.setGradientFill (juce::ColourGradient (p[pal::capHigh], 0.0f, cap.getY(), p[pal::capLow].darker (0.12f),
                                                      0.0f, cap.getBottom(), false));
            cg.fillRoundedRectangle (cap, 4.0f);
            cg.setColour (juce::Colours::black.withAlpha ((juce::uint8) 64));
            cg.drawRoundedRectangle (cap, 4.0f, 1.0f);
            cg.setColour (juce::Colours::black.withAlpha ((juce::uint8) 140));
            cg.fillRect (juce::Rectangle<float> (cap.getX() + 6.0f, yc - 1.0f, 22.0f, 2.0f));
            cg.setColour (juce::Colours::black.withAlpha ((juce::uint8) 46));
            cg.fillRect (juce::Rectangle<float> (cap.getX() + 8.0f, yc - 7.0f, 18.0f, 1.0f));
            cg.fillRect (juce::Rectangle<float> (cap.getX() + 8.0f, yc + 6.0f, 18.0f, 1.0f));
        });
}

} // namespace bramo::ui
