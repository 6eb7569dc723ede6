#pragma once

#include "MidiPortSystem.h"

namespace bramo::midi
{

// The inputs of JUCE's MIDI driver (juce::MidiInput).
class JuceMidiPortSystem : public MidiPortSystem
{
public:
    JuceMidiPortSystem() = default;

    juce::Array<juce::MidiDeviceInfo> getAvailableInputs() override;
    std::unique_ptr<MidiInputPort> openInput (const juce::String& identifier, MidiGirisleri& receiver) override;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (JuceMidiPortSystem)
};

} // namespace bramo::midi
