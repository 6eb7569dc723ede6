#pragma once

#include <juce_core/juce_core.h>

namespace bramo
{

// The folder "Kalvor Tessel" in the user's configuration folder (XDG_CONFIG_HOME,
// default ~/.config): the log, the window-width file and the state file live there.
juce::File getAppDataFolder();

} // namespace bramo
