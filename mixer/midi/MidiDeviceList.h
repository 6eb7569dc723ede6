#pragma once

#include <juce_audio_devices/juce_audio_devices.h>

#include <functional>

namespace bramo::midi
{

// The saved form of a list of MIDI devices: objects {"kimlik", "ad"} in list order.
juce::var writeDeviceList (const juce::Array<juce::MidiDeviceInfo>& devices);

// Reads that form; anything but an array gives an empty list. keep, when set,
// decides by name which entries are taken.
juce::Array<juce::MidiDeviceInfo> readDeviceList (const juce::var& value,
                                                  const std::function<bool (const juce::String&)>& keep = {});

} // namespace bramo::midi
