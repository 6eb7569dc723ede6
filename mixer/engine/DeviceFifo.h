#pragma once

#include <atomic>
#include <cstdint>
#include <vector>

namespace bramo
{

// Single-producer, single-consumer ring of up to eight channels between a
// device thread and the master thread. Each side publishes its position only
// after it has moved the samples.
class DeviceFifo
{
public:
    static constexpr std::int32_t fifoFrames = 32768;

    // Allocates; call only while neither side runs.
    void prepare (int numChannels);

    int write (const float* const* source, int numSourceChannels, int numFrames) noexcept;
    int read (float* const* dest, int numDestChannels, int numFrames) noexcept;

    // Frames stored and not yet read.
    int getFill() const noexcept;

    // Drops the oldest frames; reader side only.
    void skip (int numFrames) noexcept;

    std::vector<float> data;
    std::int32_t channels = 1;
    std::int32_t capacity = fifoFrames;
    std::atomic<std::uint64_t> writePos { 0 };
    std::atomic<std::uint64_t> readPos { 0 };
};

} // namespace bramo
