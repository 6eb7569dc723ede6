/*
 * Hands the request straight to the platform function of the same name.
 */
#include "SoundSettings.h"

#include "platform/SoundSettings.h"

namespace bramo::ui
{

void openSoundSettings (bool appVolume)
{
    platform::openSoundSettings (appVolume);
}

} // namespace bramo::ui
