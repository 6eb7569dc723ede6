#include "SoundSettings.h"

#include "ChildProcess.h"

#include <cstdlib>
#include <string_view>
#include <unistd.h>

namespace platform
{

namespace
{
bool inPath (const std::string& name)
{
    const char* path = std::getenv ("PATH");
    if (path == nullptr)
        return false;
    std::string_view rest (path);
    while (true)
    {
        const auto colon = rest.find (':');
        const auto folder = rest.substr (0, colon);
        // An empty entry is the working folder; a program found there is not the desktop's.
        if (! folder.empty())
        {
            const auto candidate = std::string (folder) + "/" + name;
            if (::access (candidate.c_str(), X_OK) == 0)
                return true;
        }
        if (colon == std::string_view::npos)
            return false;
        rest.remove_prefix (colon + 1);
    }
}
} // namespace

std::vector<std::string> soundSettingsCommand (bool appVolume)
{
    // pavucontrol's tabs: 1 playback streams of the programs, 3 output devices.
    const std::vector<std::vector<std::string>> candidates {
        { "pavucontrol", appVolume ? "--tab=1" : "--tab=3" },
        { "pavucontrol-qt", appVolume ? "--tab=1" : "--tab=3" },
        // The desktops' own sound settings, which have no tab of the programs' streams.
        { "gnome-control-center", "sound" },
        { "systemsettings", "kcm_pulseaudio" },
        { "systemsettings5", "kcm_pulseaudio" },
        { "cinnamon-settings", "sound" },
        { "mate-volume-control" },
    };
    for (const auto& command : candidates)
        if (inPath (command.front()))
            return command;
    return {};
}

bool openSoundSettings (bool appVolume)
{
    const auto command = soundSettingsCommand (appVolume);
    if (command.empty())
        return false;
    ChildProcess child;
    ChildProcess::Options options;
    options.captureOutput = false;
    // The settings program lives on by itself; the child is still reaped when it ends.
    return child.start (command, options).empty();
}

} // namespace platform
