/*
 * Shows and edits the four output buses, whose levels and mutes live in the engine; the panel
 * itself keeps the selected index and two meter levels. Knob and mute actions write straight to
 * the engine, and refresh copies the engine's values back into the widgets. The tabs are painted,
 * not child components, so mouseUp does its own hit test for them. Without an app state or engine
 * the panel still draws, with default values, and edits change no bus.
 */
#include "ui/pages/mixer/MasterPanel.h"

#include "app/AppState.h"
#include "engine/DeviceNames.h"
#include "engine/Engine.h"
#include "ui/widgets/Fonts.h"
#include "ui/widgets/Levels.h"
#include "ui/widgets/Palette.h"
#include "ui/widgets/PanelPaint.h"

#include <cmath>

namespace bramo::ui
{

namespace
{
juce::String tr (const char* utf8)
{
    return bramo::fromUtf8 (utf8);
}

// Tabs are 46 wide with gaps of 4: tab 2 spans x = 228 to 274. mouseUp repeats these numbers for
// its hit test, so change both together.
juce::Rectangle<float> tabBounds (int i)
{
    return { 128.0f + 50.0f * (float) i, 9.0f, 46.0f, 26.0f };
}

juce::juce_wchar lowerOf (juce::juce_wchar c)
{
    if (c >= 'A' && c <= 'Z')
        return c + 32;
    // U+00D7 is the multiplication sign, which sits among the capitals but has no lower case.
    if (c >= 0xC0 && c <= 0xDE && c != 0xD7) // Latin-1 capitals: Ç, Ö, Ü …
        return c + 32;
    // The next code point, U+0131, is the dotless ı, so this letter must not reach the pair rule
    // below.
    if (c == 0x130) // İ
        return 'i';
    // Latin Extended-A pairs (Ğ ğ, Ş ş …): capital even, small odd, but for
    // the stretch U+0139 … U+0148 where it is the other way round.
    if (c >= 0x100 && c <= 0x137 && c % 2 == 0 && c != 0x130)
        return c + 1;
    if (c >= 0x139 && c <= 0x148 && c % 2 == 1)
        return c + 1;
    if (c >= 0x14A && c <= 0x177 && c % 2 == 0)
        return c + 1;
    // Characters outside the ranges above, such as Greek or Cyrillic, pass unchanged.
    return c;
}
} // namespace

juce::String outputBusName (int bus)
{
    static const char* const names[4] = { "A1", "A2", "B1", "B2" };
    return names[bus >= 0 && bus < 4 ? bus : 3];
}

juce::String lowerCaseFixed (const juce::String& text)
{
    juce::String out;
    // No mapping makes a character longer in UTF-8 (İ even shrinks from two bytes to one), so the
    // text's own size is enough.
    out.preallocateBytes (text.getNumBytesAsUTF8());
    for (auto p = text.getCharPointer(); ! p.isEmpty();)
        out += juce::String::charToString (lowerOf (p.getAndAdvance()));
    return out;
}

// Linear in dB within each segment: -9 dB is halfway through the third one, so (2 + 0.5) / 5 =
// 0.5. The segments span 6, 6, 6, 12 and 36 dB, which gives the loud end the most room.
float masterMeterPosition (float dbIn)
{
    static const float bounds[6] = { 6.0f, 0.0f, -6.0f, -12.0f, -24.0f, -60.0f };
    if (dbIn < -60.0f)
        return 1.0f;
    const float db = juce::jlimit (-60.0f, 6.0f, dbIn);
    for (int s = 0; s < 5; ++s)
    {
        const float upper = bounds[s], lower = bounds[s + 1];
        // The bounds fall, so the first match is the right segment. A value on a border ends the
        // upper one: -6 dB gives (1 + 1) / 5 = 0.4.
        if (db >= lower)
            return ((float) s + (upper - db) / (upper - lower)) / 5.0f;
    }
    // Reached only when every comparison fails, as it does for NaN.
    return 1.0f;
}

MasterPanel::MasterPanel (AppState* state) : appState (state)
{
    levelKnob.minimum = -60.0f;
    levelKnob.maximum = 12.0f;
    levelKnob.defaultValue = 0.0f;
    levelKnob.value = 0.0f;
    levelKnob.showTicks = true;
    levelKnob.gainLook = true;
    levelKnob.setTooltip (tr ("Seçili çıkışın seviyesi (çift tık = 0 dB)"));
    // Reads selectedBus at the time of the change, so one handler serves whichever bus is
    // selected.
    levelKnob.onChange = [this] (float v) {
        if (appState != nullptr && appState->engine != nullptr)
            appState->engine->outputs[(size_t) juce::jlimit (0, 3, selectedBus)].levelDb.exchange (v);
        repaint();
    };
    addAndMakeVisible (levelKnob);

    for (int i = 0; i < 4; ++i)
    {
        auto* b = muteButtons.add (new FlatButton());
        b->iconId = appState != nullptr ? appState->outputIcons[(size_t) i] : 8 + i;
        b->showIcon = true;
        b->fontHeight = 14.0f;
        const auto name = appState != nullptr ? appState->outputNames[(size_t) i] : juce::String();
        b->setTooltip (outputBusName (i) + " " + lowerCaseFixed (name) + tr (" çıkışını sustur / aç"));
        // i is captured by value, so each button keeps its own bus after the loop ends.
        b->onClick = [this, i] { flipMute (i); };
        addAndMakeVisible (b);
    }
}

MasterPanel::~MasterPanel()
{
    muteButtons.clear();
}

// The bus is used as an index unchecked, so callers must pass 0 to 3. Any non-zero mute value
// becomes 0, and 0 becomes 1.
void MasterPanel::flipMute (int bus)
{
    if (appState == nullptr || appState->engine == nullptr)
        return;
    auto& mute = appState->engine->outputs[(size_t) bus].mute;
    const auto was = mute.load();
    mute.exchange (was != 0 ? 0 : 1);
    appState->publishTrackNames();
}

void MasterPanel::refresh()
{
    if (appState == nullptr || appState->engine == nullptr)
        return;
    auto& engine = *appState->engine;
    const int sel = juce::jlimit (0, 3, selectedBus);
    // Clamped for the knob only: a bus at -80 dB puts the knob at -60, while the engine keeps its
    // value and the readout formats -80.
    levelKnob.value = juce::jlimit (levelKnob.minimum, levelKnob.maximum, engine.outputs[(size_t) sel].levelDb.load());
    levelKnob.repaint();
    // The property follows the selection: with bus 2 selected it is "B1.gain".
    levelKnob.getProperties().set ("midiHedef", outputBusName (sel) + ".gain");

    for (int i = 0; i < muteButtons.size(); ++i)
    {
        auto* b = muteButtons[i];
        const bool muted = engine.outputs[(size_t) i].mute.load() != 0;
        b->getProperties().set ("midiHedef", outputBusName (i) + ".mute");
        // The button is lit while the bus is audible and goes dark when it is muted.
        b->on = ! muted;
        b->text = outputBusName (i) + "  " + (muted ? tr ("SESSİZ") : appState->outputNames[(size_t) i]);
        b->repaint();
    }
    repaint();
}

void MasterPanel::resized()
{
    levelKnob.setBounds (25, 40, 160, 160);
    // Rows are 46 apart and 40 high, so the buttons start at y = 22, 68, 114 and 160.
    for (int i = 0; i < muteButtons.size(); ++i)
        muteButtons[i]->setBounds (352, 22 + 46 * i, 138, 40);
}

void MasterPanel::mouseUp (const juce::MouseEvent& e)
{
    const auto p = e.position;
    for (int i = 0; i < 4; ++i)
    {
        const float x0 = 128.0f + 50.0f * (float) i;
        // The right and bottom edges are excluded, and a click in the gap between two tabs does
        // nothing.
        if (p.x >= x0 && p.x < x0 + 46.0f && p.y >= 9.0f && p.y < 35.0f)
        {
            // A right click mutes a bus without selecting it. JUCE still reports the released
            // button in the modifiers on mouse up.
            if (e.mods.isRightButtonDown())
                flipMute (i);
            else
            {
                selectedBus = i;
                // Clears the previous bus's levels so that its bars do not stand under the newly
                // selected one.
                meterLevels[0] = meterLevels[1] = 0.0f;
                refresh();
            }
            return;
        }
    }
}

namespace
{
// The bars' area is y = 68 to 214. paintMeter repeats this box and its insets, so both must change
// together. meterBox has to stay above the constants derived from it, as they are initialised in
// order.
const juce::Rectangle<float> meterBox (228, 38, 98, 182);
const float meterAreaTop = meterBox.getY() + 30.0f, meterAreaHeight = meterBox.getHeight() - 36.0f;
} // namespace

// Turns a linear level into a y position: 1.0 is 0 dB, position 0.2, so 68 + 0.2 × 146 = 97.2. The
// small threshold keeps log10 away from 0.
float MasterPanel::meterBarTop (float v)
{
    const float db = v <= 0.00001f ? -100.0f : 20.0f * std::log10 (v);
    if (db <= -60.0f)
        return -1.0f;
    return meterAreaTop + masterMeterPosition (juce::jmin (db, 6.0f)) * meterAreaHeight;
}

// Compares bar tops, not raw levels, so a change that moves no bar, such as one wholly below -60
// dB or above +6 dB, asks for no repaint. Only the meter box is invalidated, not the whole panel.
void MasterPanel::repaintMeterWhenChanged()
{
    if (metersShown.changedBy ([this] {
            return std::array<float, 2> { meterBarTop (meterLevels[0]), meterBarTop (meterLevels[1]) };
        }))
        repaint (meterBox.toNearestInt());
}

void MasterPanel::paint (juce::Graphics& g)
{
    g.setColour (pc (pal::text));
    g.setFont (makeFont (17.0f, 1, true, 0.08f));
    g.drawText (tr ("ÇIKIŞLAR"), juce::Rectangle<float> (24, 10, 110, 24), juce::Justification::centredLeft);

    for (int i = 0; i < 4; ++i)
        paintBusTab (g, i);
    paintLevelReadout (g);
    paintMeter (g);
}

// Without an engine each bus counts as audible. The index is not checked here.
bool MasterPanel::busMuted (int bus) const
{
    Engine* engine = appState != nullptr ? appState->engine : nullptr;
    return engine != nullptr && engine->outputs[(size_t) bus].mute.load() != 0;
}

void MasterPanel::paintBusTab (juce::Graphics& g, int i)
{
    const auto accent = pc (pal::accent);
    const auto tab = tabBounds (i);
    // Clamped as in the other methods, so an out-of-range selectedBus still lights the first or
    // last tab.
    const bool isSel = i == juce::jlimit (0, 3, selectedBus);
    const bool muted = busMuted (i);
    g.setColour (isSel ? accent : pc (pal::raised));
    g.fillRoundedRectangle (tab, 4.0f);
    g.setColour (isSel ? accent.darker (0.2f) : pc (pal::border));
    // Inset by half a pixel so that the 1 pixel outline stays inside the 46 × 26 tab.
    g.drawRoundedRectangle (tab.getX() + 0.5f, tab.getY() + 0.5f, 45.0f, 25.0f, 4.0f, 1.0f);
    g.setColour (pc (isSel ? pal::textOnAccent : (muted ? pal::dimText : pal::text)));
    g.setFont (makeFont (13.5f, 2, false, 0.0f));
    g.drawText (outputBusName (i), tab, juce::Justification::centred);
    if (muted)
    {
        g.setColour (isSel ? pc (pal::textOnAccent) : accent);
        // A rising stroke across the name marks a muted bus; its heights are fixed to the tab row,
        // y = 9 to 35.
        g.drawLine (tab.getX() + 9.0f, 28.0f, tab.getX() + 37.0f, 16.0f, 1.4f);
    }
}

void MasterPanel::paintLevelReadout (juce::Graphics& g)
{
    // The selected bus's name line, the fader's scale ends and its level field.
    Engine* engine = appState != nullptr ? appState->engine : nullptr;
    const int sel = juce::jlimit (0, 3, selectedBus);
    const auto outputName = appState != nullptr ? appState->outputNames[(size_t) sel] : juce::String();
    g.setColour (pc (pal::secondaryText));
    g.setFont (makeFont (12.0f, 1, false, 0.04f));
    // Kept to one line: a long output name is squeezed to at most 80 % of its width before it is
    // cut.
    g.drawFittedText (outputBusName (sel) + "  " + outputName + (busMuted (sel) ? tr ("  (SESSİZ)") : juce::String()),
                      juce::Rectangle<int> (10, 228, 190, 18), juce::Justification::centred, 1, 0.8f);

    g.setFont (makeFont (13.0f, 0, false, 0.0f));
    g.drawText (tr ("-∞"), juce::Rectangle<float> (18, 184, 40, 18), juce::Justification::centred);
    g.drawText ("+12", juce::Rectangle<float> (152, 184, 40, 18), juce::Justification::centred);

    const juce::Rectangle<float> field (55, 200, 100, 26);
    g.setColour (pc (36));
    g.fillRoundedRectangle (field, 3.0f);
    g.setColour (pc (pal::accent));
    g.setFont (makeFont (15.0f, 0, false, 0.0f));
    // Read from the engine, not from the knob, so a level outside the knob's range shows as it is.
    const float level = engine != nullptr ? engine->outputs[(size_t) sel].levelDb.load() : 0.0f;
    g.drawText (formatDb (level), field, juce::Justification::centred);
}

void MasterPanel::paintMeter (juce::Graphics& g)
{
    const juce::Rectangle<float> box (228, 38, 98, 182);
    g.setColour (pc (pal::raised));
    g.fillRoundedRectangle (box, 4.0f);
    g.setColour (pc (pal::border));
    g.drawRoundedRectangle (box.reduced (0.5f), 4.0f, 1.0f);
    g.setColour (pc (pal::secondaryText));
    g.setFont (makeFont (12.0f, 1, false, 0.0f));
    g.drawText ("L", juce::Rectangle<float> (box.getX() + 10.0f, box.getY() + 4.0f, 16, 14),
                juce::Justification::centred);
    g.drawText ("R", juce::Rectangle<float> (box.getRight() - 26.0f, box.getY() + 4.0f, 16, 14),
                juce::Justification::centred);

    const float areaTop = box.getY() + 30.0f;
    const float areaHeight = box.getHeight() - 36.0f;
    g.setFont (makeFont (11.0f, 0, false, 0.0f));
    // These are the segment borders of masterMeterPosition, so the labels stand evenly, 146 / 5 =
    // 29.2 pixels apart. Subtracting 7 centres the 14 pixel text on its mark.
    for (const float mark : { 6.0f, 0.0f, -6.0f, -12.0f, -24.0f, -60.0f })
    {
        const auto text = (mark > 0.0f ? "+" : "") + juce::String ((int) mark);
        g.drawText (text,
                    juce::Rectangle<float> (box.getCentreX() - 16.0f,
                                            areaTop + masterMeterPosition (mark) * areaHeight - 7.0f, 32.0f, 14.0f),
                    juce::Justification::centred);
    }

    for (int ch = 0; ch < 2; ++ch)
    {
        const float x = ch == 0 ? box.getX() + 14.0f : box.getRight() - 22.0f;
        g.setColour (pc (pal::faderSlot));
        g.fillRoundedRectangle ({ x, areaTop, 8.0f, areaHeight }, 2.0f);
        const float top = meterBarTop (meterLevels[ch]);
        // A negative top means the level is at or below -60 dB: the empty slot stays and no bar is
        // drawn.
        if (top < 0.0f)
            continue;
        g.setColour (pc (pal::accent));
        // The bar is 6 wide inside the slot of 8 and reaches from its top down to the slot's end.
        g.fillRect (juce::Rectangle<float> (x + 1.0f, top, 6.0f, areaTop + areaHeight - top));
    }
}

} // namespace bramo::ui
