/*
 * Shows a short notice whose fade is worked out from the clock alone. Showing stores the text and
 * the start time and starts the timer; each tick asks for a repaint, and painting turns the
 * elapsed time into an opacity. The tick that finds the lifetime over stops the timer and hides
 * the component.
 */
#include "ui/overlays/Bildirim.h"

#include "ui/widgets/Fonts.h"
#include "ui/widgets/Palette.h"

namespace bramo::ui
{

namespace
{
const juce::Colour problemColour (0xFFF87171);

juce::Font noticeFont()
{
    return makeFont (14.0f, 1, false, 0.0f);
}
} // namespace

Bildirim::Bildirim() : clock ([] { return juce::Time::getMillisecondCounterHiRes(); })
{
    setInterceptsMouseClicks (false, false);
    setWantsKeyboardFocus (false);
    setMouseClickGrabsKeyboardFocus (false);
}

Bildirim::~Bildirim()
{
    stopTimer();
}

void Bildirim::show (const juce::String& newText, bool isProblem)
{
    text = newText;
    problem = isProblem;
    // A new start time also restarts the fade, so a replaced notice fades in again from zero.
    startMs = clock();
    setVisible (true);
    toFront (false);
    startTimer (timerMs);
    repaint();
}

void Bildirim::timerCallback()
{
    if (clock() - startMs > lifetimeMs)
    {
        stopTimer();
        setVisible (false);
    }
    repaint();
}

float Bildirim::opacityAt (double t)
{
    // The lower of the two ramps wins: 0.5 at 75 ms, 1 at 2000 ms, 0.5 again at 3800 ms. Times
    // outside the lifetime are clamped to 0.
    const auto a = std::min ((lifetimeMs - t) / fadeOutMs, t / fadeInMs);
    return (float) juce::jlimit (0.0, 1.0, a);
}

float Bildirim::boxWidth (const juce::String& s, float w)
{
    // The 64 covers the 40 before the text and the 18 after it in paint, with 6 to spare.
    return std::min (noticeFont().getStringWidthFloat (s) + 64.0f, w);
}

void Bildirim::paint (juce::Graphics& g)
{
    const float a = opacityAt (clock() - startMs);
    if (a <= 0.0f)
        return;

    const auto font = noticeFont();
    const float W = (float) getWidth(), H = (float) getHeight();
    const float b = std::max (0.0f, boxWidth (text, W));
    const float x = W / 2.0f - b / 2.0f;
    const float h = std::max (0.0f, H - 4.0f);

    g.setColour (juce::Colours::black.withAlpha (0.35f * a));
    g.fillRoundedRectangle (x, 4.0f, b, h, 12.0f);

    g.setColour (pc (pal::raised).withAlpha (a));
    g.fillRoundedRectangle (x, 2.0f, b, h, 12.0f);

    const auto edge = (problem ? problemColour : pc (pal::accent)).withAlpha (a);
    g.setColour (edge);
    g.drawRoundedRectangle (x + 0.75f, 2.75f, std::max (0.0f, b - 1.5f), std::max (0.0f, h - 1.5f), 12.0f, 1.5f);
    g.fillEllipse (x + 18.0f, h / 2.0f + 2.0f - 5.0f, 10.0f, 10.0f);

    g.setColour (pc (pal::text).withAlpha (a));
    g.setFont (font);
    const auto textArea = juce::Rectangle<float> (x + 40.0f, 2.0f, std::max (0.0f, b - 58.0f), h).toNearestInt();
    g.drawFittedText (text, textArea, juce::Justification::centredLeft, 1, 0.8f);
}

} // namespace bramo::ui
