#pragma once

namespace bramo::ui
{

// Opens the system's sound settings: with appVolume the per-application
// volumes, else the devices. What opens belongs to the system; nothing is
// reported when nothing can.
void openSoundSettings (bool appVolume);

} // namespace bramo::ui
