/*
 * Lays out, paints and answers a modal card whose height follows its contents. resized measures
 * the texts and list and fixes the card rectangle; paint then walks down the same blocks with the
 * same fonts and gaps, so a spacing changed in one has to change in the other. Texts and list
 * items have to be set before the dialog is sized, as nothing else recomputes the card. Buttons
 * and keys both end in finish, which hides the dialog and posts the result.
 */
#include "ui/overlays/SistemPenceresi.h"

#include "ui/widgets/Fonts.h"
#include "ui/widgets/PaintRoutines.h"
#include "ui/widgets/Palette.h"
#include "ui/widgets/TranslucentFill.h"

namespace bramo::ui
{

SistemPenceresi::SistemPenceresi (const juce::String& confirmText, const juce::String& cancelText)
{
    setWantsKeyboardFocus (true);

    confirmButton.fontHeight = 13.5f;
    confirmButton.text = confirmText;
    confirmButton.onClick = [this] { finish (true); };
    addAndMakeVisible (confirmButton);

    cancelButton.fontHeight = 13.5f;
    cancelButton.text = cancelText;
    cancelButton.onClick = [this] { finish (false); };
    addChildComponent (cancelButton);
    // Shown only when it has a text. Its visibility also tells keyPressed whether there is
    // anything to cancel.
    cancelButton.setVisible (cancelText.isNotEmpty());
}

SistemPenceresi::~SistemPenceresi() = default;

// Used by resized to measure and by paintMessage to draw; different fonts there would make the
// card's height wrong for its text.
juce::Font SistemPenceresi::messageFont()
{
    return makeFont (13.5f, 0, false, 0.0f);
}
juce::Font SistemPenceresi::warningFont()
{
    return makeFont (12.5f, 0, false, 0.0f);
}

void SistemPenceresi::mouseDown (const juce::MouseEvent&)
{
    // Clicks on the dimmed area are swallowed.
}

void SistemPenceresi::finish (bool result)
{
    // The first result wins. As finished is never reset, one dialog object gives one answer.
    if (finished)
        return;
    finished = true;
    setVisible (false);

    // The lambda holds a copy of the callback and not this, so the dialog may be deleted before
    // the message runs. A callback assigned after this point is not seen.
    auto callback = onResult;
    juce::MessageManager::callAsync ([callback, result] {
        if (callback)
            callback (result);
    });
}

bool SistemPenceresi::keyPressed (const juce::KeyPress& key)
{
    const auto mods = key.getModifiers();
    const bool plain = ! (mods.isShiftDown() || mods.isCtrlDown() || mods.isAltDown());

    // With a cancel button Escape answers false; with the confirm button alone it counts as
    // confirming and answers true.
    if (plain && key.getKeyCode() == juce::KeyPress::escapeKey)
        finish (! cancelButton.isVisible());
    else if (plain && key.getKeyCode() == juce::KeyPress::returnKey)
        finish (true);

    return true; // nothing behind the dialog gets keys while it is shown
}

void SistemPenceresi::placeShield()
{
    shield.follow (*this, card, 14.0f);
}

void SistemPenceresi::visibilityChanged()
{
    placeShield();
}

void SistemPenceresi::parentHierarchyChanged()
{
    placeShield();
}

void SistemPenceresi::moved()
{
    placeShield();
}

void SistemPenceresi::resized()
{
    const float W = (float) getWidth(), H = (float) getHeight();
    // The 28 of padding above the badge and the badge's own 48.
    float h = 76.0f;
    // 524 is the card's 580 less 28 on both sides, the same cw that paint uses; 20 is the gap
    // above the text.
    if (message.isNotEmpty())
        h += (float) measureTextHeight (message, messageFont(), 524.0f) + 20.0f;
    // Two items share a row of 32, rounded up: 5 items take 3 rows, so 96 + 40 = 136. The 40 is
    // paintList's 22 above the caption and 24 down to the items, less the 6 it takes off at the
    // end.
    if (! listItems.isEmpty())
        h += (float) ((listItems.size() + 1) / 2) * 32.0f + 40.0f;
    // The text wraps at 470, 54 narrower than its box, to leave room for the glyph. A short
    // warning still gets a box 44 high.
    if (warningText.isNotEmpty())
        h += juce::jmax ((float) measureTextHeight (warningText, warningFont(), 470.0f) + 24.0f, 44.0f) + 20.0f;
    // The 40 high buttons with 28 below them and 26 above.
    h += 94.0f;

    const float height = juce::jmin (H - 40.0f, h);
    card = { W / 2.0f - 290.0f, H / 2.0f - height / 2.0f, 580.0f, height };
    placeShield();

    const int confirmWidth = juce::roundToInt (juce::jmax (confirmButton.getIdealWidth(), 120.0f));
    const int buttonY = juce::roundToInt (card.getBottom() - 28.0f - 40.0f);
    // The right edge is rounded before the width is taken off, so it stays in place whatever the
    // label's length.
    const int confirmX = juce::roundToInt (card.getRight() - 28.0f) - confirmWidth;
    confirmButton.setBounds (confirmX, buttonY, confirmWidth, 40);

    const int cancelWidth = juce::roundToInt (juce::jmax (cancelButton.getIdealWidth(), 110.0f));
    cancelButton.setBounds (confirmX - 10 - cancelWidth, buttonY, cancelWidth, 40);
}

namespace
{
juce::Colour badgeColour (int kind)
{
    return kind == 1 ? successColour() : (kind == 2 ? warningColour() : palette()[pal::accent]);
}

constexpr int shadowRadius = 40;
const juce::Point<int> shadowOffset { 0, 14 };

// The card over its shadow.
void paintCard (juce::Graphics& g, juce::Rectangle<float> card)
{
    const auto& p = palette();
    g.setColour (p[pal::well]);
    g.fillRoundedRectangle (card, 14.0f);
    g.setColour (p[pal::strongBorder]);
    g.drawRoundedRectangle (card.reduced (0.5f), 14.0f, 1.0f);
}

// The badge and the title with its subtitle beside it; returns the badge.
juce::Rectangle<float> paintHeading (juce::Graphics& g, const SistemPenceresi& d, float cw)
{
    const auto& p = palette();
    const auto card = d.getCardBounds();
    const float x = card.getX(), y = card.getY();
    const auto colour = badgeColour (d.kind);

    const juce::Rectangle<float> badge (x + 28.0f, y + 28.0f, 48.0f, 48.0f);
    g.setColour (colour.withAlpha (0.14f));
    g.fillRoundedRectangle (badge, 12.0f);
    g.setColour (colour.withAlpha (0.45f));
    g.drawRoundedRectangle (badge.reduced (0.5f), 12.0f, 1.0f);
    drawBadgeGlyph (g, d.kind, badge.reduced (12.0f), colour);

    g.setFont (makeFont (18.0f, 2, false, 0.02f));
    g.setColour (p[pal::text]);
    // Alone, the 24 high title is centred on the 48 high badge: (48 - 24) / 2 = 12. With a
    // subtitle it moves up to make room.
    const float titleY = badge.getY() + (d.subtitle.isNotEmpty() ? 2.0f : 12.0f);
    g.drawText (d.title, juce::Rectangle<float> (x + 92.0f, titleY, cw - 64.0f, 24.0f),
                juce::Justification::centredLeft, true);
    if (d.subtitle.isNotEmpty())
    {
        g.setFont (makeFont (12.5f, 0, false, 0.0f));
        g.setColour (p[pal::secondaryText]);
        g.drawText (d.subtitle, juce::Rectangle<float> (x + 92.0f, badge.getY() + 28.0f, cw - 64.0f, 18.0f),
                    juce::Justification::centredLeft, true);
    }
    return badge;
}

// Each of the paint steps below starts under the one before and returns where it ends.
float paintMessage (juce::Graphics& g, const SistemPenceresi& d, float x, float cw, float next)
{
    const float ym = next + 20.0f;
    const float mh = (float) measureTextHeight (d.message, SistemPenceresi::messageFont(), cw);
    drawTextLayout (g, d.message, SistemPenceresi::messageFont(), palette()[pal::text].withAlpha (0.88f),
                    { x + 28.0f, ym, cw, mh });
    return ym + mh;
}

void paintListItem (juce::Graphics& g, const juce::String& item, const juce::Font& itemFont, float left, float top,
                    float colWidth)
{
    const auto& p = palette();
    g.setColour (p[pal::raised]);
    g.fillRoundedRectangle (left, top, colWidth, 26.0f, 7.0f);
    g.setColour (p[pal::border]);
    g.drawRoundedRectangle (left + 0.5f, top + 0.5f, colWidth - 0.5f, 25.0f, 7.0f, 1.0f);

    juce::Path tick;
    tick.startNewSubPath (left + 10.0f, top + 13.0f);
    tick.lineTo (left + 14.0f, top + 17.0f);
    tick.lineTo (left + 21.0f, top + 9.0f);
    g.setColour (p[pal::accent]);
    g.strokePath (tick, juce::PathStrokeType (2.0f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));

    g.setFont (itemFont);
    g.setColour (p[pal::text]);
    g.drawFittedText (
        item, juce::Rectangle<float> (left + 30.0f, top, juce::jmax (0.0f, colWidth - 36.0f), 26.0f).toNearestInt(),
        juce::Justification::centredLeft, 1, 0.85f);
}

// The caption and the ticked items in two columns.
float paintList (juce::Graphics& g, const SistemPenceresi& d, float x, float cw, float next)
{
    const float yl = next + 22.0f;
    drawCaption (g, d.listCaption, { x + 28.0f, yl, cw, 16.0f });
    // With cw = 524 each column is 257 wide. Items run row by row: index 3 has column 1 and row 1,
    // 267 right of the first item and 32 below it.
    const float colWidth = (cw - 10.0f) / 2.0f;
    const auto itemFont = makeFont (12.5f, 1, false, 0.0f);
    for (int i = 0; i < d.listItems.size(); ++i)
    {
        const float left = x + 28.0f + (float) (i % 2) * (colWidth + 10.0f);
        const float top = yl + 24.0f + (float) (i / 2) * 32.0f;
        paintListItem (g, d.listItems[i], itemFont, left, top, colWidth);
    }
    // The last row's gap of 6 is taken off: five items end at yl + 24 + 96 - 6 = yl + 114.
    return yl + 24.0f + (float) ((d.listItems.size() + 1) / 2) * 32.0f - 6.0f;
}

void paintWarning (juce::Graphics& g, const SistemPenceresi& d, float x, float cw, float next)
{
    const float yw = next + 20.0f;
    const float t = (float) measureTextHeight (d.warningText, SistemPenceresi::warningFont(), cw - 54.0f);
    const juce::Rectangle<float> box (x + 28.0f, yw, cw, juce::jmax (t + 24.0f, 44.0f));
    const auto amber = warningColour();
    g.setColour (amber.withAlpha (0.08f));
    g.fillRoundedRectangle (box, 9.0f);
    g.setColour (amber.withAlpha (0.35f));
    g.drawRoundedRectangle (box.reduced (0.5f), 9.0f, 1.0f);
    // Glyph and text are both centred on the box, so they line up even when the minimum height
    // applies.
    drawWarningGlyph (g, { x + 42.0f, box.getCentreY() - 10.0f, 20.0f, 20.0f }, amber);
    drawTextLayout (g, d.warningText, SistemPenceresi::warningFont(), palette()[pal::text].withAlpha (0.85f),
                    { x + 72.0f, box.getCentreY() - t / 2.0f, cw - 54.0f, t });
}
} // namespace

// The dimmed background and the card's shadow, as juce::DropShadow draws it
// over the whole dialog, kept as a ready translucent image made on the first
// paint of this card: one blend a pixel, no mask to rasterise each time.
void SistemPenceresi::paintShadow (juce::Graphics& g)
{
    // The card is opaque: nothing under its inside needs dimming or a shadow.
    juce::Graphics::ScopedSaveState dimmed (g);
    // This clip lasts for the whole method and so keeps the shadow out of the card's inside too.
    // paintCard has to cover that inside afterwards, as it is left undimmed here.
    excludeRoundedInterior (g, card, 14.0f);
    fillTranslucent (g, getLocalBounds(), juce::Colours::black.withAlpha (palette().dark ? 0.6f : 0.35f));

    // The bounds belong to the key because shadowArea is cut to them. The palette does not: the
    // shadow is the same black in both themes, and the dim is filled anew on every paint.
    if (shadowCard != card || shadowBounds != getLocalBounds() || ! shadowImage.isValid())
    {
        shadowCard = card;
        shadowBounds = getLocalBounds();
        juce::Path shape;
        shape.addRoundedRectangle (card, 14.0f);
        // Leaves room for the blur on every side: a 580 x 300 card at whole coordinates gives 662
        // x 382 before the cut.
        shadowArea = (shape.getBounds().getSmallestIntegerContainer() + shadowOffset)
                         .expanded (shadowRadius + 1)
                         .getIntersection (getLocalBounds().expanded (shadowRadius + 1));
        // Both are dropped together: shadowOnPixels is made from shadowImage and would otherwise
        // keep the old card's shadow while the pixel grid stays the same.
        shadowImage = {};
        shadowOnPixels = {};
        if (shadowArea.getWidth() > 2 && shadowArea.getHeight() > 2)
        {
            // the shadow in full strength over nothing is its mask
            juce::Image mask (juce::Image::SingleChannel, shadowArea.getWidth(), shadowArea.getHeight(), true);
            {
                juce::Graphics m (mask);
                m.setOrigin (-shadowArea.getPosition());
                juce::DropShadow (juce::Colours::white, shadowRadius, shadowOffset).drawForPath (m, shape);
            }
            shadowImage = juce::Image (juce::Image::ARGB, shadowArea.getWidth(), shadowArea.getHeight(), true);
            juce::Graphics s (shadowImage);
            s.setColour (juce::Colours::black.withAlpha (0.5f));
            // The last argument fills the mask's alpha with the current colour, giving black at up
            // to half strength.
            s.drawImageAt (mask, 0, 0, true);
        }
    }

    if (! shadowImage.isValid())
        return;
    // Laid once on the pixels it lands on, so that a scaled window copies it too.
    const auto placement = placeOnPixels (g, shadowArea);
    // Remade after a new card or on another pixel grid; otherwise the ready image is drawn as it
    // is.
    if (! shadowOnPixels.isValid() || ! placement.sameGrid (shadowGrid))
    {
        shadowOnPixels = juce::Image (juce::Image::ARGB, juce::jmax (1, placement.size.getWidth()),
                                      juce::jmax (1, placement.size.getHeight()), true);
        juce::Graphics s (shadowOnPixels);
        s.addTransform (placement.toImage);
        s.drawImageAt (shadowImage, shadowArea.getX(), shadowArea.getY());
        shadowGrid = placement;
    }
    drawImageOnPixels (g, shadowOnPixels, placement);
}

void SistemPenceresi::paint (juce::Graphics& g)
{
    const float x = card.getX(), cw = card.getWidth() - 56.0f;

    paintShadow (g);
    paintCard (g, card);
    const auto badge = paintHeading (g, *this, cw);

    // Each block present moves next down, and an absent one takes no space, just as in resized.
    // The warning is the last block, so it returns nothing.
    float next = badge.getY() + 48.0f;
    if (message.isNotEmpty())
        next = paintMessage (g, *this, x, cw, next);
    if (! listItems.isEmpty())
        next = paintList (g, *this, x, cw, next);
    if (warningText.isNotEmpty())
        paintWarning (g, *this, x, cw, next);
}

} // namespace bramo::ui
