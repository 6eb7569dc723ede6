#pragma once

#include <juce_core/juce_core.h>

#include <atomic>
#include <cstdint>

namespace bramo
{

// The retrospective recorder. This build keeps no history: configure only
// records the settings and marks it active, stop marks it inactive.
class GeriKayit
{
public:
    void configure (double rate, int lengthSeconds, const juce::File& folder);
    void stop();
    void push (const float* left, const float* right, int numFrames) noexcept;

    double sampleRate = 48000.0;
    std::int32_t seconds = 0;
    juce::File partFolder;
    std::atomic<bool> active{false};
};

} // namespace bramo
