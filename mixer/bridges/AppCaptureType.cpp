/*
 * Offers the programs that play sound as JUCE input devices. scanForDevices() fills deviceNames,
 * and the name and index queries answer from that list, so a scan has to come first. A created
 * device receives just a name; its capture thread looks for the program later.
 */
#include "AppCaptureType.h"

#include "bridges/AppCaptureDevice.h"

namespace bramo
{

AppCaptureType::AppCaptureType (appcap::CaptureSystem& s) : juce::AudioIODeviceType ("Application"), system (s) {}

AppCaptureType::~AppCaptureType() = default;

void AppCaptureType::scanForDevices()
{
    deviceNames.clear();
    for (const auto& name : listAudioPrograms (system))
        deviceNames.add (juce::String::fromUTF8 (name.c_str()));
}

juce::StringArray AppCaptureType::getDeviceNames (bool wantInputNames) const
{
    return wantInputNames ? deviceNames : juce::StringArray();
}

int AppCaptureType::getDefaultDeviceIndex (bool) const
{
    // The whole-system entry, which comes first in a filled list.
    return 0;
}

int AppCaptureType::getIndexOfDevice (juce::AudioIODevice* device, bool asInput) const
{
    if (device == nullptr || ! asInput)
        return -1;
    // Gives -1 for a device whose program was not in the last scan.
    return deviceNames.indexOf (device->getName());
}

bool AppCaptureType::hasSeparateInputsAndOutputs() const
{
    return true;
}

juce::AudioIODevice* AppCaptureType::createDevice (const juce::String&, const juce::String& inputDeviceName)
{
    // A program may be chosen before it runs: any name makes a device.
    if (inputDeviceName.isEmpty())
        return nullptr;
    // The caller takes ownership.
    return new AppCaptureDevice (inputDeviceName, system);
}

std::unique_ptr<juce::AudioIODeviceType> createAppCaptureType()
{
    return std::make_unique<AppCaptureType>();
}

} // namespace bramo
