#pragma once

#include <juce_core/juce_core.h>

namespace bramo
{

// Whether the program starts with the user's session (the autostart value
// "Kalvor Tessel"). A legacy value "Bramo" is removed and replaced on the way.
bool isAutostartEnabled();

// On writes the value: the running program's path in double quotes, a blank and
// "--tray"; off deletes it. Failures are ignored.
void setAutostartEnabled (bool on);

// The data the value holds for a program.
juce::String autostartCommandFor (const juce::File& program);

} // namespace bramo
