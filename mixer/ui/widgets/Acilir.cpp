/*
 * Draws a drop-down field as a rounded box with an optional tag pill, the current text and a
 * chevron, and passes a mouse release with onClick to clickInside. The text has to fit between
 * pill and chevron, so textBounds repeats the pill's measurements from paint, and the two must
 * change together.
 */
#include "ui/widgets/Acilir.h"

#include "ui/widgets/ClickRules.h"
#include "ui/widgets/Fonts.h"
#include "ui/widgets/Palette.h"

namespace bramo::ui
{

Acilir::Acilir()
{
    // The border colour in paint depends on isMouseOver, so entering and leaving must trigger a
    // repaint.
    setRepaintsOnMouseActivity (true);
    setMouseCursor (juce::MouseCursor::PointingHandCursor);
}

Acilir::~Acilir() = default;

void Acilir::mouseUp (const juce::MouseEvent& e)
{
    clickInside (*this, e, onClick);
}

juce::Rectangle<int> Acilir::textBounds() const
{
    const float w = juce::jmax ((float) getWidth() - 1.0f, 0.0f);
    float x = 12.5f;
    if (tag.isNotEmpty())
        x = makeFont (10.5f, 2, false, 0.0f).getStringWidthFloat (tag) + 34.5f;
    const int left = (int) x;
    // Keeps the text clear of the chevron: a width of 200 ends the text at 169, while the chevron
    // starts at 179.5. In a very narrow field the width below becomes 0 instead of negative.
    const int right = (int) (w + 0.5f - 30.0f);
    return { left, 0, juce::jmax (0, right - left), getHeight() };
}

void Acilir::paint (juce::Graphics& g)
{
    const auto& p = palette();
    const float w = juce::jmax ((float) getWidth() - 1.0f, 0.0f), h = juce::jmax ((float) getHeight() - 1.0f, 0.0f);
    const float cy = h / 2.0f + 0.5f;
    // The half-pixel offset centres the 1 pixel outline on whole pixels, which keeps it sharp.
    const juce::Rectangle<float> box (0.5f, 0.5f, w, h);

    g.setColour (p[pal::well]);
    g.fillRoundedRectangle (box, 7.0f);
    g.setColour (isMouseOver() ? p[pal::accent].withAlpha ((juce::uint8) 153) : p[pal::strongBorder]);
    g.drawRoundedRectangle (box, 7.0f, 1.0f);

    if (tag.isNotEmpty())
    {
        const auto tagFont = makeFont (10.5f, 2, false, 0.0f);
        const float t = tagFont.getStringWidthFloat (tag);
        const juce::Rectangle<float> pill (12.5f, cy - 9.0f, t + 12.0f, 18.0f);
        g.setColour (p[pal::accent]);
        g.fillRoundedRectangle (pill, 4.0f);
        g.setColour (p[pal::textOnAccent]);
        g.setFont (tagFont);
        g.drawText (tag, pill, juce::Justification::centred, false);
    }

    g.setFont (makeFont (fontHeight, 1, false, 0.0f));
    g.setColour (dim ? p[pal::secondaryText] : p[pal::text]);
    // Long text is squeezed to three quarters of its width at most before it is shortened with an
    // ellipsis.
    g.drawFittedText (text, textBounds(), juce::Justification::centredLeft, 1, 0.75f);

    const float xc = w + 0.5f - 16.0f;
    juce::Path chevron;
    chevron.startNewSubPath (xc - 4.0f, cy - 2.0f);
    chevron.lineTo (xc, cy + 2.0f);
    chevron.lineTo (xc + 4.0f, cy - 2.0f);
    g.setColour (p[pal::dimText].interpolatedWith (p[pal::secondaryText], 0.4f));
    g.strokePath (chevron, juce::PathStrokeType (1.6f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));
}

} // namespace bramo::ui
