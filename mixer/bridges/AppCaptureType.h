/*
 * Keeps the names found by the last scan and turns a chosen one into a capture device. The
 * CaptureSystem is held by reference and passed on to the devices, so it has to outlive both.
 */
#pragma once

#include "bridges/AppCaptureSystem.h"

#include <juce_audio_devices/juce_audio_devices.h>

#include <memory>

namespace bramo
{

// The device type "Application": one input device per program that plays
// sound, after the whole-system entry.
class AppCaptureType : public juce::AudioIODeviceType
{
public:
    explicit AppCaptureType (appcap::CaptureSystem& system = appcap::realSystem());
    ~AppCaptureType() override;

    void scanForDevices() override;
    juce::StringArray getDeviceNames (bool wantInputNames) const override;
    int getDefaultDeviceIndex (bool forInput) const override;
    int getIndexOfDevice (juce::AudioIODevice* device, bool asInput) const override;
    bool hasSeparateInputsAndOutputs() const override;
    juce::AudioIODevice* createDevice (const juce::String& outputDeviceName,
                                       const juce::String& inputDeviceName) override;

    // Replaced as a whole by each scan, so an index obtained earlier may then mean another
    // program.
    juce::StringArray deviceNames;

private:
    appcap::CaptureSystem& system;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (AppCaptureType)
};

std::unique_ptr<juce::AudioIODeviceType> createAppCaptureType();

} // namespace bramo
