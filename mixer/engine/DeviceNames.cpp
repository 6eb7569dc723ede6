/*
 * Turns UTF-8 literals into JUCE strings, maps device-type names to short labels, and holds the
 * virtual endpoints' names in lists whose order gives the endpoint index.
 */
#include "DeviceNames.h"

namespace bramo
{

juce::String fromUtf8 (const char* text)
{
    if (text == nullptr)
        return {};
    return juce::String::fromUTF8 (text);
}

juce::String deviceTypeShortName (const juce::String& typeName)
{
    struct Entry
    {
        const char* type;
        const char* label;
    };
    static constexpr Entry table[] = {
        { "ASIO", "ASIO" },
        { "Windows Audio", "WDM" },
        { "Windows Audio (Low Latency Mode)", "WDM" },
        { "Windows Audio (Exclusive Mode)", "KS" },
        { "DirectSound", "MME" },
        { "Application", "APP" },
        { "Bramo", "KALVOR" },
        { "BramoASIO", "DAW" },
    };
    for (const auto& e : table)
        if (typeName == e.type) // whole name, case counts
            return e.label;
    // A type outside the table is shown under its own full name.
    return typeName;
}

const std::vector<std::string>& virtualInputNames()
{
    // Built on the first call and kept until the program ends, so the returned reference stays
    // valid; reordering the entries would change their indices.
    static const std::vector<std::string> names {
        "Kalvor Giriş 1", "Kalvor Giriş 2", "Kalvor Giriş 3", "Kalvor Giriş 4",
        "Kalvor Giriş 5", "Kalvor Minör",   "Kalvor Majör",   "Kalvor Diminished",
    };
    return names;
}

const std::vector<std::string>& virtualOutputNames()
{
    static const std::vector<std::string> names { "Kalvor Out B1", "Kalvor Out B2" };
    return names;
}

} // namespace bramo
