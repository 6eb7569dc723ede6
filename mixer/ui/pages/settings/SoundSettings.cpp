/*
 * Forwards the request to the platform layer and returns its result.
 */
#include "ui/pages/settings/SoundSettings.h"

#include "platform/SoundSettings.h"

namespace bramo::ui
{

bool openSoundSettings (bool appVolume)
{
    return platform::openSoundSettings (appVolume);
}

} // namespace bramo::ui
