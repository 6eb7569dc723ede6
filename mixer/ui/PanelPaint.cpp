/*
 * Paints the shared parts of a panel: a heading between two rules, a bordered rounded box, and
 * flat squares behind a box's corners. Nothing is kept between calls. An opaque component fills
 * the corners first, then draws the box over them.
 */
#include "PanelPaint.h"

#include "Fonts.h"
#include "PaintRoutines.h"
#include "Palette.h"

namespace bramo::ui
{

void drawTitleWithRules (juce::Graphics& g, juce::Rectangle<float> area, const juce::String& text)
{
    const auto font = makeFont (12.5f, 1, false, 0.12f);
    const float w = textWidth (font, text);
    const float y = area.getCentreY();
    // Half the text plus 12 pixels of space: a 100-pixel title stops each rule 62 pixels from the
    // centre.
    const float half = (w + 24.0f) / 2.0f;

    g.setColour (pc (pal::border));
    g.drawLine (area.getX() + 4.0f, y, area.getCentreX() - half, y, 1.0f);
    g.drawLine (area.getCentreX() + half, y, area.getRight() - 4.0f, y, 1.0f);

    g.setColour (pc (pal::secondaryText));
    g.setFont (font);
    g.drawText (text, area, juce::Justification::centred, true);
}

void drawPanel (juce::Graphics& g, juce::Rectangle<float> area, float cornerRadius)
{
    g.setColour (pc (pal::well));
    g.fillRoundedRectangle (area, cornerRadius);

    const auto outline = juce::Rectangle<float> (area.getX() + 0.5f, area.getY() + 0.5f,
                                                 juce::jmax (0.0f, area.getWidth() - 1.0f),
                                                 juce::jmax (0.0f, area.getHeight() - 1.0f));
    g.setColour (pc (pal::border));
    g.drawRoundedRectangle (outline, cornerRadius, 1.0f);
}

void fillCornersBehind (juce::Graphics& g, juce::Rectangle<int> b, int r, juce::Colour behind)
{
    // A negative radius gives empty squares. The extra pixel lets the squares cover the middle of
    // an odd size: width 5 allows 3.
    const int s = juce::jmin (juce::jmax (r, 0), b.getWidth() / 2 + 1, b.getHeight() / 2 + 1);
    g.setColour (behind);
    for (auto corner :
         { b.withSize (s, s), b.withLeft (b.getRight() - s).withHeight (s), b.withTop (b.getBottom() - s).withWidth (s),
           b.withLeft (b.getRight() - s).withTop (b.getBottom() - s) })
        g.fillRect (corner);
}

} // namespace bramo::ui
