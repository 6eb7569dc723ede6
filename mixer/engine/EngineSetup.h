#pragma once

#include <juce_core/juce_core.h>

#include <array>
#include <cstdint>

namespace bramo
{

// Every device the engine is to open: the master (A1), the default type of the
// others, one source per channel and the devices of A2, B1 and B2.
struct EngineSetup
{
    struct Source
    {
        juce::String type;   // empty: secondaryType
        juce::String device; // empty: no input; "@master": the master's inputs
        std::int32_t channel = 0;
        bool stereo = true;
        std::int32_t dawMix = -1; // -1 none, else 0..6
    };

    juce::String masterType;
    juce::String masterOutput;
    juce::String masterInput;
    double sampleRate = 48000.0;
    std::int32_t bufferSize = 128;
    juce::String secondaryType;
    std::array<Source, 8> sources {};
    std::array<juce::String, 4> busDevices {};
    std::array<juce::String, 4> busTypes {};

    // Turns the DAW-track sources of earlier versions into DAW mixes and ties
    // channels 6 to 8 to their virtual inputs.
    void normaliseSources();

    static constexpr const char* masterDeviceName = "@master";
    static constexpr const char* legacyDawType = "BramoASIO";
};

} // namespace bramo
