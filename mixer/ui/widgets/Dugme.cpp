/*
 * Draws a push button from plain public fields and reports clicks through onClick. Each paint
 * resolves the kind, selection, hover, press and enabled state into one set of colours, then draws
 * the face, and the text and glyph over it. The helpers rely on the font and colour that
 * paintState has already set on the graphics. Nothing here watches the fields, so whoever changes
 * text, selected or a colour has to call repaint as well.
 */
#include "ui/widgets/Dugme.h"

#include "ui/widgets/ClickRules.h"
#include "ui/widgets/Fonts.h"
#include "ui/widgets/Palette.h"

namespace bramo::ui
{

Dugme::Dugme (int k) : kind (k)
{
    setRepaintsOnMouseActivity (true);
    setMouseCursor (juce::MouseCursor::PointingHandCursor);
}

Dugme::~Dugme() = default;

juce::Font Dugme::buttonFont() const
{
    return makeFont (fontHeight, fontWeight, false, 0.03f);
}

float Dugme::getIdealWidth() const
{
    // The 32 is padding, 16 a side; a glyph adds its 16 pixels and an 8 pixel gap. Text 50 wide
    // with a glyph gives 50 + 32 + 24 = 106.
    return buttonFont().getStringWidthFloat (text) + 32.0f + (glyph ? 24.0f : 0.0f);
}

void Dugme::mouseUp (const juce::MouseEvent& e)
{
    // A disabled button drops the release here, before onClick is considered.
    if (! isEnabled())
        return;
    clickInside (*this, e, onClick);
}

void Dugme::paint (juce::Graphics& g)
{
    paintState (g, isMouseOver() && isEnabled(), isMouseButtonDown());
}

namespace
{
// The colours of one paint: a transparent colour draws nothing.
struct Look
{
    juce::Colour fill, border, ink;
    float borderWidth = 1.0f;
};

// Colours left unset stay transparent, which paintFace takes as nothing to draw. A kind outside
// the enum falls to the default case and shows bare text without a face.
Look kindLook (const Dugme& b, bool hover)
{
    const auto& p = palette();
    const auto accent = p[pal::accent];
    Look look;
    switch (b.kind)
    {
        case Dugme::primary:
            look.fill = hover ? accent.brighter (0.12f) : accent;
            look.ink = p[pal::textOnAccent];
            break;
        case Dugme::outline:
            look.fill = hover ? accent.withAlpha ((juce::uint8) 26) : juce::Colour();
            look.border = accent;
            look.borderWidth = 1.5f;
            look.ink = accent;
            break;
        case Dugme::neutral:
            look.fill = b.selected ? p[pal::accentTint] : (hover ? p[pal::buttonHover] : p[pal::buttonFace]);
            look.border = b.selected ? accent : p[pal::strongBorder];
            look.ink = b.selected ? accent : p[pal::buttonText];
            break;
        case Dugme::textOnly: look.ink = hover ? p[pal::text] : p[pal::secondaryText]; break;
        case Dugme::quiet:
            look.fill = b.selected ? p[pal::buttonFace].interpolatedWith (accent, 0.04f)
                                   : (hover ? p[pal::buttonFace].withAlpha ((juce::uint8) 153) : juce::Colour());
            look.border = b.selected ? accent : p[pal::strongBorder];
            look.ink = b.selected ? accent : p[pal::dimText].interpolatedWith (p[pal::secondaryText], 0.4f);
            break;
        default: look.ink = p[pal::text]; break;
    }
    return look;
}

// The kind's look with the text colour override, the disabled ink and the pressed fill.
Look currentLook (const Dugme& b, bool hover, bool pressed)
{
    auto look = kindLook (b, hover);
    const int kind = b.kind;
    // The range test depends on the enum's order. Primary keeps its text-on-accent ink and a
    // selected neutral button keeps the accent, while a selected quiet button still takes the
    // override.
    const bool overridable = kind >= Dugme::outline && kind <= Dugme::quiet && ! (kind == Dugme::neutral && b.selected);
    // A textColour with zero alpha, which is the default, means no override.
    if (overridable && b.textColour.getAlpha() != 0)
        look.ink = (kind == Dugme::textOnly && hover) ? b.textColour.brighter (0.2f) : b.textColour;

    // Applied after the override, so that a custom text colour is dimmed too; fill and border keep
    // their strength.
    if (! b.isEnabled())
        look.ink = look.ink.withMultipliedAlpha (0.45f);

    // A look without a fill has nothing to darken, so it borrows the button face while pressed.
    if (pressed)
        look.fill = look.fill.getAlpha() != 0 ? look.fill.darker (0.08f) : palette()[pal::buttonFace];
    return look;
}

void paintFace (juce::Graphics& g, const Dugme& b, const Look& look, juce::Rectangle<float> area)
{
    if (look.fill.getAlpha() != 0)
    {
        g.setColour (look.fill);
        g.fillRoundedRectangle (area, b.cornerRadius);
    }
    if (look.border.getAlpha() != 0)
    {
        // The stroke is centred on its rectangle, so insetting by half its width puts its outer
        // edge on the edge of the face. A 1.5 wide border on a face 98.5 wide starts at x = 1.5,
        // is 97 wide and reaches from 0.75 to 99.25.
        const float half = look.borderWidth / 2.0f, w = area.getWidth(), h = area.getHeight();
        g.setColour (look.border);
        g.drawRoundedRectangle (juce::Rectangle<float> (0.75f + half, 0.75f + half,
                                                        juce::jmax (w - look.borderWidth, 0.0f),
                                                        juce::jmax (h - look.borderWidth, 0.0f)),
                                b.cornerRadius, look.borderWidth);
    }
}

// Text without a glyph: fitted into the padded face, or plain for a left-aligned text-only button.
void paintText (juce::Graphics& g, const Dugme& b, juce::Rectangle<float> area, bool left)
{
    // This case shortens long text with an ellipsis; the fitted text below may first be squeezed
    // to 80 % of its width.
    if (b.kind == Dugme::textOnly && left)
    {
        g.drawText (b.text, area, b.justification, true);
        return;
    }
    const float pad = left ? 12.0f : 6.0f, w = area.getWidth(), h = area.getHeight();
    const juce::Rectangle<int> box (juce::roundToInt (pad + 0.75f), 1,
                                    juce::roundToInt (juce::jmax (w - 2.0f * pad, 0.0f)), juce::roundToInt (h));
    g.drawFittedText (b.text, box, b.justification, 1, 0.8f);
}

// The glyph and the text beside it, centred together or from the left.
void paintGlyphAndText (juce::Graphics& g, const Dugme& b, const juce::Font& font, juce::Colour ink,
                        juce::Rectangle<float> area, bool left)
{
    const float w = area.getWidth(), h = area.getHeight();
    const float t = font.getStringWidthFloat (b.text);
    // Centres glyph, gap and text as one block. With w = 98.5 and t = 40, x0 is 49.25 + 0.75 - 32
    // = 18: the glyph takes 18 to 34 and the text 42 to 82, leaving 18 on both sides of a 100 wide
    // button.
    const float x0 = left ? 12.75f : w / 2.0f + 0.75f - (t + 24.0f) / 2.0f;
    b.glyph (g, juce::Rectangle<float> (x0, h / 2.0f + 0.75f - 8.0f, 16.0f, 16.0f), ink);
    // Set again because the glyph callback may have changed the colour or the font.
    g.setColour (ink);
    g.setFont (font);
    g.drawText (b.text, juce::Rectangle<float> (x0 + 24.0f, 0.75f, juce::jmax (0.0f, w + 0.75f - (x0 + 24.0f)), h),
                juce::Justification::centredLeft, true);
}
} // namespace

void Dugme::paintState (juce::Graphics& g, bool hover, bool pressed)
{
    // The face is inset 0.75 on each side, and never goes negative on a tiny component.
    const float w = juce::jmax ((float) getWidth() - 1.5f, 0.0f), h = juce::jmax ((float) getHeight() - 1.5f, 0.0f);
    const juce::Rectangle<float> area (0.75f, 0.75f, w, h);
    const auto look = currentLook (*this, hover, pressed);
    paintFace (g, *this, look, area);

    const auto font = buttonFont();
    g.setFont (font);
    const bool left = justification == juce::Justification::centredLeft;

    if (text.isEmpty())
    {
        if (glyph)
            glyph (g, juce::Rectangle<float> (16.0f, 16.0f).withCentre (area.getCentre()), look.ink);
        return;
    }

    g.setColour (look.ink);
    if (glyph)
        paintGlyphAndText (g, *this, font, look.ink, area, left);
    else
        paintText (g, *this, area, left);
}

} // namespace bramo::ui
