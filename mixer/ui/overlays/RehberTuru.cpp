/*
 * Walks a highlight and its explaining card through a list of areas, driven by three buttons and
 * the unmodified arrow, Return and Escape keys. The state is the public steps and index: back and
 * next change index and call layoutStep, which places the buttons from cardBounds and repaints.
 * paint asks cardBounds again for the card. Since resized moves only the shield, a new step list,
 * index or size needs another layoutStep call for the buttons to match the card.
 */
#include "ui/overlays/RehberTuru.h"

#include "ui/widgets/Fonts.h"
#include "ui/widgets/Palette.h"
#include "ui/widgets/PaintRoutines.h"
#include "ui/widgets/TranslucentFill.h"

#include "engine/DeviceNames.h"

namespace bramo::ui
{

RehberTuru::RehberTuru()
{
    setWantsKeyboardFocus (true);

    backButton.text = fromUtf8 ("GERİ");
    backButton.fontHeight = 13.0f;
    backButton.onClick = [this] { back(); };

    nextButton.text = fromUtf8 ("İLERİ");
    nextButton.fontHeight = 13.0f;
    nextButton.on = true; // the accent face
    nextButton.onClick = [this] { next(); };

    closeButton.text = "TURU KAPAT";
    closeButton.fontHeight = 12.0f;
    closeButton.onClick = [this] { close(); };

    // All three start visible; layoutStep hides the back button on the first step.
    for (auto* b : { &backButton, &nextButton, &closeButton })
        addAndMakeVisible (b);
}

RehberTuru::~RehberTuru() = default;

juce::Rectangle<int> RehberTuru::cardBounds() const
{
    if (steps.empty())
        return {};

    // The index is a public field, so it is clamped. The empty check has to come first, as a clamp
    // to size - 1 has no valid entry then.
    const auto r = steps[(size_t) juce::jlimit (0, (int) steps.size() - 1, index)].area;
    const int W = getWidth(), H = getHeight();
    const int wide = cardWidth + gap, high = cardHeight + gap;

    int x, y;
    // Right of the area is preferred, then left, then centred below or above. In a window 1280
    // wide, an area ending at 300 passes with 300 + 444 = 744 and the card starts at 324. One from
    // 400 to 900 fails both side tests.
    if (r.getRight() + wide < W)
    {
        x = r.getRight() + gap;
        y = r.getY();
    }
    else if (r.getX() - wide >= 1)
    {
        x = r.getX() - wide;
        y = r.getY();
    }
    else
    {
        x = r.getX() + r.getWidth() / 2 - cardWidth / 2;
        y = r.getBottom() + high < H ? r.getBottom() + gap : r.getY() - high;
    }

    // Keeps the card margin pixels inside the window, which works because gap is twice margin: at
    // W = 1000 the limit is 12 + 556 = 568, and 568 + 420 leaves 12. In a window too small for it
    // the card shrinks instead.
    x = std::min (std::max (x, margin), margin + std::max (W - wide, 0));
    y = std::min (std::max (y, margin), margin + std::max (H - high, 0));
    return { x, y, std::min (cardWidth, std::max (W - 2 * margin, 0)),
             std::min (cardHeight, std::max (H - 2 * margin, 0)) };
}

void RehberTuru::placeShield()
{
    shield.follow (*this, cardBounds().toFloat(), 12.0f);
}

void RehberTuru::visibilityChanged()
{
    placeShield();
}

void RehberTuru::parentHierarchyChanged()
{
    placeShield();
}

void RehberTuru::moved()
{
    placeShield();
}

void RehberTuru::resized()
{
    placeShield();
}

void RehberTuru::layoutStep()
{
    placeShield();
    const auto c = cardBounds();
    const int y = c.getY() + c.getHeight() - 52;
    closeButton.setBounds (c.getX() + 22, y, 110, 34);
    backButton.setBounds (c.getRight() - 232, y, 90, 34);
    nextButton.setBounds (c.getRight() - 132, y, 110, 34);
    backButton.setVisible (index >= 1);
    nextButton.text = index + 1 >= (int) steps.size() ? fromUtf8 ("BİTTİ") : fromUtf8 ("İLERİ");

    for (auto* b : { &backButton, &nextButton, &closeButton })
        b->repaint();
    repaint();
}

void RehberTuru::back()
{
    if (index < 1)
        return;
    --index;
    layoutStep();
}

void RehberTuru::next()
{
    // On the last step, or with no steps at all, this closes the tour.
    if (index + 1 < (int) steps.size())
    {
        ++index;
        layoutStep();
        return;
    }
    close();
}

void RehberTuru::close()
{
    // Hidden first, so that the callback already finds the tour invisible.
    setVisible (false);
    if (onClose)
        onClose();
}

void RehberTuru::paint (juce::Graphics& g)
{
    if (steps.empty())
        return;

    const auto& step = steps[(size_t) juce::jlimit (0, (int) steps.size() - 1, index)];
    const auto accent = pc (pal::accent);

    // Held 3 pixels inside the window so that the 2.5 wide outline is not cut off. An area outside
    // the window gives an empty hole, and everything is dimmed.
    const auto hole = step.area.expanded (6).getIntersection (getLocalBounds().reduced (3)).toFloat();

    // The dim leaves a rounded hole: whole rectangles around the hole's box,
    // and a path only for the box's corners outside the rounding.
    const auto dimColour = juce::Colours::black.withAlpha ((juce::uint8) 168);
    juce::RectangleList<int> dim (getLocalBounds());
    const auto holeBox = hole.getSmallestIntegerContainer();
    if (! hole.isEmpty())
        dim.subtract (holeBox);
    fillTranslucent (g, dim, dimColour);
    if (! hole.isEmpty())
    {
        juce::Graphics::ScopedSaveState saved (g);
        g.reduceClipRegion (holeBox);
        juce::Path corners;
        corners.addRectangle (holeBox.toFloat());
        corners.addRoundedRectangle (hole, 10.0f);
        // Even-odd filling leaves out what both shapes cover, so only the corners between box and
        // rounding get the dim colour.
        corners.setUsingNonZeroWinding (false);
        g.setColour (dimColour);
        g.fillPath (corners);
    }

    if (! hole.isEmpty())
    {
        g.setColour (accent);
        g.drawRoundedRectangle (hole, 10.0f, 2.5f);
    }

    const auto c = cardBounds().toFloat();
    {
        // The card is opaque: its shadow shows only beside it.
        juce::Graphics::ScopedSaveState saved (g);
        excludeRoundedInterior (g, c, 12.0f);
        g.setColour (juce::Colours::black.withAlpha ((juce::uint8) 102));
        g.fillRoundedRectangle (c.translated (0.0f, 5.0f), 12.0f);
    }
    g.setColour (pc (pal::raised));
    g.fillRoundedRectangle (c, 12.0f);
    g.setColour (accent.withAlpha ((juce::uint8) 204));
    g.drawRoundedRectangle (c.reduced (0.75f), 12.0f, 1.5f);

    const auto ci = cardBounds();
    const int innerWidth = std::max (ci.getWidth() - 44, 0);

    g.setColour (accent);
    g.setFont (makeFont (11.5f, 2, false, 0.14f));
    g.drawText (fromUtf8 ("KISA TUR  ·  ") + juce::String (index + 1) + " / " + juce::String ((int) steps.size()),
                juce::Rectangle<int> (ci.getX() + 22, ci.getY() + 18, innerWidth, 16), juce::Justification::centredLeft,
                true);

    g.setColour (pc (pal::text));
    g.setFont (makeFont (20.0f, 2, false, 0.0f));
    g.drawText (step.title, juce::Rectangle<int> (ci.getX() + 22, ci.getY() + 40, innerWidth, 28),
                juce::Justification::centredLeft, true);

    g.setColour (pc (pal::secondaryText));
    g.setFont (makeFont (14.5f, 0, false, 0.0f));
    // On a full card the text gets 220 - 136 = 84 of height from 74 down and ends at 158, 10 above
    // the buttons.
    g.drawFittedText (
        step.text,
        juce::Rectangle<int> (ci.getX() + 22, ci.getY() + 74, innerWidth, std::max (ci.getHeight() - 136, 0)),
        juce::Justification::topLeft, 5, 0.95f);
}

bool RehberTuru::keyPressed (const juce::KeyPress& key)
{
    // Key combinations go on to the parent unhandled. A plain left arrow on the first step is
    // still consumed, though back does nothing there.
    if (key.getModifiers().isAnyModifierKeyDown())
        return false;

    const int code = key.getKeyCode();
    if (code == juce::KeyPress::escapeKey)
        close();
    else if (code == juce::KeyPress::rightKey || code == juce::KeyPress::returnKey)
        next();
    else if (code == juce::KeyPress::leftKey)
        back();
    else
        return false;
    return true;
}

} // namespace bramo::ui
