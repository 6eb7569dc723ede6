/*
 * Draws a row of choices as rounded cells in a well and lets a click pick one. itemBounds alone
 * decides the layout: itemAt tests the mouse against it and paint fills the same rectangles, so
 * the drawn and clickable areas agree. Measuring and painting ask makeFont for the same fonts, and
 * those arguments must change together. No layout is cached, so each call works from the current
 * items, badges and size.
 */
#include "ui/widgets/Segment.h"

#include "ui/widgets/Fonts.h"
#include "ui/widgets/Palette.h"

namespace bramo::ui
{

Segment::Segment()
{
    setRepaintsOnMouseActivity (true);
    setMouseCursor (juce::MouseCursor::PointingHandCursor);
}

Segment::~Segment() = default;

bool Segment::hasBadge (int index) const
{
    // The size check matters because juce::Array returns 0 for an index past its end, which would
    // pass as a badge: 0 is shown, a negative value is not.
    return index >= 0 && index < badges.size() && badges[index] >= 0;
}

float Segment::itemWidth (int index) const
{
    float width = makeFont (fontHeight, 1, false, 0.0f).getStringWidthFloat (items[index]) + 32.0f;
    if (hasBadge (index))
        width += makeFont (11.0f, 1, false, 0.0f).getStringWidthFloat (juce::String (badges[index])) + 20.0f;
    return width;
}

float Segment::getIdealWidth() const
{
    float width = 6.0f;
    for (int i = 0; i < items.size(); ++i)
        width += itemWidth (i) + 3.0f;
    return width;
}

juce::Rectangle<float> Segment::itemBounds (int index) const
{
    const float h = juce::jmax ((float) getHeight() - 6.0f, 0.0f);
    if (equalWidths)
    {
        const int n = juce::jmax (items.size(), 1);
        // Three items in 216 pixels: (210 - 2 * 3) / 3 = 68, so cells start at 3, 74 and 145 and
        // the last ends at 213.
        const float w = (juce::jmax ((float) getWidth() - 6.0f, 0.0f) - (float) (n - 1) * 3.0f) / (float) n;
        return { 3.0f + (float) index * (w + 3.0f), 3.0f, w, h };
    }

    float x = 3.0f;
    for (int k = 0; k < index; ++k)
        x += itemWidth (k) + 3.0f;
    return { x, 3.0f, itemWidth (index), h };
}

int Segment::itemAt (juce::Point<float> point) const
{
    for (int i = 0; i < items.size(); ++i)
    {
        const auto r = itemBounds (i);
        // Right and bottom edges are exclusive, and the gaps between cells belong to no item.
        if (point.x >= r.getX() && point.x < r.getRight() && point.y >= r.getY() && point.y < r.getBottom())
            return i;
    }
    return -1;
}

void Segment::mouseMove (const juce::MouseEvent& e)
{
    const int index = itemAt (e.position);
    // Over a gap the previous tooltip stays; an item with no entry here gets an empty string.
    if (index >= 0)
        setTooltip (tooltips[index]);
}

void Segment::mouseUp (const juce::MouseEvent& e)
{
    const int index = itemAt (e.position);
    if (index < 0 || index == selectedIndex)
        return;

    // Stored before onChange runs, so the callback already reads the new selection.
    selectedIndex = index;
    repaint();
    if (onChange)
        onChange (index);
}

void Segment::paint (juce::Graphics& g)
{
    const auto& p = palette();
    const auto bounds = getLocalBounds().toFloat().reduced (0.5f);
    g.setColour (wellColour());
    g.fillRoundedRectangle (bounds, cornerRadius);
    g.setColour (p[pal::border]);
    g.drawRoundedRectangle (bounds, cornerRadius, 1.0f);

    const int hover = isMouseOver() ? itemAt (getMouseXYRelative().toFloat()) : -1;
    const auto font = makeFont (fontHeight, 1, false, 0.0f);
    const auto badgeFont = makeFont (11.0f, 1, false, 0.0f);

    for (int i = 0; i < items.size(); ++i)
    {
        const auto r = itemBounds (i);
        const bool isSelected = i == selectedIndex;
        if (isSelected || i == hover)
        {
            g.setColour (isSelected ? p[pal::buttonHover] : p[pal::buttonFace].withAlpha ((juce::uint8) 128));
            g.fillRoundedRectangle (r, cornerRadius - 2.0f);
        }

        g.setFont (font);
        g.setColour (isSelected ? p[pal::text] : p[pal::secondaryText]);
        if (! hasBadge (i))
        {
            g.drawFittedText (items[i], r.reduced (4.0f, 0.0f).toNearestInt(), juce::Justification::centred, 1, 0.75f);
            continue;
        }

        const juce::String badge (badges[i]);
        // A 40-pixel label with 8-pixel badge text gives b = 20 and group = 68, the pill starting
        // 14 right of centre; itemWidth allows 100, leaving 16 each side as for a plain label.
        const float b = badgeFont.getStringWidthFloat (badge) + 12.0f;
        const float group = font.getStringWidthFloat (items[i]) + 8.0f + b;
        const float x = r.getCentreX() - group / 2.0f;
        g.drawText (items[i], juce::Rectangle<float> (x, r.getY(), group - b, r.getHeight()),
                    juce::Justification::centredLeft, false);

        const juce::Rectangle<float> pill (x + group - b, r.getCentreY() - 8.0f, b, 16.0f);
        g.setColour (isSelected ? p[pal::accent] : p[pal::border]);
        g.fillRoundedRectangle (pill, 8.0f);
        g.setColour (isSelected ? p[pal::textOnAccent] : p[pal::secondaryText]);
        g.setFont (badgeFont);
        g.drawText (badge, pill, juce::Justification::centred, false);
    }
}

} // namespace bramo::ui
