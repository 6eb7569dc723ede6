// The MIDI page's macro and LED-meter panels: the macro list and editor, the
// meter grid and editor with the pad grid, their controls' actions, menus and
// pointer handling.
#include "ui/pages/midi/MidiSayfasi.h"

#include "ui/widgets/Fonts.h"
#include "ui/widgets/PaintRoutines.h"
#include "ui/widgets/Palette.h"
#include "ui/pages/midi/RenkSecici.h"

#include "app/AppState.h"
#include "engine/DeviceNames.h"
#include "app/TextRoutines.h"
#include "midi/ControlText.h"
#include "midi/ControllerProfile.h"
#include "midi/LedFeedback.h"

#include <cmath>

namespace bramo::ui
{

namespace
{
// Needed for literals with Turkish letters, because juce::String's plain const char* constructor
// expects ASCII. It only decodes the bytes and looks up no translation.
juce::String tr (const char* utf8)
{
    return fromUtf8 (utf8);
}

// A tone 40% of the way from the dim text colour to the secondary one, used for quiet marks such
// as idle buttons and scale numbers.
juce::Colour dimmed()
{
    return pc (pal::dimText).interpolatedWith (pc (pal::secondaryText), 0.4f);
}

// JUCE fits text into whole-pixel rectangles, so the area is rounded first. The scale is the
// narrowest the letters may be squeezed to: 1.0 forbids squeezing, and 0 takes JUCE's default.
void fitted (juce::Graphics& g, const juce::String& text, juce::Rectangle<float> r, juce::Justification j, int lines,
             float scale)
{
    g.drawFittedText (text, r.toNearestInt(), j, lines, scale);
}

const juce::Colour meterGreen (0xFF22C55E), meterAmber (0xFFFBBF24), meterRed (0xFFEF4444);
} // namespace

// Called after a change to a macro or meter has been stored, so the listener sees the new state.
// Changes of view alone, such as a tab or a selection, do not call it, and neither does
// mouseDragOnPanels, which runs on every pointer move.
void MidiSayfasi::edited()
{
    if (onEdited)
        onEdited();
}

// Bundles raw pointers into the name lists of the app state. It copies no text, so fetch it again
// for each use instead of keeping it.
midipage::TargetNames MidiSayfasi::targetNames() const
{
    return { appState->trackNames.data(), appState->outputNames.data(), appState->sceneNames.data() };
}

// Returns positions in appState->macros, not the macros themselves. A row on screen is therefore
// an index into this result, and only its value may be used on the macro list. Before the search
// box exists, the stored searchText filters instead.
std::vector<int> MidiSayfasi::filteredMacroIndices() const
{
    return midipage::filterMacros (appState->macros, searchBox != nullptr ? searchBox->getText() : searchText,
                                   targetNames());
}

// Painting and pointer handling both take their rows from here, so a box is hit exactly where it
// is drawn. With no macro selected the result is empty and the callers' loops do nothing.
std::vector<TargetRowRect> MidiSayfasi::targetRowLayout()
{
    const float header = targetsHeaderY();
    auto* m = selectedMacro();
    if (m == nullptr)
        return {};
    return midipage::layoutTargetRows (*m, header, targetScroll);
}

// Builds the feedback message for the macro's present value and turns it back into a colour, so
// the list follows the same rules as the controller's lights. A macro that is switched off is
// previewed at value 0.
juce::Colour MidiSayfasi::lightPreviewColour (const midi::Macro& m) const
{
    if (targetContext == nullptr)
        return pc (pal::trackOff);
    const auto profile = midi::detectControllerProfile (m.source.cihazAdi);
    const float v = m.acik ? midi::macroFeedbackValue (m, *targetContext) : 0.0f;
    const auto msg = midi::macroFeedbackMessage (m, v, true, profile);
    if (! msg.has_value())
        return pc (pal::trackOff);
    // Passing true counts a note-on with velocity 0 as well, so a dark key gives level 0. Without
    // it such a message would fall through to 127 and look fully lit. Messages with no level in
    // the third byte, such as pitch bend, use 127.
    const int level = (msg->isNoteOn (true) || msg->isController()) ? msg->getRawData()[2] : 127;
    // Value mode shows the level as opacity from 0.2 to 1, so a knob at zero is still visible;
    // level 64 gives about 0.6. Colour mode reads the level as a colour number.
    if (effectiveLightMode (m) == 3)
        return pc (pal::accent).withAlpha (0.2f + 0.8f * (float) level / 127.0f);
    return midi::padColour (level);
}

// ---------------------------------------------------------------------------
// Controls

void MidiSayfasi::wireEditorControls()
{
    // These handlers look up the selection when they run, not when they are wired, so wiring once
    // is enough for whichever macro or meter is selected later.
    newMacroButton.onClick = [this] { newMacro(); };
    newMeterButton.onClick = [this] { newMeter(); };
    // The device list is captured by value. The menu result is a position in the list as it was
    // shown, and a device plugged in meanwhile would otherwise shift it.
    launchpadLayoutButton.onClick = [this] {
        const auto devices = midipage::launchpadDevices (appState->midiOutputs.listOutputs());
        showMenu (midipage::launchpadMenu (devices), &launchpadLayoutButton,
                  [this, devices] (int r) { applyLaunchpadLayout (r, devices); });
    };
    wireMacroEditorControls();
    wireMeterEditorControls();
    wireMeterSettingsControls();
}

// The selected macro's name, switch, source, mode, light and targets.
void MidiSayfasi::wireMacroEditorControls()
{
    macroNameLabel.onTextChange = [this] {
        if (auto* m = selectedMacro())
        {
            // The stored name is cut to 40 characters, whatever the label holds.
            m->ad = macroNameLabel.getText().substring (0, 40);
            edited();
        }
        repaint();
    };
    macroEnableSwitch.onClick = [this] {
        if (auto* m = selectedMacro())
        {
            m->acik = ! m->acik;
            edited();
        }
        refresh();
    };
    sourceLearnButton.onClick = [this] {
        if (selectedMacro() == nullptr)
            return;
        // learnMacro holds the index of the macro that is listening, or -1. Pressing the button
        // while another macro listens moves the learning to this one; pressing it again on the
        // same macro stops it.
        if (learnMacro != selectedMacroIndex)
        {
            darkenAllLeds();
            learnMacro = selectedMacroIndex;
        }
        else
            learnMacro = -1;
        refresh();
    };
    modeSegment.onChange = [this] (int i) {
        if (auto* m = selectedMacro())
        {
            // The segment's position is stored as it is, so its order must stay that of the mode
            // numbers 0 to 4, which also pick the sentence in paintMacroModeText.
            m->kip = i;
            edited();
        }
        refresh();
    };
    lightSegment.onChange = [this] (int i) {
        if (auto* m = selectedMacro())
        {
            // Maps segment positions to stored modes: automatic is 1, colour 2, value 3 and no
            // light 0. Position 3 therefore stores 0. Reordering the segment means reordering this
            // table.
            static constexpr int modes[] = { 1, 2, 3, 0 };
            // Runs before the new mode is stored, while the macro still describes the lights it
            // has been driving.
            darkenAllLeds();
            m->isik.kip = modes[juce::jlimit (0, 3, i)];
            edited();
        }
        refresh();
    };
    blinkButton.onClick = [this] {
        if (auto* m = selectedMacro())
        {
            m->isik.yanip = ! m->isik.yanip;
            edited();
        }
        refresh();
    };
    addTargetButton.onClick = [this] {
        auto* m = selectedMacro();
        if (m == nullptr)
            return;
        auto st = targetNames();
        auto menu = midipage::buildTargetMenu (*m, midi::buildTargetCatalogue (st.tracks, st.outputs, st.scenes));
        // The handler below works from its own copy of the ids, so reopening the menu for another
        // macro cannot change what an earlier result means.
        targetMenuIds = menu.ids;
        // The macro's index is captured as well, because the selection may change while the menu
        // is open. The choice then goes to the macro the menu was opened for, and
        // applyTargetChoice checks that this index still exists.
        showMenu (menu.entries, &addTargetButton,
                  [this, index = selectedMacroIndex, ids = menu.ids] (int r) { applyTargetChoice (index, r, ids); });
    };
    deleteMacroButton.onClick = [this] { deleteSelectedMacro(); };
}

// The selected meter's name, switch, tabs, source, device, channel and keys.
void MidiSayfasi::wireMeterEditorControls()
{
    meterNameLabel.onTextChange = [this] {
        if (auto* g = selectedMeter())
        {
            g->ad = meterNameLabel.getText().substring (0, 40);
            edited();
        }
        repaint();
    };
    meterEnableSwitch.onClick = [this] {
        if (auto* g = selectedMeter())
        {
            g->acik = ! g->acik;
            // The lights are darkened after the flip here, so a meter just switched off is already
            // off when they go dark.
            darkenAllLeds();
            edited();
        }
        refresh();
    };
    meterSubTabs.onChange = [this] (int i) {
        // The tab is only a matter of view and is not part of the meter, so no edit is reported.
        meterEditorTab = i;
        refresh();
    };
    meterSourceBox.onClick = [this] {
        if (auto* g = selectedMeter())
            showMenu (midipage::meterSourceMenu (*g, targetNames()), &meterSourceBox,
                      [this, index = selectedMeterIndex] (int r) { applyMeterSource (index, r); });
    };
    meterDeviceBox.onClick = [this] {
        if (auto* g = selectedMeter())
        {
            // One snapshot of the outputs serves both the menu and the handler, so result 3 means
            // the third entry the user saw even if the system's list has changed since.
            const auto outputs = appState->midiOutputs.listOutputs();
            showMenu (midipage::meterDeviceMenu (*g, outputs), &meterDeviceBox,
                      [this, index = selectedMeterIndex, outputs] (int r) { applyMeterDevice (index, r, outputs); });
        }
    };
    meterChannelBox.onClick = [this] {
        if (auto* g = selectedMeter())
            showMenu (midipage::meterChannelMenu (*g), &meterChannelBox,
                      [this, index = selectedMeterIndex] (int r) { applyMeterChannel (index, r); });
    };
    learnKeysButton.onClick = [this] {
        // Unlike the macro's learn button, this one stops whichever meter is learning, even if it
        // is not the selected one. Only when none is learning does it start the selected meter.
        if (learnMeter >= 0)
            learnMeter = -1;
        else if (selectedMeter() != nullptr)
            learnMeter = selectedMeterIndex;
        refresh();
    };
    clearKeysButton.onClick = [this] {
        if (auto* g = selectedMeter())
        {
            // The keys must still be in the list when the lights are darkened; after the clear
            // nothing would tell which lights belonged to this meter.
            darkenAllLeds();
            g->noktalar.clear();
            edited();
        }
        refresh();
    };
}

// The selected meter's settings tab.
void MidiSayfasi::wireMeterSettingsControls()
{
    formatSegment.onChange = [this] (int i) {
        if (auto* g = selectedMeter())
        {
            darkenAllLeds();
            // Only 0 (bar of colours) and 1 (value) are stored; any other position becomes 0.
            g->bicim = i == 1 ? 1 : 0;
            edited();
        }
        refresh();
    };
    sensitivitySegment.onChange = [this] (int i) { setSensitivity (i); };
    fallSegment.onChange = [this] (int i) {
        if (auto* g = selectedMeter())
        {
            // The three positions run from the quickest fall to the slowest. The clamp keeps an
            // unexpected position inside the table.
            static constexpr float times[] = { 0.6f, 1.5f, 3.0f };
            g->dusus = times[juce::jlimit (0, 2, i)];
            edited();
        }
        refresh();
    };
    peakHoldSwitch.onClick = [this] {
        if (auto* g = selectedMeter())
        {
            g->tepe = ! g->tepe;
            darkenAllLeds();
            edited();
        }
        refresh();
    };
    applyToAllButton.onClick = [this] { applyToAllMeters(); };
    deleteMeterButton.onClick = [this] { deleteSelectedMeter(); };
}

// The menu returns at once and reports later, when the page may be gone, so the result goes
// through a SafePointer. That check is what allows callers to capture a bare this. Result 0 means
// the menu was dismissed, so entries must be numbered from 1.
void MidiSayfasi::showMenu (const std::vector<midipage::MenuEntry>& entries, juce::Component* at,
                            std::function<void (int)> onResult)
{
    juce::Component::SafePointer<MidiSayfasi> page (this);
    midipage::toPopupMenu (entries).showMenuAsync (juce::PopupMenu::Options().withTargetComponent (at),
                                                   [page, onResult] (int r) {
        if (page != nullptr && r != 0)
            onResult (r);
    });
}

// Works like showMenu, but for places that are only painted and have no component to attach to.
// The area is given in page coordinates and converted to screen coordinates for JUCE.
void MidiSayfasi::showMenuAt (const std::vector<midipage::MenuEntry>& entries, juce::Rectangle<int> area,
                              std::function<void (int)> onResult)
{
    juce::Component::SafePointer<MidiSayfasi> page (this);
    midipage::toPopupMenu (entries).showMenuAsync (
        juce::PopupMenu::Options().withTargetScreenArea (localAreaToGlobal (area)), [page, onResult] (int r) {
            if (page != nullptr && r != 0)
                onResult (r);
        });
}

// ---------------------------------------------------------------------------
// Actions

void MidiSayfasi::newMacro()
{
    auto& list = appState->macros;
    midi::Macro m;
    // The number comes from the list's length before the insert: with two macros present the new
    // one is "Makro 3". After deletions a name can come up twice, so macros are told apart by
    // index, never by name.
    m.ad = "Makro " + juce::String ((int) list.size() + 1);
    list.push_back (m);
    // An active filter could hide the new row, and the scroll position below counts rows of the
    // unfiltered list.
    clearSearch();
    const int n = (int) list.size();
    selectedMacroIndex = n - 1;
    // Puts the new macro among the last nine rows: with 12 macros the scroll becomes 3 and rows 3
    // to 11 are in view. With nine or fewer it stays 0.
    macroScroll = juce::jmax (0, n - 9);
    // Learning starts at once, so the next control moved on the device can become the source
    // without another click.
    learnMacro = n - 1;
    edited();
    refresh();
}

void MidiSayfasi::newMeter()
{
    auto& list = appState->ledMeters;
    midi::LedMeter g;
    g.ad = tr ("Gösterge ") + juce::String ((int) list.size() + 1);
    // The device is chosen from the outputs present now; the meter keeps only its name, not a
    // handle.
    g.cihazAdi = midipage::newMeterDevice (appState->midiOutputs.listOutputs());
    list.push_back (g);
    const int i = (int) list.size() - 1;
    selectedMeterIndex = i;
    // Cards stand four to a row with two rows in view. Meter index 9 is in row 2, so the scroll
    // becomes 1 and its row is the lower of the two.
    meterScroll = juce::jmax (0, i / 4 - 1);
    // As with a new macro, learning begins straight away, and the keys pressed next go to this
    // meter.
    learnMeter = i;
    edited();
    refresh();
}

void MidiSayfasi::deleteSelectedMacro()
{
    if (selectedMacro() == nullptr)
        return;
    // Must come before the erase, while the macro that drove the lights is still in the list.
    darkenAllLeds();
    appState->macros.erase (appState->macros.begin() + selectedMacroIndex);
    // Each macro behind the erased one moves down by one, so any index kept would point at a
    // neighbour. Both the selection and the learning are dropped for that reason, even if another
    // macro was learning.
    selectedMacroIndex = -1;
    learnMacro = -1;
    edited();
    refresh();
}

void MidiSayfasi::deleteSelectedMeter()
{
    if (selectedMeter() == nullptr)
        return;
    // The same order as for macros: darken while the meter still knows its device and keys, then
    // erase, then drop the indices that the erase has shifted.
    darkenAllLeds();
    appState->ledMeters.erase (appState->ledMeters.begin() + selectedMeterIndex);
    selectedMeterIndex = -1;
    learnMeter = -1;
    edited();
    refresh();
}

void MidiSayfasi::setSensitivity (int i)
{
    // Must hold the same pairs in the same order as the table in meterRangePreset; otherwise a
    // chosen preset would be shown as another one or as a custom range.
    static constexpr float presets[3][2] = { { -36.0f, 0.0f }, { -48.0f, 0.0f }, { -60.0f, -6.0f } };
    // The fourth position, for a custom range, is outside the table and changes nothing. The
    // refresh still runs.
    if (auto* g = selectedMeter(); g != nullptr && i >= 0 && i <= 2)
    {
        g->altDb = presets[i][0];
        g->ustDb = presets[i][1];
        midi::normaliseMeterRange (*g);
        edited();
    }
    refresh();
}

void MidiSayfasi::applyToAllMeters()
{
    auto* g = selectedMeter();
    if (g == nullptr)
        return;
    // A copy, so the values handed out stay fixed while the loop writes to the list, which
    // includes the selected meter itself.
    const auto source = *g;
    for (auto& m : appState->ledMeters)
    {
        // Only range, fall time and peak hold are shared. Name, source, device, channel, keys,
        // format and colours stay each meter's own.
        m.altDb = source.altDb;
        m.ustDb = source.ustDb;
        m.dusus = source.dusus;
        m.tepe = source.tepe;
    }
    darkenAllLeds();
    // Starts the short confirmation that paintMeterSettings shows beside the button.
    appliedTime = clock();
    edited();
    refresh();
}

// Handles a menu result that may arrive after the list has changed, so the macro's index is
// checked again. Results count from 1 and the ids from 0: result 1 adds ids[0].
void MidiSayfasi::applyTargetChoice (int index, int r, const juce::StringArray& ids)
{
    auto& list = appState->macros;
    if (r < 1 || r > ids.size() || index < 0 || index >= (int) list.size())
        return;
    auto& m = list[(size_t) index];
    midi::MacroTarget t;
    t.id = ids[r - 1];
    m.hedefler.push_back (t);

    // Scroll so that the new last target shows.
    if (index == selectedMacroIndex)
    {
        const int n = (int) m.hedefler.size();
        // Tries scroll positions from the top until the last row laid out is the new target, which
        // gives the smallest scroll that shows it. If no position fits, the loop ends at n.
        targetScroll = 0;
        while (targetScroll < n)
        {
            // The layout gets a copy, so the loop counter is changed only by the loop.
            int scroll = targetScroll;
            const auto rows = midipage::layoutTargetRows (m, targetsHeaderY(), scroll);
            if (! rows.empty() && rows.back().targetIndex == n - 1)
                break;
            ++targetScroll;
        }
    }
    edited();
    refresh();
}

// Besides building the entries, this notes the source's channel and device before the user can
// clear them. That is what later lets choices 2 and 4 bring them back. Channel 0 and an empty
// device mean that any will do, so they are not remembered.
std::vector<midipage::MenuEntry> MidiSayfasi::openMacroSourceMenu (const midi::Macro& m)
{
    auto entries = midipage::macroSourceMenu (m, rememberedChannel);
    if (m.source.kanal != 0)
        rememberedChannel = m.source.kanal;
    if (m.source.cihaz.isNotEmpty())
        rememberedDevice = m.source.cihaz;
    return entries;
}

// Choice 1 learns a new source, 2 and 3 bind it to one device or free it, and 4 and 5 do the same
// for the channel. For example, choice 5 on channel 7 remembers 7 and stores 0, and a later choice
// 4 puts 7 back.
void MidiSayfasi::applyMacroSourceChoice (int index, int r)
{
    auto& list = appState->macros;
    if (index < 0 || index >= (int) list.size())
        return;
    auto& s = list[(size_t) index].source;
    switch (r)
    {
        case 1:
            // Learning starts for the macro the menu belongs to, which need not be the selected
            // one any more.
            darkenAllLeds();
            learnMacro = index;
            break;
        case 2:
            // With no device remembered, the source stays open to all devices.
            if (rememberedDevice.isNotEmpty())
                s.cihaz = rememberedDevice;
            break;
        case 3:
            // The device has to be remembered before the next statement empties it.
            if (s.cihaz.isNotEmpty())
                rememberedDevice = s.cihaz;
            s.cihaz = {};
            break;
        case 4: s.kanal = rememberedChannel; break;
        case 5:
            if (s.kanal != 0)
                rememberedChannel = s.kanal;
            s.kanal = 0;
            break;
        // An unknown result changes nothing, so it leaves before the edit is reported.
        default: return;
    }
    edited();
    refresh();
}

void MidiSayfasi::applyMeterSource (int index, int r)
{
    auto& list = appState->ledMeters;
    if (r < 1 || index < 0 || index >= (int) list.size())
        return;
    // The menu numbers its sources in its own way; midipage turns the result into a source, so
    // this method needs no knowledge of the numbering.
    list[(size_t) index].kaynak = midipage::meterSourceForResult (r);
    edited();
    refresh();
}

void MidiSayfasi::applyMeterDevice (int index, int r, const std::vector<midi::OutputChoice>& outputs)
{
    auto& list = appState->ledMeters;
    if (r < 1 || r > (int) outputs.size() || index < 0 || index >= (int) list.size())
        return;
    const auto& out = outputs[(size_t) r - 1];
    // Darkened while the meter still names the old device. After the change its keys would be
    // looked up on the new one.
    darkenAllLeds();
    list[(size_t) index].cihazAdi = out.name;
    // Picking a device whose light output is off also turns it on, so the user need not go to the
    // device card first. The flag is the one read when the menu was opened.
    if (! out.enabled)
        appState->midiOutputs.setOutputEnabled ({ out.name, out.identifier }, true);
    edited();
    refresh();
}

void MidiSayfasi::applyMeterChannel (int index, int r)
{
    auto& list = appState->ledMeters;
    // Here the result is the MIDI channel itself, 1 to 16, so nothing is subtracted.
    if (r < 1 || r > 16 || index < 0 || index >= (int) list.size())
        return;
    darkenAllLeds();
    list[(size_t) index].kanal = r;
    edited();
    refresh();
}

void MidiSayfasi::applyLaunchpadLayout (int r, const std::vector<midi::OutputChoice>& devices)
{
    // The result encodes both a device and a layout choice. The first part indexes the captured
    // device list and the second goes to placeColumnMeters unchanged; a result that fits neither
    // gives no value.
    const auto choice = midipage::launchpadChoice (r, (int) devices.size());
    if (! choice.has_value())
        return;
    const auto& device = devices[(size_t) choice->first];
    // Comes before the meters are rearranged, while the list still describes the lights now in
    // use.
    darkenAllLeds();
    auto& meters = appState->ledMeters;
    midipage::placeColumnMeters (meters, device.name, choice->second);
    const juce::MidiDeviceInfo info (device.name, device.identifier);
    if (! appState->midiOutputs.isOutputEnabled (info))
        appState->midiOutputs.setOutputEnabled (info, true);
    // Selects the first of the last eight meters and scrolls to its row: with 12 meters that is
    // index 4, in row 1.
    selectedMeterIndex = (int) meters.size() - 8;
    meterScroll = juce::jmax (0, selectedMeterIndex / 4);
    edited();
    refresh();
}

void MidiSayfasi::applyMacroColour (int index, bool onColour, int v)
{
    auto& list = appState->macros;
    if (index < 0 || index >= (int) list.size())
        return;
    auto& light = list[(size_t) index].isik;
    // The lit colour may be -1, the automatic choice that the picker offers only for this field.
    // The unlit colour has no such choice, so it starts at 0.
    if (onColour)
        light.acik = juce::jlimit (-1, 127, v);
    else
        light.kapali = juce::jlimit (0, 127, v);
    edited();
    refresh();
}

void MidiSayfasi::applyMeterColour (int index, int slot, int v)
{
    auto& list = appState->ledMeters;
    // Meters have no automatic colour, so a negative value is ignored instead of being clamped to
    // 0.
    if (v < 0 || index < 0 || index >= (int) list.size() || slot < 0 || slot > 3)
        return;
    auto& g = list[(size_t) index];
    // The slot order low, middle, high, empty is also that of the chips in paintMeterEditor and
    // the current colours in mouseUpOnMeterPanels. All three must change together.
    int* colours[] = { &g.yesil, &g.sari, &g.kirmizi, &g.bos };
    *colours[slot] = juce::jmin (v, 127);
    edited();
    refresh();
}

// ---------------------------------------------------------------------------
// Pointer

bool MidiSayfasi::mouseDownOnPanels (const juce::MouseEvent& e)
{
    // Starts a drag and returns true if the press landed on a slider; otherwise the caller can go
    // on with the event. Only the settings tab has the meter range slider, and only the macro tab
    // has target tracks.
    const auto p = e.position;
    if (tab == 1 && meterEditorTab == 1)
        if (auto* g = selectedMeter(); g != nullptr && midipage::inRangeSlider (p))
        {
            rangeHandle = midipage::rangeHandleFor (midipage::rangeDbAt (p.x), *g);
            // The drag code runs for the press too, so the handle jumps to the pointer at once and
            // a plain click is enough to set a value.
            mouseDragOnPanels (e);
            return true;
        }

    if (tab != 0)
        return false;
    auto* m = selectedMacro();
    if (m == nullptr)
        return false;
    for (const auto& row : targetRowLayout())
    {
        const auto& t = m->hedefler[(size_t) row.targetIndex];
        // On/off and trigger targets have no range track, so a press on their rows never starts a
        // drag.
        if (midi::describeTarget (t.id).kind != midi::TargetKind::continuous
            || ! midipage::targetGrabArea (row).contains (p))
            continue;
        dragTarget = row.targetIndex;
        // Which end is taken is settled once, at the press, and kept for the whole drag. The ends
        // can then cross without the pointer switching to the other one.
        dragUpperEnd = midipage::grabsUpperEnd (midipage::targetTrackPosition (row, p.x), t.alt, t.ust);
        mouseDragOnPanels (e);
        return true;
    }
    return false;
}

bool MidiSayfasi::mouseDragOnPanels (const juce::MouseEvent& e)
{
    // A range handle takes precedence. Only when none is held, shown by a negative rangeHandle, is
    // the pointer taken to be moving a target's end.
    if (rangeHandle < 0)
    {
        auto* m = selectedMacro();
        // The target's index dates from the press, so it is checked again in case the list has
        // become shorter or the selection has gone.
        if (m == nullptr || dragTarget < 0 || dragTarget >= (int) m->hedefler.size())
            return false;
        // The position is measured against the target's row, so a target scrolled out of view
        // cannot be dragged.
        for (const auto& row : targetRowLayout())
            if (row.targetIndex == dragTarget)
            {
                auto& t = m->hedefler[(size_t) dragTarget];
                (dragUpperEnd ? t.ust : t.alt) = midipage::targetDragValue (row, e.position.x);
                repaint();
                return true;
            }
        return false;
    }

    auto* g = selectedMeter();
    if (g == nullptr)
        return false;
    midipage::dragRangeEnd (*g, rangeHandle, midipage::rangeDbAt (e.position.x));
    // The sensitivity segment follows the handle: it shows a preset when both ends come within
    // half a decibel of one, and otherwise the fourth position for a custom range.
    sensitivitySegment.selectedIndex = meterRangePreset (*g);
    sensitivitySegment.repaint();
    repaint();
    return true;
}

// Tests the list first, then the source field, the colour fields and the targets' boxes, and stops
// at the first hit. It returns false if nothing was hit.
bool MidiSayfasi::mouseUpOnMacroPanels (const juce::MouseEvent& e)
{
    const auto p = e.position;
    const auto filtered = filteredMacroIndices();
    // The filter may have shortened the list since the last scroll, so the position is clamped
    // before it is used to find a row.
    macroScroll = midipage::clampMacroScroll (macroScroll, (int) filtered.size());
    if (const auto hit = midipage::macroRowAt (p, macroScroll, (int) filtered.size()))
    {
        // The hit gives a place in the filtered list, which has to be translated into the macro's
        // real index. With macros 2 and 5 passing the filter, the second row is macro 5.
        const int m = filtered[(size_t) hit->entry];
        // A click on the row's switch flips the macro without selecting it.
        if (hit->onSwitch)
        {
            auto& macro = appState->macros[(size_t) m];
            macro.acik = ! macro.acik;
            edited();
            // The editor shows the selected macro's switch, so only that one needs a full refresh;
            // any other macro changes just its row.
            if (m == selectedMacroIndex)
                refresh();
            else
                repaint();
            return true;
        }
        selectedMacroIndex = m;
        // The scroll position belonged to the previous macro's targets and may be past the end of
        // this one's.
        targetScroll = 0;
        // Learning stops when another macro is selected, so a control moved afterwards is not
        // given to one that is no longer in the editor.
        if (learnMacro >= 0 && learnMacro != m)
            learnMacro = -1;
        refresh();
        return true;
    }

    auto* macro = selectedMacro();
    if (macro == nullptr)
        return false;
    const int index = selectedMacroIndex;
    juce::Component::SafePointer<MidiSayfasi> page (this);

    // The same rectangle as in paintMacroSource. The learn button lies inside it and handles its
    // own clicks, so its area is left out of the test.
    const juce::Rectangle<float> well (1119.0f, 116.0f, 364.0f, 60.0f);
    if (well.contains (p) && ! sourceLearnButton.getBounds().toFloat().contains (p))
    {
        // Without a learned source there is no channel or device to choose. The click is still
        // used up, so it does not reach anything else.
        if (macro->source.tur != 0)
            showMenuAt (openMacroSourceMenu (*macro), well.toNearestInt(),
                        [this, index] (int r) { applyMacroSourceChoice (index, r); });
        return true;
    }

    // The two colour fields are painted only in mode 2. In other modes the target list moves up
    // into this area, so testing them would steal its clicks.
    if (effectiveLightMode (*macro) == 2)
    {
        const juce::Rectangle<int> on (1119, 390, 118, 40), off (1245, 390, 118, 40);
        if (on.toFloat().contains (p) || off.toFloat().contains (p))
        {
            const bool isOn = on.toFloat().contains (p);
            // The third argument allows the automatic choice for the lit colour only, matching the
            // limits in applyMacroColour.
            openColourPicker (isOn ? on : off, isOn ? macro->isik.acik : macro->isik.kapali, isOn,
                              [page, index, isOn] (int v) {
                // The picker can report after the page has gone, and unlike a menu result it does
                // not pass through showMenu's check, so the check is made here.
                if (page != nullptr)
                    page->applyMacroColour (index, isOn, v);
            });
            return true;
        }
    }

    for (const auto& row : targetRowLayout())
    {
        if (midipage::targetInvertBox (row).contains (p))
        {
            auto& t = macro->hedefler[(size_t) row.targetIndex];
            t.ters = ! t.ters;
            edited();
            repaint();
            return true;
        }
        if (midipage::targetRemoveBox (row).contains (p))
        {
            // The rows were laid out before the erase and no longer match the list, so the method
            // must return without going on with the loop.
            macro->hedefler.erase (macro->hedefler.begin() + row.targetIndex);
            edited();
            refresh();
            return true;
        }
    }
    return false;
}

// Tests the cards first and then the editor of the selected meter, where what can be clicked
// depends on its tab, format and kind of device.
bool MidiSayfasi::mouseUpOnMeterPanels (const juce::MouseEvent& e)
{
    const auto p = e.position;
    auto& meters = appState->ledMeters;
    meterScroll = midipage::clampMeterScroll (meterScroll, (int) meters.size());
    if (const int hit = midipage::meterCardAt (p, meterScroll, (int) meters.size()); hit >= 0)
    {
        selectedMeterIndex = hit;
        // Choosing another card ends learning, so keys pressed later do not end up in a meter that
        // is no longer shown.
        if (learnMeter >= 0 && learnMeter != hit)
            learnMeter = -1;
        refresh();
        return true;
    }

    auto* g = selectedMeter();
    // The settings tab has only the range slider to offer here, and that is handled on the press
    // and the drag.
    if (g == nullptr || meterEditorTab != 0)
        return false;
    const int index = selectedMeterIndex;

    // In value format the space of the colour chips holds an explanation instead, so they must not
    // react.
    if (g->bicim == 0)
        if (const int k = midipage::colourChipAt (p); k >= 0)
        {
            // Same order as the slots in applyMeterColour, so chip k opens with the colour it will
            // replace.
            const int current[] = { g->yesil, g->sari, g->kirmizi, g->bos };
            juce::Component::SafePointer<MidiSayfasi> page (this);
            openColourPicker (midipage::colourChipBounds (k).toNearestInt(), current[k], false,
                              [page, index, k] (int v) {
                if (page != nullptr)
                    page->applyMeterColour (index, k, v);
            });
            return true;
        }

    // With a grid in view there are no key tiles, so a click outside the pads returns false and
    // never reaches the tile test below.
    if (meterUsesPadGrid (*g))
    {
        if (const auto cell = midipage::padCellAt (p))
        {
            const int note =
                midipage::padNoteFor (midi::detectControllerProfile (g->cihazAdi), cell->first, cell->second);
            // A negative note means that the pad has no note on this device, so there is nothing
            // to toggle.
            if (note < 0)
                return false;
            // One click adds the pad as a key and a second click on it takes it out again.
            toggleMeterKey (*g, { midi::LedMeterKey::note, note });
            edited();
            refresh();
            return true;
        }
        return false;
    }

    if (const int i = midipage::keyTileAt (p, (int) g->noktalar.size()); i >= 0)
    {
        // Darkened before the erase, since afterwards the removed key is no longer in the list and
        // its light could stay on.
        darkenAllLeds();
        g->noktalar.erase (g->noktalar.begin() + i);
        edited();
        refresh();
        return true;
    }
    return false;
}

// ---------------------------------------------------------------------------
// Macro list

void MidiSayfasi::paintTargetChips (const midi::Macro& m, juce::Graphics& g, juce::Rectangle<float> a)
{
    if (m.hedefler.empty())
    {
        g.setColour (pc (pal::dimText));
        g.setFont (makeFont (12.0f, 0, false, 0.0f));
        g.drawText (tr ("hedef yok"), a, juce::Justification::centredLeft, true);
        return;
    }
    const auto font = makeFont (12.0f, 0, false, 0.0f);
    const auto names = targetNames();
    juce::StringArray texts;
    std::vector<float> widths;
    for (const auto& t : m.hedefler)
    {
        auto text = midi::targetDisplayName (t.id, names.tracks, names.outputs, names.scenes);
        // The mark for an inverted target is added before the text is measured, so the chip is
        // wide enough for it.
        if (t.ters)
            text << " (ters)";
        texts.add (text);
        widths.push_back (textWidth (font, text));
    }
    // All widths are measured first because the layout must know which chips fit. Chips keep the
    // order of the targets, so chip i takes text i, and those that found no room are only counted:
    // three left over show as "+3".
    const auto layout = midipage::layoutTargetChips (widths, a);
    g.setFont (font);
    for (size_t i = 0; i < layout.chips.size(); ++i)
    {
        const auto c = layout.chips[i];
        g.setColour (pc (pal::well));
        g.fillRoundedRectangle (c, 12.0f);
        g.setColour (pc (pal::border));
        g.drawRoundedRectangle (c.reduced (0.5f), 12.0f, 1.0f);
        g.setColour (pc (pal::text));
        // The chip's text keeps 10 pixels free on both sides and is squeezed to 80% at most before
        // it is cut.
        fitted (g, texts[(int) i], { c.getX() + 10.0f, c.getY(), c.getWidth() - 20.0f, 24.0f },
                juce::Justification::centredLeft, 1, 0.8f);
    }
    if (layout.notPlaced > 0)
    {
        g.setColour (pc (pal::secondaryText));
        g.setFont (makeFont (12.0f, 1, false, 0.0f));
        g.drawText ("+" + juce::String (layout.notPlaced), layout.overflow, juce::Justification::centred, true);
    }
}

void MidiSayfasi::paintMacroList (juce::Graphics& g)
{
    // Read once for the whole list, so that all rows judge their status dots by the same moment.
    const double now = clock();
    paintMacroListHeader (g);

    const auto& macros = appState->macros;
    const auto filtered = filteredMacroIndices();
    const int count = (int) filtered.size();
    if (count == 0)
    {
        g.setColour (pc (pal::secondaryText));
        g.setFont (makeFont (14.0f, 0, false, 0.0f));
        // An empty result has two causes: no macros at all, which calls for instructions, or a
        // search that matches none.
        const auto text =
            macros.empty()
                ? tr ("Henüz makro yok. \"MIDI ÖĞREN\"e bas, ekranda bir kontrole (fader, pot, A1, M, sahne…) "
                      "tıkla ve MIDI cihazında bir pot çevir ya da tuşa bas. Aynı potu başka kontrollere de bağlarsan "
                      "hepsini birlikte sürer. Her MIDI cihazıyla çalışır: pot, fader, tuş, pad, klavye.")
                : tr ("Aramaya uyan makro yok.");
        fitted (g, text, { 412.0f, 150.0f, 633.0f, 120.0f }, juce::Justification::centredTop, 5, 1.0f);
        return;
    }

    // Painting also corrects the stored scroll position, since the list may have become shorter
    // since it was set.
    macroScroll = midipage::clampMacroScroll (macroScroll, count);
    for (int i = 0; i < midipage::macroRowsShown && macroScroll + i < count; ++i)
        paintMacroRow (g, filtered[(size_t) (macroScroll + i)], midipage::macroRowBounds (i), now);

    if (const auto thumb = midipage::macroScrollThumb (macroScroll, count); ! thumb.isEmpty())
    {
        g.setColour (pc (pal::strongBorder));
        g.fillRoundedRectangle (thumb, 1.5f);
    }
}

void MidiSayfasi::paintMacroListHeader (juce::Graphics& g)
{
    drawCard (g, { 372.0f, 70.0f, 713.0f, 654.0f }, 10.0f, false);
    // The captions' x positions and widths are those of the columns in paintMacroRow and
    // paintMacroRowState. Moving a column means changing both places.
    drawCaption (g, tr ("MAKRO · KAYNAK"), { 428.0f, 70.0f, 172.0f, 38.0f });
    drawCaption (g, tr ("HEDEFLER"), { 614.0f, 70.0f, 213.0f, 38.0f });
    drawCaption (g, tr ("CANLI"), { 841.0f, 70.0f, 120.0f, 38.0f });
    drawCaption (g, tr ("IŞIK"), { 971.0f, 70.0f, 40.0f, 38.0f });
    drawCaption (g, tr ("AÇIK"), { 1019.0f, 70.0f, 48.0f, 38.0f });
    g.setColour (pc (pal::border));
    g.fillRect (373.0f, 108.0f, 711.0f, 1.0f);
}

// One row of the list: selection, status dot, name, source and targets.
void MidiSayfasi::paintMacroRow (juce::Graphics& g, int index, juce::Rectangle<float> row, double now)
{
    const auto& m = appState->macros[(size_t) index];
    // Rows are 66 pixels high, so c is the middle line on which the dot, level bar, light and
    // switch are centred.
    const float y = row.getY(), c = y + 33.0f;

    if (index == selectedMacroIndex)
    {
        // The selected row is mixed with the accent colour, more strongly in the light palette
        // than in the dark one. Hover has no effect on a row already selected.
        const float tint = palette().dark ? 0.07f : 0.12f;
        g.setColour (pc (pal::raised).interpolatedWith (pc (pal::accent), tint));
        g.fillRect (row);
        g.setColour (pc (pal::accent));
        g.fillRect (373.0f, y, 3.0f, 66.0f);
    }
    else if (isHovered (row))
    {
        g.setColour (pc (pal::buttonFace).withAlpha (0.35f));
        g.fillRect (row);
    }
    g.setColour (pc (pal::border).withMultipliedAlpha (0.7f));
    g.fillRect (373.0f, y + 65.0f, 711.0f, 1.0f);

    // State 0 gives the full accent colour, 1 a weaker one and any other a neutral grey. The state
    // depends on the time passed in.
    const int dot = midipage::statusDotState (m, now);
    g.setColour (dot == 0 ? pc (pal::accent)
                          : (dot == 1 ? pc (pal::accent).withMultipliedAlpha (0.55f) : pc (pal::strongBorder)));
    g.fillEllipse (390.0f, c - 5.0f, 10.0f, 10.0f);

    g.setColour (m.acik ? pc (pal::text) : pc (pal::secondaryText));
    g.setFont (makeFont (14.5f, 1, false, 0.0f));
    fitted (g, m.ad.isEmpty() ? tr ("Adsız makro") : m.ad, { 428.0f, y + 11.0f, 172.0f, 20.0f },
            juce::Justification::centredLeft, 1, 0.8f);

    // Learning hides the source text, so a macro being taught anew shows the prompt and not its
    // old control.
    if (learnMacro == index)
        drawChip (g, 428.0f, y + 36.0f, tr ("MIDI'de bir kontrol oynat…"), 172.0f, pc (pal::textOnAccent),
                  pc (pal::accent), pc (pal::accent));
    else if (m.source.tur != 0)
        drawChip (g, 428.0f, y + 36.0f, midipage::macroSourceText (m), 172.0f);
    else
        drawChip (g, 428.0f, y + 36.0f, tr ("kaynak yok"), 172.0f, pc (pal::dimText));

    paintTargetChips (m, g, { 614.0f, y + 8.0f, 213.0f, 50.0f });
    paintMacroRowState (g, m, c);
}

// The row's live value, light preview and on switch, centred on c.
void MidiSayfasi::paintMacroRowState (juce::Graphics& g, const midi::Macro& m, float c)
{
    g.setColour (pc (pal::trackOff));
    g.fillRoundedRectangle (841.0f, c - 3.0f, 120.0f, 6.0f, 3.0f);
    if (m.lastValue > 0.0f)
    {
        g.setColour (pc (pal::accent));
        // The bar is never narrower than its 6 pixel height, which keeps its ends round: a value
        // of 0.02 would give 2.4 pixels and is drawn as 6. At exactly zero nothing is drawn.
        g.fillRoundedRectangle (841.0f, c - 3.0f, juce::jmax (m.lastValue * 120.0f, 6.0f), 6.0f, 3.0f);
    }

    // A preview is shown only if the macro sends light, has a learned source and its device has an
    // output. Otherwise the box stays dark with a slash through it. Mode 1 counts as sending here.
    const bool lit = m.isik.kip != 0 && m.source.tur != 0 && appState->midiOutputs.hasOutputFor (m.source.cihazAdi);
    g.setColour (lit ? lightPreviewColour (m) : pc (pal::well));
    g.fillRoundedRectangle (977.0f, c - 9.0f, 18.0f, 18.0f, 4.0f);
    if (! lit)
    {
        g.setColour (pc (pal::dimText).withMultipliedAlpha (0.6f));
        g.drawLine (981.0f, c + 5.0f, 991.0f, c - 5.0f, 1.0f);
    }
    g.setColour (pc (pal::strongBorder));
    g.drawRoundedRectangle (977.5f, c - 8.5f, 17.0f, 17.0f, 4.0f, 1.0f);

    g.setColour (m.acik ? pc (pal::accent) : pc (pal::trackOff));
    g.fillRoundedRectangle (1023.0f, c - 11.0f, 40.0f, 22.0f, 11.0f);
    g.setColour (m.acik ? pc (pal::textOnAccent) : dimmed());
    // The knob keeps 3 pixels from either end of the 40 pixel switch: 1026 when off, and 1023 + 40
    // - 16 - 3 = 1044 when on.
    g.fillEllipse (m.acik ? 1044.0f : 1026.0f, c - 8.0f, 16.0f, 16.0f);
}

// ---------------------------------------------------------------------------
// Macro editor

void MidiSayfasi::paintMacroEditor (juce::Graphics& g)
{
    const juce::Rectangle<float> card (1101.0f, 16.0f, 400.0f, 708.0f);
    drawCard (g, card, 10.0f, true);
    auto* mp = selectedMacro();
    // The card's frame is drawn in any case, so the panel keeps its place while nothing is
    // selected.
    if (mp == nullptr)
    {
        paintEmptyState (g, card, tr ("Bir makro seç"),
                         tr ("Listeden bir makro seç: kaynağını, davranışını, ışığını ve hedeflerini burada "
                             "ayarlarsın."));
        return;
    }
    const auto& m = *mp;

    drawCaption (g, tr ("MAKRO"), { 1119.0f, 32.0f, 200.0f, 16.0f });
    drawCaption (g, tr ("KAYNAK"), { 1119.0f, 96.0f, 200.0f, 16.0f });
    drawCaption (g, tr ("DAVRANIŞ"), { 1119.0f, 194.0f, 200.0f, 16.0f });
    drawCaption (g, tr ("IŞIK"), { 1119.0f, 286.0f, 200.0f, 16.0f });

    // The editor shows the learning state only if the selected macro is the one that is listening.
    paintMacroSource (g, m, learnMacro == selectedMacroIndex);
    paintMacroModeText (g, m);
    paintMacroLightHint (g, m);
    paintMacroTargets (g, m);
}

void MidiSayfasi::paintMacroSource (juce::Graphics& g, const midi::Macro& m, bool learning)
{
    const juce::Rectangle<float> well (1119.0f, 116.0f, 364.0f, 60.0f);
    // Hover leaves out the learn button just as the click test does, so the field lights up only
    // where a click would reach it.
    const bool wellHover = isHovered (well) && ! isHovered (sourceLearnButton.getBounds().toFloat());
    drawWell (g, well, 8.0f, learning ? pc (pal::accent) : (wellHover ? pc (pal::strongBorder) : juce::Colour()));
    paintMacroSourceIcon (g, m);

    g.setFont (makeFont (14.0f, 1, false, 0.0f));
    if (learning)
        g.setColour (pc (pal::accent));
    else
        g.setColour (m.source.tur != 0 ? pc (pal::text) : pc (pal::secondaryText));
    fitted (g,
            learning ? tr ("MIDI'de bir kontrol oynat…")
                     : (m.source.tur != 0 ? midipage::macroSourceText (m) : tr ("Kaynak öğrenilmedi")),
            { 1177.0f, 126.0f, 174.0f, 20.0f }, juce::Justification::centredLeft, 1, 0.75f);

    juce::String sub;
    if (learning)
        sub = tr ("pot çevir ya da tuşa bas");
    else if (m.source.tur == 0)
        sub = tr ("\"Öğren\"e bas, sonra cihazda oynat");
    else
        sub = (m.source.kanal == 0 ? tr ("Her kanal") : "Kanal " + juce::String (m.source.kanal))
              + (m.source.cihaz.isNotEmpty() ? tr (" · yalnız bu cihazdan") : tr (" · her cihazdan"));
    g.setColour (pc (pal::secondaryText));
    const auto subFont = makeFont (12.0f, 0, false, 0.0f);
    g.setFont (subFont);
    fitted (g, sub, { 1177.0f, 147.0f, 174.0f, 16.0f }, juce::Justification::centredLeft, 1, 0.75f);
    if (! learning && m.source.tur != 0)
    {
        // The mark follows the text by the width of two spaces. Long text is squeezed into 174
        // pixels, so its width is capped at that before the mark is placed.
        const float tx = 1177.0f + juce::jmin (textWidth (subFont, sub), 174.0f) + textWidth (subFont, "  ");
        const float markWidth = menuMarkWidth (subFont);
        // The mark is left out if it would run past 1359, the right limit of the text area.
        if (tx + markWidth <= 1359.0f)
            drawMenuMark (g, tx, 153.0f, markWidth, pc (pal::secondaryText));
    }
}

// A pad for a note source, else a knob.
void MidiSayfasi::paintMacroSourceIcon (juce::Graphics& g, const midi::Macro& m)
{
    if (m.source.tur == midi::MidiControl::note)
    {
        g.setColour (pc (pal::buttonFace));
        g.fillRoundedRectangle (1135.0f, 133.0f, 26.0f, 26.0f, 5.0f);
        g.setColour (pc (pal::strongBorder));
        g.drawRoundedRectangle (1135.0f, 133.0f, 26.0f, 26.0f, 5.0f, 1.0f);
        g.setColour (pc (pal::accent));
        // The inner square is 44% of the pad's 26 pixels and centred: (26 - 11.44) / 2 = 7.28 from
        // each side.
        g.fillRoundedRectangle (1142.28f, 140.28f, 11.44f, 11.44f, 2.5f);
    }
    else
    {
        g.setColour (pc (pal::buttonFace));
        g.fillEllipse (1133.0f, 131.0f, 30.0f, 30.0f);
        g.setColour (pc (pal::strongBorder));
        g.drawEllipse (1133.0f, 131.0f, 30.0f, 30.0f, 1.0f);
        g.setColour (pc (pal::accent));
        // The pointer starts at the knob's centre and is a fixed drawing; it does not follow the
        // control's value.
        g.drawLine (1148.0f, 146.0f, 1140.8f, 137.6f, 2.5f);
    }
}

void MidiSayfasi::paintMacroModeText (juce::Graphics& g, const midi::Macro& m)
{
    static const char* modeTexts[] = { "Pot konumu izler, tuş her basışta değiştirir.",
                                       "Pot çevrildikçe hedef aynı konuma gelir.", "Sonsuz pot: her tık bir adım.",
                                       "Her basışta aç / kapa (ya da en alt / en üst).",
                                       "Yalnız basılıyken açık; bırakınca kapanır." };
    g.setColour (pc (pal::secondaryText));
    g.setFont (makeFont (12.0f, 0, false, 0.0f));
    // The stored mode picks the sentence, and the clamp keeps a value outside 0 to 4 from reading
    // past the table.
    fitted (g, tr (modeTexts[juce::jlimit (0, 4, m.kip)]), { 1119.0f, 258.0f, 364.0f, 18.0f },
            juce::Justification::centredLeft, 1, 0.8f);
}

// The colour fields when the macro sends colours, and the line saying what its light does.
void MidiSayfasi::paintMacroLightHint (juce::Graphics& g, const midi::Macro& m)
{
    // The hint is built in steps: a sentence for the effective mode, then a prefix if that mode
    // was chosen automatically, and finally a message about a missing output, which replaces both.
    // Changing this order would let a general sentence hide a problem.
    const int e = effectiveLightMode (m);
    const auto profile = midi::detectControllerProfile (m.source.cihazAdi);
    const bool hasOut = appState->midiOutputs.hasOutputFor (m.source.cihazAdi);
    juce::String hint;
    bool accentHint = false;
    if (e == 2)
    {
        // Both rectangles must match the ones tested in mouseUpOnMacroPanels, or the fields would
        // be clicked beside where they are drawn.
        const juce::Rectangle<float> on (1119.0f, 390.0f, 118.0f, 40.0f), off (1245.0f, 390.0f, 118.0f, 40.0f);
        // The lit field also gets the device's default colour, since the lit colour can be
        // automatic; the unlit one has no such default and passes transparent.
        midiui::drawColourField (g, on, m.isik.acik, tr ("YANIK"), midi::padColour (profile.defaultVelocity),
                                 isHovered (on));
        midiui::drawColourField (g, off, m.isik.kapali, tr ("SÖNÜK"), juce::Colours::transparentBlack, isHovered (off));
        hint = profile.rgb ? tr ("Launchpad: numara = renk. Kutuya tıkla, renk seç.")
                           : tr ("Tek renkli ışıkta 0 sönük, diğer her değer yanık.");
    }
    else if (e == 3)
        hint = tr ("Kontrolün konumu cihaza geri gider (LED halka, motorlu fader).");
    else
        hint = tr ("Bu makro cihaza ışık göndermez.");
    // In automatic mode the user chose neither colour nor value, so the hint begins by naming
    // which of the two applies now.
    if (e != 0 && m.isik.kip == 1)
        hint = (e == 3 ? tr ("Şu an: değer. ") : tr ("Şu an: renk. ")) + hint;
    if (e != 0 && m.source.tur != 0 && ! hasOut)
    {
        const int state = lightOutputState (m.source.cihazAdi);
        // A device without a light output gets a plain note. The other two cases can be put right
        // by plugging it in or turning its lights on, so they are drawn in the accent colour.
        if (state == 3)
            hint = tr ("Bu cihazın ışık çıkışı görünmüyor: ışıksız cihazlarda bu ayar bir şey yapmaz.");
        else if (state == 1)
            hint = tr ("Cihaz takılı değil: takılınca ışıklar kendiliğinden gider."), accentHint = true;
        else
            hint = tr ("Işıklar kapalı: soldaki cihaz kartında IŞIK'ı aç."), accentHint = true;
    }
    g.setColour (accentHint ? pc (pal::accent) : pc (pal::secondaryText));
    g.setFont (makeFont (12.0f, 0, false, 0.0f));
    fitted (g, hint, { 1119.0f, 350.0f, 364.0f, 34.0f }, juce::Justification::topLeft, 2, 0.85f);
}

void MidiSayfasi::paintMacroTargets (juce::Graphics& g, const midi::Macro& m)
{
    // Everything below is placed from this height, so the section moves as a whole when the colour
    // fields appear or disappear.
    const float y0 = targetsHeaderY();
    drawCaption (g, tr ("HEDEFLER · ") + juce::String ((int) m.hedefler.size()), { 1119.0f, y0, 240.0f, 28.0f });
    if (m.hedefler.empty())
    {
        drawWell (g, { 1119.0f, y0 + 38.0f, 364.0f, 64.0f }, 8.0f);
        g.setColour (pc (pal::secondaryText));
        g.setFont (makeFont (12.5f, 0, false, 0.0f));
        fitted (g, tr ("Hedef yok. \"+ Hedef ekle\" ya da MIDI ÖĞREN ile ekranda bir kontrole tıkla."),
                { 1133.0f, y0 + 46.0f, 336.0f, 48.0f }, juce::Justification::centredLeft, 2, 1.0f);
        return;
    }

    const auto names = targetNames();
    const auto rows = targetRowLayout();
    for (const auto& row : rows)
        paintMacroTargetRow (g, m.hedefler[(size_t) row.targetIndex], row, names);

    // Made from the rows in view and the full number of targets, so it can tell when some are out
    // of view; an empty text draws nothing.
    const auto footer = midipage::targetFooterText (rows, (int) m.hedefler.size());
    if (footer.isNotEmpty())
    {
        g.setColour (pc (pal::dimText));
        g.setFont (makeFont (11.5f, 0, false, 0.0f));
        g.drawText (footer, juce::Rectangle<float> (1283.0f, 690.0f, 200.0f, 22.0f), juce::Justification::centredRight,
                    true);
    }
}

void MidiSayfasi::paintMacroTargetRow (juce::Graphics& g, const midi::MacroTarget& t, const TargetRowRect& row,
                                       const midipage::TargetNames& names)
{
    const auto info = midi::describeTarget (t.id);
    const bool continuous = info.kind == midi::TargetKind::continuous;
    const float x = row.x, y = row.y, w = row.width;
    const auto r = row.bounds();
    g.setColour (pc (pal::well));
    g.fillRoundedRectangle (r, 8.0f);
    g.setColour (pc (pal::border));
    g.drawRoundedRectangle (r.reduced (0.5f), 8.0f, 1.0f);

    g.setColour (pc (pal::text));
    g.setFont (makeFont (13.5f, 1, false, 0.0f));
    // A continuous target can use 240 pixels for its name. The others get 150, because the
    // description of their kind starts at x + 164 on the same line.
    fitted (g, midi::targetDisplayName (t.id, names.tracks, names.outputs, names.scenes),
            { x + 12.0f, y + 13.0f, continuous ? 240.0f : 150.0f, 22.0f }, juce::Justification::centredLeft, 1, 0.75f);
    if (! continuous)
    {
        g.setColour (pc (pal::dimText));
        g.setFont (makeFont (11.5f, 0, false, 0.0f));
        g.drawText (info.kind == midi::TargetKind::onOff ? tr ("aç / kapa") : tr ("basınca çalışır"),
                    juce::Rectangle<float> (x + 164.0f, y + 13.0f, w - 264.0f, 22.0f),
                    juce::Justification::centredRight, true);
    }

    const auto invert = midipage::targetInvertBox (row);
    // When the target is not inverted, the box is filled only under the pointer, which shows that
    // it can be clicked.
    if (t.ters || isHovered (invert))
    {
        g.setColour (t.ters ? pc (pal::accent) : pc (pal::buttonFace));
        g.fillRoundedRectangle (invert, 5.0f);
    }
    g.setColour (t.ters ? pc (pal::accent) : pc (pal::strongBorder));
    g.drawRoundedRectangle (invert.reduced (0.5f), 5.0f, 1.0f);
    g.setColour (t.ters ? pc (pal::textOnAccent) : dimmed());
    g.setFont (makeFont (10.5f, 2, false, 0.06f));
    g.drawText ("TERS", invert, juce::Justification::centred, false);

    const auto remove = midipage::targetRemoveBox (row);
    g.setColour (isHovered (remove) ? pc (pal::text) : dimmed());
    g.setFont (makeFont (17.0f, 1, false, 0.0f));
    g.drawText (tr ("×"), remove, juce::Justification::centred, false);

    if (continuous)
        paintMacroTargetRange (g, t, info, row);
}

// The range track of a continuous target with its two ends and their values.
void MidiSayfasi::paintMacroTargetRange (juce::Graphics& g, const midi::MacroTarget& t, const midi::TargetInfo& info,
                                         const TargetRowRect& row)
{
    // The track is inset by 18 pixels on both sides, so a handle of 12 pixels centred on either
    // end stays inside the row.
    const float tx = row.x + 18.0f, tw = row.width - 36.0f, ty = row.y + 44.0f;
    g.setColour (pc (pal::trackOff));
    g.fillRoundedRectangle (tx, ty + 7.0f, tw, 4.0f, 2.0f);
    // The ends may be crossed, so they are sorted for the fill. On a 300 pixel track, ends at 0.75
    // and 0.25 fill from 75 to 225. Equal ends still leave a line of 2 pixels.
    const float lo = juce::jmin (t.alt, t.ust), hi = juce::jmax (t.alt, t.ust);
    g.setColour (pc (pal::accent));
    g.fillRoundedRectangle (tx + lo * tw, ty + 7.0f, juce::jmax (hi * tw - lo * tw, 2.0f), 4.0f, 2.0f);
    for (float end : { t.alt, t.ust })
    {
        g.setColour (pc (pal::capHigh));
        g.fillRoundedRectangle (tx + end * tw - 6.0f, ty, 12.0f, 18.0f, 3.0f);
    }
    g.setColour (pc (pal::secondaryText));
    g.setFont (makeFont (11.5f, 0, false, 0.0f));
    // The values are not sorted: the left text belongs to t.alt and the right one to t.ust even
    // when the handles have crossed, so a reversed range can be read from the labels.
    g.drawText (targetValueText (info, t.alt), juce::Rectangle<float> (tx - 6.0f, row.y + 66.0f, 150.0f, 16.0f),
                juce::Justification::centredLeft, true);
    g.drawText (targetValueText (info, t.ust), juce::Rectangle<float> (tx + tw - 144.0f, row.y + 66.0f, 150.0f, 16.0f),
                juce::Justification::centredRight, true);
}

// ---------------------------------------------------------------------------
// LED meter cards

void MidiSayfasi::paintMeterCards (juce::Graphics& g)
{
    const auto& meters = appState->ledMeters;
    const int count = (int) meters.size();
    if (count == 0)
    {
        paintMeterCardsEmpty (g);
        return;
    }

    // Clamped before use, as meters may have been deleted since the last scroll.
    meterScroll = midipage::clampMeterScroll (meterScroll, count);
    for (int slot = 0; slot < 8; ++slot)
    {
        // The scroll counts rows of four cards: at scroll 1 the eight slots show meters 4 to 11.
        // The loop stops early when the last page is not full.
        const int index = meterScroll * 4 + slot;
        if (index >= count)
            break;
        paintMeterCard (g, index, midipage::meterCardBounds (slot));
    }

    if (const auto thumb = midipage::meterScrollThumb (meterScroll, count); ! thumb.isEmpty())
    {
        g.setColour (pc (pal::strongBorder));
        g.fillRoundedRectangle (thumb, 1.5f);
    }
}

// No meters yet: a small meter drawing and how to make one.
void MidiSayfasi::paintMeterCardsEmpty (juce::Graphics& g)
{
    drawCard (g, { 16.0f, 70.0f, 999.0f, 654.0f }, 10.0f, false);
    g.setColour (pc (pal::well));
    g.fillRoundedRectangle (487.5f, 240.0f, 56.0f, 56.0f, 14.0f);
    g.setColour (pc (pal::strongBorder));
    g.drawRoundedRectangle (488.0f, 240.5f, 55.0f, 55.0f, 14.0f, 1.0f);
    const juce::Colour bars[] = { meterGreen, meterGreen, pc (pal::accent), meterRed };
    // The bars are listed from the bottom up, 9 pixels apart and 7 high, which leaves gaps of 2.
    const float tops[] = { 282.0f, 273.0f, 264.0f, 255.0f };
    for (int i = 0; i < 4; ++i)
    {
        g.setColour (bars[i]);
        g.fillRoundedRectangle (508.5f, tops[i], 14.0f, 7.0f, 2.0f);
    }
    g.setColour (pc (pal::text));
    g.setFont (makeFont (18.0f, 2, false, 0.0f));
    g.drawText (tr ("Henüz gösterge yok"), juce::Rectangle<float> (16.0f, 316.0f, 999.0f, 26.0f),
                juce::Justification::centred, true);
    g.setColour (pc (pal::secondaryText));
    g.setFont (makeFont (13.5f, 0, false, 0.0f));
    fitted (g,
            tr ("Gösterge, bir kanalın sesini MIDI cihazının ışıklarında hareketli olarak gösterir (fader'lardaki "
                "göstergeler gibi). \"+ YENİ GÖSTERGE\"ye bas, sonra cihazda göstergenin tuşlarına alttan üste "
                "sırayla bas.\n\nLaunchpad gibi ızgaralı cihazlarda \"LAUNCHPAD DÜZENİ\" 8 kanalı tek seferde "
                "sütunlara yerleştirir. LED halkalı pot ya da motorlu fader'ı olan cihazlarda biçimi \"Değer\" "
                "yap: seviye 0–127 olarak gider."),
            { 176.0f, 352.0f, 679.0f, 160.0f }, juce::Justification::centredTop, 7, 0.0f);
}

// One meter's card: its frame, key preview, texts and chips.
void MidiSayfasi::paintMeterCard (juce::Graphics& g, int index, juce::Rectangle<float> card)
{
    const auto& m = appState->ledMeters[(size_t) index];
    const bool selected = index == selectedMeterIndex;

    // Selection wins over hover, so the selected card does not change under the pointer.
    g.setColour (selected ? accentTintedSurface()
                          : (isHovered (card) ? pc (pal::raised).brighter (0.03f) : pc (pal::raised)));
    g.fillRoundedRectangle (card, 10.0f);
    if (selected)
    {
        g.setColour (pc (pal::accent));
        g.drawRoundedRectangle (card.reduced (1.0f), 10.0f, 2.0f);
    }
    else
    {
        g.setColour (pc (pal::border));
        g.drawRoundedRectangle (card.reduced (0.5f), 10.0f, 1.0f);
    }

    paintMeterCardPreview (g, m, card);
    paintMeterCardTexts (g, m, card);

    const float tx = card.getX() + 50.0f, y = card.getY();
    const int n = (int) m.noktalar.size();
    drawChip (g, tx, y + 287.0f, juce::String (n) + tr (" tuş · ") + (m.bicim == 1 ? tr ("değer") : tr ("çubuk")),
              176.75f);
    // Only the card of the learning meter carries this chip, just above the one with the key
    // count.
    if (learnMeter == index)
        drawChip (g, tx, y + 261.0f, tr ("öğreniyor…"), 176.75f, pc (pal::textOnAccent), pc (pal::accent),
                  pc (pal::accent));
}

// The keys as a bar of lights, or dashed places for eight when none is picked.
void MidiSayfasi::paintMeterCardPreview (juce::Graphics& g, const midi::LedMeter& m, juce::Rectangle<float> card)
{
    const float x = card.getX(), y = card.getY();
    const int n = (int) m.noktalar.size();
    if (n > 0)
    {
        const float h = midipage::meterPreviewBar (card, n, 0).getHeight();
        // All bars have the same height, so the first one decides the rounding: a quarter of the
        // height, but 4 pixels at most. A 10 pixel bar gets 2.5.
        const float corner = juce::jmin (0.25f * h, 4.0f);
        for (int i = 0; i < n; ++i)
        {
            // A meter that is switched off shows its keys dark, whatever colour they would have.
            g.setColour (m.acik ? meterKeyPreviewColour (m, i) : wellColour());
            g.fillRoundedRectangle (midipage::meterPreviewBar (card, n, i), corner);
        }
    }
    else
    {
        for (int i = 0; i < 8; ++i)
        {
            juce::Path outline;
            // The places are drawn from the bottom up in steps of 26 pixels, the same direction in
            // which the keys are to be pressed.
            outline.addRoundedRectangle (x + 14.5f, y + 285.5f - 26.0f * (float) i, 21.0f, 21.0f, 4.0f);
            juce::Path dashed;
            const float dashes[] = { 3.0f, 2.5f };
            juce::PathStrokeType (1.0f).createDashedStroke (dashed, outline, dashes, 2);
            g.setColour (pc (pal::strongBorder));
            g.fillPath (dashed);
        }
    }
}

// Name, source, device and what keeps the meter dark.
void MidiSayfasi::paintMeterCardTexts (juce::Graphics& g, const midi::LedMeter& m, juce::Rectangle<float> card)
{
    const auto& st = *appState;
    const float tx = card.getX() + 50.0f, y = card.getY();
    g.setColour (dimmed());
    g.setFont (makeFont (11.0f, 1, false, 0.12f));
    g.drawText (m.ad.isEmpty() ? tr ("ADSIZ GÖSTERGE") : toUpperTurkish (m.ad),
                juce::Rectangle<float> (tx, y + 14.0f, 176.75f, 16.0f), juce::Justification::centredLeft, true);
    g.setColour (m.acik ? pc (pal::text) : pc (pal::secondaryText));
    g.setFont (makeFont (16.0f, 2, false, 0.0f));
    g.drawFittedText (midi::meterSourceName (m.kaynak, st.trackNames.data(), st.outputNames.data()),
                      { (int) tx, (int) y + 34, 176, 22 }, juce::Justification::centredLeft, 1, 0.75f);
    g.setColour (pc (pal::secondaryText));
    g.setFont (makeFont (12.0f, 0, false, 0.0f));
    g.drawFittedText (m.cihazAdi.isEmpty() ? tr ("cihaz seçilmedi") : m.cihazAdi, { (int) tx, (int) y + 58, 176, 18 },
                      juce::Justification::centredLeft, 1, 0.75f);
    if (m.cihazAdi.isNotEmpty())
        if (const int state = lightOutputState (m.cihazAdi); state != 0)
        {
            // The empty first entry lets the state serve directly as the index. State 0 never gets
            // here, and the clamp catches values above 3.
            static const char* texts[] = { "", "takılı değil", "ışık kapalı", "ışık çıkışı yok" };
            g.setColour (pc (pal::accent));
            g.setFont (makeFont (11.5f, 0, false, 0.0f));
            g.drawFittedText (tr (texts[juce::jlimit (1, 3, state)]), { (int) tx, (int) y + 78, 176, 16 },
                              juce::Justification::centredLeft, 1, 0.8f);
        }
    if (! m.acik)
    {
        g.setColour (pc (pal::dimText));
        g.setFont (makeFont (11.5f, 0, false, 0.0f));
        g.drawText (tr ("kapalı"), juce::Rectangle<float> (tx, y + 78.0f, 176.75f, 16.0f),
                    juce::Justification::centredLeft, true);
    }
}

// ---------------------------------------------------------------------------
// LED meter editor

void MidiSayfasi::paintMeterEditor (juce::Graphics& g)
{
    const juce::Rectangle<float> card (1031.0f, 16.0f, 470.0f, 708.0f);
    drawCard (g, card, 10.0f, true);
    auto* mp = selectedMeter();
    if (mp == nullptr)
    {
        paintEmptyState (g, card, tr ("Bir gösterge seç"),
                         tr ("Soldan bir gösterge seç: hangi sesi, hangi cihazda, hangi tuşlarda göstereceğini "
                             "burada ayarlarsın."));
        return;
    }
    const auto& m = *mp;
    drawCaption (g, tr ("GÖSTERGE"), { 1049.0f, 32.0f, 200.0f, 16.0f });

    // Both tabs share the card, the first caption and the device hint. The settings tab returns
    // early, so nothing of the keys tab is painted under it.
    if (meterEditorTab == 1)
    {
        paintMeterSettings (g, m);
        paintMeterDeviceHint (g, m);
        return;
    }

    drawCaption (g, tr ("SES"), { 1049.0f, 142.0f, 150.0f, 16.0f });
    drawCaption (g, tr ("CİHAZ"), { 1219.0f, 142.0f, 150.0f, 16.0f });
    drawCaption (g, tr ("KANAL"), { 1413.0f, 142.0f, 70.0f, 16.0f });
    paintMeterKeys (g, m);

    if (m.bicim == 0)
    {
        drawCaption (g, tr ("RENKLER"), { 1049.0f, 518.0f, 200.0f, 16.0f });
        static const char* labels[] = { "ALÇAK", "ORTA", "YÜKSEK", "BOŞ" };
        const int colours[] = { m.yesil, m.sari, m.kirmizi, m.bos };
        for (int k = 0; k < 4; ++k)
        {
            // The chip's rectangle comes from the same function as the hit test, so drawing, hover
            // and click agree.
            const auto r = midipage::colourChipBounds (k);
            midiui::drawColourField (g, r, colours[k], tr (labels[k]), juce::Colours::transparentBlack, isHovered (r));
        }
    }
    else
    {
        // With values instead of colours there is nothing to choose, so the place of the chips is
        // used for an explanation.
        drawCaption (g, tr ("DEĞER"), { 1049.0f, 518.0f, 200.0f, 16.0f });
        drawWell (g, { 1049.0f, 538.0f, 434.0f, 52.0f }, 8.0f);
        g.setColour (pc (pal::secondaryText));
        g.setFont (makeFont (12.5f, 0, false, 0.0f));
        fitted (g, tr ("Her tuşa / CC'ye seviye 0–127 olarak gider (LED halkalı pot, motorlu fader)."),
                { 1063.0f, 544.0f, 406.0f, 40.0f }, juce::Justification::centredLeft, 2, 0.0f);
    }
    paintMeterDeviceHint (g, m);
}

void MidiSayfasi::paintMeterKeys (juce::Graphics& g, const midi::LedMeter& m)
{
    // The first test keeps two values of -1, for no learning and no selection, from counting as a
    // match.
    const bool learning = learnMeter >= 0 && learnMeter == selectedMeterIndex;
    const int n = (int) m.noktalar.size();

    // The same test decides what a click does in mouseUpOnMeterPanels, so the view and the pointer
    // handling cannot disagree.
    if (meterUsesPadGrid (m))
    {
        paintMeterPadGrid (g, m, learning);
        return;
    }

    drawCaption (g, tr ("TUŞLAR · cihazda alttan üste sırayla bas"), { 1049.0f, 214.0f, 434.0f, 16.0f });
    g.setColour (wellColour());
    g.fillRoundedRectangle (1049.0f, 234.0f, 434.0f, 268.0f, 12.0f);
    g.setColour (learning ? pc (pal::accent) : pc (pal::border));
    g.drawRoundedRectangle (1049.5f, 234.5f, 433.0f, 267.0f, 12.0f, 1.0f);

    if (n == 0)
    {
        paintMeterKeysHint (g, m, learning);
        return;
    }

    // The keys beyond the last tile are kept in the meter but not drawn; the text below the tiles
    // tells of them.
    for (int i = 0; i < juce::jmin (n, midipage::maxKeyTiles); ++i)
        paintMeterKeyTile (g, m, i);
    if (const auto more = midipage::keyOverflowText (n); more.isNotEmpty())
    {
        g.setColour (pc (pal::secondaryText));
        g.setFont (makeFont (11.5f, 0, false, 0.0f));
        g.drawText (more, juce::Rectangle<float> (1395.0f, 458.0f, 76.0f, 32.0f), juce::Justification::centredRight,
                    true);
    }
}

// The controller's 8 × 8 pads, who owns each, and the legend beside them.
void MidiSayfasi::paintMeterPadGrid (juce::Graphics& g, const midi::LedMeter& m, bool learning)
{
    drawCaption (g, tr ("TUŞLAR · cihazda bas ya da burada tıkla"), { 1049.0f, 214.0f, 434.0f, 16.0f });
    g.setColour (wellColour());
    g.fillRoundedRectangle (1049.0f, 234.0f, 268.0f, 268.0f, 12.0f);
    g.setColour (learning ? pc (pal::accent) : pc (pal::border));
    g.drawRoundedRectangle (1049.5f, 234.5f, 267.0f, 267.0f, 12.0f, 1.0f);

    const auto profile = midi::detectControllerProfile (m.cihazAdi);
    // Rows and columns count from 1, as padNoteFor and padBounds are also given them here. The
    // device's profile decides which note a pad stands for.
    for (int r = 1; r <= 8; ++r)
        for (int c = 1; c <= 8; ++c)
            paintMeterPad (g, m, midipage::padNoteFor (profile, r, c), midipage::padBounds (r, c));

    paintMeterPadLegend (g, (int) m.noktalar.size());
}

void MidiSayfasi::paintMeterPad (juce::Graphics& g, const midi::LedMeter& m, int note, juce::Rectangle<float> pad)
{
    const auto inset = pad.reduced (0.5f);
    // Owner 0 is this meter, 1 another meter and 2 a macro, the same numbers as the kinds in
    // paintMeterPadLegend. Anything else is a free pad.
    switch (midipage::padOwner (appState->ledMeters, selectedMeterIndex, appState->macros, note))
    {
        case 0:
            g.setColour (pc (pal::accent));
            g.fillRoundedRectangle (pad, 4.0f);
            g.setColour (pc (pal::textOnAccent));
            g.setFont (makeFont (10.0f, 2, false, 0.0f));
            // Positions count from 0 but are shown from 1, so the pad that lights first carries
            // the number 1.
            g.drawText (juce::String (midipage::padKeyPosition (m, note) + 1), pad, juce::Justification::centred, true);
            break;
        case 1:
            g.setColour (pc (pal::strongBorder));
            g.fillRoundedRectangle (pad, 4.0f);
            break;
        case 2:
            g.setColour (pc (pal::alternate));
            g.fillRoundedRectangle (pad, 4.0f);
            drawDashedOutline (g, inset, 4.0f, dimmed());
            break;
        default:
            g.setColour (pc (pal::alternate));
            g.fillRoundedRectangle (pad, 4.0f);
            g.setColour (pc (pal::border));
            g.drawRoundedRectangle (inset, 4.0f, 1.0f);
            break;
    }
    // Drawn last, so the outline stays visible over whatever look the pad has.
    if (isHovered (pad))
    {
        g.setColour (pc (pal::text).withAlpha ((juce::uint8) 178));
        g.drawRoundedRectangle (inset, 4.0f, 1.2f);
    }
}

// How the grid is used, for a meter with n keys, and what the pads' looks mean.
void MidiSayfasi::paintMeterPadLegend (juce::Graphics& g, int n)
{
    g.setColour (pc (pal::secondaryText));
    g.setFont (makeFont (12.5f, 0, false, 0.0f));
    fitted (g,
            n == 0 ? tr ("Izgarada tuşlara tıkla ya da \"Tuşları öğren\" ile cihazda bas. Sıra: alttan üste.")
                   : tr ("Seçilen ") + juce::String (n) + tr (" tuş alttan üste dolar. Numara, ışığın yanma sırası."),
            { 1333.0f, 234.0f, 150.0f, 64.0f }, juce::Justification::topLeft, 4, 0.9f);

    static const char* legend[] = { "bu gösterge", "başka gösterge", "makroda kullanılıyor" };
    float y = 310.0f;
    // Each kind repeats the look paintMeterPad gives it: accent fill, grey fill or dashed outline.
    // Change both together.
    for (int kind = 0; kind < 3; ++kind, y += 24.0f)
    {
        const juce::Rectangle<float> swatch (1333.0f, y + 3.0f, 12.0f, 12.0f);
        if (kind == 2)
            drawDashedOutline (g, swatch, 3.0f, dimmed());
        else
        {
            g.setColour (kind == 0 ? pc (pal::accent) : pc (pal::strongBorder));
            g.fillRoundedRectangle (swatch, 3.0f);
        }
        g.setColour (pc (pal::secondaryText));
        g.setFont (makeFont (12.0f, 0, false, 0.0f));
        g.drawText (tr (legend[kind]), juce::Rectangle<float> (1353.0f, y, 130.0f, 18.0f),
                    juce::Justification::centredLeft, true);
    }
}

// What to do while a meter without a grid has no keys yet.
void MidiSayfasi::paintMeterKeysHint (juce::Graphics& g, const midi::LedMeter& m, bool learning)
{
    juce::String text;
    // Learning comes first, since what to press next matters more than how the device was chosen.
    // The other two texts depend on whether the meter has a device yet.
    if (learning)
        text = tr ("Şimdi cihazda göstergenin tuşlarına / potlarına alttan üste sırayla bas. Yanlış bastığına "
                   "tekrar bas: çıkar.");
    else if (m.cihazAdi.isEmpty())
        text = tr ("Cihaz seçilmedi: \"Tuşları öğren\"e bas ve cihazda tuşlara bas; cihaz kendiliğinden seçilir. "
                   "Launchpad gibi ızgaralı bir cihaz seçersen tuşları buradaki ızgaradan da seçebilirsin.");
    else
        text = tr ("Bu cihazda ışık ızgarası yok (pot, fader, tuş sırası ya da klavye). \"Tuşları öğren\"e bas, "
                   "sonra cihazda göstergenin tuşlarına alttan üste sırayla bas. LED halkalı pot ya da motorlu "
                   "fader için biçimi \"Değer\" yap.");
    g.setColour (pc (pal::secondaryText));
    g.setFont (makeFont (12.5f, 0, false, 0.0f));
    fitted (g, text, { 1065.0f, 248.0f, 402.0f, 190.0f }, juce::Justification::topLeft, 6, 0.9f);
}

void MidiSayfasi::paintMeterKeyTile (juce::Graphics& g, const midi::LedMeter& m, int i)
{
    const auto tile = midipage::keyTileBounds (i);
    const bool hover = isHovered (tile);
    g.setColour (hover ? pc (pal::buttonFace) : pc (pal::well));
    g.fillRoundedRectangle (tile, 6.0f);
    g.setColour (hover ? pc (pal::accent).withAlpha (0.6f) : pc (pal::strongBorder));
    g.drawRoundedRectangle (tile.getX() + 0.5f, tile.getY() + 0.5f, 74.6f, 29.0f, 6.0f, 1.0f);
    // The small square shows the key's present light, or a neutral tone while the meter is off.
    g.setColour (m.acik ? meterKeyPreviewColour (m, i) : pc (pal::trackOff));
    g.fillRoundedRectangle (tile.getX() + 6.0f, tile.getY() + 8.0f, 14.0f, 14.0f, 3.0f);
    const auto& key = m.noktalar[(size_t) i];
    g.setColour (pc (pal::text));
    g.setFont (makeFont (11.5f, 1, false, 0.0f));
    // Under the pointer the label says that a click removes the key. Otherwise it gives the key's
    // place and number: the third key on note 60 reads "3. N60", and a controller key shows CC.
    g.drawFittedText (hover ? tr ("çıkar ×")
                            : juce::String (i + 1) + ". " + (key.kind == midi::LedMeterKey::controlChange ? "CC" : "N")
                                  + juce::String (key.number),
                      juce::Rectangle<float> (tile.getX() + 24.0f, tile.getY(), 47.0f, 30.0f).toNearestInt(),
                      juce::Justification::centredLeft, 1, 0.75f);
}

void MidiSayfasi::paintMeterSettings (juce::Graphics& g, const midi::LedMeter& m)
{
    drawCaption (g, tr ("BİÇİM"), { 1049.0f, 142.0f, 200.0f, 16.0f });
    drawCaption (g, tr ("HASSASİYET"), { 1049.0f, 234.0f, 200.0f, 16.0f });
    drawCaption (g, tr ("ARALIK"), { 1049.0f, 326.0f, 200.0f, 16.0f });

    static const char* presetTexts[] = { "Yalnız yüksek sesler ışık yakar.", "Mikserdeki göstergelerle aynı aralık.",
                                         "Kısık sesler de ışık yakar, çubuk daha kolay dolar.",
                                         "Aralığı aşağıdaki kaydırıcıdan sen ayarladın." };
    g.setColour (pc (pal::secondaryText));
    g.setFont (makeFont (12.0f, 0, false, 0.0f));
    // Indexed by the preset number, whose fourth value stands for a range set by hand, so the
    // table needs four entries.
    g.drawText (tr (presetTexts[meterRangePreset (m)]), juce::Rectangle<float> (1049.0f, 296.0f, 434.0f, 18.0f),
                juce::Justification::centredLeft, false);

    g.setColour (pc (pal::text));
    g.setFont (makeFont (13.0f, 1, false, 0.0f));
    g.drawText (formatMeterDb (m.altDb) + tr ("  →  ") + formatMeterDb (m.ustDb),
                juce::Rectangle<float> (1233.0f, 324.0f, 250.0f, 20.0f), juce::Justification::centredRight, false);

    g.setColour (wellColour());
    g.fillRoundedRectangle (1049.0f, 346.0f, 434.0f, 56.0f, 8.0f);
    g.setColour (pc (pal::border));
    g.drawRoundedRectangle (1049.5f, 346.5f, 433.0f, 55.0f, 8.0f, 1.0f);
    g.setColour (pc (pal::trackOff));
    g.fillRoundedRectangle (1061.0f, 360.0f, 410.0f, 8.0f, 4.0f);
    // The range is split into 62.5%, 25% and 12.5%, that is 5, 2 and 1 eighths. A range 240 pixels
    // wide is green for 150, amber for 60 and red for 30. The split moves with the handles.
    const float a = midipage::rangeX (m.altDb), u = midipage::rangeX (m.ustDb), s = u - a;
    g.setColour (meterGreen.withAlpha ((juce::uint8) 140));
    g.fillRect (a, 360.0f, 0.625f * s, 8.0f);
    g.setColour (meterAmber.withAlpha ((juce::uint8) 140));
    g.fillRect (a + 0.625f * s, 360.0f, 0.25f * s, 8.0f);
    g.setColour (meterRed.withAlpha ((juce::uint8) 140));
    g.fillRect (a + 0.875f * s, 360.0f, 0.125f * s, 8.0f);
    // The level is a linear factor, so it is turned into decibels: 0.5 is about -6 dB. Near zero
    // the step is skipped, since the logarithm of 0 has no finite value.
    if (m.level > 0.000001f)
    {
        // Limited to -72 to 6 dB, so that a very quiet or loud source cannot draw outside the
        // track.
        const float level = juce::jlimit (-72.0f, 6.0f, 20.0f * std::log10 (m.level));
        g.setColour (pc (pal::text).withAlpha ((juce::uint8) 217));
        g.fillRoundedRectangle (1061.0f, 362.5f, midipage::rangeX (level) - 1061.0f, 3.0f, 1.5f);
    }
    // The handles are drawn after the level line, so they stay visible when it runs past them.
    for (float x : { a, u })
    {
        g.setColour (pc (pal::capHigh));
        g.fillRoundedRectangle (x - 6.0f, 353.0f, 12.0f, 22.0f, 3.0f);
        g.setColour (pc (pal::accent));
        g.fillRect (x - 1.0f, 358.0f, 2.0f, 12.0f);
    }

    g.setColour (dimmed());
    g.setFont (makeFont (10.5f, 0, false, 0.0f));
    // Labels stand every 12 dB from -72 to 0. Each is placed through rangeX, so it lines up with
    // the handles and the level line.
    for (int v = -72; v <= 0; v += 12)
        g.drawText (juce::String (v),
                    juce::Rectangle<float> (midipage::rangeX ((float) v) - 20.0f, 380.0f, 40.0f, 14.0f),
                    juce::Justification::centred, true);

    g.setColour (pc (pal::secondaryText));
    g.setFont (makeFont (12.0f, 0, false, 0.0f));
    fitted (g,
            tr ("Sol tutamaç: ilk ışığın yandığı seviye. Sağ tutamaç: çubuğun dolduğu seviye. Beyaz çizgi kaynağın "
                "şu anki sesi."),
            { 1049.0f, 408.0f, 434.0f, 32.0f }, juce::Justification::topLeft, 2, 0.85f);

    drawCaption (g, tr ("DÜŞÜŞ HIZI"), { 1049.0f, 450.0f, 200.0f, 16.0f });
    g.setColour (pc (pal::text));
    g.setFont (makeFont (13.5f, 1, false, 0.0f));
    g.drawText (tr ("Tepeyi tut"), juce::Rectangle<float> (1049.0f, 526.0f, 300.0f, 20.0f),
                juce::Justification::centredLeft, false);
    g.setColour (pc (pal::secondaryText));
    g.setFont (makeFont (12.0f, 0, false, 0.0f));
    g.drawText (tr ("En yüksek ışık 1,5 sn yanık kalır, sonra iner."),
                juce::Rectangle<float> (1049.0f, 546.0f, 370.0f, 18.0f), juce::Justification::centredLeft, false);

    // A time of 0 means that nothing has been applied yet. After applyToAllMeters the message
    // stays for 2500 units of clock().
    if (appliedTime > 0.0 && clock() - appliedTime < 2500.0)
    {
        g.setColour (pc (pal::accent));
        g.setFont (makeFont (12.0f, 1, false, 0.0f));
        g.drawText (juce::String ((int) appState->ledMeters.size()) + tr (" göstergeye uygulandı"),
                    juce::Rectangle<float> (1359.0f, 590.0f, 124.0f, 36.0f), juce::Justification::centredRight, false);
    }
}

void MidiSayfasi::paintMeterDeviceHint (juce::Graphics& g, const midi::LedMeter& m)
{
    juce::String text;
    // A missing device name is tested first, because lightOutputState needs a name to look up.
    if (m.cihazAdi.isEmpty())
        text = tr ("Cihaz seçilmedi: tuşları öğrenince kendiliğinden seçilir.");
    else
        switch (lightOutputState (m.cihazAdi))
        {
            case 1: text = tr ("Cihaz takılı değil: takılınca ışıklar gider."); break;
            case 2:
                text = tr ("Bu cihazın ışığı kapalı: Makrolar sekmesindeki cihaz kartında IŞIK'ı aç ya da CİHAZ'dan "
                           "yeniden seç.");
                break;
            case 3:
                text = tr ("Bu adla bir ışık çıkışı görünmüyor: cihaz takılı değil ya da ışıksız. Takılıysa CİHAZ'dan "
                           "seç.");
                break;
            // No problem means no hint: the method leaves before anything is drawn.
            default: return;
        }
    g.setColour (pc (pal::accent));
    g.setFont (makeFont (12.0f, 0, false, 0.0f));
    fitted (g, text, { 1049.0f, 640.0f, 434.0f, 36.0f }, juce::Justification::topLeft, 2, 0.85f);
}

} // namespace bramo::ui
