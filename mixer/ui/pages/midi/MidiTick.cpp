/*
 * Empties the MIDI input queue, adds each event to a bounded monitor list and hands it to the
 * first route that takes it: macro source learn, LED-meter key learn, binding to the overlay's
 * target, or else the macros. Both page learn modes are indices on page, where a negative value
 * means off. They are tested again for each event, so one event can end a mode for the next in the
 * same batch. Flags gathered over the batch decide which page and state calls follow the loop.
 */
#include "ui/pages/midi/MidiTick.h"

#include "ui/pages/midi/ControlLabels.h"

#include "app/AppState.h"
#include "engine/DeviceNames.h"
#include "midi/ApplyMacros.h"
#include "midi/ControllerProfile.h"
#include "midi/MidiLearn.h"

namespace bramo::ui
{

// Missing bytes count as 0, so a short message is never read past its end; an empty one has status
// 0 and lands in the SYS case.
MidiMonitorLine makeMonitorLine (const midi::MidiEvent& event)
{
    MidiMonitorLine line;
    line.device = event.deviceName;

    const auto* d = event.message.getRawData();
    const int size = event.message.getRawDataSize();
    const int status = size > 0 ? d[0] : 0;
    const int d1 = size > 1 ? d[1] : 0;
    const int d2 = size > 2 ? d[2] : 0;
    const int channel = (status & 0x0F) + 1;

    juce::String suffix;
    // Status bytes from 0xF0 up carry no channel, and channel 1 is left unmarked: 0xB2 adds "K3",
    // 0xB0 adds nothing.
    if (status < 0xF0 && channel >= 2)
        suffix = "  K" + juce::String (channel);

    // Channel messages are matched by their high nibble, so 0x95 takes the 0x90 case; system
    // messages keep the whole byte and fall to the default.
    switch (status < 0xF0 ? status & 0xF0 : status)
    {
        case 0xB0:
            line.kind = "CC";
            line.value = "CC " + juce::String (d1) + " = " + juce::String (d2);
            break;
        case 0x90:
            line.kind = "NOTA";
            // By MIDI convention a note-on with velocity 0 is a release.
            line.value = d2 > 0 ? "N " + juce::String (d1) + " bas " + juce::String (d2)
                                : "N " + juce::String (d1) + fromUtf8 (" bırak");
            break;
        case 0x80:
            line.kind = "NOTA";
            line.value = "N " + juce::String (d1) + fromUtf8 (" bırak");
            break;
        case 0xE0:
            line.kind = "PB";
            // Two 7-bit halves, low one first: d1 = 0 and d2 = 64 give 8192, the wheel's centre.
            line.value = "PB " + juce::String (d2 * 128 + d1);
            break;
        case 0xC0:
            line.kind = "PC";
            line.value = "PC " + juce::String (d1 + 1);
            break;
        case 0xA0:
        case 0xD0:
            line.kind = "AT";
            line.value = "Aftertouch";
            break;
        default:
            line.kind = "SYS";
            line.value = event.message.getDescription();
            break;
    }
    line.value << suffix;
    return line;
}

namespace
{
// Sets keyKind only when it returns true. Releases and controller value 0 do not count, so
// pressing and letting go of a key toggles it once.
bool isPress (const juce::MidiMessage& m, int& keyKind)
{
    const auto* d = m.getRawData();
    if (m.getRawDataSize() < 3)
        return false;
    if ((d[0] & 0xF0) == 0x90 && d[2] > 0)
        return keyKind = midi::LedMeterKey::note, true;
    if ((d[0] & 0xF0) == 0xB0 && d[2] > 0)
        return keyKind = midi::LedMeterKey::controlChange, true;
    return false;
}
} // namespace

void MidiInputStep::run()
{
    auto events = state.midiInputs.takePendingEvents();
    if (events.empty())
        return;

    const double now = clock();
    bool learned = false, changed = false, pageEdited = false;

    for (const auto& event : events)
    {
        showOnMonitor (event);
        const auto control = midi::makeMidiControl (event.deviceId, event.deviceName, event.message);

        // A successful learn switches itself off, so it uses up one event and the rest of the
        // batch moves on to the later routes.
        if (learnMacroSource (control))
        {
            learned = pageEdited = true;
            continue;
        }

        // LED-meter key learn takes every event while it runs.
        if (page.learnMeter >= 0)
        {
            // The call stands left of the || so that it runs even when the flag is already set;
            // the other way round, later keys would be skipped. The macro call below is ordered
            // the same way.
            pageEdited = learnMeterKey (event) || pageEdited;
            continue;
        }

        if (bindInOverlay (event, control))
        {
            learned = true;
            continue;
        }

        changed = midi::applyToMacros (state.macros, event.deviceId, event.deviceName, event.message, context, now)
                  || changed;
    }

    if (pageEdited)
        page.edited();
    // A macro change takes precedence: with both flags set, only publishTrackNames is called here.
    if (changed)
        state.publishTrackNames();
    else if (learned && pageShown)
        page.refresh();
}

void MidiInputStep::showOnMonitor (const midi::MidiEvent& event)
{
    page.monitorLines.push_front (makeMonitorLine (event));
    while (page.monitorLines.size() > MidiPageTick::maxMonitorLines)
        page.monitorLines.pop_back();
    page.lastMonitorTime = clock();
}

// On false the learn stays armed and the event goes on to the next route.
bool MidiInputStep::learnMacroSource (const midi::MidiControl& control)
{
    const int i = page.learnMacro;
    if (i < 0 || i >= (int) state.macros.size() || control.tur == midi::MidiControl::none)
        return false;
    state.macros[(size_t) i].source = control;
    page.learnMacro = -1;
    if (i == page.selectedMacroIndex)
        page.refresh();
    return true;
}

// Expects learnMeter to be 0 or more, which run checks. An index past the last meter ends the
// learn.
bool MidiInputStep::learnMeterKey (const midi::MidiEvent& event)
{
    const int j = page.learnMeter;
    if (j >= (int) state.ledMeters.size())
    {
        page.learnMeter = -1;
        return false;
    }
    int keyKind = 0;
    if (! isPress (event.message, keyKind))
        return false;
    auto& meter = state.ledMeters[(size_t) j];
    // Tested before the toggle, so only a meter without keys takes its channel and device from the
    // event; later keys leave both alone.
    if (meter.noktalar.empty())
        takeMeterDevice (meter, event);
    // Data byte 1 exists because isPress accepts only messages of three bytes or more.
    page.toggleMeterKey (j, keyKind, event.message.getRawData()[1]);
    page.refresh();
    return true;
}

// The first key names the meter's channel and device, by its output's name where one matches.
void MidiInputStep::takeMeterDevice (midi::LedMeter& meter, const midi::MidiEvent& event)
{
    const int status = event.message.getRawData()[0];
    meter.kanal = status < 0xF0 ? (status & 0x0F) + 1 : 0;
    // The input's name stays as the fallback when no output matches.
    meter.cihazAdi = event.deviceName;
    for (const auto& out : state.midiOutputs.listOutputs())
    {
        if (midi::sameMidiDevice (out.name, event.deviceName))
        {
            meter.cihazAdi = out.name;
            break;
        }
    }
}

// With no overlay, no target or no usable control it returns false, and the event reaches the
// macros.
bool MidiInputStep::bindInOverlay (const midi::MidiEvent& event, const midi::MidiControl& control)
{
    if (overlay == nullptr || overlay->target.isEmpty() || control.tur == midi::MidiControl::none)
        return false;
    auto label = event.deviceName.isNotEmpty() ? event.deviceName + " " : juce::String();
    label << shortControlText (control);
    midi::addLearnedBinding (state.macros, control, overlay->target, label);
    overlay->showBinding (overlay->target, control);
    return true;
}

} // namespace bramo::ui
