#include "SoundSettings.h"

#include "platform/ChildProcess.h"

namespace bramo::ui
{

void openSoundSettings (bool appVolume)
{
    // The sound server's own mixer stands in for the Windows pages: its
    // playback tab lists the programs, its output tab the devices.
    platform::ChildProcess mixer;
    (void) mixer.start ({"pavucontrol", appVolume ? "--tab=1" : "--tab=3"});
}

} // namespace bramo::ui
