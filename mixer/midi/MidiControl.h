#pragma once

#include <juce_core/juce_core.h>

namespace bramo::midi
{

// The address of one physical MIDI control, as learned or matched.
struct MidiControl
{
    juce::String cihaz;    // input identifier
    juce::String cihazAdi; // input name
    int tur = 0;           // 0 none, 1 control change, 2 note, 3 pitch bend, 4 program change
    int kanal = 0;         // 1..16, 0 any
    int numara = 0;        // controller, note or program number as received

    enum Kind
    {
        none = 0,
        controlChange = 1,
        note = 2,
        pitchBend = 3,
        programChange = 4
    };

    bool operator== (const MidiControl&) const = default;
};

} // namespace bramo::midi
