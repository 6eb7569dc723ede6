#pragma once

#include <juce_audio_devices/juce_audio_devices.h>

namespace bramo::midi
{

// The MIDI outputs the user switched on and the logo-animation option, with
// their saved form. The ports themselves are opened elsewhere from this list.
class MidiCikislari
{
public:
    MidiCikislari() = default;

    // Replaces the enabled list from a saved "cikislar" value; anything but an
    // array leaves it empty.
    void readJson (const juce::var& value);
    juce::var writeJson() const;

    juce::Array<juce::MidiDeviceInfo> enabled;
    bool logoEnabled = true;

    // The system's built-in synthesiser is no controller: never offered, never kept.
    static bool isIgnoredOutput (const juce::String& name);

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MidiCikislari)
};

} // namespace bramo::midi
