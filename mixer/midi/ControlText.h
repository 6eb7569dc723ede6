#pragma once

#include "MidiControl.h"

namespace bramo::midi
{

// The short text of a learned control: "CC 7", "N 60 · C3", "Pitch bend",
// "Program 1", or "öğrenilmedi".
juce::String describeMidiControl (const MidiControl& control);

} // namespace bramo::midi
