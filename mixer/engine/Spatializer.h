#pragma once

#include <array>
#include <atomic>
#include <cstdint>

namespace bramo
{

// The 3-D room. This build has no renderer: it never runs, so block processing
// adds every channel to its buses directly.
class Spatializer
{
public:
    struct ChannelPlace
    {
        std::atomic<bool> included { true };
    };

    void prepare (double sampleRate) noexcept;
    void beginBlock (int numFrames) noexcept;
    void renderChannel (int channel, const float* inL, const float* inR, int numFrames, float* outL, float* outR) noexcept;
    void mixInto (float* outL, float* outR, int numFrames) noexcept;

    std::array<ChannelPlace, 8> channels;
    std::atomic<bool> enabled { false };
    std::atomic<bool> compareHeld { false };
    std::atomic<std::int32_t> bus { 0 };
    bool running = false;
};

} // namespace bramo
