/*
 * Draws a slider with its label and value text above a track, and turns presses and drags on it
 * into a value between minimum and maximum. Press and drag share one path that stores the value,
 * repaints and calls onChange. Letting go calls onCommit, so a listener can follow the movement
 * live and act once at its end. A double click does both for the default value.
 */
#include "ui/widgets/Kaydirici.h"

#include "ui/widgets/Fonts.h"
#include "ui/widgets/Palette.h"

namespace bramo::ui
{

Kaydirici::Kaydirici()
{
    setRepaintsOnMouseActivity (true);
    setMouseCursor (juce::MouseCursor::PointingHandCursor);
}

Kaydirici::~Kaydirici() = default;

void Kaydirici::mouseDown (const juce::MouseEvent& e)
{
    // The thumb's centre stays 8 pixels, its radius, from either edge. At width 216 the track is
    // 200, and x = 58 gives t = 0.25.
    const float track = (float) getWidth() - 16.0f;
    if (track <= 0.0f)
        return; // no travel: keep the value

    const float t = juce::jlimit (0.0f, 1.0f, (e.position.x - 8.0f) / track);
    // The ends are taken as they stand: float rounding could land beside them.
    value = t >= 1.0f ? maximum
                      : (t <= 0.0f ? minimum : juce::jlimit (minimum, maximum, minimum + (maximum - minimum) * t));
    repaint();
    if (onChange)
        onChange (value);
}

void Kaydirici::mouseDrag (const juce::MouseEvent& e)
{
    mouseDown (e);
}

void Kaydirici::mouseUp (const juce::MouseEvent&)
{
    if (onCommit)
        onCommit();
}

void Kaydirici::mouseDoubleClick (const juce::MouseEvent&)
{
    value = defaultValue;
    repaint();
    if (onChange)
        onChange (value);
    if (onCommit)
        onCommit();
}

void Kaydirici::paint (juce::Graphics& g)
{
    paintState (g, isMouseButtonDown());
}

void Kaydirici::paintState (juce::Graphics& g, bool held)
{
    const auto& p = palette();
    const float W = (float) getWidth();
    const bool enabled = isEnabled();

    g.setFont (makeFont (13.0f, 1, false, 0.0f));
    g.setColour (enabled ? p[pal::text] : p[pal::secondaryText]);
    g.drawText (label, juce::Rectangle<float> (0.0f, 0.0f, 0.6f * W, 20.0f), juce::Justification::centredLeft, true);
    g.setColour (enabled ? p[pal::accent] : p[pal::secondaryText]);
    g.drawText (formatter ? formatter (value) : juce::String (value, 1),
                juce::Rectangle<float> (0.4f * W, 0.0f, 0.6f * W, 20.0f), juce::Justification::centredRight, true);

    const float track = W - 16.0f;
    g.setColour (wellColour());
    g.fillRoundedRectangle (8.0f, 30.0f, juce::jmax (0.0f, track), 6.0f, 3.0f);

    // The tiny floor under the divisor prevents a division by zero when minimum equals maximum.
    const float pos = juce::jlimit (0.0f, 1.0f, (value - minimum) / juce::jmax (maximum - minimum, 0.000001f));
    const float xv = 8.0f + pos * track;
    // A centred fill runs from the track's middle to the thumb, on whichever side it lies: at
    // width 216 and pos 0.25 it covers x 58 to 108.
    const float xa = fromCentre ? 8.0f + track / 2.0f : 8.0f;
    g.setColour (enabled ? p[pal::accent] : p[pal::dimText]);
    g.fillRoundedRectangle (juce::jmin (xv, xa), 30.0f, std::abs (xv - xa), 6.0f, 3.0f);

    const juce::Rectangle<float> thumb (xv - 8.0f, 25.0f, 16.0f, 16.0f);
    g.setColour (held ? p[pal::text] : p[pal::buttonText]);
    g.fillEllipse (thumb);
    g.setColour (p[pal::border]);
    g.drawEllipse (thumb, 1.0f);
}

} // namespace bramo::ui
