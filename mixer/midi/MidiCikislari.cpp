#include "MidiCikislari.h"
#include "MidiDeviceList.h"

namespace bramo::midi
{

bool MidiCikislari::isIgnoredOutput (const juce::String& name)
{
    return name.contains ("Microsoft GS Wavetable");
}

void MidiCikislari::readJson (const juce::var& value)
{
    enabled = readDeviceList (value, [] (const juce::String& name) { return ! isIgnoredOutput (name); });
}

juce::var MidiCikislari::writeJson() const
{
    return writeDeviceList (enabled);
}

} // namespace bramo::midi
