/*
 * Implements a rotary control whose gestures and drawing all work in a travel position from 0 to
 * 1. A drag or wheel turn changes the position, positionToValue converts it to a value, and
 * setValue clamps, snaps, stores and reports that value. Painting goes the other way, from value
 * to position to angle. The two conversions must stay inverses of each other, or the knob would
 * drift with every wheel step.
 */
#include "ui/widgets/Knob.h"

#include "ui/widgets/Fonts.h"
#include "ui/widgets/Levels.h"
#include "ui/widgets/Palette.h"

#include <cmath>

namespace bramo::ui
{

Knob::Knob() = default;
Knob::~Knob() = default;

float Knob::valueToPosition (float v) const
{
    // Equal ratios take equal travel, which needs minimum above zero: in a range of 20 to 20000,
    // the value 200 sits at log 10 / log 1000 = 1/3.
    if (logarithmic)
        return std::log (juce::jlimit (minimum, maximum, v) / minimum) / std::log (maximum / minimum);

    if (gainLook)
    {
        if (v >= 0.0f)
            return 0.5f + 0.5f * v / maximum;
        // Below 0 dB the knob borrows the fader's curve, where 0 dB lies at 0.2 and -60 dB at 1.
        // So -12 dB, fader position 0.4, gives 0.5 * (1 - 0.25) = 0.375, and -60 dB gives 0.
        return 0.5f * (1.0f - (dbToFaderPos (v) - 0.2f) / 0.8f);
    }

    return (v - minimum) / (maximum - minimum);
}

float Knob::positionToValue (float position) const
{
    // Gestures may run past either end, so the position is clamped before any scale is applied.
    const float p = juce::jlimit (0.0f, 1.0f, position);

    // The ends of the travel give the ends of the range exactly, not a rounded neighbour.
    if ((logarithmic || ! gainLook) && (p <= 0.0f || p >= 1.0f))
        return p <= 0.0f ? minimum : maximum;

    if (logarithmic)
        return minimum * std::pow (maximum / minimum, p);

    if (gainLook)
    {
        if (p >= 0.5f)
            return (p - 0.5f) * 2.0f * maximum;
        // Undoes the lower half of valueToPosition: 0.375 becomes fader position 0.4 and so -12
        // dB.
        return faderPosToDb ((1.0f - 2.0f * p) * 0.8f + 0.2f);
    }

    return minimum + (maximum - minimum) * p;
}

float Knob::valueAngle (float v) const
{
    return valueToPosition (v) * 4.7f - 2.35f;
}

void Knob::setValue (float v)
{
    float next = juce::jlimit (minimum, maximum, v);
    // The distance is measured in travel, not in value, so the snap feels the same on every scale.
    // It must stay below the wheel step of 1/60, or the wheel could not leave the default.
    if (std::abs (valueToPosition (next) - valueToPosition (defaultValue)) < 0.01f)
        next = defaultValue;
    if (gainLook)
        next = std::round (next * 10.0f) / 10.0f;

    value = next;
    if (onChange)
        onChange (value);
    repaint();
}

void Knob::mouseDown (const juce::MouseEvent& e)
{
    // A drag is measured from the press, not from the last event, so snapping and rounding in
    // setValue do not swallow slow movement.
    dragStartPosition = valueToPosition (value);
    dragStartY = e.position.y;
}

void Knob::mouseDrag (const juce::MouseEvent& e)
{
    const float k = e.mods.isShiftDown() ? 0.2f : 1.0f;
    // Moving up lowers y and raises the position; 150 pixels cover the full travel, or 750 with
    // Shift held.
    setValue (positionToValue (dragStartPosition - (e.position.y - dragStartY) / 150.0f * k));
}

void Knob::mouseDoubleClick (const juce::MouseEvent&)
{
    setValue (defaultValue);
}

void Knob::mouseWheelMove (const juce::MouseEvent&, const juce::MouseWheelDetails& wheel)
{
    const float step = wheel.deltaY > 0.0f ? 1.0f / 60.0f : -1.0f / 60.0f;
    setValue (positionToValue (valueToPosition (value) + step));
}

void Knob::paint (juce::Graphics& g)
{
    const auto& p = palette();
    const float W = (float) getWidth(), H = (float) getHeight();
    const float side = leftLabel.isNotEmpty() ? 18.0f : 0.0f;
    const float w = juce::jmax (W - 2.0f * side, 0.0f);
    const juce::Point<float> c (side + w / 2.0f, H / 2.0f);
    // The dial shrinks to make room for its surroundings: ticks reach r + 13, and the arc's outer
    // edge reaches r + 6.5.
    const float inset = showTicks ? 14.0f : (showArc ? 8.0f : 2.0f);
    const float r = juce::jmin (w, H) / 2.0f - inset;
    const float a = valueAngle (value);
    const bool enabled = isEnabled();

    // Angles run clockwise from twelve o'clock, hence sine for x and minus cosine for y.
    auto ray = [&] (float angle, float from, float to, float width, juce::PathStrokeType::EndCapStyle cap) {
        juce::Path path;
        path.startNewSubPath (c.x + std::sin (angle) * from, c.y - std::cos (angle) * from);
        path.lineTo (c.x + std::sin (angle) * to, c.y - std::cos (angle) * to);
        g.strokePath (path, juce::PathStrokeType (width, juce::PathStrokeType::curved, cap));
    };

    if (leftLabel.isNotEmpty())
    {
        g.setFont (makeFont (13.0f, 1, false, 0.0f));
        g.setColour (p[pal::secondaryText]);
        g.drawText (leftLabel, juce::Rectangle<float> (0.0f, 0.0f, 18.0f, H), juce::Justification::centred, false);
        g.drawText (rightLabel, juce::Rectangle<float> (W - 18.0f, 0.0f, 18.0f, H), juce::Justification::centred,
                    false);
    }

    if (showTicks)
    {
        for (int i = 0; i <= 40; ++i)
        {
            const float t = (float) i * 4.7f / 40.0f - 2.35f;
            const bool major = (i % 5) == 0;
            g.setColour (t <= a ? p[pal::accent] : p[pal::dimText]);
            juce::Path tick;
            tick.startNewSubPath (c.x + std::sin (t) * (r + 6.0f), c.y - std::cos (t) * (r + 6.0f));
            const float outer = r + (major ? 13.0f : 10.0f);
            tick.lineTo (c.x + std::sin (t) * outer, c.y - std::cos (t) * outer);
            g.strokePath (tick, juce::PathStrokeType (major ? 1.6f : 1.0f));
        }
    }

    if (showArc)
    {
        const juce::PathStrokeType stroke (3.0f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded);
        const float ar = r + 5.0f;
        juce::Path track;
        track.addCentredArc (c.x, c.y, ar, ar, 0.0f, -2.35f, 2.35f, true);
        g.setColour (p[pal::trackOff]);
        g.strokePath (track, stroke);

        // Where the range spans zero, the arc grows from zero to either side; otherwise it grows
        // from the left end.
        const float anchor = (minimum < 0.0f && 0.0f < maximum) ? valueAngle (0.0f) : -2.35f;
        if (std::abs (a - anchor) > 0.01f)
        {
            juce::Path arc;
            arc.addCentredArc (c.x, c.y, ar, ar, 0.0f, juce::jmin (a, anchor), juce::jmax (a, anchor), true);
            // An arcColour with zero alpha, as a default-made colour has, stands for the accent
            // colour.
            const auto colour = ! enabled ? p[pal::dimText] : (arcColour.getAlpha() == 0 ? p[pal::accent] : arcColour);
            g.setColour (colour);
            g.strokePath (arc, stroke);
        }
    }

    // In a very small component the insets use up the radius, so the dial and its pointer are left
    // out.
    if (r <= 0.0f)
        return;

    if (gainLook)
    {
        g.setColour (p[pal::knobAccent]);
        g.fillEllipse (c.x - r, c.y - r, 2.0f * r, 2.0f * r);
        g.setColour (juce::Colours::white);
        ray (a, 0.35f * r, 0.8f * r, juce::jmax (0.07f * r, 3.0f), juce::PathStrokeType::rounded);
    }
    else
    {
        g.setColour (p.dark ? p[pal::strongBorder] : juce::Colour (0xFFD6D3CC));
        g.fillEllipse (c.x - r, c.y - r, 2.0f * r, 2.0f * r);
        g.setColour (enabled ? p[pal::accent] : p[pal::dimText]);
        ray (a, 0.25f * r, 0.78f * r, juce::jlimit (2.0f, 4.0f, 0.14f * r), juce::PathStrokeType::rounded);
    }
}

} // namespace bramo::ui
