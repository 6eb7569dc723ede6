#pragma once

#include <juce_core/juce_core.h>

namespace bramo::midi
{

// Lower case by a fixed mapping: the same under every locale (a Turkish one
// would turn "I" into a dotless "ı" and break every name rule).
juce::String lowerCaseWithoutLocale (const juce::String& text);

// A port name in the lower-case form that the controller rules and the device
// key are written for. ALSA lists a USB controller's ports as "<device> MIDI 1",
// "<device> MIDI 2" …, sometimes behind the client's name ("<client>:<port>")
// and with the client and port numbers ("… 24:0"); the first port is the
// device's main port, the others become "midiin<n> (<device> midi)" as the
// reference platform names extra ports. Other names are only lower-cased.
juce::String comparablePortName (const juce::String& name);

} // namespace bramo::midi
