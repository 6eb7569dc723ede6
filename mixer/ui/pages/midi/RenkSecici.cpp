/*
 * Draws and hit-tests a grid of 16 by 8 velocity colours, and draws the field that shows a chosen
 * one. Painting and mouse handling share the same cell geometry, so what is outlined is what gets
 * picked. Moving the mouse updates hovered, which paint outlines and describes in the status text.
 * Releasing it on a cell or on the automatic button hands the value to onPick and then dismisses
 * the surrounding call-out. A value of -1 means no cell for hovered but automatic for selected.
 */
#include "ui/pages/midi/RenkSecici.h"

#include "ui/widgets/Fonts.h"
#include "ui/widgets/Palette.h"

#include "engine/DeviceNames.h"
#include "midi/ControllerProfile.h"

namespace bramo::ui::midiui
{

// Cells run row by row from (12, 48): velocity 37 is column 5, row 2, so its corner is at (152,
// 104). cellAt inverts this and must change with it.
juce::Rectangle<int> RenkSecici::cellBounds (int v)
{
    return { 12 + 28 * (v % 16), 48 + 28 * (v / 16), 28, 28 };
}

int RenkSecici::cellAt (juce::Point<int> p)
{
    // Integer division rounds towards zero, so without this test a point at x = 5 would give -7 /
    // 28 = 0 and count as column 0.
    if (p.x < 12 || p.y < 48)
        return -1;
    const int column = (p.x - 12) / 28, row = (p.y - 48) / 28;
    if (column >= 16 || row >= 8)
        return -1;
    return row * 16 + column;
}

// Anchored to the bottom right corner. At 472 × 316 it starts at (360, 278), just below the grid's
// end at y = 272, so no point hits both.
juce::Rectangle<int> RenkSecici::automaticButtonBounds() const
{
    return { getWidth() - 112, getHeight() - 38, 100, 28 };
}

juce::String RenkSecici::statusText (int s)
{
    if (s < 0)
        return fromUtf8 ("Cihaza göre (otomatik)");
    // Only the colour lookup is capped: 200 is shown as "200" with the name of colour 127.
    const int v = juce::jmin (s, 127);
    return juce::String (s) + fromUtf8 ("  ·  ") + (v == 0 ? fromUtf8 ("Sönük") : midi::padColourName (v));
}

void RenkSecici::paint (juce::Graphics& g)
{
    g.fillAll (pc (pal::raised));

    g.setColour (pc (pal::text));
    g.setFont (makeFont (13.0f, 2, false, 0.06f));
    g.drawText ("RENK (HIZ NUMARASI)", 12, 8, 300, 20, juce::Justification::centredLeft, false);

    g.setColour (pc (pal::dimText));
    g.setFont (makeFont (11.0f, 0, false, 0.0f));
    g.drawText (fromUtf8 ("Renkler Launchpad paletine göre yaklaşık. Tek renkli ışıklarda 0 sönük, diğerleri yanık."),
                12, 26, getWidth() - 24, 16, juce::Justification::centredLeft, true);

    for (int v = 0; v < 128; ++v)
    {
        const auto cell = cellBounds (v).toFloat();
        g.setColour (midi::padColour (v));
        g.fillRoundedRectangle (cell.reduced (2.0f), 3.0f);
        // A cell that is both selected and hovered gets the accent outline, not the white one.
        if (v == selected || v == hovered)
        {
            g.setColour (v == selected ? pc (pal::accent) : juce::Colours::white);
            g.drawRoundedRectangle (cell.reduced (1.0f), 3.0f, 2.0f);
        }
    }

    g.setColour (pc (pal::text));
    g.setFont (makeFont (12.5f, 1, false, 0.0f));
    // Hovering previews a cell's text; otherwise the selection shows, which reads as automatic
    // below 0.
    g.drawText (statusText (hovered >= 0 ? hovered : selected), 12, getHeight() - 38, 300, 28,
                juce::Justification::centredLeft, false);

    if (showAutomatic)
    {
        const auto button = automaticButtonBounds();
        g.setColour (pc (selected < 0 ? pal::accent : pal::buttonFace));
        g.fillRoundedRectangle (button.toFloat(), 4.0f);
        g.setColour (pc (selected < 0 ? pal::textOnAccent : pal::text));
        g.setFont (makeFont (12.0f, 1, false, 0.0f));
        g.drawText (fromUtf8 ("OTOMATİK"), button, juce::Justification::centred, false);
    }
}

void RenkSecici::mouseMove (const juce::MouseEvent& e)
{
    const int now = cellAt (e.getPosition());
    // Moves within one cell cause no repaint.
    if (now != hovered)
    {
        hovered = now;
        repaint();
    }
}

void RenkSecici::mouseExit (const juce::MouseEvent&)
{
    hovered = -1;
    repaint();
}

void RenkSecici::mouseUp (const juce::MouseEvent& e)
{
    const auto p = e.getPosition();
    int picked = cellAt (p);
    // picked is -1 both for a miss and for the automatic button, so this flag tells them apart.
    bool any = picked >= 0;
    if (showAutomatic && automaticButtonBounds().contains (p))
    {
        picked = -1;
        any = true;
    }
    if (! any)
        return;

    // The handler must leave this component alive, because the parent lookup below still uses it.
    // selected is not changed here.
    if (onPick)
        onPick (picked);
    if (auto* box = findParentComponentOfClass<juce::CallOutBox>())
        box->dismiss();
}

// A negative velocity means automatic: the swatch takes automaticColour and the value reads "oto".
void drawColourField (juce::Graphics& g, juce::Rectangle<float> b, int velocity, const juce::String& caption,
                      juce::Colour automaticColour, bool highlighted)
{
    g.setColour (pc (pal::well));
    g.fillRoundedRectangle (b, 8.0f);
    g.setColour (highlighted ? pc (pal::accent).withAlpha (0.6f) : pc (pal::strongBorder));
    g.drawRoundedRectangle (b.reduced (0.5f), 8.0f, 1.0f);

    const float x = b.getX(), y = b.getY(), w = b.getWidth(), h = b.getHeight();
    // A square swatch with 8 pixels free above and below, at most 24 high: a field 36 high gives
    // 20, one 60 high gives 24.
    const float s = juce::jmin (h - 16.0f, 24.0f);
    const juce::Rectangle<float> swatch (x + 10.0f, y + h / 2.0f - s / 2.0f, s, s);
    g.setColour (velocity >= 0 ? midi::padColour (velocity) : automaticColour);
    g.fillRoundedRectangle (swatch, 5.0f);
    g.setColour (pc (pal::strongBorder));
    g.drawRoundedRectangle (swatch, 5.0f, 1.0f);

    // Text starts 8 pixels right of the swatch and runs to the field's right edge; a field too
    // narrow for it gets width 0, not a negative one.
    const float textX = x + s + 18.0f, textW = juce::jmax (w - s - 18.0f, 0.0f);
    g.setColour (pc (pal::dimText).interpolatedWith (pc (pal::secondaryText), 0.4f));
    g.setFont (makeFont (10.0f, 1, false, 0.08f));
    g.drawText (caption, juce::Rectangle<float> (textX, y + 3.0f, textW, h / 2.0f), juce::Justification::centredLeft,
                true);

    g.setColour (pc (pal::text));
    g.setFont (makeFont (12.0f, 1, false, 0.0f));
    g.drawText (velocity < 0 ? juce::String ("oto") : juce::String (velocity),
                juce::Rectangle<float> (textX, y + h / 2.0f - 3.0f, textW, h / 2.0f + 3.0f),
                juce::Justification::centredLeft, false);
}

} // namespace bramo::ui::midiui
