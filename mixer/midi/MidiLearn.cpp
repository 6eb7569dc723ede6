/*
 * Turns a raw MIDI message into the identity of the control that sent it, and edits the caller's
 * macro list by that identity. A learned target joins the first macro whose source matches, or
 * starts a new macro at the end. Ids are checked with describeTarget before they are stored, while
 * removal compares the id text alone. The vector passed in is the whole state, and an index
 * returned earlier can go stale once unbindTarget erases macros.
 */
#include "MidiLearn.h"

#include "MidiTargets.h"

#include "engine/DeviceNames.h"

#include <algorithm>

namespace bramo::midi
{

MidiControl makeMidiControl (const juce::String& deviceId, const juce::String& deviceName,
                             const juce::MidiMessage& message)
{
    const auto* data = message.getRawData();
    const int size = message.getRawDataSize();
    if (data == nullptr || size <= 0)
        return {};

    const int status = data[0];
    const int data1 = size > 1 ? data[1] : 0;
    const int data2 = size > 2 ? data[2] : 0;

    MidiControl c;
    c.cihaz = deviceId;
    c.cihazAdi = deviceName;
    // The low nibble counts channels from 0, so 0xB3 becomes channel 4. Status bytes from 0xF0 up
    // carry no channel there.
    c.kanal = status < 0xF0 ? (status & 0x0F) + 1 : 0;

    switch (status & 0xF0)
    {
        case 0xB0:
            c.tur = MidiControl::controlChange;
            c.numara = data1;
            return c;
        case 0xE0: c.tur = MidiControl::pitchBend; return c;
        case 0xC0:
            c.tur = MidiControl::programChange;
            c.numara = data1;
            return c;
        case 0x90:
            // A note-on with velocity 0 is a note off in MIDI; learning it would bind the release
            // of a key.
            if (data2 > 0)
            {
                c.tur = MidiControl::note;
                c.numara = data1;
                return c;
            }
            return {};
        default: return {};
    }
}

int addLearnedBinding (std::vector<Macro>& macros, const MidiControl& control, const juce::String& targetId,
                       const juce::String& nameForNewMacro)
{
    if (control.tur == MidiControl::none || ! describeTarget (targetId).isValid())
        return -1;

    for (size_t i = 0; i < macros.size(); ++i)
    {
        auto& m = macros[i];
        const auto& s = m.source;
        if (s.cihaz != control.cihaz || s.tur != control.tur || s.kanal != control.kanal)
            continue;
        // Pitch bend has no number of its own, so one match on device, type and channel is enough.
        if (control.tur != MidiControl::pitchBend && s.numara != control.numara)
            continue;

        const bool hasTarget =
            std::any_of (m.hedefler.begin(), m.hedefler.end(), [&] (const MacroTarget& t) { return t.id == targetId; });
        if (! hasTarget)
            m.hedefler.push_back ({ targetId, 0.0f, 1.0f, false });
        return (int) i;
    }

    Macro m;
    m.ad = nameForNewMacro;
    m.source = control;
    m.hedefler.push_back ({ targetId, 0.0f, 1.0f, false });
    macros.push_back (std::move (m));
    return (int) macros.size() - 1;
}

void unbindTarget (std::vector<Macro>& macros, const juce::String& targetId)
{
    // Only macros that lost their last target here are erased: one that had no
    // targets yet (just created on the MIDI page) stays.
    std::vector<bool> emptied (macros.size(), false);
    for (size_t i = 0; i < macros.size(); ++i)
    {
        auto& targets = macros[i].hedefler;
        const auto before = targets.size();
        std::erase_if (targets, [&] (const MacroTarget& t) { return t.id == targetId; });
        emptied[i] = before > 0 && targets.empty();
    }

    // Survivors slide forward in their old order, and kept != i avoids moving a macro onto itself.
    // With macro 1 of 3 emptied, macro 2 moves to slot 1 and the list shrinks to 2.
    size_t kept = 0;
    for (size_t i = 0; i < macros.size(); ++i)
        if (! emptied[i])
        {
            if (kept != i)
                macros[kept] = std::move (macros[i]);
            ++kept;
        }
    macros.resize (kept);
}

juce::String describeMessage (const MidiControl& control)
{
    static const char* const names[12] = { "C", "C#", "D", "D#", "E", "F", "F#", "G", "G#", "A", "A#", "B" };

    juce::String text;
    switch (control.tur)
    {
        case MidiControl::controlChange: text << "CC " << control.numara; break;
        case MidiControl::note:
        {
            const int n = control.numara;
            // Rounds down below zero too: 60 gives 60 / 12 - 2 = 3, shown as C3, while -1 gives -1
            // - 2 = -3 with the name B.
            const int octave = (n >= 0 ? n / 12 : (n - 11) / 12) - 2;
            text << "Nota " << names[((n % 12) + 12) % 12] << octave;
            break;
        }
        case MidiControl::pitchBend: text << "Pitch bend"; break;
        case MidiControl::programChange: text << "Program " << (control.numara + 1); break;
        default: return fromUtf8 ("öğrenilmedi");
    }
    text << fromUtf8 (" · Kanal ");
    if (control.kanal == 0)
        text << "hepsi";
    else
        text << control.kanal;
    return text;
}

} // namespace bramo::midi
