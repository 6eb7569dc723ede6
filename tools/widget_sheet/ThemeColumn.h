/*
 * Fills a fixed 760 by 2000 pixel column with widgets in preset states and hand-drawn samples, so
 * that a snapshot shows them with no user input. The constructor gives the children their state
 * and absolute bounds; paint then draws the background and the samples that are not components, in
 * the bands the children leave free. The two halves are tied together by pixel positions alone, so
 * moving a row in one means checking the other. Colours drawn by paint come from the global
 * palette() at that moment, so the caller must set it before painting.
 */
#pragma once

// One column of the widget sheet: every widget, icon and paint routine of the UI
// foundation in one theme. The sheet tool and the paint benchmark share it.
#include "ui/widgets/Acilir.h"
#include "ui/widgets/BasiliDugme.h"
#include "ui/widgets/BramoLookAndFeel.h"
#include "ui/widgets/Dugme.h"
#include "ui/widgets/Fader.h"
#include "ui/widgets/FlatButton.h"
#include "ui/widgets/Fonts.h"
#include "ui/pages/room/HazirKart.h"
#include "ui/widgets/Icons.h"
#include "ui/widgets/Kaydirici.h"
#include "ui/widgets/Knob.h"
#include "ui/widgets/Levels.h"
#include "ui/widgets/PaintRoutines.h"
#include "ui/pages/midi/RenkSecici.h"
#include "ui/widgets/Palette.h"
#include "ui/widgets/Segment.h"
#include "ui/overlays/SistemPenceresi.h"
#include "ui/widgets/ToggleSwitch.h"
#include "ui/widgets/VuMeter.h"
#include "engine/DeviceNames.h"

namespace widgetsheet
{
using namespace bramo::ui;

// The sheet tool also uses this as the distance between columns. Apart from the dialog, which
// takes its width from here, the rows use literal positions and do not follow a change.
constexpr int columnWidth = 760;
// The lowest child, the colour picker, ends at 1660 + 316 = 1976, which leaves 24 pixels spare; a
// further row needs a larger height or it is cut off in the snapshot.
constexpr int columnHeight = 2000;

// Texts with Turkish letters go through here because juce::String's plain char pointer constructor
// is meant for ASCII only; pure ASCII literals may skip it.
inline juce::String tr (const char* utf8)
{
    return bramo::fromUtf8 (utf8);
}

// All widgets of one theme, laid out on the window background.
class ThemeColumn : public juce::Component
{
public:
    explicit ThemeColumn (const juce::String& themeName) : name (themeName)
    {
        // The snapshot in main.cpp covers getLocalBounds(), which would be empty without a size.
        setSize (columnWidth, columnHeight);

        fader.setBounds (20, 160, 80, 300);
        fader.value = -6.0f;
        fader.meterLeft = 0.7f;
        fader.meterRight = 0.2f;
        addAndMakeVisible (fader);

        knobs[0].setBounds (120, 160, 70, 70);
        knobs[0].value = 0.4f;
        knobs[1].setBounds (200, 160, 90, 90);
        knobs[1].showArc = true;
        // A logarithmic range has to start above zero. From 20 to 20000 the value 1000 lies
        // log(50) / log(1000), about 0.57, of the way along, whereas on a linear scale it would be
        // at about 0.05.
        knobs[1].minimum = 20.0f;
        knobs[1].maximum = 20000.0f;
        knobs[1].logarithmic = true;
        knobs[1].value = 1000.0f;
        knobs[2].setBounds (300, 150, 110, 110);
        knobs[2].showTicks = true;
        knobs[2].gainLook = true;
        // With -60 to 12 the value -6 is 54 / 72 = 0.75 of the range.
        knobs[2].minimum = -60.0f;
        knobs[2].maximum = 12.0f;
        knobs[2].value = -6.0f;
        knobs[3].setBounds (420, 160, 100, 60);
        knobs[3].leftLabel = "L";
        knobs[3].rightLabel = "R";
        knobs[3].showArc = true;
        // No range is set for this knob or for knobs[0], so -0.4 and 0.4 are read against the
        // defaults of Knob.
        knobs[3].value = -0.4f;
        for (auto& k : knobs)
            addAndMakeVisible (k);

        vuIn.setBounds (120, 280, 300, 150);
        vuIn.label = tr ("GİRİŞ");
        vuIn.caption = "TRACK 1 (01)";
        // The two meters stand on either side of 0, at -3 and 1.5, and only this one gets a
        // caption, so both forms are on the sheet.
        vuIn.vu = -3.0f;
        vuOut.setBounds (430, 280, 300, 150);
        vuOut.label = tr ("ÇIKIŞ");
        vuOut.vu = 1.5f;
        addAndMakeVisible (vuIn);
        addAndMakeVisible (vuOut);

        const char* flatTexts[] = { "MUTE", "SOLO", "A1" };
        // Three states side by side: i = 0 is plain, i = 1 is on, i = 2 shows its icon. The icon
        // id is set on all three but asked for only on the last.
        for (int i = 0; i < 3; ++i)
        {
            flat[i].setBounds (120 + i * 110, 450, 100, 34);
            flat[i].text = flatTexts[i];
            flat[i].on = i == 1;
            flat[i].showIcon = i == 2;
            flat[i].iconId = 8;
            addAndMakeVisible (flat[i]);
        }
        switches[0].setBounds (460, 456, 40, 22);
        switches[1].setBounds (510, 456, 40, 22);
        switches[1].on = true;
        addAndMakeVisible (switches[0]);
        addAndMakeVisible (switches[1]);

        const char* dugmeTexts[] = { "Kaydet", "Ayarlar", "Seç", "Metin", "Sessiz" };
        // k is both the constructor argument, where the buttons further down pass Dugme::neutral
        // and the like, and the column: x runs 20, 140, 260, 380, 500. The last button ends at
        // 610, just before the selected one at 620.
        for (int k = 0; k < 5; ++k)
        {
            // The array owns the button and add() hands back the same pointer. The reference stays
            // valid as the array grows, because only pointers are moved.
            auto& d = *dugmeler.add (new Dugme (k));
            d.text = tr (dugmeTexts[k]);
            d.setBounds (20 + k * 120, 500, 110, 36);
            addAndMakeVisible (d);
        }
        auto& selected = *dugmeler.add (new Dugme (Dugme::neutral));
        selected.text = tr ("Seçili");
        selected.selected = true;
        selected.setBounds (620, 500, 110, 36);
        addAndMakeVisible (selected);

        auto& withGlyph = *dugmeler.add (new Dugme (Dugme::neutral));
        withGlyph.text = tr ("Cihazları yenile");
        // The glyph is a callback that receives the area and the colour from its caller, so it
        // must not hold a colour of its own if it is to follow the button's state.
        withGlyph.glyph = [] (juce::Graphics& g, juce::Rectangle<float> r, juce::Colour c) {
            drawRefreshGlyph (g, r, c);
        };
        // The width is asked for after text and glyph are set, so that it can account for both.
        // The next button starts at 220, so anything wider than 200 would run into it.
        withGlyph.setBounds (20, 546, (int) withGlyph.getIdealWidth(), 36);
        addAndMakeVisible (withGlyph);

        auto& learn = *dugmeler.add (new Dugme (Dugme::outline));
        learn.text = tr ("MIDI ÖĞREN");
        learn.glyph = [] (juce::Graphics& g, juce::Rectangle<float> r, juce::Colour c) { drawLearnGlyph (g, r, c); };
        learn.setBounds (220, 546, (int) learn.getIdealWidth(), 36);
        addAndMakeVisible (learn);

        auto& glyphOnly = *dugmeler.add (new Dugme (Dugme::quiet));
        glyphOnly.glyph = [] (juce::Graphics& g, juce::Rectangle<float> r, juce::Colour c) {
            drawMagnifierGlyph (g, r, c);
        };
        glyphOnly.setBounds (400, 546, 36, 36);
        addAndMakeVisible (glyphOnly);

        auto& disabled = *dugmeler.add (new Dugme (Dugme::primary));
        disabled.text = tr ("Kapalı");
        disabled.setEnabled (false);
        disabled.setBounds (446, 546, 110, 36);
        addAndMakeVisible (disabled);

        hold.text = tr ("Basılı tut");
        hold.setBounds (566, 546, 164, 36);
        addAndMakeVisible (hold);

        segment.items = { "A1", "A2", "B1", "B2" };
        // Three badges for four items: -1, 2 and 0 belong to A1, A2 and B1, and B2 has no entry.
        segment.badges = { -1, 2, 0 };
        segment.selectedIndex = 1;
        segment.setBounds (20, 596, 360, 34);
        addAndMakeVisible (segment);
        natural.items = { tr ("Küçük"), "Orta", tr ("Büyük") };
        natural.equalWidths = false;
        natural.selectedIndex = 2;
        // Ask for the width only after items and equalWidths are set. From x = 400 there are 360
        // pixels to the column's edge.
        natural.setBounds (400, 596, (int) natural.getIdealWidth(), 34);
        addAndMakeVisible (natural);

        acilir[0].text = "Speakers (Realtek High Definition Audio)";
        acilir[0].tag = "WDM";
        acilir[0].setBounds (20, 644, 340, 34);
        acilir[1].text = tr ("Cihaz seçin…");
        acilir[1].dim = true;
        acilir[1].setBounds (380, 644, 350, 34);
        addAndMakeVisible (acilir[0]);
        addAndMakeVisible (acilir[1]);

        sliders[0].label = "Oda boyutu";
        sliders[0].value = 0.65f;
        sliders[0].setBounds (20, 692, 340, 44);
        sliders[1].label = "Denge";
        sliders[1].minimum = -1.0f;
        sliders[1].maximum = 1.0f;
        sliders[1].value = 0.3f;
        // On the range -1 to 1 the value 0.3 sits right of the centre, and the formatter below
        // turns it into "30 %". The slider before it keeps the default range and text.
        sliders[1].fromCentre = true;
        sliders[1].formatter = [] (float v) { return juce::String (juce::roundToInt (v * 100.0f)) + " %"; };
        sliders[1].setBounds (380, 692, 350, 44);
        addAndMakeVisible (sliders[0]);
        addAndMakeVisible (sliders[1]);

        const char* cardTitles[] = { "Önde", "Etrafımda", "Hoparlör gibi", "Benim" };
        // Each card gets its own layout number from 0 to 3; the second is selected and the fourth
        // dimmed. The last one ends at 410 + 120 = 530, clear of the stock components at 560.
        for (int i = 0; i < 4; ++i)
        {
            cards[i].layout = i;
            cards[i].title = tr (cardTitles[i]);
            cards[i].selected = i == 1;
            cards[i].dimmed = i == 3;
            cards[i].setBounds (20 + i * 130, 750, 120, 100);
            addAndMakeVisible (cards[i]);
        }

        // JUCE's stock components through the look and feel.
        textButton.setButtonText ("TextButton");
        textButton.setBounds (560, 750, 170, 30);
        addAndMakeVisible (textButton);
        combo.addItem ("ComboBox", 1);
        // Item ids start at 1 because JUCE keeps 0 for "nothing selected"; the item is chosen
        // without sending a change message.
        combo.setSelectedId (1, juce::dontSendNotification);
        combo.setBounds (560, 790, 170, 30);
        addAndMakeVisible (combo);
        rotary.setSliderStyle (juce::Slider::RotaryHorizontalVerticalDrag);
        rotary.setTextBoxStyle (juce::Slider::NoTextBox, false, 0, 0);
        // The range comes before the value because a slider clips its value to the current range.
        // Here 0.5 is three quarters of the way from -1 to 1.
        rotary.setRange (-1.0, 1.0);
        rotary.setValue (0.5);
        rotary.setBounds (560, 830, 60, 60);
        addAndMakeVisible (rotary);

        // Created here rather than as a plain member, since it takes its button texts in the
        // constructor. The column owns it; adding it as a child passes on no ownership.
        dialog = std::make_unique<SistemPenceresi> ("Aktar", tr ("Vazgeç"));
        dialog->kind = 2;
        dialog->title = tr ("Ayarları içe aktar");
        dialog->subtitle = "ayarlar.kalvor";
        dialog->message = tr ("Bu dosyadaki ayarlar mevcut kanal, çıkış ve sahne ayarlarının yerine geçecek.");
        dialog->listCaption = tr ("İÇERİK");
        dialog->listItems = { tr ("Kanallar"), tr ("Çıkışlar"), "Sahneler", "MIDI", tr ("Uzamsal oda") };
        dialog->warningText = tr ("Açık olan ses cihazları yeniden başlatılır.");
        dialog->setBounds (0, 1100, columnWidth, 540);
        addAndMakeVisible (*dialog);

        // The LED colour picker as its call-out shows it, one swatch chosen and one under the mouse.
        colourPicker.selected = 21;
        // Set by hand, as no mouse is over a component that is only painted into an image.
        colourPicker.hovered = 37;
        colourPicker.setBounds (20, 1660, 472, 316);
        addAndMakeVisible (colourPicker);
    }

    // JUCE paints a parent before its children, so whatever is drawn here inside a child's bounds
    // ends up underneath that child.
    void paint (juce::Graphics& g) override
    {
        const auto& p = palette();
        g.fillAll (p[pal::windowBackground]);

        g.setColour (p[pal::text]);
        g.setFont (makeFont (22.0f, 2, false, 0.02f));
        g.drawText (name, 20, 12, 400, 30, juce::Justification::centredLeft);

        // The logo may come back null, in which case its place stays empty.
        if (auto logo = makeLogo (p[pal::logo]))
            logo->drawWithin (g, { 600.0f, 8.0f, 84.0f, 68.0f }, juce::RectanglePlacement::centred, 1.0f);
        g.drawImageAt (trayImage(), 700, 26);

        // Three cases beside the picker: the picker's own index 21, then -1 with the last flag
        // set, then a field only 20 pixels high instead of 48.
        midiui::drawColourField (g, { 510.0f, 1660.0f, 230.0f, 48.0f }, 21, tr ("YANIK RENK"), p[pal::accent], false);
        midiui::drawColourField (g, { 510.0f, 1720.0f, 230.0f, 48.0f }, -1, tr ("SÖNÜK RENK"), p[pal::accent], true);
        midiui::drawColourField (g, { 510.0f, 1780.0f, 230.0f, 20.0f }, 5, "KISA", p[pal::accent], false);

        // Nineteen swatches to a row: index 20 gives column 1, row 1, so x = 50 and y = 76. Two
        // rows end at y = 100, above the caption at 106, so more than 38 colours would run into
        // it.
        for (int i = 0; i < Palette::numColours; ++i)
        {
            g.setColour (p[i]);
            g.fillRect (20 + (i % 19) * 30, 50 + (i / 19) * 26, 28, 24);
        }

        drawCaption (g, tr ("İKONLAR"), { 20.0f, 106.0f, 300.0f, 16.0f });
        // Icon 19 starts at 20 + 19 * 36 = 704 and ends at 732; one more at this spacing would
        // pass the column's right edge.
        for (int id = 0; id < 20; ++id)
            drawIcon (g, id, { 20.0f + (float) id * 36.0f, 124.0f, 28.0f, 28.0f }, p[pal::secondaryText], 1.6f);

        // Paint routines.
        drawCaption (g, tr ("ÇİZİMLER"), { 20.0f, 866.0f, 300.0f, 16.0f });
        drawCard (g, { 20.0f, 886.0f, 140.0f, 70.0f }, 10.0f, false);
        drawCard (g, { 170.0f, 886.0f, 140.0f, 70.0f }, 10.0f, true);
        drawWell (g, { 320.0f, 886.0f, 140.0f, 70.0f }, 8.0f, {});
        drawDashedOutline (g, { 470.0f, 886.0f, 140.0f, 70.0f }, 8.0f, p[pal::secondaryText]);
        // drawChip returns the step to the next chip without the gap, so x moves on by that plus 6
        // and the row adapts to the text widths.
        float x = 20.0f;
        for (auto chip : { "WDM", "48 kHz", "Uzun bir yonga metni burada" })
            x += drawChip (g, x, 966.0f, tr (chip), 150.0f) + 6.0f;
        drawChip (g, x, 966.0f, "A1", 60.0f, p[pal::textOnAccent], p[pal::accent], p[pal::accent]);
        drawMiniSwitch (g, { 480.0f, 968.0f, 30.0f, 16.0f }, true);
        drawMiniSwitch (g, { 520.0f, 968.0f, 30.0f, 16.0f }, false);
        drawRefreshGlyph (g, { 20.0f, 996.0f, 24.0f, 24.0f }, p[pal::text]);
        drawLearnGlyph (g, { 54.0f, 996.0f, 24.0f, 24.0f }, p[pal::text]);
        drawPadGlyph (g, { 88.0f, 996.0f, 24.0f, 24.0f }, p[pal::text], 1.6f);
        drawMagnifierGlyph (g, { 122.0f, 996.0f, 24.0f, 24.0f }, p[pal::text]);
        for (int kind = 0; kind < 4; ++kind)
            drawBadgeGlyph (g, kind, { 170.0f + (float) kind * 34.0f, 996.0f, 24.0f, 24.0f }, p[pal::accent]);
        drawWarningGlyph (g, { 310.0f, 998.0f, 20.0f, 20.0f }, warningColour());

        // A seven-segment clock reading 12:34.
        g.setColour (p[pal::displayWindow]);
        g.fillRoundedRectangle (360.0f, 990.0f, 200.0f, 60.0f, 6.0f);
        const int digits[] = { 1, 2, 3, 4 };
        // One row per digit, in the order the bars are added below: top, upper left, upper right,
        // middle, lower left, lower right, bottom. The row for 1 therefore sets only entries 2 and
        // 5.
        static const bool segs[10][7] = { { 1, 1, 1, 0, 1, 1, 1 }, { 0, 0, 1, 0, 0, 1, 0 }, { 1, 0, 1, 1, 1, 0, 1 },
                                          { 1, 0, 1, 1, 0, 1, 1 }, { 0, 1, 1, 1, 0, 1, 0 }, { 1, 1, 0, 1, 0, 1, 1 },
                                          { 1, 1, 0, 1, 1, 1, 1 }, { 1, 0, 1, 0, 0, 1, 0 }, { 1, 1, 1, 1, 1, 1, 1 },
                                          { 1, 1, 1, 1, 0, 1, 1 } };
        for (int d = 0; d < 4; ++d)
        {
            // Digits are 42 apart, with 12 more after the second to part hours from minutes: x is
            // 380, 422, 476 and 518. The last ends at 540, leaving 20 pixels on both sides of the
            // window.
            const float dx = 380.0f + (float) d * 42.0f + (d >= 2 ? 12.0f : 0.0f), top = 998.0f, h = 44.0f, w = 22.0f;
            SegmentContext c { 4.0f, top, h, g, p[pal::segmentLit], p[pal::segmentUnlit] };
            const bool* s = segs[digits[d]];
            // All seven bars are passed on, lit or not, since the context carries a colour for
            // each state. The fifth argument is true for the bars that span the width w and false
            // for the upright halves.
            addSegmentBar (c, dx, top, w, true, s[0]);
            addSegmentBar (c, dx, top, h / 2.0f, false, s[1]);
            addSegmentBar (c, dx + w, top, h / 2.0f, false, s[2]);
            addSegmentBar (c, dx, top + h / 2.0f, w, true, s[3]);
            addSegmentBar (c, dx, top + h / 2.0f, h / 2.0f, false, s[4]);
            addSegmentBar (c, dx + w, top + h / 2.0f, h / 2.0f, false, s[5]);
            addSegmentBar (c, dx, top + h, w, true, s[6]);
        }

        g.setColour (p[pal::secondaryText]);
        g.setFont (makeFont (13.0f, 1, false, 0.0f));
        juce::String texts;
        // Both signs, a value just above zero and a second decimal, to show how formatDb writes
        // each.
        for (float db : { 12.0f, 3.46f, 0.04f, -12.0f, -59.5f })
            texts << formatDb (db) << "   ";
        g.drawText (texts, 20, 1060, 700, 20, juce::Justification::centredLeft);
    }

private:
    juce::String name;
    Fader fader;
    Knob knobs[4];
    VuMeter vuIn, vuOut;
    FlatButton flat[3];
    ToggleSwitch switches[2];
    // Deletes its buttons with the column; a JUCE component takes itself off its parent when
    // destroyed.
    juce::OwnedArray<Dugme> dugmeler;
    BasiliDugme hold { Dugme::neutral };
    Segment segment, natural;
    Acilir acilir[2];
    Kaydirici sliders[2];
    HazirKart cards[4];
    juce::TextButton textButton;
    juce::ComboBox combo;
    juce::Slider rotary;
    std::unique_ptr<SistemPenceresi> dialog;
    midiui::RenkSecici colourPicker;

public:
    // Valid as long as the column lives: the constructor creates the dialog and nothing in the
    // class replaces it.
    SistemPenceresi& getDialog() { return *dialog; }
};

} // namespace widgetsheet
