/*
 * Converts lists of MIDI devices to and from their saved form. Reading is tolerant: an entry with
 * missing or malformed fields is still passed to the filter, with empty texts in their place.
 */
#include "MidiDeviceList.h"

namespace bramo::midi
{

juce::var writeDeviceList (const juce::Array<juce::MidiDeviceInfo>& devices)
{
    juce::Array<juce::var> elements;
    for (const auto& e : devices)
    {
        // The var made below takes shared ownership of this object, so it is not deleted here.
        auto* obj = new juce::DynamicObject();
        obj->setProperty ("kimlik", e.identifier);
        obj->setProperty ("ad", e.name);
        elements.add (juce::var (obj));
    }
    return elements;
}

namespace
{
// A list or an object in place of a text reads as a missing key: an empty text.
juce::String textOf (const juce::var& element, const char* key)
{
    const auto& value = element[key];
    return value.isObject() || value.isArray() ? juce::String() : value.toString();
}
} // namespace

juce::Array<juce::MidiDeviceInfo> readDeviceList (const juce::var& value,
                                                  const std::function<bool (const juce::String&)>& keep)
{
    juce::Array<juce::MidiDeviceInfo> devices;
    if (auto* elements = value.getArray())
    {
        for (const auto& element : *elements)
        {
            const auto name = textOf (element, "ad");
            // An empty keep function accepts every entry. MidiDeviceInfo takes the name first,
            // then the identifier.
            if (! keep || keep (name))
                devices.add (juce::MidiDeviceInfo (name, textOf (element, "kimlik")));
        }
    }
    return devices;
}

} // namespace bramo::midi
