#pragma once

#include "platform/Elevation.h"

#include <juce_core/juce_core.h>

#include <string>
#include <vector>

namespace bramo::guncelleme
{

// The elevated command that restarts the background service: systemd stops it
// (the cables go with it) and starts it again. It leaves the restart running on
// its own, so the prompt is the only wait.
std::vector<std::string> serviceRestartCommand();

// Asks for administrator rights through pkexec (the system's, or the given one
// for tests) and starts the restart; true when the user granted them and it
// started. error gets a text for the user when the machine cannot ask at all
// (a declined prompt leaves it empty).
bool restartServiceElevated (juce::String* error = nullptr,
                             const std::string& pkexec = platform::Elevation::pkexecPath);

} // namespace bramo::guncelleme
