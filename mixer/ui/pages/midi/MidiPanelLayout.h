#pragma once

// The MIDI page's macro and LED-meter panels as pure functions: the search
// filter, row and chip layouts, scroll clamps, hit areas, drag values, pad
// notes and the pop-up menus as data. The page paints and handles the pointer
// with these, so the geometry is the same in both.

#include "midi/ControllerProfile.h"
#include "midi/LedMeter.h"
#include "midi/Macro.h"
#include "midi/MidiCikislari.h"
#include "midi/MidiTargets.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <optional>
#include <vector>

namespace bramo::ui
{

// One visible target row of the macro editor.
struct TargetRowRect
{
    int targetIndex = -1;
    float x = 0.0f, y = 0.0f, width = 0.0f, height = 0.0f;

    juce::Rectangle<float> bounds() const { return { x, y, width, height }; }
    bool operator== (const TargetRowRect&) const = default;
};

// The dB text of a meter range end: "-32 dB", "0 dB", "+2 dB".
juce::String formatMeterDb (float db);

namespace midipage
{
// Whether the text holds the search term, ignoring case; the dotted and the
// dotless i in both cases count as one letter, so "isik", "ışık" and "IŞIK"
// find each other and "midi" finds "MIDI".
bool containsForSearch (const juce::String& text, const juce::String& term);

// The names the target texts are made with.
struct TargetNames
{
    const juce::String* tracks = nullptr;  // 8
    const juce::String* outputs = nullptr; // 4
    const juce::String* scenes = nullptr;  // 4
};

// The short text of a macro's source: "cihaz · CC 7", "CC 7" or "".
juce::String macroSourceText (const midi::Macro& macro);

// Indices of the macros that match the trimmed search text, in list order.
std::vector<int> filterMacros (const std::vector<midi::Macro>& macros, const juce::String& search,
                               const TargetNames& names);

// The macro list: nine rows of 66 from y 108.
constexpr int macroRowsShown = 9;
int clampMacroScroll (int scroll, int count);
juce::Rectangle<float> macroRowBounds (int row);
// The scroll thumb; empty when every entry fits.
juce::Rectangle<float> macroScrollThumb (int scroll, int count);

// A shown row under a point: the index into the filtered list and whether the
// point is on the row's on/off switch.
struct MacroRowHit
{
    int entry = -1;
    bool onSwitch = false;
    bool operator== (const MacroRowHit&) const = default;
};
std::optional<MacroRowHit> macroRowAt (juce::Point<float> p, int scroll, int count);

// The status dot: 0 just triggered (under 180 ms), 1 enabled, 2 disabled.
int statusDotState (const midi::Macro& macro, double nowMs);

// The target chips of a list row, from the chip texts' widths.
struct ChipLayout
{
    std::vector<juce::Rectangle<float>> chips; // placed chips, in order
    int notPlaced = 0;
    juce::Rectangle<float> overflow; // the "+n" box when notPlaced > 0
};
ChipLayout layoutTargetChips (const std::vector<float>& textWidths, juce::Rectangle<float> area);

// The editor's target rows from the header y; the scroll is clamped and written back.
std::vector<TargetRowRect> layoutTargetRows (const midi::Macro& macro, float headerY, int& targetScroll);
// "1–2 / 8 · tekerlekle kaydır", empty when every target is shown.
juce::String targetFooterText (const std::vector<TargetRowRect>& rows, int targetCount);

// The range slider of a continuous target row.
juce::Rectangle<float> targetGrabArea (const TargetRowRect& row);
juce::Rectangle<float> targetInvertBox (const TargetRowRect& row);
juce::Rectangle<float> targetRemoveBox (const TargetRowRect& row);
// The pointer's place on the row's track, 0..1.
float targetTrackPosition (const TargetRowRect& row, float x);
// The value a drag sets, in steps of 0.01.
float targetDragValue (const TargetRowRect& row, float x);
// Whether a press at p grabs the high end (strictly nearer).
bool grabsUpperEnd (float p, float alt, float ust);

// The LED meter grid: eight cards, four a row.
int clampMeterScroll (int scroll, int count);
juce::Rectangle<float> meterCardBounds (int slot);
// The meter index of the shown card under a point, or -1.
int meterCardAt (juce::Point<float> p, int scroll, int count);
juce::Rectangle<float> meterScrollThumb (int scroll, int count);
// Key bar i (0 the bottom) of a card's preview column for n keys.
juce::Rectangle<float> meterPreviewBar (juce::Rectangle<float> card, int keyCount, int key);
float meterPreviewGap (int keyCount);

// The meter range slider: the scale runs from 1061 over 410 from -72 to +6 dB.
constexpr float rangeScaleX = 1061.0f, rangeScaleWidth = 410.0f;
float rangeX (float db);
// The whole dB under the pointer, -72..6.
float rangeDbAt (float x);
// 1 when the high end is strictly nearer, else 0.
int rangeHandleFor (float db, const midi::LedMeter& meter);
// Moves one end to d, keeping the span at least 12 dB.
void dragRangeEnd (midi::LedMeter& meter, int handle, float db);
bool inRangeSlider (juce::Point<float> p);

// The meter editor's colour chips (bar format) and key chips (list mode).
int colourChipAt (juce::Point<float> p);
juce::Rectangle<float> colourChipBounds (int k);
juce::Rectangle<float> keyTileBounds (int i);
int keyTileAt (juce::Point<float> p, int keyCount);
constexpr int maxKeyTiles = 25;
// "+1" for 26 keys, empty for 25 or fewer.
juce::String keyOverflowText (int keyCount);

// The pad grid: the note of pad (row 1 bottom, column 1 left) on a profile, or -1.
int padNoteFor (const midi::ControllerProfile& profile, int row, int column);
juce::Rectangle<float> padBounds (int row, int column);
// The cell (row, column) under a point of the key grid, or none.
std::optional<std::pair<int, int>> padCellAt (juce::Point<float> p);
// The position of the last key of the meter that is this note, or -1.
int padKeyPosition (const midi::LedMeter& meter, int note);

// What a pad shows, first match: 0 this meter's key, 1 another meter's on
// the same device, 2 a macro's note source, 3 nothing.
int padOwner (const std::vector<midi::LedMeter>& meters, int selected, const std::vector<midi::Macro>& macros,
              int note);

// A pop-up menu as data: ids, texts, ticks and what is enabled.
struct MenuEntry
{
    enum Kind
    {
        item,
        separator,
        header,
        subMenu
    };
    Kind kind = item;
    int id = 0;
    juce::String text;
    bool enabled = true;
    bool ticked = false;
    std::vector<MenuEntry> children;
    bool operator== (const MenuEntry&) const = default;
};
juce::PopupMenu toPopupMenu (const std::vector<MenuEntry>& entries);
// The first entry with an id, searched into sub-menus, or null.
const MenuEntry* findMenuEntry (const std::vector<MenuEntry>& entries, int id);

// The macro's source menu: learn again, device scope, channel scope.
std::vector<MenuEntry> macroSourceMenu (const midi::Macro& macro, int rememberedChannel);

// The target menu: groups as sub-menus; ids are 1-based into the returned id list.
struct TargetMenu
{
    std::vector<MenuEntry> entries;
    juce::StringArray ids;
};
TargetMenu buildTargetMenu (const midi::Macro& macro, const std::vector<midi::TargetInfo>& catalogue);
// A catalogue label's text in its group's sub-menu: after the first " · ".
juce::String targetMenuText (const juce::String& label);

std::vector<MenuEntry> meterSourceMenu (const midi::LedMeter& meter, const TargetNames& names);
// The "kaynak" of a source menu result; empty for none.
juce::String meterSourceForResult (int result);
std::vector<MenuEntry> meterDeviceMenu (const midi::LedMeter& meter, const std::vector<midi::OutputChoice>& outputs);
std::vector<MenuEntry> meterChannelMenu (const midi::LedMeter& meter);

// The grid devices of the Launchpad layout menu, by name once each.
std::vector<midi::OutputChoice> launchpadDevices (const std::vector<midi::OutputChoice>& outputs);
std::vector<MenuEntry> launchpadMenu (const std::vector<midi::OutputChoice>& devices);
// The device (0-based) and row count of a layout menu result, or none.
std::optional<std::pair<int, int>> launchpadChoice (int result, int deviceCount);
// Replaces the device's column meters with eight new ones; the others keep their order.
void placeColumnMeters (std::vector<midi::LedMeter>& meters, const juce::String& deviceName, int rows);

// The device name a new meter takes: the one lit, open output that is not a
// "midiout" port, else empty.
juce::String newMeterDevice (const std::vector<midi::OutputChoice>& outputs);
} // namespace midipage

} // namespace bramo::ui
