#pragma once

#include "Macro.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <vector>

namespace bramo::midi
{

// The control that sent a message; the empty control for messages that
// cannot be learned (note offs, aftertouch, system messages).
MidiControl makeMidiControl (const juce::String& deviceId, const juce::String& deviceName,
                             const juce::MidiMessage& message);

// Binds a target to a control: added to the first macro that listens to the
// same control, else to a new macro. Returns that macro's index, or -1.
int addLearnedBinding (std::vector<Macro>& macros, const MidiControl& control, const juce::String& targetId,
                       const juce::String& nameForNewMacro);

// Removes a target from every macro; a macro that this emptied goes with it.
void unbindTarget (std::vector<Macro>& macros, const juce::String& targetId);

// "CC 7 · Kanal 1", "Nota C3 · Kanal 10", ...
juce::String describeMessage (const MidiControl& control);

} // namespace bramo::midi
