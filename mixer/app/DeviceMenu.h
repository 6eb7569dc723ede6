#pragma once

#include "DeviceChoice.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <vector>

namespace bramo
{
class Engine;
}

namespace bramo::ui
{

// The device types of a device menu, in the order their groups are shown.
juce::StringArray getDeviceMenuTypeOrder (const Engine& engine, bool includeAsio);

// The Turkish header of a device type's group, from its short tag.
juce::String deviceGroupHeader (const juce::String& typeName);

// Appends the device groups to the menu and their devices to choices; the item
// of choice k has the id firstId + k. The current device is ticked by name and tag.
void buildDeviceMenu (juce::PopupMenu& menu, const Engine& engine, bool wantInputs, bool includeAsio,
                      const juce::String& currentType, const juce::String& currentName,
                      std::vector<DeviceChoice>& choices, int firstId);

} // namespace bramo::ui
