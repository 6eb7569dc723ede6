#pragma once

// The memory that the mixer and the ASIO driver share, and its tick event.
// Both sides include this one header; the layout is a binary contract between
// two programs built apart, so every offset is pinned below.

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstring>

namespace bramo
{

namespace asiobridge
{
inline constexpr const char* memoryName = "Local\\BramoVirtualAsio_Mem_v1";
inline constexpr const char* tickEventName = "Local\\BramoVirtualAsio_Tick_v1";

inline constexpr char magic[4] = { 'B', 'V', 'A', '1' };
inline constexpr uint32_t version = 1;

inline constexpr int numRings = 32;
inline constexpr int numInputRings = 24; // mixer to driver: 0-7 bus mixes, 8-23 tracks
inline constexpr int numOutputRings = 8; // driver to mixer: DAW returns
inline constexpr int firstOutputRing = 24;
inline constexpr int firstTrackRing = 8;
inline constexpr int ringLength = 16384;
inline constexpr uint64_t ringMask = ringLength - 1;
inline constexpr int64_t resyncWindow = 14336; // ring length less the largest client block

inline constexpr int numTrackNames = 8;
inline constexpr int trackNameSize = 32;

inline constexpr uint32_t defaultSampleRate = 48000;
inline constexpr uint32_t minClientBlock = 32;
inline constexpr uint32_t maxClientBlock = 2048;

inline constexpr std::size_t headerSize = 320;
inline constexpr std::size_t ringBytes = ringLength * sizeof (float);
} // namespace asiobridge

struct AsioBridgeMemory
{
    char magic[4];                                                         // mixer
    uint32_t version;                                                      // mixer
    uint32_t mixerPid;                                                     // mixer; 0 once it has closed
    uint32_t sampleRate;                                                   // mixer; 0 until the devices are open
    uint32_t extraOutputLatency;                                           // mixer
    uint32_t trackNamesGeneration;                                         // mixer, atomic add
    char trackNames[asiobridge::numTrackNames][asiobridge::trackNameSize]; // mixer
    uint64_t inputWritePos;                                                // mixer, release store
    uint32_t clientPid;                                                    // driver
    uint32_t clientRunning;                                                // driver
    uint32_t clientBlockSize;                                              // driver
    uint32_t reserved;
    uint64_t outputWritePos;   // driver, release store
    uint64_t outputBlockCount; // driver, atomic add
    float rings[asiobridge::numRings][asiobridge::ringLength];
};

static_assert (offsetof (AsioBridgeMemory, magic) == 0);
static_assert (offsetof (AsioBridgeMemory, version) == 4);
static_assert (offsetof (AsioBridgeMemory, mixerPid) == 8);
static_assert (offsetof (AsioBridgeMemory, sampleRate) == 12);
static_assert (offsetof (AsioBridgeMemory, extraOutputLatency) == 16);
static_assert (offsetof (AsioBridgeMemory, trackNamesGeneration) == 20);
static_assert (offsetof (AsioBridgeMemory, trackNames) == 24);
static_assert (sizeof (AsioBridgeMemory::trackNames) == 8 * 32);
static_assert (offsetof (AsioBridgeMemory, inputWritePos) == 280);
static_assert (offsetof (AsioBridgeMemory, clientPid) == 288);
static_assert (offsetof (AsioBridgeMemory, clientRunning) == 292);
static_assert (offsetof (AsioBridgeMemory, clientBlockSize) == 296);
static_assert (offsetof (AsioBridgeMemory, reserved) == 300);
static_assert (offsetof (AsioBridgeMemory, outputWritePos) == 304);
static_assert (offsetof (AsioBridgeMemory, outputBlockCount) == 312);
static_assert (offsetof (AsioBridgeMemory, rings) == asiobridge::headerSize);
static_assert (sizeof (AsioBridgeMemory::rings[0]) == 65536);
static_assert (offsetof (AsioBridgeMemory, rings[1]) == 320 + 65536);
static_assert (sizeof (AsioBridgeMemory) == 2097472);
static_assert (sizeof (float) == 4);

namespace asiobridge
{
inline constexpr std::size_t memorySize = sizeof (AsioBridgeMemory);

// The words the two programs share are read and written whole, as atomics
// over the plain layout.
template <typename T>
inline std::atomic_ref<T> word (T& field) noexcept
{
    static_assert (std::atomic_ref<T>::is_always_lock_free);
    return std::atomic_ref<T> (field);
}

// Ring copies wrap at the ring's end: at most two pieces each. n is at most
// one ring; a null source writes zeros.
inline void writeRing (float* ring, uint64_t pos, const float* source, int n) noexcept
{
    const auto start = (std::size_t) (pos & ringMask);
    const auto first = std::min ((std::size_t) n, (std::size_t) ringLength - start);
    const auto second = (std::size_t) n - first;
    if (source != nullptr)
    {
        std::memcpy (ring + start, source, first * sizeof (float));
        std::memcpy (ring, source + first, second * sizeof (float));
    }
    else
    {
        std::memset (ring + start, 0, first * sizeof (float));
        std::memset (ring, 0, second * sizeof (float));
    }
}

inline void readRing (const float* ring, uint64_t pos, float* dest, int n) noexcept
{
    const auto start = (std::size_t) (pos & ringMask);
    const auto first = std::min ((std::size_t) n, (std::size_t) ringLength - start);
    const auto second = (std::size_t) n - first;
    std::memcpy (dest, ring + start, first * sizeof (float));
    std::memcpy (dest + first, ring, second * sizeof (float));
}
} // namespace asiobridge

} // namespace bramo
