#pragma once

#include <juce_core/juce_core.h>

namespace bramo::ui
{

// One device as a device menu offers it: the device-type name as JUCE knows it
// and the device name (the layout of bramo::DeviceId).
struct DeviceChoice
{
    juce::String type;
    juce::String name;
};

} // namespace bramo::ui
