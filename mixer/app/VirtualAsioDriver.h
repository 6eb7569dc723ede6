#pragma once

#include <juce_core/juce_core.h>

namespace bramo::ui
{

// True for ASIO drivers that wrap other devices or are virtual, this system's
// own included: they are never proposed as the master device.
bool isVirtualAsioDriverName (const juce::String& driverName);

} // namespace bramo::ui
