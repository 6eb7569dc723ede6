#pragma once

#include "Macro.h"
#include "MidiTargetContext.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <vector>

namespace bramo::midi
{

bool sourceMatches (const MidiControl& source, const juce::String& deviceId, const juce::String& deviceName,
                    const juce::MidiMessage& message);

// Applies one incoming message to every enabled macro whose source matches;
// true when any target changed.
bool applyToMacros (std::vector<Macro>& macros, const juce::String& deviceId, const juce::String& deviceName,
                    const juce::MidiMessage& message, MidiTargetContext& context, double nowMs);

bool applyMessageToMacro (Macro& macro, const juce::MidiMessage& message, MidiTargetContext& context);

// Scene and transport actions of a target id.
void applySceneTarget (const juce::String& targetId, MidiTargetContext& context);

} // namespace bramo::midi
