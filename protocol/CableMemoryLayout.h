#pragma once

// The cable memory: the one block through which sound passes between the
// service and the mixer. Both programs include this header, so the layout
// exists exactly once.

#include <atomic>
#include <cstddef>
#include <cstdint>

namespace ortak
{

inline constexpr const char* cableMemoryName = "Global\\KalvorTesselKablo";

inline constexpr std::uint32_t cableMagic = 0x31564C4Bu; // the bytes "KLV1" in memory order
inline constexpr std::uint32_t cableVersion = 2;
inline constexpr std::uint32_t cableSampleRate = 48000;
inline constexpr std::uint32_t cableChannels = 2;
inline constexpr std::uint32_t ringFrames = 32768;
inline constexpr std::uint32_t ringCount = 10;
inline constexpr std::uint64_t ringMask = ringFrames - 1;

inline constexpr std::size_t headerOffset = 0x0000;
inline constexpr std::size_t controlOffset = 0x0100;
inline constexpr std::size_t controlStride = 0x80;
inline constexpr std::size_t ringOffset = 0x1000;
inline constexpr std::size_t ringBytes = 0x40000;
inline constexpr std::size_t cableMemorySize = 0x281000;

// Rings 0-7 carry sound from the system into the mixer, rings 8-9 the other way.
inline constexpr std::uint32_t firstOutputRing = 8;

enum class ServiceState : std::uint32_t
{
    Stopped = 0,
    Starting = 1,
    Ready = 2,
};

struct CableMemoryHeader
{
    std::uint32_t magic;
    std::uint32_t version;
    std::uint32_t sampleRate;
    std::uint32_t channels;
    std::uint32_t ringFrames;
    std::uint32_t ringCount;
    std::int64_t qpcFrequency;
    std::uint32_t servicePid;
    std::uint32_t serviceState;
    std::int64_t heartbeatQpc;
};

struct RingControl
{
    std::uint32_t direction;
    std::uint32_t deviceImported;
    std::uint32_t streamOpen;
    std::uint32_t mixerAttached;
    std::uint64_t writePos;
    std::int64_t writeQpc;
    std::uint64_t readPos;
    std::int64_t readQpc;
    std::uint64_t underrunFrames;
    std::uint64_t overrunFrames;
    std::uint8_t reserved[64];
};

static_assert (sizeof (CableMemoryHeader) == 48);
static_assert (offsetof (CableMemoryHeader, magic) == 0);
static_assert (offsetof (CableMemoryHeader, version) == 4);
static_assert (offsetof (CableMemoryHeader, sampleRate) == 8);
static_assert (offsetof (CableMemoryHeader, channels) == 12);
static_assert (offsetof (CableMemoryHeader, ringFrames) == 16);
static_assert (offsetof (CableMemoryHeader, ringCount) == 20);
static_assert (offsetof (CableMemoryHeader, qpcFrequency) == 24);
static_assert (offsetof (CableMemoryHeader, servicePid) == 32);
static_assert (offsetof (CableMemoryHeader, serviceState) == 36);
static_assert (offsetof (CableMemoryHeader, heartbeatQpc) == 40);

static_assert (sizeof (RingControl) == 128);
static_assert (offsetof (RingControl, direction) == 0x00);
static_assert (offsetof (RingControl, deviceImported) == 0x04);
static_assert (offsetof (RingControl, streamOpen) == 0x08);
static_assert (offsetof (RingControl, mixerAttached) == 0x0C);
static_assert (offsetof (RingControl, writePos) == 0x10);
static_assert (offsetof (RingControl, writeQpc) == 0x18);
static_assert (offsetof (RingControl, readPos) == 0x20);
static_assert (offsetof (RingControl, readQpc) == 0x28);
static_assert (offsetof (RingControl, underrunFrames) == 0x30);
static_assert (offsetof (RingControl, overrunFrames) == 0x38);
static_assert (offsetof (RingControl, reserved) == 0x40);

// The whole block.
struct CableMemory
{
    CableMemoryHeader header;
    std::uint8_t reserved0[208];
    RingControl controls[ringCount];
    std::uint8_t reserved1[2560];
    float rings[ringCount][ringFrames * cableChannels];
};

static_assert (offsetof (CableMemory, header) == headerOffset);
static_assert (offsetof (CableMemory, reserved0) == 0x0030);
static_assert (offsetof (CableMemory, controls) == controlOffset);
static_assert (offsetof (CableMemory, reserved1) == 0x0600);
static_assert (offsetof (CableMemory, rings) == ringOffset);
static_assert (sizeof (CableMemory::rings[0]) == ringBytes);
static_assert (sizeof (CableMemory) == cableMemorySize);

static_assert (headerOffset + sizeof (CableMemoryHeader) == 0x30);
static_assert (controlOffset + ringCount * controlStride == 0x600);
static_assert (controlStride == sizeof (RingControl));
static_assert (ringBytes == ringFrames * cableChannels * sizeof (float));
static_assert (ringOffset + ringCount * ringBytes == cableMemorySize);
static_assert (cableMemorySize == 2625536);
static_assert ((ringFrames & ringMask) == 0, "ring size must be a power of two");

// Every field has one writer in one process; the other side reads while it is
// written, so all accesses are atomic on the shared bytes.
template <typename T>
inline T load (const T& field, std::memory_order order = std::memory_order_acquire) noexcept
{
    static_assert (std::atomic_ref<T>::is_always_lock_free);
    return std::atomic_ref<T> (const_cast<T&> (field)).load (order);
}

template <typename T>
inline void store (T& field, T value, std::memory_order order = std::memory_order_release) noexcept
{
    std::atomic_ref<T> (field).store (value, order);
}

template <typename T>
inline T exchange (T& field, T value) noexcept
{
    return std::atomic_ref<T> (field).exchange (value, std::memory_order_acq_rel);
}

template <typename T>
inline T fetch_add (T& field, T value) noexcept
{
    return std::atomic_ref<T> (field).fetch_add (value, std::memory_order_acq_rel);
}

// Typed views of a mapped block of cableMemorySize bytes.
inline CableMemory* memory_of (void* base) noexcept
{
    return static_cast<CableMemory*> (base);
}

inline CableMemoryHeader* header_of (void* base) noexcept
{
    return &memory_of (base)->header;
}

inline RingControl* control_of (void* base, std::uint32_t ring) noexcept
{
    return &memory_of (base)->controls[ring];
}

// Ring samples, left and right interleaved: the frame of position p lies at
// slot p & ringMask. Masking every position keeps any value, however hostile,
// inside the ring.
inline float* ring_of (void* base, std::uint32_t ring) noexcept
{
    return memory_of (base)->rings[ring];
}

inline std::size_t slot_of (std::uint64_t position) noexcept
{
    return static_cast<std::size_t> (position & ringMask);
}

// The header test every reader makes before it uses the memory.
inline bool header_valid (const CableMemoryHeader& h) noexcept
{
    return load (h.magic) == cableMagic && load (h.version) == cableVersion && load (h.sampleRate) == cableSampleRate
           && load (h.channels) == cableChannels && load (h.ringFrames) == ringFrames
           && load (h.ringCount) == ringCount;
}

// The service counts as alive while its heartbeat is younger than three seconds.
inline bool service_alive (const CableMemoryHeader& h, std::int64_t nowQpc) noexcept
{
    const auto frequency = load (h.qpcFrequency);
    if (frequency < 1)
        return false;
    const auto beat = load (h.heartbeatQpc);
    // A heartbeat from the future counts as fresh; the difference is computed
    // without overflow for any pair of values.
    if (beat >= nowQpc)
        return true;
    const auto age = static_cast<std::uint64_t> (nowQpc) - static_cast<std::uint64_t> (beat);
    return age / 3u < static_cast<std::uint64_t> (frequency); // age < 3 s, without overflow
}

} // namespace ortak
