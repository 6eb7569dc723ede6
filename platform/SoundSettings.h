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
// then the desktops' own: GNOME, KDE, Cinnamon, MATE); empty when none is installed.
std::vector<std::string> soundSettingsCommand (bool appVolume);

// Starts that program and does not wait for it; false when none is installed or
// it cannot start. What the desktop shows then is its own business.
bool openSoundSettings (bool appVolume);

} // namespace platform
