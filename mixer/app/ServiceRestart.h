#pragma once

#include <juce_core/juce_core.h>

#include <string>
#include <vector>

namespace bramo::guncelleme
{

// The elevated command that stops the background service, waits about four
// seconds and starts it again. It leaves the restart running on its own, so the
// prompt is the only wait.
std::vector<std::string> serviceRestartCommand();

// Asks for administrator rights and starts the restart; true when the user
// granted them and it started. error gets a text for the user when the
// machine cannot ask at all (a declined prompt leaves it empty).
bool restartServiceElevated (juce::String* error = nullptr);

} // namespace bramo::guncelleme
