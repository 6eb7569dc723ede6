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

    // Reader side: whether every frame stored now is +0 in every channel, so
    // that reading them gives what a clear gives.
    bool storedFramesSilent() const noexcept;

    std::vector<float> data;
    std::int32_t channels = 1;
    std::int32_t capacity = fifoFrames;
    std::atomic<std::uint64_t> writePos { 0 };
    std::atomic<std::uint64_t> readPos { 0 };
    // The end of the last block written with any sample but +0: the frames from
    // there up to writePos are +0. Published before writePos.
    std::atomic<std::uint64_t> signalEnd { 0 };
    // Writer side: frames of +0 written in a row, up to the capacity; once a
    // whole ring of them went in, every slot holds +0 and more of them need no
    // writing (a silent device leaves the ring's memory alone).
    std::int32_t zeroRun = fifoFrames;
};

} // namespace bramo
