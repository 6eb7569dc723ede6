// Pieces of the MIDI page that several panels share: the effective light mode,
// the empty state, the colour call-out, key preview colours, the selection
// accessors, value texts, menu groups and the search field's frame.
#include "ui/pages/midi/MidiSayfasi.h"

#include "ui/widgets/Fonts.h"
#include "ui/widgets/PaintRoutines.h"
#include "ui/widgets/Palette.h"
#include "ui/pages/midi/RenkSecici.h"

#include "app/AppState.h"
#include "engine/DeviceNames.h"
#include "midi/ControllerProfile.h"
#include "midi/LedFeedback.h"

#include <cmath>

namespace bramo::ui
{

// Resolves the stored light mode to what is really sent. Any value but 1 passes through, and 1 is
// settled here as 2 (colour) or 3 (value), so callers never have to handle 1.
int MidiSayfasi::effectiveLightMode (const midi::Macro& m)
{
    if (m.isik.kip != 1)
        return m.isik.kip;
    if (m.hedefler.empty())
        return 2;
    // Only the first target decides, so removing it can change the mode. A controller knob whose
    // first target is a fader gives 3, or 2 on an rgb device.
    const auto info = midi::describeTarget (m.hedefler.front().id);
    const int tur = m.source.tur;
    if ((tur == midi::MidiControl::controlChange || tur == midi::MidiControl::pitchBend)
        && info.kind == midi::TargetKind::continuous)
        return midi::detectControllerProfile (m.source.cihazAdi).rgb ? 2 : 3;
    return 2;
}

// The offsets count from the top of the area and the text ends 414 pixels down, so a shorter area
// would spill over.
void MidiSayfasi::paintEmptyState (juce::Graphics& g, juce::Rectangle<float> area, const juce::String& title,
                                   const juce::String& text)
{
    const float x = area.getX(), y = area.getY(), w = area.getWidth();
    const juce::Rectangle<float> badge (x + w / 2.0f - 28.0f, y + 230.0f, 56.0f, 56.0f);
    g.setColour (pc (pal::well));
    g.fillRoundedRectangle (badge, 14.0f);
    g.setColour (pc (pal::strongBorder));
    g.drawRoundedRectangle (badge.getX() + 0.5f, badge.getY() + 0.5f, 55.0f, 55.0f, 14.0f, 1.0f);
    drawPadGlyph (g, { badge.getX() + 15.0f, badge.getY() + 15.0f, 26.0f, 26.0f }, pc (pal::accent), 2.0f);

    g.setColour (pc (pal::text));
    g.setFont (makeFont (17.0f, 2, false, 0.0f));
    g.drawText (title, juce::Rectangle<float> (x + 30.0f, y + 304.0f, w - 60.0f, 24.0f), juce::Justification::centred,
                true);

    g.setColour (pc (pal::secondaryText));
    g.setFont (makeFont (13.0f, 0, false, 0.0f));
    g.drawFittedText (text, juce::Rectangle<float> (x + 40.0f, y + 334.0f, w - 80.0f, 80.0f).toNearestInt(),
                      juce::Justification::centredTop, 4, 1.0f);
}

// The call-out box is placed inside the top-level component, so an area in page coordinates must
// be converted first.
juce::Rectangle<int> MidiSayfasi::colourPickerTarget (const juce::Rectangle<int>& area)
{
    auto* top = getTopLevelComponent();
    return top == this ? area : top->getLocalArea (this, area);
}

// The picker belongs to the box once launched. The box can outlive the page, so onPicked must
// check that the page still exists.
void MidiSayfasi::openColourPicker (const juce::Rectangle<int>& area, int velocity, bool allowAutomatic,
                                    std::function<void (int)> onPicked)
{
    auto* top = getTopLevelComponent();

    auto picker = std::make_unique<midiui::RenkSecici>();
    picker->selected = velocity;
    picker->hovered = -1;
    picker->showAutomatic = allowAutomatic;
    picker->onPick = std::move (onPicked);
    picker->setSize (472, 316);

    // The box closes itself on a click outside and when the program loses the
    // foreground, and deletes the picker with it.
    auto& box = juce::CallOutBox::launchAsynchronously (std::move (picker), colourPickerTarget (area), top);
    box.setArrowSize (16.0f);
}

// In value format the level sets the opacity: 0 gives 0.12, 64 about 0.56 and 127 gives 1. In bar
// format a key holding the empty colour is drawn as plain background.
juce::Colour MidiSayfasi::meterKeyPreviewColour (const midi::LedMeter& m, int key) const
{
    const int v = midi::meterKeyColour (m, key);
    if (m.bicim == 1)
        return pc (pal::accent).withAlpha (0.12f + 0.88f * (float) v / 127.0f);
    if (v != m.bos)
        return midi::padColour (v);
    return wellColour();
}

// A stale index is reset to -1 here, so later callers see no selection. The pointer goes into the
// vector and must not be kept across an insert or erase.
midi::Macro* MidiSayfasi::selectedMacro()
{
    auto& list = appState->macros;
    if (selectedMacroIndex < 0 || selectedMacroIndex >= (int) list.size())
    {
        selectedMacroIndex = -1;
        return nullptr;
    }
    return &list[(size_t) selectedMacroIndex];
}

midi::LedMeter* MidiSayfasi::selectedMeter()
{
    auto& list = appState->ledMeters;
    if (selectedMeterIndex < 0 || selectedMeterIndex >= (int) list.size())
    {
        selectedMeterIndex = -1;
        return nullptr;
    }
    return &list[(size_t) selectedMeterIndex];
}

// Colour mode pushes the targets 50 pixels down to make room for the colour fields, which end at
// 430.
float MidiSayfasi::targetsHeaderY()
{
    auto* m = selectedMacro();
    return m != nullptr && effectiveLightMode (*m) == 2 ? 446.0f : 396.0f;
}

void MidiSayfasi::paintSearchField (juce::Graphics& g)
{
    const float x0 = (float) tabs.getRight() + 10.0f;
    const juce::Rectangle<float> frame (x0, 16.0f, juce::jmax ((float) learnButton.getX() - 10.0f - x0, 0.0f), 40.0f);
    g.setColour (wellColour());
    g.fillRoundedRectangle (frame, 8.0f);
    g.setColour (searchBox != nullptr && searchBox->hasKeyboardFocus (true)
                     ? pc (pal::accent).withMultipliedAlpha (0.6f)
                     : pc (pal::border));
    g.drawRoundedRectangle (frame.reduced (0.5f), 8.0f, 1.0f);
    drawMagnifierGlyph (g, { x0 + 12.0f, 28.0f, 16.0f, 16.0f },
                        pc (pal::dimText).interpolatedWith (pc (pal::secondaryText), 0.4f));
}

juce::String targetValueText (const midi::TargetInfo& info, float controlValue)
{
    const float value = midi::valueFromNormalized (info, controlValue);
    switch (info.scale)
    {
        case midi::TargetScale::faderLaw:
        case midi::TargetScale::centredLevel:
            if (value <= -59.5f)
                return fromUtf8 ("-∞ dB");
            // The plus sign starts above 0.05, so a value that rounds to 0.0 shows none.
            return (value > 0.05f ? "+" : "") + juce::String (value, 1) + " dB";
        case midi::TargetScale::frequencyWithOff:
            if (value < 19.5f)
                return fromUtf8 ("kapalı");
            return juce::String ((long long) std::nearbyint (value)) + " Hz";
        case midi::TargetScale::linear:
        case midi::TargetScale::logarithmic:
        default: break;
    }
    // Pan is told by its id, not its scale: -0.5 reads L50 and 0.25 reads R25.
    if (info.id.endsWith (".pan"))
    {
        if (std::abs (value) < 0.01f)
            return "C";
        return juce::String (value < 0.0f ? "L" : "R")
               + juce::String ((long long) std::nearbyint (std::abs (value) * 100.0f));
    }
    if (std::abs (value) >= 100.0f)
        return juce::String ((long long) std::nearbyint (value));
    return juce::String (value, 1);
}

// The submenu is emptied even when it is not attached, so the caller can fill the same object for
// the next group.
void addGroupSubMenu (const juce::String& groupName, juce::PopupMenu& subMenu, juce::PopupMenu& parent)
{
    bool hasItem = false;
    for (juce::PopupMenu::MenuItemIterator it (subMenu); it.next();)
        if (! it.getItem().isSeparator)
        {
            hasItem = true;
            break;
        }
    if (groupName.isNotEmpty() && hasItem)
        parent.addSubMenu (groupName, subMenu);
    subMenu = juce::PopupMenu();
}

// Returns 3 when no preset matches within half a decibel: -48.3 to 0.2 is still preset 1. The
// order and values must match the table in setSensitivity.
int meterRangePreset (const midi::LedMeter& m)
{
    static constexpr float presets[3][2] = { { -36.0f, 0.0f }, { -48.0f, 0.0f }, { -60.0f, -6.0f } };
    for (int i = 0; i < 3; ++i)
        if (std::abs (m.altDb - presets[i][0]) < 0.5f && std::abs (m.ustDb - presets[i][1]) < 0.5f)
            return i;
    return 3;
}

// The grid can show only notes, so a single controller key switches the editor to key tiles. A
// meter with no keys passes the loop and gets the grid if its device has one.
bool meterUsesPadGrid (const midi::LedMeter& m)
{
    if (m.cihazAdi.isEmpty())
        return false;
    const auto profile = midi::detectControllerProfile (m.cihazAdi);
    if ((profile.layout < 1 || profile.layout > 3) && ! profile.rgb)
        return false;
    for (const auto& key : m.noktalar)
        if (key.kind != midi::LedMeterKey::note)
            return false;
    return true;
}

} // namespace bramo::ui
