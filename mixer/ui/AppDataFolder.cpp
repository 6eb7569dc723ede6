/*
 * Names the program's folder under the user's application data, without creating it.
 */
#include "AppDataFolder.h"

namespace bramo
{

juce::File getAppDataFolder()
{
    return juce::File::getSpecialLocation (juce::File::userApplicationDataDirectory).getChildFile ("Kalvor Tessel");
}

} // namespace bramo
