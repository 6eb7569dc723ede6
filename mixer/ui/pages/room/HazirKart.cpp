/*
 * Draws a selectable card: a rounded plate, a small diagram of discs round a listener, and a
 * title, and hands clicks to onClick. The owner sets the layout, selected, dimmed and title
 * fields, and painting reads them afresh; nothing here repaints when they change, so the owner
 * calls repaint itself. The live hover state enters only in paint, which lets paintState draw
 * either look on request.
 */
#include "ui/pages/room/HazirKart.h"

#include "ui/widgets/ClickRules.h"
#include "ui/widgets/Fonts.h"
#include "ui/widgets/Palette.h"

namespace bramo::ui
{

HazirKart::HazirKart()
{
    setRepaintsOnMouseActivity (true);
    setMouseCursor (juce::MouseCursor::PointingHandCursor);
}

HazirKart::~HazirKart() = default;

void HazirKart::mouseUp (const juce::MouseEvent& e)
{
    clickInside (*this, e, onClick);
}

void HazirKart::paint (juce::Graphics& g)
{
    paintState (g, isMouseOver());
}

void HazirKart::paintState (juce::Graphics& g, bool hover)
{
    const auto& p = palette();
    // The outline runs along pixel centres: a card 120 wide gets w 119 from x 0.5. The clamp keeps
    // an empty component from giving a negative size.
    const float w = juce::jmax ((float) getWidth() - 1.0f, 0.0f), h = juce::jmax ((float) getHeight() - 1.0f, 0.0f);
    const float f = dimmed ? 0.45f : 1.0f;
    const juce::Rectangle<float> card (0.5f, 0.5f, w, h);

    // Selection wins over hover, so a selected card looks the same under the pointer.
    g.setColour (selected ? p[pal::raised].interpolatedWith (p[pal::accent], 0.1f)
                          : (hover ? p[pal::buttonHover] : p[pal::raised]));
    g.fillRoundedRectangle (card, 10.0f);
    g.setColour (selected ? p[pal::accent] : p[pal::strongBorder]);
    g.drawRoundedRectangle (card, 10.0f, selected ? 1.5f : 1.0f);

    // The diagram is 56 units wide and centred: on a 120 wide card ox is 32, so its x 28 falls on
    // 60.
    const float ox = w / 2.0f + 0.5f - 28.0f, oy = 12.5f;
    auto disc = [&] (float cx, float cy, float d) { g.fillEllipse (ox + cx - d / 2.0f, oy + cy - d / 2.0f, d, d); };

    // Layouts 0 and 2 have discs or boxes only above the listener, which therefore sits lower.
    const bool centred = layout == 0 || layout == 2;
    g.setColour (p[pal::strongBorder].withMultipliedAlpha (f));
    disc (28.0f, centred ? 30.0f : 19.0f, 10.0f);

    g.setColour ((selected ? p[pal::accent] : p[pal::secondaryText]).withMultipliedAlpha (f));
    switch (layout)
    {
        case 0:
            for (auto pt : { juce::Point<float> (10, 16), { 19, 9 }, { 28, 6 }, { 37, 9 }, { 46, 16 } })
                disc (pt.x, pt.y, 7.0f);
            break;
        case 1:
            for (auto pt : { juce::Point<float> (28, 4), { 43, 19 }, { 28, 34 }, { 13, 19 }, { 39, 8 }, { 17, 30 } })
                disc (pt.x, pt.y, 7.0f);
            break;
        case 2:
            g.fillRoundedRectangle (ox + 11.0f, oy + 4.0f, 9.0f, 12.0f, 2.0f);
            g.fillRoundedRectangle (ox + 36.0f, oy + 4.0f, 9.0f, 12.0f, 2.0f);
            break;
        default:
            for (auto pt : { juce::Point<float> (20, 7), { 36, 7 }, { 28, 33 }, { 12, 25 } })
                disc (pt.x, pt.y, 7.0f);
            break;
    }

    g.setFont (makeFont (12.0f, 1, false, 0.0f));
    g.setColour ((selected ? p[pal::accent] : p[pal::text]).withMultipliedAlpha (f));
    // The title box ends on the card's bottom edge, at h + 0.5.
    g.drawText (title, juce::Rectangle<float> (0.5f, h - 27.5f, w, 28.0f), juce::Justification::centred, true);
}

} // namespace bramo::ui
