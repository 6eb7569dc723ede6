/*
 * Draws a button in one of five looks chosen by kind and passes a mouse release on to the click
 * rules. paint reads the live mouse state and hands it to paintState, which picks the look's
 * colours, then applies the custom text colour, the disabled dimming and the pressed shade in that
 * order. Only then does it draw fill, border and content, so a later adjustment works on the
 * result of the earlier ones.
 */
#include "ui/Dugme.h"

#include "ui/ClickRules.h"
#include "ui/Fonts.h"
#include "ui/Palette.h"

namespace bramo::ui
{

Dugme::Dugme (int k) : kind (k)
{
    // paint asks for the mouse state itself, so entering, leaving and pressing must each cause a
    // repaint.
    setRepaintsOnMouseActivity (true);
    setMouseCursor (juce::MouseCursor::PointingHandCursor);
}

Dugme::~Dugme() = default;

juce::Font Dugme::buttonFont() const
{
    return makeFont (fontHeight, fontWeight, false, 0.03f);
}

// The 24 is the 16 px glyph and an 8 px gap: text 60 px wide with a glyph gives 60 + 32 + 24 =
// 116.
float Dugme::getIdealWidth() const
{
    return buttonFont().getStringWidthFloat (text) + 32.0f + (glyph ? 24.0f : 0.0f);
}

void Dugme::mouseUp (const juce::MouseEvent& e)
{
    if (! isEnabled())
        return;
    clickInside (*this, e, onClick);
}

void Dugme::paint (juce::Graphics& g)
{
    paintState (g, isMouseOver() && isEnabled(), isMouseButtonDown());
}

void Dugme::paintState (juce::Graphics& g, bool hover, bool pressed)
{
    const auto& p = palette();
    // Taking off 1.5 leaves a 0.75 px margin on each side; the floor at zero covers a button not
    // laid out yet.
    const float w = juce::jmax ((float) getWidth() - 1.5f, 0.0f), h = juce::jmax ((float) getHeight() - 1.5f, 0.0f);
    const auto accent = p[pal::accent];

    // A default colour is fully transparent, and the drawing below skips it: kind 3 sets neither
    // fill nor border.
    juce::Colour fill, border, ink;
    float borderWidth = 1.0f;
    switch (kind)
    {
        case 0:
            fill = hover ? accent.brighter (0.12f) : accent;
            ink = p[pal::textOnAccent];
            break;
        case 1:
            fill = hover ? accent.withAlpha ((juce::uint8) 26) : juce::Colour();
            border = accent;
            borderWidth = 1.5f;
            ink = accent;
            break;
        case 2:
            fill = selected ? p[pal::accentTint] : (hover ? p[pal::buttonHover] : p[pal::buttonFace]);
            border = selected ? accent : p[pal::strongBorder];
            ink = selected ? accent : p[pal::buttonText];
            break;
        case 3:
            ink = hover ? p[pal::text] : p[pal::secondaryText];
            break;
        case 4:
            fill = selected ? p[pal::buttonFace].interpolatedWith (accent, 0.04f)
                            : (hover ? p[pal::buttonFace].withAlpha ((juce::uint8) 153) : juce::Colour());
            border = selected ? accent : p[pal::strongBorder];
            ink = selected ? accent : p[pal::dimText].interpolatedWith (p[pal::secondaryText], 0.4f);
            break;
        default:
            ink = p[pal::text];
            break;
    }

    // Kind 0 and a selected kind 2 keep their own ink whatever textColour says; a transparent
    // textColour means none was set.
    const bool overridable = kind >= 1 && kind <= 4 && ! (kind == 2 && selected);
    if (overridable && textColour.getAlpha() != 0)
        ink = (kind == 3 && hover) ? textColour.brighter (0.2f) : textColour;

    if (! isEnabled())
        ink = ink.withMultipliedAlpha (0.45f);

    // A look without a fill has nothing to darken, so it borrows the button face to show the
    // press.
    if (pressed)
        fill = fill.getAlpha() != 0 ? fill.darker (0.08f) : p[pal::buttonFace];

    const juce::Rectangle<float> area (0.75f, 0.75f, w, h);
    if (fill.getAlpha() != 0)
    {
        g.setColour (fill);
        g.fillRoundedRectangle (area, cornerRadius);
    }
    if (border.getAlpha() != 0)
    {
        // A stroke is centred on its path, so the path moves in by half the width and the border's
        // outer edge meets the fill's.
        const float half = borderWidth / 2.0f;
        g.setColour (border);
        g.drawRoundedRectangle (juce::Rectangle<float> (0.75f + half, 0.75f + half, juce::jmax (w - borderWidth, 0.0f),
                                                        juce::jmax (h - borderWidth, 0.0f)),
                                cornerRadius, borderWidth);
    }

    const auto font = buttonFont();
    g.setFont (font);
    const bool left = justification == juce::Justification::centredLeft;

    if (text.isEmpty())
    {
        if (glyph)
            glyph (g, juce::Rectangle<float> (16.0f, 16.0f).withCentre (area.getCentre()), ink);
        return;
    }

    g.setColour (ink);
    if (! glyph)
    {
        if (kind == 3 && left)
        {
            g.drawText (text, area, justification, true);
        }
        else
        {
            // Text that is too long is squeezed to no less than 0.8 of its width before it is cut
            // short.
            const float pad = left ? 12.0f : 6.0f;
            const juce::Rectangle<int> box (juce::roundToInt (pad + 0.75f), 1, juce::roundToInt (juce::jmax (w - 2.0f * pad, 0.0f)),
                                            juce::roundToInt (h));
            g.drawFittedText (text, box, justification, 1, 0.8f);
        }
        return;
    }

    const float t = font.getStringWidthFloat (text);
    // Glyph, gap and text are centred as one block: with w 100 and text 40 wide, x0 is 50.75 - 32
    // = 18.75 and the text starts at 42.75.
    const float x0 = left ? 12.75f : w / 2.0f + 0.75f - (t + 24.0f) / 2.0f;
    glyph (g, juce::Rectangle<float> (x0, h / 2.0f + 0.75f - 8.0f, 16.0f, 16.0f), ink);
    // Set again because the glyph drew with the same g and may have changed its colour and font.
    g.setColour (ink);
    g.setFont (font);
    g.drawText (text, juce::Rectangle<float> (x0 + 24.0f, 0.75f, juce::jmax (0.0f, w + 0.75f - (x0 + 24.0f)), h),
                juce::Justification::centredLeft, true);
}

} // namespace bramo::ui
