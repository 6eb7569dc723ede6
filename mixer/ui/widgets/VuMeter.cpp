/*
 * Turns linear peaks into a needle that swings over a printed scale. setLevel converts a peak to
 * VU, eases vu toward it and asks for a repaint where the needle was and now is; paint then lays
 * down the cached face and draws the needle on top from vu. needleAngle is the one mapping from VU
 * to angle, shared by the needle, the arcs and the marks, so a reading meets its mark. The pivot
 * and radius formulas are repeated in needleArea, paint and paintFace and have to change together.
 */
#include "ui/widgets/VuMeter.h"

#include "ui/widgets/ClickRules.h"
#include "ui/widgets/Fonts.h"
#include "ui/widgets/Palette.h"

#include <cmath>

namespace bramo::ui
{

VuMeter::VuMeter() = default;
VuMeter::~VuMeter() = default;

void VuMeter::mouseUp (const juce::MouseEvent& e)
{
    clickInside (*this, e, onClick);
}

// With the default reference of -18, a peak of 1.0 is 0 dBFS, hence 18 VU, and is limited to 4.
// Silence counts as -100 dBFS and is limited to -22, so the needle's way back up is short.
void VuMeter::setLevel (float peak, float dt)
{
    // A NaN peak reads as silence: once in the needle it would never leave.
    const float dbfs = ! (peak > 0.00001f) ? -100.0f : 20.0f * std::log10 (peak);
    const float target = juce::jlimit (-22.0f, 4.0f, dbfs - referenceDbfs);
    const float tau = target > vu ? 0.015f : 0.45f;
    // An exponential step, so the motion does not depend on the frame rate: two short steps toward
    // one target land where a single long one would. At dt = 1/60 s the needle covers about 67 %
    // of the way up but under 4 % of the way down. It cannot overshoot while dt is not negative.
    vu += (1.0f - std::exp (-dt / tau)) * (target - vu);
    // Taken before changedBy, since lastShown gives the new key afterwards and the old angle is
    // still needed to wipe the old needle.
    const auto before = needleShown.lastShown();
    const float W = (float) getWidth(), H = (float) getHeight();
    // Held, the needle's place is not worked out: the paint on return does that.
    if (! needleShown.changedBy ([&] { return std::array<float, 3> { needleAngle (vu), W, H }; }))
        return;
    const float angle = (*needleShown.lastShown())[0];
    // Where the needle was and where it is now; the whole meter after a resize.
    if (before.has_value() && (*before)[1] == W && (*before)[2] == H)
        repaint (needleArea ((*before)[0]).getUnion (needleArea (angle)));
    else
        repaint();
}

// Linear in 10^(v/40), which gives the loud end more room. 0 VU yields q = (1 - 0.316) / (1.189 -
// 0.316) = 0.784 and so 0.352 rad, while -10 VU lands at -0.27. Values beyond the scale's ends
// rest at -0.62 or 0.62.
float VuMeter::needleAngle (float v)
{
    const float low = std::pow (10.0f, -20.0f / 40.0f), high = std::pow (10.0f, 3.0f / 40.0f);
    const float q = juce::jlimit (0.0f, 1.0f, (std::pow (10.0f, v / 40.0f) - low) / (high - low));
    return q * 1.24f - 0.62f;
}

juce::Rectangle<int> VuMeter::needleArea (float angle) const
{
    const float W = (float) getWidth(), H = (float) getHeight();
    const float w = juce::jmax (W - 16.0f, 0.0f), h = juce::jmax (H - 16.0f, 0.0f);
    // The pivot lies below the face: with h = 100 it is at y = 163 while the face ends at 108, and
    // R is 118.
    const juce::Point<float> pivot (8.0f + w / 2.0f, 8.0f + 1.55f * h);
    const float R = 1.18f * h;
    const auto along = [&] (float radius) {
        return juce::Point<float> (pivot.x + std::sin (angle) * radius, pivot.y - std::cos (angle) * radius);
    };
    // The stroke's half width and its antialiasing, with a pixel to spare.
    return juce::Rectangle<float> (along (0.55f * R), along (R + 10.0f))
        .expanded (3.0f)
        .getSmallestIntegerContainer()
        .getIntersection (juce::Rectangle<float> (8.0f, 8.0f, w, h).toNearestInt());
}

void VuMeter::paint (juce::Graphics& g)
{
    // The face only changes with the palette, the size and the texts; the
    // needle moves every frame.
    faceCache.paint (g, getLocalBounds(), [this] (juce::Graphics& c) { paintFace (c); });

    const float W = (float) getWidth(), H = (float) getHeight();
    const float w = juce::jmax (W - 16.0f, 0.0f), h = juce::jmax (H - 16.0f, 0.0f);
    const juce::Point<float> pivot (8.0f + w / 2.0f, 8.0f + 1.55f * h);
    const float R = 1.18f * h;
    const juce::Rectangle<float> face (8.0f, 8.0f, w, h);
    auto along = [&] (float angle, float radius) {
        return juce::Point<float> (pivot.x + std::sin (angle) * radius, pivot.y - std::cos (angle) * radius);
    };

    // The needle is longer than what may show: near the ends of the scale its lower end falls
    // below the face. The clip is the same whole-pixel rectangle that needleArea intersects with,
    // so a partial repaint covers all that is drawn.
    juce::Graphics::ScopedSaveState state (g);
    g.reduceClipRegion (face.toNearestInt());
    const float angle = needleAngle (vu);
    g.setColour (juce::Colour (0xFF141414));
    g.drawLine (juce::Line<float> (along (angle, 0.55f * R), along (angle, R + 10.0f)), 2.2f);
}

void VuMeter::paintFace (juce::Graphics& g)
{
    const auto& p = palette();
    const float W = (float) getWidth(), H = (float) getHeight();
    const float w = juce::jmax (W - 16.0f, 0.0f), h = juce::jmax (H - 16.0f, 0.0f);
    const float yb = h + 8.0f;
    const juce::Point<float> pivot (8.0f + w / 2.0f, 8.0f + 1.55f * h);
    const float R = 1.18f * h;
    const auto ink = p[pal::vuInk];
    const juce::Colour red (0xFFD6332A);
    const juce::Rectangle<float> face (8.0f, 8.0f, w, h);

    auto along = [&] (float angle, float radius) {
        return juce::Point<float> (pivot.x + std::sin (angle) * radius, pivot.y - std::cos (angle) * radius);
    };

    g.setColour (juce::Colour (0xFF0E0E0E));
    g.fillRoundedRectangle (getLocalBounds().toFloat(), 4.0f);

    const auto faceColour = p[pal::vuFace];
    g.setGradientFill (
        juce::ColourGradient (faceColour.brighter (0.05f), 0.0f, 8.0f, faceColour.darker (0.1f), 0.0f, yb, false));
    g.fillRoundedRectangle (face, 2.0f);

    juce::Path low, high;
    // JUCE takes arc angles clockwise from twelve o'clock, as along does, so needleAngle serves
    // both. The arcs meet at 0 VU.
    low.addCentredArc (pivot.x, pivot.y, R, R, 0.0f, needleAngle (-20.0f), needleAngle (0.0f), true);
    high.addCentredArc (pivot.x, pivot.y, R, R, 0.0f, needleAngle (0.0f), needleAngle (3.0f), true);
    g.setColour (ink);
    g.strokePath (low, juce::PathStrokeType (1.4f));
    g.setColour (red);
    g.strokePath (high, juce::PathStrokeType (3.0f));

    g.setFont (makeFont (12.0f, 1, false, 0.0f));
    for (int mark : { -20, -10, -7, -5, -3, -1, 0, 1, 3 })
    {
        const float angle = needleAngle ((float) mark);
        g.setColour (mark >= 0 ? red : ink);
        g.drawLine (juce::Line<float> (along (angle, R), along (angle, R + 8.0f)), 1.4f);
        const auto centre = along (angle, R + 20.0f);
        g.drawText ((mark > 0 ? "+" : "") + juce::String (mark),
                    juce::Rectangle<float> (28.0f, 16.0f).withCentre (centre), juce::Justification::centred, false);
    }

    const float textTop = 0.6f * h + 8.0f;
    // A caption moves the label to the top left with the caption below it; without one the label
    // is larger and centred in the lower left.
    if (caption.isNotEmpty())
    {
        g.setColour (ink);
        g.setFont (makeFont (14.0f, 2, false, 0.04f));
        g.drawText (label, juce::Rectangle<float> (18.0f, 14.0f, 120.0f, 16.0f), juce::Justification::centredLeft,
                    false);
        g.setColour (ink.withAlpha ((juce::uint8) 153));
        g.setFont (makeFont (10.5f, 1, false, 0.0f));
        g.drawText (caption, juce::Rectangle<float> (18.0f, 30.0f, 120.0f, 13.0f), juce::Justification::centredLeft,
                    false);
    }
    else
    {
        g.setColour (ink);
        g.setFont (makeFont (16.0f, 2, false, 0.0f));
        g.drawText (label, juce::Rectangle<float> (8.0f, textTop, 0.62f * w, yb - textTop),
                    juce::Justification::centred, false);
    }

    g.setColour (ink);
    g.setFont (makeFont (15.0f, 2, false, 0.0f));
    const float vuLeft = 0.75f * w + 8.0f;
    g.drawText ("VU", juce::Rectangle<float> (vuLeft, textTop, juce::jmax (0.0f, 8.0f + w - vuLeft), yb - textTop),
                juce::Justification::centred, false);

    g.setColour (ink.withAlpha ((juce::uint8) 115));
    g.setFont (makeFont (9.5f, 1, false, 0.0f));
    // Rounded for the text only; setLevel works with the exact reference.
    g.drawText ("0 VU = " + juce::String (juce::roundToInt (referenceDbfs)) + " dBFS",
                juce::Rectangle<float> (16.0f, yb - 16.0f, 120.0f, 12.0f), juce::Justification::centredLeft, false);
}

} // namespace bramo::ui
