/*
 * Draws the small recurring pieces of the interface (cards, wells, chips, switches, glyphs,
 * wrapped text) straight into the caller's Graphics. Cards, wells, captions, chips and switches
 * take their colours from the current palette through pc(), while the glyphs are given theirs. The
 * square glyphs share GlyphSquare, which turns fractions into pixels, so they scale with their
 * area; the warning and badge glyphs use fixed pixel insets instead. No routine here saves the
 * Graphics state, so a colour, font or clip that one sets is still in force after it returns.
 */
#include "ui/widgets/PaintRoutines.h"

#include "ui/widgets/Fonts.h"
#include "ui/widgets/Palette.h"

#include <cmath>

namespace bramo::ui
{

namespace
{
// A 1-pixel stroke is centred on its path, so the path is moved in by half a pixel to cover whole
// pixels. For r = (10, 10, 100, 40) it gives (10.5, 10.5, 99, 39), whose stroke fills exactly the
// outermost pixels of r. Sizes below 1 clamp to 0 rather than turn negative.
juce::Rectangle<float> outlineRect (juce::Rectangle<float> r)
{
    return { r.getX() + 0.5f, r.getY() + 0.5f, juce::jmax (r.getWidth() - 1.0f, 0.0f),
             juce::jmax (r.getHeight() - 1.0f, 0.0f) };
}

juce::PathStrokeType roundStroke (float w)
{
    return { w, juce::PathStrokeType::curved, juce::PathStrokeType::rounded };
}

// Only the alpha is tested, so a fully transparent colour cannot be asked for: it selects the
// fallback.
juce::Colour orDefault (juce::Colour c, juce::Colour fallback)
{
    return c.getAlpha() == 0 ? fallback : c;
}

// The centred square of a glyph and a fraction-to-pixel mapping.
struct GlyphSquare
{
    // The members are initialised in the order they are declared, so s must stay declared before
    // x0 and y0, which are computed from it. An area of 30 by 20 at the origin gives s = 20, x0 =
    // 5 and y0 = 0.
    explicit GlyphSquare (juce::Rectangle<float> r)
        : s (juce::jmin (r.getWidth(), r.getHeight())), x0 (r.getCentreX() - s / 2.0f), y0 (r.getCentreY() - s / 2.0f)
    {
    }

    juce::Point<float> pt (float fx, float fy) const { return { x0 + fx * s, y0 + fy * s }; }
    float s, x0, y0;
};
} // namespace

// The border goes on after the fill, since its stroke lies within the filled area and would
// otherwise be covered.
void drawCard (juce::Graphics& g, juce::Rectangle<float> r, float corner, bool strong)
{
    g.setColour (pc (pal::raised));
    g.fillRoundedRectangle (r, corner);
    g.setColour (pc (strong ? pal::strongBorder : pal::border));
    g.drawRoundedRectangle (outlineRect (r), corner, 1.0f);
}

void drawWell (juce::Graphics& g, juce::Rectangle<float> r, float corner, juce::Colour borderColour)
{
    g.setColour (pc (pal::well));
    g.fillRoundedRectangle (r, corner);
    g.setColour (orDefault (borderColour, pc (pal::border)));
    g.drawRoundedRectangle (outlineRect (r), corner, 1.0f);
}

// The colour lies 40% of the way from the dim to the secondary text, the same mix as the knob of a
// switch that is off. Text too long for the area ends in an ellipsis.
void drawCaption (juce::Graphics& g, const juce::String& text, juce::Rectangle<float> r, juce::Justification j)
{
    g.setFont (makeFont (11.0f, 1, false, 0.12f));
    g.setColour (pc (pal::dimText).interpolatedWith (pc (pal::secondaryText), 0.4f));
    g.drawText (text, r, j, true);
}

float textWidth (const juce::Font& font, const juce::String& text)
{
    return font.getStringWidthFloat (text);
}

float drawChip (juce::Graphics& g, float x, float y, const juce::String& text, float maximumWidth,
                juce::Colour textColour, juce::Colour fillColour, juce::Colour borderColour)
{
    const auto font = makeFont (11.0f, 1, false, 0.0f);
    // 8 pixels of padding on each side: a text 40 wide makes a chip of 56, unless the maximum is
    // smaller.
    const float c = juce::jmin (textWidth (font, text) + 16.0f, maximumWidth);

    g.setColour (orDefault (fillColour, pc (pal::buttonFace).interpolatedWith (pc (pal::accent), 0.03f)));
    g.fillRoundedRectangle (x, y, c, 20.0f, 5.0f);
    g.setColour (orDefault (borderColour, pc (pal::strongBorder)));
    g.drawRoundedRectangle (x + 0.5f, y + 0.5f, juce::jmax (c - 1.0f, 0.0f), 19.0f, 5.0f, 1.0f);

    g.setFont (font);
    g.setColour (orDefault (textColour, pc (pal::buttonText)));
    // The box is what the padding leaves of the final width. In a chip held to its maximum, the
    // text is first squeezed to no less than 0.8 of its width and then shortened. Callers need the
    // returned width to place whatever follows the chip.
    g.drawFittedText (text,
                      juce::Rectangle<int> (juce::roundToInt (x + 8.0f), juce::roundToInt (y),
                                            juce::roundToInt (juce::jmax (c - 16.0f, 0.0f)), 20),
                      juce::Justification::centredLeft, 1, 0.8f);
    return c;
}

void drawMiniSwitch (juce::Graphics& g, juce::Rectangle<float> r, bool on)
{
    g.setColour (on ? pc (pal::accent) : pc (pal::trackOff));
    g.fillRoundedRectangle (r, r.getHeight() / 2.0f);

    // The knob keeps 3 pixels clear on each side: a switch 18 high has a knob of 12, which starts
    // 15 left of the right edge when on. At a height of 6 or less there is no room for it and only
    // the track is drawn.
    const float d = r.getHeight() - 6.0f;
    if (d <= 0.0f)
        return;
    g.setColour (on ? pc (pal::textOnAccent) : pc (pal::dimText).interpolatedWith (pc (pal::secondaryText), 0.4f));
    g.fillEllipse (on ? r.getRight() - 3.0f - d : r.getX() + 3.0f, r.getY() + 3.0f, d, d);
}

void drawDashedOutline (juce::Graphics& g, juce::Rectangle<float> r, float corner, juce::Colour colour)
{
    juce::Path outline, dashed;
    outline.addRoundedRectangle (outlineRect (r), corner);
    const float dashes[] = { 3.0f, 2.5f };
    // Dashes of 3 pixels with gaps of 2.5; the last argument is the length of the array, which
    // must be even. The result is already the outline of the dashes, so it is filled below, not
    // stroked.
    juce::PathStrokeType (1.0f).createDashedStroke (dashed, outline, dashes, 2);
    g.setColour (colour);
    g.fillPath (dashed);
}

void drawRefreshGlyph (juce::Graphics& g, juce::Rectangle<float> r, juce::Colour colour)
{
    const GlyphSquare q (r);
    const auto c = q.pt (0.5f, 0.5f);
    juce::Path p;
    // Angles run clockwise from the top in radians. Going from 0.5 to just under a full turn
    // leaves a gap of 0.7 at the upper right, where the arrow head of the next three lines sits.
    p.addCentredArc (c.x, c.y, 0.36f * q.s, 0.36f * q.s, 0.0f, 0.5f, juce::MathConstants<float>::twoPi - 0.2f, true);
    p.startNewSubPath (q.pt (0.84f, 0.12f));
    p.lineTo (q.pt (0.84f, 0.42f));
    p.lineTo (q.pt (0.56f, 0.42f));
    g.setColour (colour);
    g.strokePath (p, roundStroke (1.8f));
}

void drawLearnGlyph (juce::Graphics& g, juce::Rectangle<float> r, juce::Colour colour)
{
    const GlyphSquare q (r);
    juce::Path p;
    p.addEllipse (q.pt (0.37f, 0.37f).x, q.pt (0.37f, 0.37f).y, 0.26f * q.s, 0.26f * q.s);
    // Four ticks around a ring of radius 0.13, each running from 0.24 to 0.42 of the square away
    // from its centre, which keeps them clear of the ring.
    for (auto dir : { juce::Point<float> (0, -1), { 0, 1 }, { -1, 0 }, { 1, 0 } })
    {
        p.startNewSubPath (q.pt (0.5f + 0.24f * dir.x, 0.5f + 0.24f * dir.y));
        p.lineTo (q.pt (0.5f + 0.42f * dir.x, 0.5f + 0.42f * dir.y));
    }
    g.setColour (colour);
    g.strokePath (p, roundStroke (1.8f));
}

void drawPadGlyph (juce::Graphics& g, juce::Rectangle<float> r, juce::Colour colour, float strokeWidth)
{
    const GlyphSquare q (r);
    juce::Path p;
    // Tiles of 0.32 starting at 0.12 and 0.56 leave the same 0.12 at the margins and between them:
    // 0.12 + 0.32 = 0.44, and 0.56 + 0.32 = 0.88.
    for (auto corner : { juce::Point<float> (0.12f, 0.12f), { 0.56f, 0.12f }, { 0.12f, 0.56f }, { 0.56f, 0.56f } })
    {
        const auto tl = q.pt (corner.x, corner.y);
        p.addRoundedRectangle (tl.x, tl.y, 0.32f * q.s, 0.32f * q.s, 0.07f * q.s);
    }
    g.setColour (colour);
    g.strokePath (p, juce::PathStrokeType (strokeWidth, juce::PathStrokeType::mitered, juce::PathStrokeType::butt));
}

void drawMagnifierGlyph (juce::Graphics& g, juce::Rectangle<float> r, juce::Colour colour)
{
    const GlyphSquare q (r);
    juce::Path p;
    const auto tl = q.pt (0.16f, 0.16f);
    p.addEllipse (tl.x, tl.y, 0.56f * q.s, 0.56f * q.s);
    // The lens has its centre at 0.44 and a radius of 0.28, so its rim crosses the diagonal at
    // about 0.64, where the handle begins.
    p.startNewSubPath (q.pt (0.64f, 0.64f));
    p.lineTo (q.pt (0.86f, 0.86f));
    g.setColour (colour);
    g.strokePath (p, roundStroke (1.8f));
}

juce::TextLayout layoutText (const juce::String& text, const juce::Font& font, juce::Colour colour, float width)
{
    juce::AttributedString s;
    s.setWordWrap (juce::AttributedString::byWord);
    s.setLineSpacing (3.0f);
    s.setJustification (juce::Justification::topLeft);
    s.append (text, font, colour);

    juce::TextLayout layout;
    // The height limit is far beyond any real text, so only the width shapes the lines.
    layout.createLayout (s, width, 10000000.0f);
    return layout;
}

// Measures through the same layout that drawTextLayout draws, so the two agree as long as text,
// font and width match. The colour does not affect the size, and a part of a pixel is rounded up.
int measureTextHeight (const juce::String& text, const juce::Font& font, float width)
{
    return (int) std::ceil (layoutText (text, font, juce::Colours::white, width).getHeight());
}

void drawTextLayout (juce::Graphics& g, const juce::String& text, const juce::Font& font, juce::Colour colour,
                     juce::Rectangle<float> area)
{
    layoutText (text, font, colour, area.getWidth()).draw (g, area);
}

void excludeRoundedInterior (juce::Graphics& g, juce::Rectangle<float> a, float r)
{
    // The radius is held to half the shorter side: 30 in an area 40 high becomes 20.
    r = juce::jlimit (0.0f, juce::jmin (a.getWidth(), a.getHeight()) / 2.0f, r);
    // Rounds inwards, so that a pixel covered only in part stays in the clip: edges at 8.5 and
    // 92.5 become 9 and 92.
    auto inside = [] (float x0, float y0, float x1, float y1) {
        return juce::Rectangle<int>::leftTopRightBottom ((int) std::ceil (x0), (int) std::ceil (y0),
                                                         (int) std::floor (x1), (int) std::floor (y1));
    };
    // Two crossing bands, one of full height and one of full width, cover all but the four corner
    // squares of side r. A band may be empty, as when r is half the width, and is then skipped.
    for (auto band : { inside (a.getX() + r, a.getY(), a.getRight() - r, a.getBottom()),
                       inside (a.getX(), a.getY() + r, a.getRight(), a.getBottom() - r) })
        if (! band.isEmpty())
            g.excludeClipRegion (band);
}

void drawMenuMark (juce::Graphics& g, float x, float top, float width, juce::Colour colour)
{
    juce::Path mark;
    mark.addTriangle (x, top, x + width, top, x + width / 2.0f, top + width * 9.0f / 14.0f);
    g.setColour (colour);
    g.fillPath (mark);
}

float menuMarkWidth (const juce::Font& font)
{
    return font.getHeight() * 7.0f / 12.0f;
}

// The font must be set on g beforehand, since the pieces are measured and drawn in the current
// one.
void drawTextWithMenuMarks (juce::Graphics& g, const juce::String& text, juce::Rectangle<float> area,
                            juce::Justification justification, juce::Colour colour, bool useEllipsesWithoutMarks)
{
    g.setColour (colour);
    if (! text.containsChar (menuMarkCharacter))
    {
        g.drawText (text, area, justification, useEllipsesWithoutMarks);
        return;
    }

    const auto font = g.getCurrentFont();
    const float markWidth = menuMarkWidth (font);
    // Splitting keeps empty pieces, so n marks always give n + 1 pieces, and a mark belongs after
    // each piece but the last. A text that ends in a mark has an empty last piece.
    const auto pieces = juce::StringArray::fromTokens (text, juce::String::charToString (menuMarkCharacter), {});
    float total = 0.0f;
    for (int i = 0; i < pieces.size(); ++i)
        total += textWidth (font, pieces[i]) + (i + 1 < pieces.size() ? markWidth : 0.0f);

    // The line is placed as a whole. With a piece of 30 and a mark of 7, the total is 37, and
    // centred in an area from 0 to 100 it starts at 31.5.
    float x = area.getX();
    if (justification.testFlags (juce::Justification::horizontallyCentred))
        x = area.getCentreX() - total / 2.0f;
    else if (justification.testFlags (juce::Justification::right))
        x = area.getRight() - total;

    // x already holds the horizontal placement, so each piece is drawn from the left and keeps
    // only the vertical flags.
    const auto vertical = juce::Justification (justification.getOnlyVerticalFlags() | juce::Justification::left);
    // Half the mark's height, which is 9/14 of its width, above the middle: a mark 14 wide starts
    // 4.5 above it.
    const float markTop = area.getCentreY() - markWidth * 9.0f / 28.0f;
    for (int i = 0; i < pieces.size(); ++i)
    {
        const float w = textWidth (font, pieces[i]);
        if (pieces[i].isNotEmpty())
            g.drawText (pieces[i], juce::Rectangle<float> (x, area.getY(), w + 1.0f, area.getHeight()), vertical,
                        false);
        x += w;
        if (i + 1 < pieces.size())
        {
            drawMenuMark (g, x, markTop, markWidth, colour);
            g.setColour (colour);
            x += markWidth;
        }
    }
}

void drawWarningGlyph (juce::Graphics& g, juce::Rectangle<float> r, juce::Colour colour)
{
    // The insets are pixels and do not scale. At a height of 24 the bar runs from 7 to 17 and the
    // dot from 19 to 21.4; the bar needs a height above 14.
    const float x = r.getX(), y = r.getY(), w = r.getWidth(), h = r.getHeight();
    g.setColour (colour);
    juce::Path triangle;
    triangle.addTriangle (x + w / 2.0f, y + 1.0f, x + w - 1.0f, y + h - 1.0f, x + 1.0f, y + h - 1.0f);
    g.strokePath (triangle, roundStroke (1.7f));
    juce::Path bar;
    bar.startNewSubPath (x + w / 2.0f, y + 7.0f);
    bar.lineTo (x + w / 2.0f, y + h - 7.0f);
    g.strokePath (bar, roundStroke (1.8f));
    g.fillEllipse (x + w / 2.0f - 1.2f, y + h - 5.0f, 2.4f, 2.4f);
}

void drawBadgeGlyph (juce::Graphics& g, int kind, juce::Rectangle<float> r, juce::Colour colour)
{
    const float x = r.getX(), y = r.getY(), w = r.getWidth(), h = r.getHeight();
    g.setColour (colour);
    juce::Path p;
    switch (kind)
    {
        case 0:
            p.startNewSubPath (x + w / 2.0f, y + 1.0f);
            p.lineTo (x + w / 2.0f, y + h - 9.0f);
            p.startNewSubPath (x + w / 2.0f - 6.0f, y + h - 15.0f);
            p.lineTo (x + w / 2.0f, y + h - 9.0f);
            p.lineTo (x + w / 2.0f + 6.0f, y + h - 15.0f);
            p.startNewSubPath (x + 1.0f, y + h - 8.0f);
            p.lineTo (x + 1.0f, y + h - 1.0f);
            p.lineTo (x + w - 1.0f, y + h - 1.0f);
            p.lineTo (x + w - 1.0f, y + h - 8.0f);
            g.strokePath (p, roundStroke (2.0f));
            break;
        case 1:
            p.startNewSubPath (x + 3.0f, y + h / 2.0f);
            p.lineTo (x + w / 2.0f - 2.0f, y + h - 5.0f);
            p.lineTo (x + w - 2.0f, y + 5.0f);
            g.strokePath (p, roundStroke (2.6f));
            break;
        // drawWarningGlyph insets its triangle by 1 pixel, so the area is grown by 1 to bring the
        // corners onto the edges of r.
        case 2: drawWarningGlyph (g, r.expanded (1.0f), colour); break;
        case 3:
        {
            // The ring is a path of its own because its stroke is thinner than that of the stem in
            // p. Inset by 1 and stroked 2 wide, it just reaches the edges of r.
            g.strokePath (
                [&] {
                juce::Path c;
                c.addEllipse (r.reduced (1.0f));
                return c;
                }(),
                roundStroke (2.0f));
            p.startNewSubPath (x + w / 2.0f, y + h / 2.0f - 1.0f);
            p.lineTo (x + w / 2.0f, y + h - 6.0f);
            g.strokePath (p, roundStroke (2.2f));
            g.fillEllipse (x + w / 2.0f - 1.5f, y + 5.0f, 3.0f, 3.0f);
            break;
        }
        // An unknown kind draws nothing.
        default: break;
    }
}

} // namespace bramo::ui
