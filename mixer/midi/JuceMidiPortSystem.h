/*
 * Declares the JUCE-backed MidiPortSystem: a caller lists the devices, then opens one by its
 * identifier. Each open call returns a unique_ptr, so the caller owns the port and closes it by
 * letting go.
 */
#pragma once

#include "MidiPortSystem.h"

namespace bramo::midi
{

// The ports of JUCE's MIDI driver (juce::MidiInput, juce::MidiOutput).
class JuceMidiPortSystem : public MidiPortSystem
{
public:
    JuceMidiPortSystem() = default;

    juce::Array<juce::MidiDeviceInfo> getAvailableInputs() override;
    std::unique_ptr<MidiInputPort> openInput (const juce::String& identifier, MidiGirisleri& receiver) override;
    juce::Array<juce::MidiDeviceInfo> getAvailableOutputs() override;
    std::unique_ptr<MidiOutputDevice> openOutput (const juce::String& identifier) override;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (JuceMidiPortSystem)
};

} // namespace bramo::midi
