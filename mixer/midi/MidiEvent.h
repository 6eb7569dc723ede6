#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

namespace bramo::midi
{

// One incoming message waiting for the message thread.
struct MidiEvent
{
    juce::String deviceId;
    juce::String deviceName;
    juce::MidiMessage message;
};

} // namespace bramo::midi
