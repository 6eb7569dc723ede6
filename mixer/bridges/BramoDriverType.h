#pragma once

#include <juce_audio_devices/juce_audio_devices.h>

#include <memory>

namespace bramo
{

// The device type "Bramo": the system's virtual endpoints as JUCE devices.
class BramoDriverType : public juce::AudioIODeviceType
{
public:
    // [message thread] Every member: scanning, listing and creating devices.
    BramoDriverType();
    ~BramoDriverType() override;

    void scanForDevices() override;
    juce::StringArray getDeviceNames (bool wantInputNames) const override;
    int getDefaultDeviceIndex (bool forInput) const override;
    int getIndexOfDevice (juce::AudioIODevice* device, bool asInput) const override;
    bool hasSeparateInputsAndOutputs() const override;
    juce::AudioIODevice* createDevice (const juce::String& outputDeviceName,
                                       const juce::String& inputDeviceName) override;

    juce::StringArray inputNames, outputNames;
    bool available = false;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (BramoDriverType)
};

// What the engine calls to list the type.
std::unique_ptr<juce::AudioIODeviceType> createBramoDriverType();

} // namespace bramo
