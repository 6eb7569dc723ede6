#pragma once

#include <string>
#include <vector>

namespace platform
{

// The desktop's sound settings in place of the Windows ones: the per-application
// volume page ("ms-settings:apps-volume") when appVolume is set, else the classic
// sound control panel ("control.exe mmsys.cpl").

// The argument vector that opens them with the first program of the list found
// in PATH (pavucontrol on its playback or output-device tab, the Qt port alike,
// GNOME's settings on its sound panel); empty when none is installed.
std::vector<std::string> soundSettingsCommand (bool appVolume);

// Starts that program and does not wait for it; nothing when none is installed.
// The result is not reported: what the desktop shows is its own business.
void openSoundSettings (bool appVolume);

} // namespace platform
