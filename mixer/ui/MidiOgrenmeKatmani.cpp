/*
 * Lays a mapping layer over the page, where the user clicks a control and then moves a MIDI
 * control to tie the two together. The clickable rectangles come from the getAreas and
 * getPassThroughAreas callbacks, which are asked again at every use, so a changed layout needs no
 * notice here. mouseUp sets or clears the shared target, and showBinding takes the finished
 * binding, turns it into the status text and clears the target again. paint draws from that state
 * alone. The code here removes bindings but does not create them.
 */
#include "ui/MidiOgrenmeKatmani.h"

#include "app/AppState.h"
#include "engine/DeviceNames.h"
#include "midi/MidiLearn.h"
#include "midi/MidiTargets.h"
#include "ui/Fonts.h"
#include "ui/Levels.h"
#include "ui/PaintRoutines.h"
#include "ui/Palette.h"
#include "ui/TranslucentFill.h"

#include <cmath>

namespace bramo::ui
{

namespace
{
// Turkish letters must come through here, since juce::String's plain const char* constructor
// expects ASCII.
juce::String tr (const char* utf8)
{
    return bramo::fromUtf8 (utf8);
}

// Grows a rectangle by 2 px on each side: {10, 20, 30, 40} becomes {8, 18, 34, 44}. pickArea and
// paint both use it, so the outline drawn is also the area that reacts to a click.
juce::Rectangle<int> marked (const juce::Rectangle<int>& r)
{
    return { r.getX() - 2, r.getY() - 2, juce::jmax (0, r.getWidth() + 4), juce::jmax (0, r.getHeight() + 4) };
}

// Half-open test for the side panel, x from 6 up to 124 and y from 404 up to h - 6. These are the
// edges of the panel filled in paint, so change both together.
bool insidePanel (float x, float y, float h)
{
    return x >= 6.0f && y >= 404.0f && x < 124.0f && y < h - 6.0f;
}

// Returns the first macro that holds the target, or null when none does. The pointer goes into the
// given vector and is good only until that vector changes.
const midi::Macro* bindingOf (const std::vector<midi::Macro>& macros, const juce::String& id)
{
    for (const auto& m : macros)
        for (const auto& t : m.hedefler)
            if (t.id == id)
                return &m;
    return nullptr;
}

// The scale is the narrowest horizontal squeeze JUCE may apply to make the text fit before it
// shortens it.
void fitted (juce::Graphics& g, const juce::String& text, juce::Colour colour, const juce::Font& font,
             juce::Rectangle<int> area, juce::Justification j, int lines, float scale)
{
    g.setColour (colour);
    g.setFont (font);
    g.drawFittedText (text, area, j, lines, scale);
}
} // namespace

MidiOgrenmeKatmani::MidiOgrenmeKatmani (AppState* state) : appState (state)
{
    // Without keyboard focus the Escape press would not arrive in keyPressed.
    setWantsKeyboardFocus (true);
}

MidiOgrenmeKatmani::~MidiOgrenmeKatmani() = default;

// With no state the lookup gets null name tables, so the layer can still name a target.
juce::String MidiOgrenmeKatmani::displayName (const juce::String& targetId) const
{
    if (appState == nullptr)
        return midi::targetDisplayName (targetId, nullptr, nullptr, nullptr);
    return midi::targetDisplayName (targetId, appState->trackNames.data(), appState->outputNames.data(),
                                    appState->sceneNames.data());
}

// Where marked areas overlap, the one with the smallest surface wins, so a 40 x 40 knob (1600)
// inside a 200 x 100 block (20000) can still be reached. On equal sizes the earlier area stays.
// Returns -1 when the point hits nothing.
int MidiOgrenmeKatmani::pickArea (const std::vector<Alan>& areas, juce::Point<int> point)
{
    int best = -1;
    long long bestSize = 0;
    for (size_t i = 0; i < areas.size(); ++i)
    {
        if (! marked (areas[i].bounds).contains (point))
            continue;
        // Widened before multiplying, so large bounds can't overflow an int.
        const long long size = (long long) areas[i].bounds.getWidth() * areas[i].bounds.getHeight();
        if (best < 0 || size < bestSize)
        {
            best = (int) i;
            bestSize = size;
        }
    }
    return best;
}

// The pass-through rectangles are tested first and win even over the panel. Past them the layer
// takes every point from x 132 on, and left of that only the side panel, so the rest of the
// sidebar stays usable.
bool MidiOgrenmeKatmani::takesClick (const std::vector<juce::Rectangle<int>>& passThrough, int x, int y, int h)
{
    for (const auto& r : passThrough)
        if (r.contains (x, y))
            return false;
    if (x >= 132)
        return true;
    return insidePanel ((float) x, (float) y, (float) h);
}

// JUCE asks this while it looks for the component under the mouse, and false lets the event go to
// what lies beneath. It runs often, so getPassThroughAreas should stay cheap.
bool MidiOgrenmeKatmani::hitTest (int x, int y)
{
    return takesClick (getPassThroughAreas ? getPassThroughAreas() : std::vector<juce::Rectangle<int>> {}, x, y,
                       getHeight());
}

void MidiOgrenmeKatmani::mouseUp (const juce::MouseEvent& e)
{
    const float h = (float) getHeight();
    const auto p = e.position;
    // The done button lies inside the panel, so it has to be tested before the panel check, which
    // would swallow the click. The numbers match the button rectangle at the end of paint.
    if (p.x >= 14.0f && p.y >= h - 58.0f && p.x < 116.0f && p.y < h - 58.0f + 44.0f)
    {
        if (onDone)
            onDone();
        return;
    }
    if (insidePanel (p.x, p.y, h))
        return;

    const auto areas = getAreas ? getAreas() : std::vector<Alan> {};
    // A click that hits no area, or a missing getAreas, gives -1 and drops the current target.
    const int found = pickArea (areas, e.getPosition());
    if (found < 0)
        target = {};
    else if (! e.mods.isRightButtonDown())
        target = areas[(size_t) found].targetId;
    else
    {
        // Refers into the local areas list, not to target, so it stays valid when target is
        // cleared below. On mouse-up JUCE's modifiers still contain the released button, which is
        // how the right button is told apart here.
        const auto& id = areas[(size_t) found].targetId;
        if (appState != nullptr)
            midi::unbindTarget (appState->macros, id);
        status = displayName (id) + tr ("  bağlantısı kaldırıldı");
        target = {};
    }
    repaint();
}

bool MidiOgrenmeKatmani::keyPressed (const juce::KeyPress& key)
{
    const auto mods = key.getModifiers();
    // Only a bare Escape ends the mode. Any other key returns false, so JUCE can offer it to the
    // parent components.
    if (key.getKeyCode() != juce::KeyPress::escapeKey || mods.isShiftDown() || mods.isCtrlDown() || mods.isAltDown())
        return false;
    if (onDone)
        onDone();
    return true;
}

// Called once a binding exists. It builds a text such as "target  ←  device  ·  message", without
// the device part when the control has no device name.
void MidiOgrenmeKatmani::showBinding (const juce::String& targetId, const midi::MidiControl& control)
{
    auto text = displayName (targetId) + tr ("  ←  ");
    if (control.cihazAdi.isNotEmpty())
        text << control.cihazAdi << tr ("  ·  ");
    status = text + midi::describeMessage (control);
    // Remembered for the short highlight in paint, which compares against the same clock().
    // Clearing target afterwards means each further binding starts with a new click.
    lastBoundTarget = targetId;
    lastBoundTime = clock();
    target = {};
    repaint();
}

void MidiOgrenmeKatmani::paint (juce::Graphics& g)
{
    const auto accent = pc (pal::accent);
    const int W = getWidth(), H = getHeight();
    const auto passThrough = getPassThroughAreas ? getPassThroughAreas() : std::vector<juce::Rectangle<int>> {};
    const auto areas = getAreas ? getAreas() : std::vector<Alan> {};
    const double now = clock();

    // 1. Dimming right of the sidebar, the pass-through rectangles left clear.
    if (W - 132 > 0 && H > 0)
    {
        // Subtracting within one list leaves pieces that don't overlap, so the black is laid over
        // each pixel once. The left edge of 132 is the one takesClick uses.
        juce::RectangleList<int> dim (juce::Rectangle<int> (132, 0, W - 132, H));
        for (const auto& r : passThrough)
            dim.subtract (r);
        fillTranslucent (g, dim, juce::Colours::black.withAlpha (0.38f));
    }

    // 2. The pass-through rectangles.
    for (const auto& r : passThrough)
        drawDashedOutline (g, r.toFloat().reduced (1.0f), 6.0f, accent.withAlpha (0.55f));

    // 3. The learnable areas.
    const auto badgeFont = makeFont (11.0f, 2, false, 0.0f);
    for (const auto& area : areas)
    {
        const auto r = marked (area.bounds).toFloat();
        // The empty check keeps an area with an empty id from looking picked while there is no
        // target.
        const bool picked = target.isNotEmpty() && area.targetId == target;
        const auto* macro = appState != nullptr ? bindingOf (appState->macros, area.targetId) : nullptr;
        if (picked)
        {
            g.setColour (accent.withAlpha (0.28f));
            g.fillRoundedRectangle (r, 5.0f);
            g.setColour (accent);
            g.drawRoundedRectangle (r, 5.0f, 2.5f);
        }
        else
        {
            // The area bound last gets an extra fill for 900 units of clock(). The picked style
            // takes precedence over it.
            if (area.targetId == lastBoundTarget && now - lastBoundTime < 900.0)
            {
                g.setColour (accent.withAlpha (0.45f));
                g.fillRoundedRectangle (r, 5.0f);
            }
            g.setColour (macro != nullptr ? accent.withAlpha (0.9f) : juce::Colours::white.withAlpha (0.55f));
            g.drawRoundedRectangle (r, 5.0f, 1.2f);
        }
        if (macro != nullptr)
        {
            const auto text = midiSourceShortLabel (macro->source);
            // The width leaves 5 px on both sides of the text: 21.3 px of text gives 22 + 10 = 32.
            // The badge sticks out 4 px past the right edge and sits half above the top edge.
            const float w = std::ceil (textWidth (badgeFont, text)) + 10.0f;
            const juce::Rectangle<float> badge (r.getRight() - w + 4.0f, r.getY() - 8.0f, w, 16.0f);
            g.setColour (accent);
            g.fillRoundedRectangle (badge, 4.0f);
            g.setColour (pc (pal::textOnAccent));
            g.setFont (badgeFont);
            g.drawText (text, badge, juce::Justification::centred, true);
        }
    }

    // 4. The side panel.
    const float h = (float) H;
    g.setColour (pc (pal::raised));
    g.fillRoundedRectangle (6.0f, 404.0f, 118.0f, h - 410.0f, 8.0f);
    g.setColour (accent);
    // Inset by 0.75, half the 1.5 px stroke, so that the outline ends exactly at the edge of the
    // fill: 6.75 + 116.5 + 0.75 = 124.
    g.drawRoundedRectangle (6.75f, 404.75f, 116.5f, h - 411.5f, 8.0f, 1.5f);

    // 5. Its texts.
    const auto topLeft = juce::Justification::topLeft;
    fitted (g, tr ("MIDI ÖĞRENME"), accent, makeFont (13.0f, 2, false, 0.06f), { 16, 414, 98, 20 },
            juce::Justification::centredLeft, 1, 0.7f);
    if (target.isEmpty())
    {
        fitted (g, tr ("Bir kontrole tıkla, sonra MIDI cihazında bir pot çevir ya da tuşa bas."), pc (pal::text),
                makeFont (13.0f, 1, false, 0.0f), { 16, 442, 98, 90 }, topLeft, 6, 0.9f);
        fitted (g, tr ("Aynı potu birden çok kontrole bağlayabilirsin."), pc (pal::secondaryText),
                makeFont (11.5f, 0, false, 0.0f), { 16, 538, 98, 34 }, topLeft, 3, 0.9f);
    }
    else
    {
        fitted (g, displayName (target), pc (pal::text), makeFont (13.0f, 1, false, 0.0f), { 16, 442, 98, 50 }, topLeft,
                3, 0.8f);
        fitted (g, tr ("Şimdi MIDI cihazında bir pot çevir ya da tuşa bas."), accent, makeFont (12.5f, 1, false, 0.0f),
                { 16, 482, 98, 64 }, topLeft, 4, 0.9f);
    }
    if (status.isNotEmpty())
    {
        // The status block moves with the hints above it, 6 px below their last box: 538 + 34 + 6
        // = 578 without a target, 482 + 64 + 6 = 552 with one. The text starts 16 px under its
        // heading.
        const int L = target.isEmpty() ? 578 : 552;
        const int S = target.isEmpty() ? 594 : 568;
        g.setColour (pc (pal::dimText));
        g.setFont (makeFont (10.5f, 1, false, 0.08f));
        g.drawText ("SON", juce::Rectangle<int> (16, L, 98, 14), juce::Justification::centredLeft, true);
        fitted (g, status, pc (pal::secondaryText), makeFont (11.5f, 0, false, 0.0f), { 16, S, 98, 76 }, topLeft, 5,
                0.85f);
    }
    // The top of the done button. The help box ends 8 px above it (B - 110 + 102) and is aligned
    // to the bottom, so shorter text stays near the button.
    const int B = (int) (h - 58.0f);
    fitted (g, tr ("Sağ tık: bağı kaldır\nEfektler'de soldan kanal seçip onun potlarını bağla\nEsc: bitir"),
            pc (pal::dimText), makeFont (11.0f, 0, false, 0.0f), { 16, B - 110, 98, 102 },
            juce::Justification::bottomLeft, 7, 0.85f);

    // 6. "BİTTİ".
    const juce::Rectangle<float> done (14.0f, h - 58.0f, 102.0f, 44.0f);
    // The button covers x 14 to 116 and y h - 58 to h - 14, the same area mouseUp tests by hand.
    g.setColour (accent);
    g.fillRoundedRectangle (done, 6.0f);
    g.setColour (pc (pal::textOnAccent));
    g.setFont (makeFont (15.0f, 2, false, 0.0f));
    g.drawText (tr ("BİTTİ"), done, juce::Justification::centred, true);
}

} // namespace bramo::ui
