#pragma once

#include "ui/widgets/PaintCache.h"
#include "ui/widgets/Acilir.h"
#include "ui/widgets/Dugme.h"
#include "ui/pages/midi/MidiDeviceEntry.h"
#include "ui/pages/midi/MidiPanelLayout.h"
#include "ui/widgets/Segment.h"
#include "ui/pages/TickViews.h"
#include "ui/widgets/ToggleSwitch.h"

#include "midi/LedMeter.h"
#include "midi/Macro.h"
#include "midi/MidiTargetContext.h"
#include "midi/MidiTargets.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <vector>

namespace bramo::ui
{

class AppState;
struct ContentParts;

// The text of a target's value in its own unit, for the ends of a range.
juce::String targetValueText (const midi::TargetInfo& info, float controlValue);

// Adds the collected group to the parent under its name (unless unnamed or
// holding separators only) and empties it for the next group.
void addGroupSubMenu (const juce::String& groupName, juce::PopupMenu& subMenu, juce::PopupMenu& parent);

// The sensitivity preset (0..2) whose both ends lie within 0.5 dB of the
// meter's range, else 3 ("Özel").
int meterRangePreset (const midi::LedMeter& meter);

// Whether the meter's keys are shown and picked on the controller's 8 × 8 grid.
bool meterUsesPadGrid (const midi::LedMeter& meter);

// Device cards and monitor, as pure functions of their inputs.
namespace midipage
{
// Height of the device column's content: 138 empty, else 110 per shown card + 64
// (+ 24 for the footer when more than three).
float deviceCardsHeight (int deviceCount);
// The device scroll clamped to the devices as the cards show them.
int clampDeviceScroll (int scroll, int deviceCount);
// "Takılı değil", "Bağlı · kullanılmıyor", "Bağlı · dinleniyor · ışıklar açık (…)".
juce::String deviceStatusText (const MidiDeviceEntry& entry);
// "3–5 / 5 cihaz · tekerlekle kaydır"; empty for three devices or fewer.
juce::String deviceFooterText (int scroll, int deviceCount);

// A switch of a shown device card under a point: the device's index in the
// list and which switch, or none.
struct DeviceSwitchHit
{
    int device = -1;
    bool light = false; // "IŞIK"; else "DİNLE"
    bool operator== (const DeviceSwitchHit&) const = default;
};
std::optional<DeviceSwitchHit> deviceSwitchAt (juce::Point<float> p, int deviceScroll, int deviceCount);

enum class WheelArea
{
    none,
    devices,
    macroList,
    targets,
    meterGrid
};
WheelArea wheelAreaAt (juce::Point<float> p, int tab, float deviceCardsHeight);

// How many monitor lines fit below the device column.
int monitorLineCapacity (float deviceCardsHeight);
// The alpha factor of monitor line i (0 the newest).
float monitorLineAlpha (int index);
// Palette roles of a monitor line's tag pill and its text.
struct TagRoles
{
    int pill;
    int text;
};
TagRoles monitorTagRoles (const juce::String& tag);
} // namespace midipage

// The MIDI page: device cards, live monitor, macros and LED meters. Paints its
// panels itself; only buttons, selectors, switches, labels and the search field
// are children. The content's tick drives it through MidiPageTick.
class MidiSayfasi : public juce::Component, public MidiPageTick
{
public:
    explicit MidiSayfasi (AppState& state);
    ~MidiSayfasi() override;

    void mouseMove (const juce::MouseEvent&) override;
    void mouseDown (const juce::MouseEvent&) override;
    void mouseDrag (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;
    void mouseWheelMove (const juce::MouseEvent&, const juce::MouseWheelDetails&) override;
    void paint (juce::Graphics&) override;
    void paintOverChildren (juce::Graphics&) override;
    void resized() override;
    void visibilityChanged() override;
    void parentHierarchyChanged() override;

    void refresh() override;
    // Repaints the page, or each child, whose drawing changed since the last call.
    bool showChanges() override;
    void layoutChildren() override;
    void windowShown (bool shown) override;
    void toggleMeterKey (int meterIndex, int keyKind, int keyNumber) override;

    std::vector<MidiDeviceEntry> listDevices() const;
    float deviceCardsHeight() const;
    void darkenAllLeds();
    void toggleMeterKey (midi::LedMeter& meter, midi::LedMeterKey key);
    int lightOutputState (const juce::String& deviceName) const;

    static int effectiveLightMode (const midi::Macro& macro);
    void paintEmptyState (juce::Graphics&, juce::Rectangle<float> area, const juce::String& title,
                          const juce::String& text);
    void openColourPicker (const juce::Rectangle<int>& area, int velocity, bool allowAutomatic,
                           std::function<void (int)> onPicked);
    // The area in the coordinates of the page's top-level ancestor, where the call-out points.
    juce::Rectangle<int> colourPickerTarget (const juce::Rectangle<int>& area);
    juce::Colour meterKeyPreviewColour (const midi::LedMeter& meter, int key) const;

    midi::Macro* selectedMacro();
    midi::LedMeter* selectedMeter();

    // Header y of the macro editor's targets: 446 under the colour boxes, else 396.
    float targetsHeaderY();
    // The macros the search text lets through, in list order.
    std::vector<int> filteredMacroIndices() const;
    // The editor's visible target rows; clamps targetScroll.
    std::vector<TargetRowRect> targetRowLayout();
    juce::Colour lightPreviewColour (const midi::Macro& macro) const;
    midipage::TargetNames targetNames() const;

    // Panels.
    void paintDeviceCards (juce::Graphics&);
    void paintDeviceSwitch (juce::Graphics&, juce::Rectangle<float> box, const juce::String& label, bool on,
                            bool available);
    void paintMonitor (juce::Graphics&);
    void paintSearchField (juce::Graphics&);
    void paintMacroList (juce::Graphics&);
    void paintMacroEditor (juce::Graphics&);
    void paintMeterCards (juce::Graphics&);
    void paintMeterEditor (juce::Graphics&);
    void paintTargetChips (const midi::Macro& macro, juce::Graphics&, juce::Rectangle<float> area);
    void paintMeterSettings (juce::Graphics&, const midi::LedMeter& meter);
    void paintMeterKeys (juce::Graphics&, const midi::LedMeter& meter);
    void paintMeterDeviceHint (juce::Graphics&, const midi::LedMeter& meter);

    std::function<void()> onLearnMode;
    // learnMacro, learnMeter, selectedMacroIndex, tab, tickCount, monitorLines
    // and lastMonitorTime are MidiPageTick's.
    midi::MidiTargetContext* targetContext = nullptr;
    AppState* const appState;

    Segment tabs;
    Segment modeSegment, lightSegment, formatSegment, meterSubTabs, sensitivitySegment, fallSegment;
    Dugme applyToAllButton { Dugme::neutral };
    ToggleSwitch peakHoldSwitch;
    int meterEditorTab = 0;
    int rangeHandle = -1;
    double appliedTime = 0.0;
    // Only while the page shows (or stands alone, drawn into an image): every
    // text editor keeps the desktop polling the pointer for as long as it lives.
    std::unique_ptr<juce::TextEditor> searchBox;
    // The search text while the field is gone.
    juce::String searchText;
    // False while the window is minimised: the page still counts as showing.
    bool windowShows = true;
    Dugme learnButton { Dugme::neutral }, newMacroButton { Dugme::neutral }, launchpadLayoutButton { Dugme::neutral },
        newMeterButton { Dugme::neutral }, refreshDevicesButton { Dugme::neutral },
        sourceLearnButton { Dugme::neutral }, blinkButton { Dugme::neutral }, addTargetButton { Dugme::neutral },
        deleteMacroButton { Dugme::neutral }, learnKeysButton { Dugme::neutral }, clearKeysButton { Dugme::neutral },
        deleteMeterButton { Dugme::neutral };
    Acilir meterSourceBox, meterDeviceBox, meterChannelBox;
    ToggleSwitch macroEnableSwitch, meterEnableSwitch, logoSwitch;
    juce::Label macroNameLabel, meterNameLabel;
    juce::StringArray targetMenuIds;
    int macroScroll = 0;
    int targetScroll = 0;
    int deviceScroll = 0;
    int selectedMeterIndex = -1;
    int meterScroll = 0;
    int dragTarget = -1;
    bool dragUpperEnd = false;
    juce::String rememberedDevice;
    int rememberedChannel = 1;

    // Header actions, as the controls run them.
    void selectTab (int index);
    void clearSearch();
    // Makes or drops the search field as the page starts or stops showing.
    void updateSearchBox();
    void refreshDevices();
    void toggleLogo();
    // The listen or light switch of a device entry flipped.
    void toggleListening (const MidiDeviceEntry& entry);
    void toggleLights (const MidiDeviceEntry& entry);

    // Macro and meter actions, as the controls and menus run them. Results
    // carry the index captured when the menu opened; a stale one does nothing.
    void newMacro();
    void newMeter();
    void deleteSelectedMacro();
    void deleteSelectedMeter();
    void setSensitivity (int item);
    void applyToAllMeters();
    void applyTargetChoice (int macroIndex, int result, const juce::StringArray& ids);
    void applyMacroSourceChoice (int macroIndex, int result);
    void applyMeterSource (int meterIndex, int result);
    void applyMeterDevice (int meterIndex, int result, const std::vector<midi::OutputChoice>& outputs);
    void applyMeterChannel (int meterIndex, int result);
    void applyLaunchpadLayout (int result, const std::vector<midi::OutputChoice>& devices);
    void applyMacroColour (int macroIndex, bool onColour, int velocity);
    void applyMeterColour (int meterIndex, int slot, int velocity);
    // Builds the menu the macro's source well opens and remembers its device and channel.
    std::vector<midipage::MenuEntry> openMacroSourceMenu (const midi::Macro& macro);

    // After every edit of the macros or meters: the content saves the state at once.
    std::function<void()> onEdited;
    void edited() override;

    // The high-resolution millisecond clock; tests give their own.
    std::function<double()> clock;

private:
    PaintCache paintCache;
    void paintContent (juce::Graphics&);
    // What the page's own drawing and each child's fingerprinted to at the last look.
    std::uint64_t shownPrint = 0;
    std::map<const juce::Component*, std::uint64_t> shownChildPrints;
    // What the last look asked to be repainted and is not painted yet. A paint
    // outside it (a hover, a caret, an expose) may have shown a state the looks
    // never saw, so the next look repaints where it painted.
    juce::RectangleList<int> lookAsked, strayAreas;
    bool fingerprinting = false;
    // The panels of the macro and meter tabs take the pointer here; each
    // returns true when it used the event.
    bool mouseDownOnPanels (const juce::MouseEvent&);
    bool mouseDragOnPanels (const juce::MouseEvent&);
    bool mouseUpOnMacroPanels (const juce::MouseEvent&);
    bool mouseUpOnMeterPanels (const juce::MouseEvent&);
    // The constructor's steps: the controls' looks, then the children, then their actions.
    void styleHeaderControls();
    std::unique_ptr<juce::TextEditor> makeSearchBox();
    void styleSearchBox (juce::TextEditor&);
    void placeSearchBox (juce::TextEditor&);
    void styleMacroEditorControls();
    void styleMeterEditorControls();
    void addControls();
    void wireHeaderControls();
    void wireEditorControls();
    void wireMacroEditorControls();
    void wireMeterEditorControls();
    void wireMeterSettingsControls();

    // The parts of the device column.
    void paintDeviceCardsTitle (juce::Graphics&, const std::vector<MidiDeviceEntry>& devices);
    void paintDeviceCard (juce::Graphics&, const MidiDeviceEntry&, float top, double now);
    void paintLogoLightsRow (juce::Graphics&, float top);

    // The parts of the macro list and editor.
    void paintMacroListHeader (juce::Graphics&);
    void paintMacroRow (juce::Graphics&, int macroIndex, juce::Rectangle<float> row, double now);
    void paintMacroRowState (juce::Graphics&, const midi::Macro&, float centreY);
    void paintMacroSource (juce::Graphics&, const midi::Macro&, bool learning);
    void paintMacroSourceIcon (juce::Graphics&, const midi::Macro&);
    void paintMacroModeText (juce::Graphics&, const midi::Macro&);
    void paintMacroLightHint (juce::Graphics&, const midi::Macro&);
    void paintMacroTargets (juce::Graphics&, const midi::Macro&);
    void paintMacroTargetRow (juce::Graphics&, const midi::MacroTarget&, const TargetRowRect&,
                              const midipage::TargetNames&);
    void paintMacroTargetRange (juce::Graphics&, const midi::MacroTarget&, const midi::TargetInfo&,
                                const TargetRowRect&);

    // The parts of the meter cards and the meter editor's keys.
    void paintMeterCardsEmpty (juce::Graphics&);
    void paintMeterCard (juce::Graphics&, int meterIndex, juce::Rectangle<float> card);
    void paintMeterCardPreview (juce::Graphics&, const midi::LedMeter&, juce::Rectangle<float> card);
    void paintMeterCardTexts (juce::Graphics&, const midi::LedMeter&, juce::Rectangle<float> card);
    void paintMeterPadGrid (juce::Graphics&, const midi::LedMeter&, bool learning);
    void paintMeterPad (juce::Graphics&, const midi::LedMeter&, int note, juce::Rectangle<float> pad);
    void paintMeterPadLegend (juce::Graphics&, int keyCount);
    void paintMeterKeysHint (juce::Graphics&, const midi::LedMeter&, bool learning);
    void paintMeterKeyTile (juce::Graphics&, const midi::LedMeter&, int key);
    void showMenu (const std::vector<midipage::MenuEntry>& entries, juce::Component* at,
                   std::function<void (int)> onResult);
    void showMenuAt (const std::vector<midipage::MenuEntry>& entries, juce::Rectangle<int> pageArea,
                     std::function<void (int)> onResult);

    bool isHovered (juce::Rectangle<float> area) const;

    JUCE_DECLARE_WEAK_REFERENCEABLE (MidiSayfasi)
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MidiSayfasi)
};

// Fills the content's MIDI page seam: the page with the content's state, its
// target context, the learn-mode entry and its refresh with the page switch.
void installMidiPage (ContentParts& parts);

} // namespace bramo::ui
