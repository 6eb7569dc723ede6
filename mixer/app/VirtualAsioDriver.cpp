/*
 * Recognises wrapping and virtual ASIO drivers by looking for known fragments inside the name,
 * ignoring case, so a longer name with a version or maker around the fragment still matches.
 */
#include "VirtualAsioDriver.h"

namespace bramo::ui
{

bool isVirtualAsioDriverName (const juce::String& driverName)
{
    static const char* const words[] = {
        "voicemeeter",       "virtual", "asio4all",     "flexasio", "fl studio asio",     "generic low latency",
        "asio2wasapi",       "magix",   "realtek asio", "obs",      "steinberg built-in", "bramo asio",
        "kalvor tessel asio"
    };
    for (auto* word : words)
        if (driverName.containsIgnoreCase (word))
            return true;
    return false;
}

} // namespace bramo::ui
