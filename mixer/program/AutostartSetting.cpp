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
    return "\"" + program.getFullPathName() + "\" --tray";
}

void setAutostartEnabled (bool on)
{
    if (on)
    {
        const auto program = juce::File::getSpecialLocation (juce::File::currentExecutableFile);
        platform::Autostart::write (valueName, autostartCommandFor (program).toStdString());
    }
    else
    {
        platform::Autostart::remove (valueName);
    }
}

bool isAutostartEnabled()
{
    if (platform::Autostart::exists (legacyValueName))
    {
        platform::Autostart::remove (legacyValueName);
        setAutostartEnabled (true);
    }
    return platform::Autostart::exists (valueName);
}

} // namespace bramo
