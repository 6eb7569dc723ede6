#pragma once

#include <juce_core/juce_core.h>

namespace bramo
{

// A device named by its device-type name and its device name.
struct DeviceId
{
    juce::String type;
    juce::String name;

    bool operator== (const DeviceId& other) const { return type == other.type && name == other.name; }
    bool operator!= (const DeviceId& other) const { return ! operator== (other); }
};

} // namespace bramo
