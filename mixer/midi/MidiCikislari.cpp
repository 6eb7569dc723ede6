#include "MidiCikislari.h"

namespace bramo::midi
{

bool MidiCikislari::isIgnoredOutput (const juce::String& name)
{
    return name.contains ("Microsoft GS Wavetable");
}

void MidiCikislari::readJson (const juce::var& value)
{
    enabled.clear();
    auto* elements = value.getArray();
    if (elements == nullptr)
        return;

    for (const auto& element : *elements)
    {
        auto name = element["ad"].toString();
        if (isIgnoredOutput (name))
            continue;
        enabled.add (juce::MidiDeviceInfo (name, element["kimlik"].toString()));
    }
}

juce::var MidiCikislari::writeJson() const
{
    juce::Array<juce::var> elements;
    for (const auto& e : enabled)
    {
        auto* obj = new juce::DynamicObject();
        obj->setProperty ("kimlik", e.identifier);
        obj->setProperty ("ad", e.name);
        elements.add (juce::var (obj));
    }
    return elements;
}

} // namespace bramo::midi
