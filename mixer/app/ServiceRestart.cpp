#include "ServiceRestart.h"

namespace bramo::guncelleme
{

std::vector<std::string> serviceRestartCommand()
{
    // One program by its fixed path with its arguments, no shell: the rights
    // granted cover this and nothing else. systemd waits for the stop itself.
    return { "/usr/bin/systemctl", "--no-block", "restart", "kalvortessel.service" };
}

bool restartServiceElevated (juce::String* error, const std::string& pkexec)
{
    const auto result = platform::Elevation::run (serviceRestartCommand(), pkexec);
    if (error != nullptr)
        *error = juce::String::fromUTF8 (result.error.c_str());
    return result.started;
}

} // namespace bramo::guncelleme
