#pragma once

#include "ControllerProfile.h"
#include "LedMeter.h"
#include "Macro.h"
#include "MidiTargetContext.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <optional>
#include <vector>

namespace bramo::midi
{

class MidiCikislari;

// One tick of LED output: the macro lights, then the LED meters. The engine's
// twelve LED-meter words are taken on every tick, with or without meters, so a
// meter made later starts from the levels of its own time.
void updateFeedback (std::vector<Macro>& macros, std::vector<LedMeter>& meters, MidiTargetContext& context,
                     MidiCikislari& outputs, double nowMs, double dt);

// The state of a macro's first target, 0 … 1 within its range.
float macroFeedbackValue (const Macro& macro, MidiTargetContext& context);

// The light message of a macro, or none.
std::optional<juce::MidiMessage> macroFeedbackMessage (const Macro& macro, float value, bool blinkOn,
                                                       const ControllerProfile& profile);

// "s1" … "s8" give 0 … 7, "A1", "A2", "B1", "B2" give 8 … 11, anything else -1.
int meterSourceIndex (const juce::String& kaynak);

// Name pointers are arrays of 8 track and 4 output names; each may be null.
juce::String meterSourceName (const juce::String& kaynak, const juce::String* trackNames,
                              const juce::String* outputNames);

float levelToMeterPosition (float level, float altDb, float ustDb);
int meterKeyColour (const LedMeter& meter, int keyIndex);

// One bar meter per grid column, channel c in column c, rows keys high.
std::vector<LedMeter> makeColumnMeters (const juce::String& deviceName, int rows);

} // namespace bramo::midi
