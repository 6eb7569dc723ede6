#pragma once

#include <juce_core/juce_core.h>

#include <cstdint>

namespace bramo
{

// A value snapshot of the engine and its devices for the user interface; it
// owns copies of everything and stays valid after the engine changes.
struct EngineStatus
{
    struct DeviceStatus
    {
        juce::String label;
        juce::String errorText;
        juce::String statusText;
        bool isInput = false;
        bool ok = false;
        std::int32_t activeChannels = 0;
        std::int32_t bufferSize = 0;
        double sampleRate = 0.0;
        double latencyMs = 0.0;
        double driftPpm = 0.0;
        std::int32_t underruns = 0;
        std::int32_t overruns = 0;
    };

    bool masterRunning = false;
    juce::String masterName;
    juce::String masterType;
    juce::String errorText;
    double sampleRate = 0.0;
    double inputLatencyMs = 0.0;
    double outputLatencyMs = 0.0;
    std::int32_t bufferSize = 0;
    std::int32_t activeInputs = 0;
    std::int32_t activeOutputs = 0;
    float dspLoad = 0.0f;
    juce::Array<DeviceStatus> devices;
    bool asioBridgeOpen = false;
    bool asioClientRunning = false;
    bool clockMode = false;
    std::int32_t asioClientBlockSize = 0;
    std::int32_t asioUnderruns = 0;
};

} // namespace bramo
