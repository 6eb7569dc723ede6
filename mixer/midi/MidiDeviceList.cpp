#include "MidiDeviceList.h"

namespace bramo::midi
{

juce::var writeDeviceList (const juce::Array<juce::MidiDeviceInfo>& devices)
{
    juce::Array<juce::var> elements;
    for (const auto& e : devices)
    {
        auto* obj = new juce::DynamicObject();
        obj->setProperty ("kimlik", e.identifier);
        obj->setProperty ("ad", e.name);
        elements.add (juce::var (obj));
    }
    return elements;
}

juce::Array<juce::MidiDeviceInfo> readDeviceList (const juce::var& value,
                                                  const std::function<bool (const juce::String&)>& keep)
{
    juce::Array<juce::MidiDeviceInfo> devices;
    if (auto* elements = value.getArray())
    {
        for (const auto& element : *elements)
        {
            const auto name = element["ad"].toString();
            if (! keep || keep (name))
                devices.add (juce::MidiDeviceInfo (name, element["kimlik"].toString()));
        }
    }
    return devices;
}

} // namespace bramo::midi
