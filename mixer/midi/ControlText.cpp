/*
 * Builds the short label of a MIDI control from its type and number.
 */
#include "ControlText.h"

#include "engine/DeviceNames.h"

namespace bramo::midi
{

namespace
{
// Middle C (60) is C3.
juce::String noteName (int note)
{
    // Keeps the index into names within its twelve entries.
    if (note < 0 || note > 127)
        return {};
    static const char* names[] = { "C", "C#", "D", "D#", "E", "F", "F#", "G", "G#", "A", "A#", "B" };
    // Note 60 gives index 0 and octave 60 / 12 - 2 = 3; note 0 is C-2 and 127 is G8.
    return juce::String (names[note % 12]) + juce::String (note / 12 - 2);
}
} // namespace

juce::String describeMidiControl (const MidiControl& c)
{
    switch (c.tur)
    {
        case MidiControl::controlChange: return "CC " + juce::String (c.numara);
        case MidiControl::note: return "N " + juce::String (c.numara) + fromUtf8 (" · ") + noteName (c.numara);
        case MidiControl::pitchBend: return "Pitch bend";
        // Program numbers are stored from 0 but displayed from 1.
        case MidiControl::programChange: return "Program " + juce::String (c.numara + 1);
        default: return fromUtf8 ("öğrenilmedi");
    }
}

} // namespace bramo::midi
