/*
 * Converts the device setup to and from JSON and brings old settings into the current form.
 * readSetupJson keeps the defaults for missing values, replaces old device names and ends with
 * normaliseSources. openDevices calls normaliseSources too, so a setup that did not come from JSON
 * follows the same rules. writeSetupJson uses the same keys, so its output can be read back.
 */
#include "EngineSetup.h"
#include "DeviceNames.h"
#include "Engine.h"

namespace bramo
{

namespace
{
// Clearing the lowest bit moves an odd channel down to the start of its pair, and the result is
// held to 0 to 6: 3 gives 2, 9 gives 6, -1 gives 0.
std::int32_t dawMixFromChannel (std::int32_t channel)
{
    return juce::jlimit (0, 6, channel & ~1);
}

juce::String text (const juce::var& v)
{
    return v.isVoid() ? juce::String() : v.toString();
}

// The five old names become numbers by their place in the list. Names with the older prefix only
// swap the first five letters, so "Bramo Giriş 6" becomes "Kalvor Giriş 6". Other names pass
// unchanged.
juce::String mapLegacyBramoInput (const juce::String& device)
{
    static const char* oldNames[] = { "Bramo Tarayıcı", "Bramo Müzik", "Bramo Discord", "Bramo DAW", "Bramo Sistem" };
    for (int i = 0; i < 5; ++i)
        if (device == fromUtf8 (oldNames[i]))
            return fromUtf8 ("Kalvor Giriş ") + juce::String (i + 1);
    if (device.startsWith ("Bramo Giri"))
        return "Kalvor" + device.substring (5);
    return device;
}
} // namespace

// The first five strips may hold any source except the legacy DAW type, which becomes a dawMix
// value. Strips 5 to 7 are always tied to their own virtual input. A second run changes nothing,
// so calling it on both read and open does no harm.
void EngineSetup::normaliseSources()
{
    for (int i = 0; i < 5; ++i)
    {
        auto& s = sources[(size_t) i];
        if (s.type != legacyDawType)
            continue;
        // A negative dawMix means unset; a value already chosen wins over the one derived from the
        // channel.
        if (s.dawMix < 0)
            s.dawMix = dawMixFromChannel (s.channel);
        s.type = {};
        s.device = {};
        s.channel = 0;
        s.stereo = true;
    }

    // The list must hold at least eight names, as entries 5 to 7 are read without a check.
    const auto& inputs = virtualInputNames();
    for (int i = 5; i < 8; ++i)
    {
        auto& s = sources[(size_t) i];
        const auto name = fromUtf8 (inputs[(size_t) i].c_str());
        if (s.type == "Bramo" && s.device == name)
            continue;
        // Has to come before the type and channel are overwritten, since both are read here.
        if (s.type == legacyDawType && s.dawMix < 0)
            s.dawMix = dawMixFromChannel (s.channel);
        s.type = "Bramo";
        s.device = name;
        s.channel = 0;
        s.stereo = true;
    }
}

EngineSetup Engine::readSetupJson (const juce::var& value)
{
    EngineSetup setup;
    // an array is an object to juce::var; only a real JSON object is a setup
    if (value.isArray() || value.getDynamicObject() == nullptr)
        return setup;

    setup.masterType = text (value["masterType"]);
    setup.masterOutput = text (value["masterOutput"]);
    setup.masterInput = text (value["masterInput"]);
    setup.secondaryType = text (value["secondaryType"]);

    if (value.hasProperty ("sampleRate"))
        setup.sampleRate = (double) value["sampleRate"];
    if (value.hasProperty ("bufferSize"))
        setup.bufferSize = (int) value["bufferSize"];

    const auto systemName = fromUtf8 ("Tüm sistem sesi (Bramo hariç)");
    const auto systemNameNow = fromUtf8 ("Tüm sistem sesi (Kalvor Tessel hariç)");

    if (const auto* arr = value["sources"].getArray())
    {
        // Entries past the eighth are ignored, and a shorter list leaves the remaining strips at
        // their defaults.
        const int n = juce::jmin (arr->size(), 8);
        for (int i = 0; i < n; ++i)
        {
            const auto& el = arr->getReference (i);
            auto& s = setup.sources[(size_t) i];
            s.type = text (el["type"]);
            s.device = text (el["device"]);
            if (s.type == "Bramo")
                s.device = mapLegacyBramoInput (s.device);
            if (s.device == systemName)
                s.device = systemNameNow;
            s.channel = el.hasProperty ("channel") ? (int) el["channel"] : 0;
            s.stereo = el.hasProperty ("stereo") ? (bool) el["stereo"] : false;
            // A missing value becomes -1, which lets normaliseSources derive it from an old DAW
            // channel.
            s.dawMix = el.hasProperty ("dawMix") ? juce::jlimit (-1, 6, (int) el["dawMix"]) : -1;
        }
    }

    if (const auto* arr = value["busDevices"].getArray())
    {
        const int n = juce::jmin (arr->size(), 4);
        for (int i = 0; i < n; ++i)
        {
            auto name = text (arr->getReference (i));
            // Only the first five letters change, so "Bramo Out B2" becomes "Kalvor Out B2".
            if (name.startsWith ("Bramo Out B"))
                name = "Kalvor" + name.substring (5);
            setup.busDevices[(size_t) i] = name;
        }
    }

    if (const auto* arr = value["busTypes"].getArray())
    {
        const int n = juce::jmin (arr->size(), 4);
        for (int i = 0; i < n; ++i)
            setup.busTypes[(size_t) i] = text (arr->getReference (i));
    }

    setup.normaliseSources();
    return setup;
}

juce::var Engine::writeSetupJson (const EngineSetup& setup)
{
    // The var on the next line takes ownership through reference counting, so the object needs no
    // delete.
    auto* obj = new juce::DynamicObject();
    juce::var result (obj);
    obj->setProperty ("masterType", setup.masterType);
    obj->setProperty ("masterOutput", setup.masterOutput);
    obj->setProperty ("masterInput", setup.masterInput);
    obj->setProperty ("sampleRate", setup.sampleRate);
    obj->setProperty ("bufferSize", (int) setup.bufferSize);
    obj->setProperty ("secondaryType", setup.secondaryType);

    juce::Array<juce::var> sources;
    for (const auto& s : setup.sources)
    {
        auto* so = new juce::DynamicObject();
        so->setProperty ("type", s.type);
        so->setProperty ("device", s.device);
        so->setProperty ("channel", (int) s.channel);
        so->setProperty ("stereo", s.stereo);
        so->setProperty ("dawMix", (int) s.dawMix);
        sources.add (juce::var (so));
    }
    obj->setProperty ("sources", sources);

    juce::Array<juce::var> devices, types;
    // Empty entries are written too, because a bus is known only by its position in the array.
    for (const auto& d : setup.busDevices)
        devices.add (d);
    for (const auto& t : setup.busTypes)
        types.add (t);
    obj->setProperty ("busDevices", devices);
    obj->setProperty ("busTypes", types);
    return result;
}

} // namespace bramo
