/*
 * Paints the larger panel parts: a title between two rules, the panel itself, and the corners that
 * show behind a rounded panel. drawPanel fills first and outlines second, and for an area on whole
 * pixels both steps go through roundedRectOnPixels, which keeps path drawing to the corners. Any
 * other area is drawn as whole paths.
 */
#include "ui/widgets/PanelPaint.h"

#include "ui/widgets/Fonts.h"
#include "ui/widgets/PaintRoutines.h"
#include "ui/widgets/Palette.h"
#include "ui/widgets/TranslucentFill.h"

#include <cmath>

namespace bramo::ui
{

void drawTitleWithRules (juce::Graphics& g, juce::Rectangle<float> area, const juce::String& text)
{
    const auto font = makeFont (12.5f, 1, false, 0.12f);
    const float w = textWidth (font, text);
    const float y = area.getCentreY();
    // Half the text plus a gap of 12 on each side. A text 76 wide in an area from 0 to 200 gives
    // 50, so the rules run from 4 to 50 and from 150 to 196.
    const float half = (w + 24.0f) / 2.0f;

    g.setColour (pc (pal::border));
    g.drawLine (area.getX() + 4.0f, y, area.getCentreX() - half, y, 1.0f);
    g.drawLine (area.getCentreX() + half, y, area.getRight() - 4.0f, y, 1.0f);

    g.setColour (pc (pal::secondaryText));
    g.setFont (font);
    g.drawText (text, area, juce::Justification::centred, true);
}

namespace
{
// A rounded rectangle on whole pixels, filled (outline false) or outlined 1
// pixel wide on the rectangle inset by 0.5 (outline true), with the same pixels
// as the path routines: the straight parts are plain rectangles, and only the
// four corner squares are rasterised as paths. Large panels drawn as one path
// spent most of their time building and clipping an edge table for every row.
void roundedRectOnPixels (juce::Graphics& g, juce::Rectangle<int> a, float radius, bool outline, juce::Colour colour)
{
    g.setColour (colour);
    const auto shape = outline ? a.toFloat().reduced (0.5f) : a.toFloat();
    // One pixel more than the radius, so that the whole curve lies within the corner square. A
    // radius of 8 gives 9, and a panel less than 20 wide or high is then drawn as one path.
    const int s = (int) std::ceil (radius) + 1;
    if (a.getWidth() < 2 * s + 2 || a.getHeight() < 2 * s + 2)
    {
        if (outline)
            g.drawRoundedRectangle (shape, radius, 1.0f);
        else
            g.fillRoundedRectangle (shape, radius);
        return;
    }

    // The pieces and the corner squares never overlap, so a translucent colour is laid on each
    // pixel once. For a fill of 100 by 60 with s = 9, the middle band is 100 by 42, and the top
    // and bottom bands are 82 by 9.
    const auto top = a.withHeight (s).reduced (s, 0), bottom = a.withTop (a.getBottom() - s).reduced (s, 0);
    const auto left = a.reduced (0, s).withWidth (s), right = a.reduced (0, s).withLeft (a.getRight() - s);
    juce::RectangleList<int> straight;
    if (outline)
    {
        straight.add (top.withHeight (1));
        straight.add (bottom.withTop (bottom.getBottom() - 1));
        straight.add (left.withWidth (1));
        straight.add (right.withLeft (right.getRight() - 1));
    }
    else
    {
        straight.add (a.reduced (0, s));
        straight.add (top);
        straight.add (bottom);
    }
    fillTranslucent (g, straight, colour);

    for (auto corner :
         { a.withSize (s, s), a.withLeft (a.getRight() - s).withHeight (s), a.withTop (a.getBottom() - s).withWidth (s),
           a.withLeft (a.getRight() - s).withTop (a.getBottom() - s) })
    {
        // The clip must be restored for each corner: clips only shrink, so after the first corner
        // the others would have nothing left to draw in.
        juce::Graphics::ScopedSaveState saved (g);
        // False means that the corner lies outside what is being repainted.
        if (! g.reduceClipRegion (corner))
            continue;
        // The full shape is drawn and the clip cuts out the corner, which gives the curve the same
        // pixels as a single path.
        if (outline)
            g.drawRoundedRectangle (shape, radius, 1.0f);
        else
            g.fillRoundedRectangle (shape, radius);
    }
}
} // namespace

void drawPanel (juce::Graphics& g, juce::Rectangle<float> area, float cornerRadius)
{
    const auto whole = area.toNearestInt();
    // Exact comparison: an edge at 10.5 differs from its rounded value and sends the panel down
    // the path branch.
    const bool onPixels = whole.toFloat() == area;

    g.setColour (pc (pal::well));
    if (onPixels)
        roundedRectOnPixels (g, whole, cornerRadius, false, pc (pal::well));
    else
        g.fillRoundedRectangle (area, cornerRadius);

    const auto outline = juce::Rectangle<float> (area.getX() + 0.5f, area.getY() + 0.5f,
                                                 juce::jmax (0.0f, area.getWidth() - 1.0f),
                                                 juce::jmax (0.0f, area.getHeight() - 1.0f));
    g.setColour (pc (pal::border));
    if (onPixels)
        roundedRectOnPixels (g, whole, cornerRadius, true, pc (pal::border));
    else
        g.drawRoundedRectangle (outline, cornerRadius, 1.0f);
}

// Fills whole squares, including the part inside the curve, so it has to come before the rounded
// shape is drawn.
void fillCornersBehind (juce::Graphics& g, juce::Rectangle<int> b, int r, juce::Colour behind)
{
    // A negative radius gives empty squares. A large one is limited to just over half of each
    // side: at a width of 11 the squares are at most 6 wide, so they meet without a gap.
    const int s = juce::jmin (juce::jmax (r, 0), b.getWidth() / 2 + 1, b.getHeight() / 2 + 1);
    g.setColour (behind);
    for (auto corner :
         { b.withSize (s, s), b.withLeft (b.getRight() - s).withHeight (s), b.withTop (b.getBottom() - s).withWidth (s),
           b.withLeft (b.getRight() - s).withTop (b.getBottom() - s) })
        g.fillRect (corner);
}

} // namespace bramo::ui
