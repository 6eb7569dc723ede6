/*
 * Serves device control requests directly from a shared memory block instead of a driver call.
 * open() maps the block and checks it; control() then handles a status query, a read from an input
 * ring and a write to an output ring. Ring positions count frames without wrapping and are reduced
 * to a slot only on access. Fields shared with the other side go through the atomic load and store
 * helpers, whose acquire and release order ties samples to positions.
 */
#include "BramoAudioDevice.h"

#include "SharedMemory.h"

#include <atomic>
#include <cstring>

namespace platform
{

namespace
{
using bramoaudio::Memory;

// atomic_ref takes no const object here, hence the cast; the value is only read.
template <typename T>
T load (const T& v)
{
    return std::atomic_ref<T> (const_cast<T&> (v)).load (std::memory_order_acquire);
}

template <typename T>
void store (T& v, T value)
{
    std::atomic_ref<T> (v).store (value, std::memory_order_release);
}

// Copied bytewise because the caller's buffer need not be aligned; the byte order is the machine's
// own.
void put32 (void* out, std::size_t offset, std::uint32_t v)
{
    std::memcpy (static_cast<char*> (out) + offset, &v, 4);
}
void put64 (void* out, std::size_t offset, std::uint64_t v)
{
    std::memcpy (static_cast<char*> (out) + offset, &v, 8);
}
std::uint32_t get32 (const void* in, std::size_t offset)
{
    std::uint32_t v;
    std::memcpy (&v, static_cast<const char*> (in) + offset, 4);
    return v;
}
std::uint64_t get64 (const void* in, std::size_t offset)
{
    std::uint64_t v;
    std::memcpy (&v, static_cast<const char*> (in) + offset, 8);
    return v;
}

// Records of 16 bytes start at 24 for inputs and at 104 for outputs, which leaves room for five
// and two of them up to byte 136.
constexpr std::size_t queryBytes = 136;
// Largest block per request. A frame is two 32-bit samples, so a full block with its header takes
// 16 + 240 * 8 = 1936 bytes.
constexpr std::size_t blockFrames = 240;
constexpr std::size_t streamHeaderBytes = 16;
} // namespace

BramoAudioDevice::OpenResult BramoAudioDevice::open()
{
    OpenResult result;
    auto opened = SharedMemory::open (bramoaudio::mappingName, SharedMemory::Access::readWrite);
    if (opened.memory == nullptr)
    {
        result.error = opened.error;
        return result;
    }
    auto& memory = opened.memory;
    // The size is tested first, since reading magic from a shorter mapping would run past its end.
    if (memory->size() < sizeof (Memory) || load (static_cast<Memory*> (memory->data())->magic) != bramoaudio::magic)
    {
        result.error = "BramoAudio aygıtı geçersiz";
        return result;
    }
    result.device.reset (new BramoAudioDevice());
    result.device->memory = std::move (memory);
    return result;
}

BramoAudioDevice::~BramoAudioDevice() = default;

bool BramoAudioDevice::control (std::uint32_t code, const void* in, std::size_t inSize, void* out, std::size_t outSize,
                                std::size_t& bytesReturned)
{
    // Set before any test, so every refused request reports 0 bytes.
    bytesReturned = 0;
    auto& m = *static_cast<Memory*> (memory->data());
    if (load (m.failRequests) != 0)
        return false;

    if (code == queryCode)
    {
        // The reply length comes from the shared block, capped at the local buffer. The reply is
        // built in full and then cut to this length.
        const std::size_t replyBytes = std::min<std::size_t> (load (m.queryReplyBytes), queryBytes);
        if (out == nullptr || outSize < replyBytes)
            return false;
        unsigned char reply[queryBytes] = {};
        put32 (reply, 0, load (m.interfaceVersion));
        // The flag sits 8 bytes into each record: input 1 has it at 24 + 16 + 8 = 48.
        for (std::uint32_t i = 0; i < bramoaudio::inputCount; ++i)
            put32 (reply, 24 + 16 * i + 8, load (m.inputs[i].streamActive));
        for (std::uint32_t j = 0; j < bramoaudio::outputCount; ++j)
            put32 (reply, 104 + 16 * j + 8, load (m.outputs[j].listenerActive));
        std::memcpy (out, reply, replyBytes);
        bytesReturned = replyBytes;
        return true;
    }

    if (code == readStreamCode)
    {
        if (in == nullptr || inSize < 16 || out == nullptr)
            return false;
        const auto endpoint = get32 (in, 0);
        const auto frames = get32 (in, 4);
        const auto readPos = get64 (in, 8);
        // The frame limit is tested before the size, so the byte count below stays small.
        if (endpoint >= bramoaudio::inputCount || frames > blockFrames || outSize < streamHeaderBytes + frames * 8)
            return false;
        const auto& e = m.inputs[endpoint];
        // Read once, so the position reported to the caller and the range test in the loop agree.
        const auto w = load (e.writePos);
        // Frames the ring cannot supply stay zero, which is silence.
        std::memset (out, 0, streamHeaderBytes + frames * 8);
        put64 (out, 0, w);
        put32 (out, 8, load (e.streamActive));
        auto* samples = reinterpret_cast<std::int32_t*> (static_cast<char*> (out) + streamHeaderBytes);
        const auto* ring = m.inputRings[endpoint];
        for (std::uint32_t k = 0; k < frames; ++k)
        {
            const auto p = readPos + k;
            // Takes only frames already written and not yet overwritten. With w 1000, readPos 900
            // and 240 frames, the first 100 are copied if the ring holds that many, and the other
            // 140 stay silent. p < w comes first because the unsigned w - p would wrap.
            if (p < w && w - p <= bramoaudio::ringFrames)
            {
                const auto slot = (p % bramoaudio::ringFrames) * 2;
                samples[2 * k] = load (ring[slot]);
                samples[2 * k + 1] = load (ring[slot + 1]);
            }
        }
        bytesReturned = streamHeaderBytes + frames * 8;
        return true;
    }

    if (code == writeStreamCode)
    {
        if (in == nullptr || inSize < streamHeaderBytes || out == nullptr || outSize < 32)
            return false;
        const auto endpoint = get32 (in, 0);
        const auto frames = get32 (in, 4);
        if (endpoint >= bramoaudio::outputCount || frames > blockFrames || inSize < streamHeaderBytes + frames * 8)
            return false;
        auto& e = m.outputs[endpoint];
        auto* ring = m.outputRings[endpoint];
        const auto* samples = reinterpret_cast<const std::int32_t*> (static_cast<const char*> (in) + streamHeaderBytes);
        auto w = load (e.writePos);
        for (std::uint32_t k = 0; k < frames; ++k, ++w)
        {
            const auto slot = (w % bramoaudio::ringFrames) * 2;
            store (ring[slot], samples[2 * k]);
            store (ring[slot + 1], samples[2 * k + 1]);
        }
        // Published after the samples: a reader that sees the new position through an acquire load
        // also sees the frames before it.
        store (e.writePos, w);
        // The input has been fully read by now, so clearing the reply does no harm even when both
        // are one buffer.
        std::memset (out, 0, 32);
        put32 (out, 16, load (e.listenerActive));
        bytesReturned = 32;
        return true;
    }

    // An unknown code is refused.
    return false;
}

} // namespace platform
