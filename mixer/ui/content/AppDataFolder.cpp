#include "ui/content/AppDataFolder.h"

#include "platform/Folders.h"

namespace bramo
{

juce::File getAppDataFolder()
{
    // JUCE's application-data folder is ~/.config whatever XDG_CONFIG_HOME says.
    return juce::File (juce::String (platform::configDir())).getChildFile ("Kalvor Tessel");
}

} // namespace bramo
