#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

namespace bramo::midi
{

// One opened MIDI output: the system's juce::MidiOutput in the program, a
// recorder in the tests. Closed when deleted.
class MidiOutputDevice
{
public:
    virtual ~MidiOutputDevice() = default;

    virtual void sendMessageNow (const juce::MidiMessage& message) = 0;
};

} // namespace bramo::midi
