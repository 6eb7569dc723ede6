/*
 * Writes, removes and queries the program's one autostart entry, with the stored entry as the only
 * state.
 */
#include "AutostartSetting.h"

#include "platform/Autostart.h"

namespace bramo
{

namespace
{
constexpr const char* valueName = "Kalvor Tessel";
constexpr const char* legacyValueName = "Bramo";
} // namespace

juce::String autostartCommandFor (const juce::File& program)
{
    // The quotes keep a path with blanks in one piece, apart from the option.
    return "\"" + program.getFullPathName() + "\" --tray";
}

void setAutostartEnabled (bool on)
{
    if (on)
    {
        const auto program = juce::File::getSpecialLocation (juce::File::currentExecutableFile);
        // A failed write shows: isAutostartEnabled reads the entry itself.
        (void) platform::Autostart::write (valueName, autostartCommandFor (program).toStdString());
    }
    else
    {
        (void) platform::Autostart::remove (valueName);
    }
}

bool isAutostartEnabled()
{
    // Asking can also write: a legacy entry counts as switched on, so it is replaced by one naming
    // the current executable.
    if (platform::Autostart::exists (legacyValueName))
    {
        (void) platform::Autostart::remove (legacyValueName);
        setAutostartEnabled (true);
    }
    return platform::Autostart::exists (valueName);
}

} // namespace bramo
