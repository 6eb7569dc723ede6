#include "ServiceRestart.h"

#include "platform/Elevation.h"

namespace bramo::guncelleme
{

std::vector<std::string> serviceRestartCommand()
{
    // A fixed text: nothing from outside reaches the shell.
    return { "/bin/sh", "-c",
             "(systemctl stop kalvortessel.service; sleep 4; systemctl start kalvortessel.service)"
             " </dev/null >/dev/null 2>&1 &" };
}

bool restartServiceElevated (juce::String* error)
{
    const auto result = platform::Elevation::run (serviceRestartCommand());
    if (error != nullptr)
        *error = juce::String::fromUTF8 (result.error.c_str());
    return result.started;
}

} // namespace bramo::guncelleme
