/*
 * Draws a raised button with a shadow, a gradient body and either centred text or an icon with
 * text beside it. Painting goes through a cache that is handed the current hover state, and
 * entering or leaving repaints. A release inside calls onClick but does not flip the on state; the
 * owner sets the public fields and repaints.
 */
#include "ui/widgets/FlatButton.h"

#include "ui/widgets/ClickRules.h"
#include "ui/widgets/Fonts.h"
#include "ui/widgets/Icons.h"
#include "ui/widgets/PaintRoutines.h"
#include "ui/widgets/Palette.h"

namespace bramo::ui
{

FlatButton::FlatButton() = default;
FlatButton::~FlatButton() = default;

void FlatButton::mouseEnter (const juce::MouseEvent&)
{
    hoverRepaint (*this);
}
void FlatButton::mouseExit (const juce::MouseEvent&)
{
    hoverRepaint (*this);
}

void FlatButton::mouseUp (const juce::MouseEvent& e)
{
    clickInside (*this, e, onClick);
}

void FlatButton::paint (juce::Graphics& g)
{
    paintCache.paint (g, getLocalBounds(),
                      [this, hover = isMouseOver()] (juce::Graphics& c) { paintState (c, hover); });
}

void FlatButton::paintState (juce::Graphics& g, bool hover)
{
    const auto& p = palette();
    const float w = juce::jmax ((float) getWidth() - 2.0f, 0.0f), h = juce::jmax ((float) getHeight() - 2.0f, 0.0f);
    const juce::Rectangle<float> body (1.0f, 1.0f, w, h);

    g.setColour (juce::Colours::black.withAlpha ((juce::uint8) (p.dark ? 89 : 31)));
    // The same shape 1.5 pixels lower; the body drawn next covers all but a thin rim below.
    g.fillRoundedRectangle (body.withY (2.5f), 5.0f);

    juce::Colour top, bottom;
    if (on)
    {
        top = p[pal::accent].brighter (0.08f);
        bottom = p[pal::accent].darker (0.08f);
    }
    else
    {
        // Hover changes just the top of the gradient, and a button that is on ignores it.
        top = hover ? p[pal::buttonHover] : (p.dark ? p[pal::buttonFace].brighter (0.04f) : p[pal::buttonFace]);
        bottom = p[pal::buttonFace].darker (p.dark ? 0.1f : 0.04f);
    }
    g.setGradientFill (juce::ColourGradient (top, 0.0f, 1.0f, bottom, 0.0f, h + 1.0f, false));
    g.fillRoundedRectangle (body, 5.0f);

    g.setColour (on ? p[pal::accent].darker (0.25f) : p[pal::border]);
    g.drawRoundedRectangle (body, 5.0f, 1.0f);

    const auto content = on ? p[pal::textOnAccent] : p[pal::buttonText];
    if (showIcon)
    {
        // Sized from the height: with h = 28 the icon is 14.56 square, from x = 15.72 to 30.28,
        // and the text starts at h + 5 = 33.
        drawIcon (g, iconId, juce::Rectangle<float> (9.0f + 0.24f * h, 1.0f + 0.24f * h, 0.52f * h, 0.52f * h), content,
                  1.8f);
        g.setColour (content);
        g.setFont (makeFont (fontHeight, 2, true, 0.02f));
        g.drawText (text, juce::Rectangle<float> (h + 5.0f, 1.0f, juce::jmax (w + 1.0f - (h + 5.0f), 0.0f), h),
                    juce::Justification::centredLeft, true);
    }
    else
    {
        g.setColour (content);
        g.setFont (makeFont (fontHeight, 1, false, 0.0f));
        drawTextWithMenuMarks (g, text, body, juce::Justification::centred, content, true);
    }
}

} // namespace bramo::ui
