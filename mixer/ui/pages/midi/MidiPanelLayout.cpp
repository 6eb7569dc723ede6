// The MIDI page's macro and LED-meter panels as pure functions.
#include "ui/pages/midi/MidiPanelLayout.h"

#include "ui/widgets/Fonts.h"

#include "engine/DeviceNames.h"
#include "midi/ControlText.h"
#include "midi/LedFeedback.h"

#include <cmath>

namespace bramo::ui
{

namespace
{
// Texts with Turkish letters or symbols must come through here, because the juce::String
// constructor for a plain char pointer expects ASCII only.
juce::String tr (const char* utf8)
{
    return fromUtf8 (utf8);
}

// The left and top edges belong to the box, the right and bottom edges do not, so a point on the
// border of two touching rows hits exactly one of them.
bool inside (juce::Point<float> p, float x0, float y0, float x1, float y1)
{
    return p.x >= x0 && p.x < x1 && p.y >= y0 && p.y < y1;
}

bool inside (juce::Point<float> p, juce::Rectangle<float> r)
{
    return inside (p, r.getX(), r.getY(), r.getRight(), r.getBottom());
}

// Lower case with every i-like letter as the plain i.
juce::String searchFold (const juce::String& text)
{
    juce::String out;
    out.preallocateBytes (text.getNumBytesAsUTF8());
    for (auto ch : text)
    {
        // The Turkish capitals are mapped here: the C library's lower-casing
        // depends on the locale and leaves them as they are in the C locale.
        switch (ch)
        {
            // The dotted capital, the dotless small letter and the plain capital all become i, so
            // "IŞIK" and "ışık" both fold to "işik". Other Turkish letters keep their marks: ş
            // does not match s.
            case 0x130:
            case 0x131:
            case 'I': ch = 'i'; break;
            case 0xC7: ch = 0xE7; break;   // Ç
            case 0x11E: ch = 0x11F; break; // Ğ
            case 0xD6: ch = 0xF6; break;   // Ö
            case 0x15E: ch = 0x15F; break; // Ş
            case 0xDC: ch = 0xFC; break;   // Ü
            default: ch = juce::CharacterFunctions::toLowerCase (ch); break;
        }
        out += ch;
    }
    return out;
}

midipage::MenuEntry menuItem (int id, const juce::String& text, bool enabled = true, bool ticked = false)
{
    midipage::MenuEntry e;
    e.id = id;
    e.text = text;
    e.enabled = enabled;
    e.ticked = ticked;
    return e;
}

// For entries that are not picked themselves (separator, header, submenu), so no id is set.
midipage::MenuEntry menuOf (midipage::MenuEntry::Kind kind, const juce::String& text = {})
{
    midipage::MenuEntry e;
    e.kind = kind;
    e.text = text;
    return e;
}

// launchpadDevices and newMeterDevice pass over ports whose name has this text anywhere in it, in
// upper or lower case.
bool isMidiOutPort (const juce::String& name)
{
    return name.containsIgnoreCase ("midiout");
}
} // namespace

juce::String formatMeterDb (float db)
{
    auto whole = (long long) std::nearbyint (db); // halves to even
    juce::String text (whole == 0 ? 0LL : whole);
    // The plus sign is chosen from the value before rounding: 2.5 gives "+2 dB" and -0.4 gives "0
    // dB".
    return (db > 0.05f ? "+" : "") + text + " dB";
}

namespace midipage
{

// Both sides are folded the same way; folding only one would make a capital in the other miss.
bool containsForSearch (const juce::String& text, const juce::String& term)
{
    return searchFold (text).contains (searchFold (term));
}

juce::String macroSourceText (const midi::Macro& m)
{
    if (m.source.tur == midi::MidiControl::none)
        return {};
    const auto text = midi::describeMidiControl (m.source);
    return m.source.cihazAdi.isNotEmpty() ? m.source.cihazAdi + tr (" · ") + text : text;
}

// Returns indices into macros, in their order, so a row of the filtered list can be traced back to
// its macro. A search of blanks only keeps every macro.
std::vector<int> filterMacros (const std::vector<midi::Macro>& macros, const juce::String& search,
                               const TargetNames& names)
{
    const auto term = search.trim();
    std::vector<int> out;
    for (int i = 0; i < (int) macros.size(); ++i)
    {
        const auto& m = macros[(size_t) i];
        bool match = term.isEmpty() || containsForSearch (m.ad, term) || containsForSearch (m.source.cihazAdi, term)
                     || (m.source.tur != 0 && containsForSearch (midi::describeMidiControl (m.source), term));
        // Target names are looked up only when the macro's name, device and control did not match,
        // and the loop ends at the first hit.
        for (size_t t = 0; ! match && t < m.hedefler.size(); ++t)
            match = containsForSearch (
                midi::targetDisplayName (m.hedefler[t].id, names.tracks, names.outputs, names.scenes), term);
        if (match)
            out.push_back (i);
    }
    return out;
}

// The largest offset puts the last macro on the bottom row. When all macros fit, the inner jmax
// makes 0 the only offset.
int clampMacroScroll (int scroll, int count)
{
    return juce::jlimit (0, juce::jmax (count - macroRowsShown, 0), scroll);
}

// row is the place on screen, not the macro's index: row 1 spans y 174 to 240 whatever the scroll.
juce::Rectangle<float> macroRowBounds (int row)
{
    return { 373.0f, 108.0f + 66.0f * (float) row, 711.0f, 66.0f };
}

juce::Rectangle<float> macroScrollThumb (int scroll, int count)
{
    if (count <= macroRowsShown)
        return {};
    const float n = (float) count;
    // The track is 594 high, nine rows of 66, and the thumb stays 2 clear of its share at both
    // ends. With 18 macros and scroll 9 the top is 108 + 2 + 297 = 407 and the height 293, ending
    // at 700 of 702. scroll is not clamped here, so it must already be in range.
    return { 1079.0f, 108.0f + 2.0f + (float) scroll * 594.0f / n, 3.0f, 9.0f / n * 594.0f - 4.0f };
}

// The hit holds the macro's position in the shown list and whether the point lies in the 52 by 34
// box near the row's right end. The row edges repeat macroRowBounds (373 + 711 = 1084), so the two
// must change together.
std::optional<MacroRowHit> macroRowAt (juce::Point<float> p, int scroll, int count)
{
    scroll = clampMacroScroll (scroll, count);
    for (int i = 0; i < macroRowsShown && scroll + i < count; ++i)
    {
        const float top = 108.0f + 66.0f * (float) i;
        if (! inside (p, 373.0f, top, 1084.0f, top + 66.0f))
            continue;
        return MacroRowHit { scroll + i, inside (p, 1017.0f, top + 16.0f, 1069.0f, top + 50.0f) };
    }
    return std::nullopt;
}

// Activity wins over the on or off state for 180 ms. A time of 0 means no activity yet, and nowMs
// must come from the same clock as lastActivityMs.
int statusDotState (const midi::Macro& m, double nowMs)
{
    if (m.lastActivityMs > 0.0 && nowMs - m.lastActivityMs < 180.0)
        return 0;
    return m.acik ? 1 : 2;
}

// Places chips on one centred line if they fit, otherwise on up to two lines from the top of the
// area. Chips are placed in order and placing stops at the first that finds no room, so the chips
// shown are always the first ones.
ChipLayout layoutTargetChips (const std::vector<float>& widths, juce::Rectangle<float> a)
{
    ChipLayout out;
    const int n = (int) widths.size();
    if (n == 0)
        return out;

    // Each width grows by 20 for the chip and 6 for the gap. The gap after the last chip is
    // counted too, so a row judged to be one line cannot wrap below.
    float total = 0.0f;
    for (auto w : widths)
        total += w + 26.0f;
    const bool oneLine = total <= a.getWidth();

    float x = a.getX();
    float top = oneLine ? a.getCentreY() - 12.0f : a.getY();
    int line = 0;
    for (int i = 0; i < n; ++i)
    {
        const float w = juce::jmin (widths[(size_t) i] + 20.0f, a.getWidth());
        // The half pixel absorbs float rounding; a chip cut to the full width of the area must
        // still fit at the start of a line.
        if (x + w > a.getRight() + 0.5f)
        {
            if (line == 1)
                break; // a third line; the "+n" chip follows the last placed one
            line = 1;
            top += 26.0f;
            x = a.getX();
        }
        // On the second line a chip other than the last must leave a gap of 6 and the 34 wide "+n"
        // chip behind it. In an area from 0 to 200, a 100 wide chip at x 76 would need 216, so
        // placing stops there.
        if (line == 1 && i != n - 1 && x + w + 6.0f + 34.0f > a.getRight())
            break;
        out.chips.push_back ({ x, top, w, 24.0f });
        x += w + 6.0f;
    }

    out.notPlaced = n - (int) out.chips.size();
    // x and top still point just after the last placed chip, or at the start of the second line if
    // nothing was placed on it.
    if (out.notPlaced > 0)
        out.overflow = { juce::jmin (x, a.getRight() - 34.0f), top, 34.0f, 24.0f };
    return out;
}

// scroll is a target index and is corrected in place for the caller. Rows differ in height, so the
// last target may be scrolled to the top instead of working out a last full page.
std::vector<TargetRowRect> layoutTargetRows (const midi::Macro& m, float headerY, int& scroll)
{
    const int n = (int) m.hedefler.size();
    scroll = juce::jlimit (0, juce::jmax (n - 1, 0), scroll);
    std::vector<TargetRowRect> rows;
    float y = headerY + 38.0f;
    for (int i = scroll; i < n; ++i)
    {
        const auto kind = midi::describeTarget (m.hedefler[(size_t) i].id).kind;
        const float h = kind == midi::TargetKind::continuous ? 92.0f : 50.0f;
        // Only whole rows are listed. With headerY 100 and continuous targets only, the tops are
        // 138, 238 and so on; the sixth row would end at 730, so five are returned.
        if (y + h > 678.0f)
            break;
        rows.push_back ({ i, 1119.0f, y, 364.0f, h });
        y += h + 8.0f;
    }
    return rows;
}

// Empty when the first and last targets are both in view. Otherwise the zero-based indices are
// shown from 1: rows 1 to 3 of 6 read "2–4 / 6".
juce::String targetFooterText (const std::vector<TargetRowRect>& rows, int count)
{
    if (rows.empty() || (rows.front().targetIndex == 0 && rows.back().targetIndex == count - 1))
        return {};
    return juce::String (rows.front().targetIndex + 1) + tr ("–") + juce::String (rows.back().targetIndex + 1) + " / "
           + juce::String (count) + tr (" · tekerlekle kaydır");
}

// Fits only the 92 high rows of continuous targets; in a 50 high row it would reach 18 below the
// row. It is 8 wider on each side than the track in targetTrackPosition, which clamps the surplus
// to 0 or 1.
juce::Rectangle<float> targetGrabArea (const TargetRowRect& r)
{
    return { r.x + 10.0f, r.y + 38.0f, r.width - 20.0f, 30.0f };
}

juce::Rectangle<float> targetInvertBox (const TargetRowRect& r)
{
    return { r.x + r.width - 94.0f, r.y + 12.0f, 52.0f, 24.0f };
}

juce::Rectangle<float> targetRemoveBox (const TargetRowRect& r)
{
    return { r.x + r.width - 36.0f, r.y + 12.0f, 24.0f, 24.0f };
}

float targetTrackPosition (const TargetRowRect& r, float x)
{
    // For a row at x 1119 and width 364 the track starts at 1137 and is 328 long, so x 1301 gives
    // 0.5.
    return juce::jlimit (0.0f, 1.0f, (x - (r.x + 18.0f)) / (r.width - 36.0f));
}

float targetDragValue (const TargetRowRect& r, float x)
{
    // Snaps to hundredths: a position of 0.192 becomes 0.19.
    return (float) std::round (100.0f * targetTrackPosition (r, x)) / 100.0f;
}

bool grabsUpperEnd (float p, float alt, float ust)
{
    // A tie, also when both ends have the same value, goes to the lower end.
    return std::abs (p - ust) < std::abs (p - alt);
}

// Scrolls by rows of four cards with two rows in view: 9 meters make 3 rows, so the largest scroll
// is 1.
int clampMeterScroll (int scroll, int count)
{
    const int rows = (count + 3) / 4;
    return juce::jlimit (0, juce::jmax (0, rows - 2), scroll);
}

// slot counts the cards on screen from 0, left to right and then down: slot 5 is at x 268.75, y
// 403. The pitch leaves 12 between cards.
juce::Rectangle<float> meterCardBounds (int slot)
{
    return { 16.0f + (float) (slot % 4) * 252.75f, 70.0f + (float) (slot / 4) * 333.0f, 240.75f, 321.0f };
}

// Returns the meter's index, so slot 2 at scroll 1 is meter 6, or -1 for the gaps between cards
// and for empty slots.
int meterCardAt (juce::Point<float> p, int scroll, int count)
{
    scroll = clampMeterScroll (scroll, count);
    for (int slot = 0; slot < 8 && scroll * 4 + slot < count; ++slot)
        if (inside (p, meterCardBounds (slot)))
            return scroll * 4 + slot;
    return -1;
}

juce::Rectangle<float> meterScrollThumb (int scroll, int count)
{
    const int rows = (count + 3) / 4;
    if (rows <= 2)
        return {};
    const float r = (float) rows;
    // Each row takes an equal part of the 654 high track and the thumb covers two, less 4 at each
    // end. With 3 rows and scroll 1 it runs from 292 to 720. scroll must already be clamped.
    return { 1018.0f, 70.0f + (float) scroll * 654.0f / r + 4.0f, 3.0f, 2.0f * 654.0f / r - 8.0f };
}

// Bar 0 is the lowest and i counts upwards. n must be at least 1, since the height is divided by
// it. The height reserves gaps of 4 within 293 and stops at 22: 8 bars get 22, 16 bars get about
// 14.6.
juce::Rectangle<float> meterPreviewBar (juce::Rectangle<float> card, int n, int i)
{
    const float c = (float) n;
    const float h = juce::jmin ((293.0f - 4.0f * (c - 1.0f)) / c, 22.0f);
    const float gap = meterPreviewGap (n);
    return { card.getX() + 14.0f, card.getY() + 307.0f - h - (float) i * (h + gap), 22.0f, h };
}

// Repeats the height formula of meterPreviewBar, and both must stay equal. The gap is a fifth of
// the bar but at most the 4 reserved there, so the column cannot outgrow its 293.
float meterPreviewGap (int n)
{
    const float c = (float) n;
    const float h = juce::jmin ((293.0f - 4.0f * (c - 1.0f)) / c, 22.0f);
    return juce::jmin (0.2f * h, 4.0f);
}

// Maps -72 to +6 dB, a span of 78, linearly onto the scale; -33 dB falls in the middle.
float rangeX (float db)
{
    return rangeScaleX + (db + 72.0f) * rangeScaleWidth / 78.0f;
}

// The inverse of rangeX, but clamped to the scale and rounded to whole dB.
float rangeDbAt (float x)
{
    const float p = juce::jlimit (0.0f, 1.0f, (x - rangeScaleX) / rangeScaleWidth);
    return (float) std::round (78.0f * p - 72.0f);
}

// Returns 1 for ustDb and 0 for altDb, the handle numbers dragRangeEnd takes; a tie picks altDb.
int rangeHandleFor (float d, const midi::LedMeter& m)
{
    return std::abs (d - m.ustDb) < std::abs (d - m.altDb) ? 1 : 0;
}

void dragRangeEnd (midi::LedMeter& m, int handle, float d)
{
    // The dragged end stops 12 dB from the other one instead of pushing it. With altDb at -40,
    // dragging the upper end to -35 gives -28 and dragging it to 10 gives 6. With ustDb at 0,
    // dragging the lower end to -5 gives -12.
    if (handle == 1)
        m.ustDb = m.altDb + 12.0f > d ? m.altDb + 12.0f : juce::jmin (6.0f, d);
    else
        m.altDb = juce::jmin (m.ustDb - 12.0f, d);
    midi::normaliseMeterRange (m);
}

bool inRangeSlider (juce::Point<float> p)
{
    return inside (p, 1049.0f, 340.0f, 1049.0f + 434.0f, 340.0f + 68.0f);
}

juce::Rectangle<float> colourChipBounds (int k)
{
    return { 1049.0f + 110.5f * (float) k, 538.0f, 102.5f, 52.0f };
}

// The chips are 102.5 wide at a pitch of 110.5, so a point in the 8 between two of them gives -1.
int colourChipAt (juce::Point<float> p)
{
    for (int k = 0; k < 4; ++k)
        if (inside (p, colourChipBounds (k)))
            return k;
    return -1;
}

// Five tiles to a row: key 7 is the third tile of the second row, at x 1228.2, y 284.
juce::Rectangle<float> keyTileBounds (int i)
{
    return { 1061.0f + (float) (i % 5) * 83.6f, 246.0f + (float) (i / 5) * 38.0f, 75.6f, 30.0f };
}

// Keys beyond maxKeyTiles have no tile and cannot be hit; keyOverflowText gives their number.
int keyTileAt (juce::Point<float> p, int keyCount)
{
    for (int i = 0; i < juce::jmin (keyCount, maxKeyTiles); ++i)
        if (inside (p, keyTileBounds (i)))
            return i;
    return -1;
}

juce::String keyOverflowText (int keyCount)
{
    return keyCount > maxKeyTiles ? "+" + juce::String (keyCount - maxKeyTiles) : juce::String();
}

// Layouts 1 to 3 take the note from midi::padNote. Other rgb devices number pads by row and
// column, so row 3, column 5 is note 35. The rest give -1, which padKeyPosition and padOwner take
// as no pad.
int padNoteFor (const midi::ControllerProfile& profile, int row, int column)
{
    if (profile.layout >= 1 && profile.layout <= 3)
        return midi::padNote (profile.layout, row, column);
    return profile.rgb ? 10 * row + column : -1;
}

// Rows and columns count from 1 and row 1 is at the bottom: r 8 has y 244, r 1 has y 465.375.
juce::Rectangle<float> padBounds (int r, int c)
{
    return { 1059.0f + (float) (c - 1) * 31.625f, 244.0f + (float) (8 - r) * 31.625f, 26.625f, 26.625f };
}

std::optional<std::pair<int, int>> padCellAt (juce::Point<float> p)
{
    for (int r = 1; r <= 8; ++r)
        for (int c = 1; c <= 8; ++c)
        {
            // A cell is the full pitch of 31.625 and starts 2.5 before its pad, so the 5 wide gaps
            // are shared between neighbours and a drag across the grid meets no dead strip.
            const float x = 1056.5f + 31.625f * (float) (c - 1), y = 241.5f + 31.625f * (float) (8 - r);
            if (inside (p, x, y, x + 31.625f, y + 31.625f))
                return std::make_pair (r, c);
        }
    return std::nullopt;
}

int padKeyPosition (const midi::LedMeter& m, int note)
{
    if (note < 0)
        return -1;
    // Searching from the end means that the last of several equal notes is the one found.
    for (int i = (int) m.noktalar.size(); --i >= 0;)
        if (m.noktalar[(size_t) i].kind == midi::LedMeterKey::note && m.noktalar[(size_t) i].number == note)
            return i;
    return -1;
}

// The first match decides: 0 for a key of the selected meter, 1 for a key of another meter on the
// same device, 2 for a macro's source, 3 for a free pad or an invalid note or selection.
int padOwner (const std::vector<midi::LedMeter>& meters, int selected, const std::vector<midi::Macro>& macros, int note)
{
    if (note < 0 || selected < 0 || selected >= (int) meters.size())
        return 3;
    const auto& meter = meters[(size_t) selected];
    if (padKeyPosition (meter, note) >= 0)
        return 0;
    for (int i = 0; i < (int) meters.size(); ++i)
        if (i != selected && midi::sameMidiDevice (meters[(size_t) i].cihazAdi, meter.cihazAdi)
            && padKeyPosition (meters[(size_t) i], note) >= 0)
            return 1;
    for (const auto& m : macros)
        if (m.source.tur == midi::MidiControl::note && m.source.numara == note
            && (m.source.cihazAdi.isEmpty() || midi::sameMidiDevice (m.source.cihazAdi, meter.cihazAdi)))
            return 2;
    return 3;
}

// ---------------------------------------------------------------------------
// Menus

juce::PopupMenu toPopupMenu (const std::vector<MenuEntry>& entries)
{
    // Submenus are built by recursion, so entries may nest to any depth.
    juce::PopupMenu menu;
    for (const auto& e : entries)
        switch (e.kind)
        {
            case MenuEntry::item: menu.addItem (e.id, e.text, e.enabled, e.ticked); break;
            case MenuEntry::separator: menu.addSeparator(); break;
            case MenuEntry::header: menu.addSectionHeader (e.text); break;
            case MenuEntry::subMenu: menu.addSubMenu (e.text, toPopupMenu (e.children), e.enabled); break;
        }
    return menu;
}

// Searches depth first. The pointer leads into entries itself, so it is good only while that
// vector lives and is not changed. Disabled entries are found too, so the caller has to look at
// enabled.
const MenuEntry* findMenuEntry (const std::vector<MenuEntry>& entries, int id)
{
    for (const auto& e : entries)
    {
        if (e.kind == MenuEntry::item && e.id == id)
            return &e;
        if (e.kind == MenuEntry::subMenu)
            if (const auto* found = findMenuEntry (e.children, id))
                return found;
    }
    return nullptr;
}

std::vector<MenuEntry> macroSourceMenu (const midi::Macro& m, int rememberedChannel)
{
    const auto& s = m.source;
    auto device = tr ("Yalnız bu cihazdan");
    if (s.cihazAdi.isNotEmpty())
        device << " (" << s.cihazAdi << ")";
    // Items 2 and 3 are two sides of one choice, as are 4 and 5, so one of each pair is ticked.
    // The device name can be known while s.cihaz is empty; item 2 can then be picked but is not
    // ticked. A kanal of 0 stands for any channel.
    return { menuItem (1, tr ("Kaynağı yeniden öğren (MIDI'de bir kontrol oynat)")),
             menuOf (MenuEntry::separator),
             menuItem (2, device, s.cihazAdi.isNotEmpty(), s.cihaz.isNotEmpty()),
             menuItem (3, tr ("Herhangi bir cihazdan"), true, s.cihaz.isEmpty()),
             menuOf (MenuEntry::separator),
             menuItem (4, tr ("Yalnız bu kanaldan"), rememberedChannel >= 1, s.kanal != 0),
             menuItem (5, tr ("Herhangi bir kanaldan"), true, s.kanal == 0) };
}

// Drops the part before the first separator, which the submenu title makes needless: "A · B · C"
// becomes "B · C". A label with nothing after the separator stays whole.
juce::String targetMenuText (const juce::String& label)
{
    const auto sep = tr (" · ");
    const int at = label.indexOf (sep);
    if (at < 0)
        return label;
    const auto rest = label.substring (at + sep.length());
    return rest.isNotEmpty() ? rest : label;
}

// Makes one submenu for each run of equal groups, so the catalogue must keep a group's targets
// together; a group that comes back later gets a second submenu. Menu id k belongs to ids[k - 1].
TargetMenu buildTargetMenu (const midi::Macro& m, const std::vector<midi::TargetInfo>& catalogue)
{
    TargetMenu out;
    juce::String group;
    auto sub = menuOf (MenuEntry::subMenu);
    const auto close = [&] {
        bool hasItem = false;
        for (const auto& c : sub.children)
            hasItem = hasItem || c.kind != MenuEntry::separator;
        // An unnamed group is left out of the menu, but its ids stay in out.ids, so the numbers of
        // later items still match.
        if (group.isNotEmpty() && hasItem)
        {
            sub.text = group;
            out.entries.push_back (sub);
        }
        sub = menuOf (MenuEntry::subMenu);
    };
    for (const auto& info : catalogue)
    {
        if (info.group != group)
        {
            close();
            group = info.group;
        }
        bool used = false;
        for (const auto& t : m.hedefler)
            used = used || t.id == info.id;
        // Adding first makes the ids start at 1, because PopupMenu reports 0 when it is dismissed.
        out.ids.add (info.id);
        sub.children.push_back (menuItem (out.ids.size(), targetMenuText (info.label), ! used, used));
    }
    // The loop closes a group only when the next begins, so the last one has to be closed here.
    close();
    return out;
}

// Ids 1 to 8 stand for s1 to s8 and 100 to 103 for the four outputs; meterSourceForResult turns
// them back.
std::vector<MenuEntry> meterSourceMenu (const midi::LedMeter& meter, const TargetNames& names)
{
    std::vector<MenuEntry> out;
    out.push_back (menuOf (MenuEntry::header, tr ("KANALLAR (fader sonrası)")));
    for (int i = 1; i <= 8; ++i)
    {
        const auto id = "s" + juce::String (i);
        out.push_back (menuItem (i, midi::meterSourceName (id, names.tracks, names.outputs), true, meter.kaynak == id));
    }
    out.push_back (menuOf (MenuEntry::header, tr ("ÇIKIŞLAR")));
    static const char* buses[] = { "A1", "A2", "B1", "B2" };
    for (int i = 0; i < 4; ++i)
        out.push_back (menuItem (100 + i, midi::meterSourceName (buses[i], names.tracks, names.outputs), true,
                                 meter.kaynak == buses[i]));
    return out;
}

juce::String meterSourceForResult (int r)
{
    if (r < 1)
        return {};
    if (r < 100)
        return "s" + juce::String (r);
    // Must keep the order of the list in meterSourceMenu: 102 gives "B1". Numbers above 103 end at
    // the last entry.
    static const char* buses[] = { "A1", "A2", "B1", "B2" };
    return buses[juce::jlimit (0, 3, r - 100)];
}

// The id is the index in outputs plus 1, so the same list must be used to read the result. An
// output that is not enabled can still be picked and is only marked.
std::vector<MenuEntry> meterDeviceMenu (const midi::LedMeter& meter, const std::vector<midi::OutputChoice>& outputs)
{
    std::vector<MenuEntry> out;
    if (outputs.empty())
        out.push_back (menuItem (-1, tr ("Işık gönderilebilecek MIDI cihazı yok"), false));
    for (size_t i = 0; i < outputs.size(); ++i)
    {
        const auto& o = outputs[i];
        const auto profile = midi::detectControllerProfile (o.name);
        auto text = o.name;
        if ((profile.layout >= 1 && profile.layout <= 3) || profile.rgb)
            text << tr ("   · ızgara");
        if (! o.enabled)
            text << tr ("   (IŞIK kapalı: seçince açılır)");
        out.push_back (menuItem ((int) i + 1, text, true, o.name == meter.cihazAdi));
    }
    return out;
}

std::vector<MenuEntry> meterChannelMenu (const midi::LedMeter& meter)
{
    std::vector<MenuEntry> out;
    for (int c = 1; c <= 16; ++c)
        out.push_back (menuItem (c, "Kanal " + juce::String (c), true, meter.kanal == c));
    return out;
}

// Keeps rgb devices in their given order and, where a name appears twice, the first one.
// launchpadMenu numbers its devices by place in this list.
std::vector<midi::OutputChoice> launchpadDevices (const std::vector<midi::OutputChoice>& outputs)
{
    std::vector<midi::OutputChoice> out;
    for (const auto& o : outputs)
    {
        if (! midi::detectControllerProfile (o.name).rgb || isMidiOutPort (o.name))
            continue;
        bool taken = false;
        for (const auto& d : out)
            taken = taken || d.name == o.name;
        if (! taken)
            out.push_back (o);
    }
    return out;
}

std::vector<MenuEntry> launchpadMenu (const std::vector<midi::OutputChoice>& devices)
{
    std::vector<MenuEntry> out;
    if (devices.empty())
        out.push_back (menuItem (-1, tr ("Bağlı Launchpad bulunamadı (cihazı tak, cihazları yenile)"), false));
    // The id packs device and rows as 10 * d + rows: four rows on the second device is 24. This
    // needs rows below 10, and d from 1 keeps the ids above the under-10 results that
    // launchpadChoice rejects.
    for (int d = 1; d <= (int) devices.size(); ++d)
    {
        auto sub = menuOf (MenuEntry::subMenu, devices[(size_t) d - 1].name);
        sub.children.push_back (menuItem (10 * d + 8, tr ("8 kanal · bütün ızgara (8 satır)")));
        for (int rows : { 6, 4, 2 })
            sub.children.push_back (
                menuItem (10 * d + rows, tr ("8 kanal · alttan ") + juce::String (rows) + tr (" satır")));
        out.push_back (std::move (sub));
    }
    out.push_back (menuOf (MenuEntry::separator));
    out.push_back (
        menuItem (-1, tr ("Her sütun bir kanal (soldan 1–8). Kalan tuşları makrolarda kullanabilirsin."), false));
    out.push_back (menuItem (-1, tr ("Başka cihazlarda: \"+ YENİ GÖSTERGE\" ile tuşları cihazda basarak seç."), false));
    return out;
}

// Unpacks the ids of launchpadMenu: 24 gives device index 1 and 4 rows. deviceCount must be that
// of the list the menu was built from, or the index may point at another device.
std::optional<std::pair<int, int>> launchpadChoice (int r, int deviceCount)
{
    if (r < 10)
        return std::nullopt;
    const int d = r / 10;
    if (d < 1 || d > deviceCount)
        return std::nullopt;
    return std::make_pair (d - 1, juce::jlimit (1, 8, r - 10 * d));
}

void placeColumnMeters (std::vector<midi::LedMeter>& meters, const juce::String& name, int rows)
{
    const auto columnPrefix = tr ("Sütun ");
    // Earlier column meters of this device go first, so placing them again replaces them instead
    // of doubling them. They are known by their name prefix; a meter renamed to something else
    // stays. Indices into meters may shift, and name must not refer to a string inside meters,
    // since erasing moves the elements.
    meters.erase (std::remove_if (
                      meters.begin(), meters.end(),
                      [&] (const midi::LedMeter& m) {
        return midi::sameMidiDevice (m.cihazAdi, name) && m.ad.startsWith (columnPrefix);
                      }),
                  meters.end());
    for (auto& m : midi::makeColumnMeters (name, rows))
        meters.push_back (std::move (m));
}

// Gives a name only when exactly one usable output exists; with none or several the result is
// empty and the choice is left to the caller.
juce::String newMeterDevice (const std::vector<midi::OutputChoice>& outputs)
{
    juce::String name;
    int count = 0;
    for (const auto& o : outputs)
        if (o.enabled && o.open && ! isMidiOutPort (o.name))
        {
            name = o.name;
            ++count;
        }
    return count == 1 ? name : juce::String();
}

} // namespace midipage
} // namespace bramo::ui
