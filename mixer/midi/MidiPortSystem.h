#pragma once

#include "MidiInputPort.h"
#include "MidiOutputDevice.h"

#include <juce_audio_devices/juce_audio_devices.h>

#include <memory>

namespace bramo::midi
{

class MidiGirisleri;

// Where MIDI ports come from: the system's MIDI driver in the program, a
// stand-in in the tests.
class MidiPortSystem
{
public:
    virtual ~MidiPortSystem() = default;

    virtual juce::Array<juce::MidiDeviceInfo> getAvailableInputs() = 0;

    // Null when the device cannot be opened.
    virtual std::unique_ptr<MidiInputPort> openInput (const juce::String& identifier, MidiGirisleri& receiver) = 0;

    // Outputs; a system without any gives none.
    virtual juce::Array<juce::MidiDeviceInfo> getAvailableOutputs() { return {}; }

    // Null when the device cannot be opened.
    virtual std::unique_ptr<MidiOutputDevice> openOutput (const juce::String& identifier)
    {
        juce::ignoreUnused (identifier);
        return nullptr;
    }
};

} // namespace bramo::midi
