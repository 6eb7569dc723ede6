/*
 * Draws the page bar and turns a mouse release into a page choice. The items table ties a page
 * index to its label, icon and row; drawing and hit testing both place rows through itemTop, so
 * they stay in step. mouseUp stores the page, repaints and calls onSelect. The readouts are plain
 * strings read while painting, so whoever writes one must also call for a repaint.
 */
#include "ui/pages/mixer/Sidebar.h"

#include "engine/DeviceNames.h"
#include "ui/widgets/Fonts.h"
#include "ui/widgets/Icons.h"
#include "ui/widgets/Palette.h"

namespace bramo::ui
{

namespace
{
struct Item
{
    const char* label;
    int icon;
    // Row counted from the top, which can differ from the page index: page 3 sits in row 4 and
    // page 4 in row 3.
    int slot;
};

// By page index.
constexpr Item items[5] = {
    { "Mikser", 12, 0 }, { "Efektler", 14, 1 }, { "MIDI", 18, 2 }, { "Ayarlar", 15, 4 }, { "3B Oda", 19, 3 },
};
} // namespace

Sidebar::Sidebar()
{
    setOpaque (true);
}

Sidebar::~Sidebar() = default;

int Sidebar::itemTop (int page)
{
    // The index is clamped, so 9 gets the place of page 4. Page 3 has slot 4 and lands at 114 + 72
    // * 4 = 402.
    return 114 + 72 * items[juce::jlimit (0, 4, page)].slot;
}

int Sidebar::pageAt (float x, float y, int width)
{
    for (int i = 0; i < 5; ++i)
    {
        const float top = (float) itemTop (i);
        // Items are 62 high and start every 72, so the 10 units between two of them hit nothing.
        if (x >= 7.0f && x < (float) (width - 7) && y >= top && y < top + 62.0f)
            return i;
    }
    return -1;
}

void Sidebar::mouseUp (const juce::MouseEvent& e)
{
    const int page = pageAt (e.position.x, e.position.y, getWidth());
    if (page < 0)
        return;
    // Set before onSelect runs, so the callback already finds the new page here. Clicking the
    // current page calls it again.
    selected = page;
    repaint();
    if (onSelect)
        onSelect (page);
}

void Sidebar::paint (juce::Graphics& g)
{
    // Opaque: the corners get the flat colour that lies behind them (the content's background), so
    // nothing below this component is painted.
    paintCache.paintOver (g, getLocalBounds(), pc (pal::windowBackground),
                          [this] (juce::Graphics& c) { paintContent (c); });
}

void Sidebar::paintContent (juce::Graphics& g)
{
    const auto& p = palette();
    const float W = (float) getWidth();
    const auto bounds = getLocalBounds().toFloat();

    g.setColour (p[pal::sidebar]);
    g.fillRoundedRectangle (bounds, 6.0f);
    g.setColour (p[pal::border]);
    g.drawRoundedRectangle (bounds.reduced (0.5f), 6.0f, 1.0f);

    // Made again only when the palette's logo colour has changed; if makeLogo gives null, the next
    // run tries once more.
    if (logo == nullptr || logoColour != p[pal::logo].getARGB())
    {
        logo = makeLogo (p[pal::logo]);
        logoColour = p[pal::logo].getARGB();
    }
    if (logo != nullptr)
        logo->drawWithin (g, { 0.0f, 14.0f, W, 56.0f }, juce::RectanglePlacement::centred, 1.0f);

    g.setColour (p[pal::text]);
    g.setFont (makeFont (10.5f, 1, false, 0.5f));
    g.drawText ("TESSEL", juce::Rectangle<float> (4.0f, 74.0f, W, 14.0f), juce::Justification::centred, false);

    g.setColour (p[pal::border]);
    g.fillRect (18.0f, 98.0f, W - 36.0f, 1.0f);

    for (int i = 0; i < 5; ++i)
    {
        const float y = (float) itemTop (i);
        const bool on = i == selected;
        if (on)
        {
            g.setColour (p[pal::accent]);
            g.fillRoundedRectangle (7.0f, y, W - 14.0f, 62.0f, 4.0f);
        }
        const auto colour = on ? p[pal::textOnAccent] : p[pal::text];
        drawIcon (g, items[i].icon, { 24.0f, y + 20.0f, 22.0f, 22.0f }, colour, 1.7f);
        g.setColour (colour);
        g.setFont (makeFont (14.5f, on ? 1 : 0, false, 0.0f));
        g.drawFittedText (bramo::fromUtf8 (items[i].label), juce::Rectangle<int> (53, (int) y, getWidth() - 64, 62),
                          juce::Justification::centredLeft, 1, 0.85f);
    }

    g.setColour (p[pal::border]);
    g.fillRect (18.0f, 656.0f, W - 36.0f, 1.0f);

    // Pointers to the members, so the strings are read as they are now and not copied.
    const std::pair<const char*, const juce::String*> readouts[4] = {
        { "Sahne", &sceneText }, { "Örnekleme Hızı", &rateText }, { "Buffer", &bufferText }, { "Gecikme", &latencyText }
    };
    for (int k = 0; k < 4; ++k)
    {
        const float y = 678.0f + 56.0f * (float) k;
        g.setColour (p[pal::secondaryText]);
        g.setFont (makeFont (13.0f, 0, false, 0.0f));
        g.drawText (bramo::fromUtf8 (readouts[k].first), juce::Rectangle<float> (20.0f, y, W - 24.0f, 16.0f),
                    juce::Justification::centredLeft, true);
        g.setColour (p[pal::text]);
        g.setFont (makeFont (15.5f, 0, false, 0.0f));
        g.drawText (*readouts[k].second, juce::Rectangle<float> (20.0f, y + 18.0f, W - 24.0f, 20.0f),
                    juce::Justification::centredLeft, true);
    }
}

} // namespace bramo::ui
