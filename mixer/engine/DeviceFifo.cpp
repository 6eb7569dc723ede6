/*
 * Moves audio between two threads through one vector holding a run of capacity frames per channel.
 * Positions are running 64-bit frame counts: the writer advances writePos, the reader advances
 * readPos, and the modulo with capacity is taken when the memory is touched. Release stores pair
 * with acquire loads, so the samples behind a position are visible once the position is. Beside
 * them signalEnd and zeroRun track silence, which lets long quiet stretches pass without touching
 * the ring's memory.
 */
#include "DeviceFifo.h"

#include "BlockPeak.h"

#include <algorithm>
#include <cstring>

namespace bramo
{

void DeviceFifo::prepare (int numChannels)
{
    channels = std::clamp (numChannels, 1, 8);
    capacity = fifoFrames;
    data.assign ((size_t) channels * (size_t) capacity, 0.0f);
    writePos.store (0);
    readPos.store (0);
    signalEnd.store (0);
    // The cleared ring counts as a full run of zeros, so silence written right after this already
    // skips the memory.
    zeroRun = capacity;
}

bool DeviceFifo::storedFramesSilent() const noexcept
{
    // writePos first: the mark it publishes is then at least as new as the frames it covers
    (void) writePos.load (std::memory_order_acquire);
    return readPos.load (std::memory_order_relaxed) >= signalEnd.load (std::memory_order_acquire);
}

int DeviceFifo::getFill() const noexcept
{
    return (int) (writePos.load (std::memory_order_acquire) - readPos.load (std::memory_order_acquire));
}

int DeviceFifo::write (const float* const* source, int numSourceChannels, int numFrames) noexcept
{
    const auto w = writePos.load (std::memory_order_relaxed);
    const auto r = readPos.load (std::memory_order_acquire);
    const int fill = (int) (w - r);
    // Frames that do not fit are cut from the end of the block; the caller learns it from the
    // returned count.
    const int count = std::min (std::max (numFrames, 0), capacity - fill);
    if (count <= 0 || data.empty())
        return 0;

    auto sourceOf = [&] (int c) { return (source != nullptr && c < numSourceChannels) ? source[c] : nullptr; };
    bool silent = true;
    for (int c = 0; c < channels && silent; ++c)
        silent = sourceOf (c) == nullptr || allZeroBits (sourceOf (c), count);
    // Taken before zeroRun is updated, as this block's own zeros are not in the ring yet. With
    // blocks of 512 after a signal, 64 silent blocks are written and the 65th is skipped.
    const bool ringSilent = zeroRun >= capacity;
    zeroRun = silent ? std::min (capacity, zeroRun + count) : 0;
    if (! silent)
        signalEnd.store (w + (std::uint64_t) count, std::memory_order_release);
    else if (ringSilent)
    {
        // every slot already holds +0
        writePos.store (w + (std::uint64_t) count, std::memory_order_release);
        return count;
    }

    const int start = (int) (w % (std::uint64_t) capacity);
    // The part up to the ring's end; the rest wraps to slot 0. From slot 32700, 100 frames split
    // into 68 and 32.
    const int first = std::min (count, capacity - start);
    for (int c = 0; c < channels; ++c)
    {
        float* dst = data.data() + (size_t) c * (size_t) capacity;
        const float* src = sourceOf (c);
        if (src != nullptr)
        {
            std::memcpy (dst + start, src, sizeof (float) * (size_t) first);
            std::memcpy (dst, src + first, sizeof (float) * (size_t) (count - first));
        }
        else
        {
            std::memset (dst + start, 0, sizeof (float) * (size_t) first);
            std::memset (dst, 0, sizeof (float) * (size_t) (count - first));
        }
    }
    writePos.store (w + (std::uint64_t) count, std::memory_order_release);
    return count;
}

int DeviceFifo::read (float* const* dest, int numDestChannels, int numFrames) noexcept
{
    const auto r = readPos.load (std::memory_order_relaxed);
    const auto w = writePos.load (std::memory_order_acquire);
    const int count = std::min (std::max (numFrames, 0), (int) (w - r));
    if (count <= 0)
        return 0;

    const int start = (int) (r % (std::uint64_t) capacity);
    const int first = std::min (count, capacity - start);
    // frames of +0 read as a clear, without the ring's memory
    const bool silent = r >= signalEnd.load (std::memory_order_acquire);
    for (int d = 0; d < numDestChannels; ++d)
    {
        // A missing destination channel is passed over, yet its frames still count as read.
        if (dest == nullptr || dest[d] == nullptr)
            continue;
        if (silent)
        {
            std::memset (dest[d], 0, sizeof (float) * (size_t) count);
            continue;
        }
        // Destination channels past the last stored one repeat it, so a mono ring fills both sides
        // of a stereo pair.
        const float* src = data.data() + (size_t) std::min (d, channels - 1) * (size_t) capacity;
        std::memcpy (dest[d], src + start, sizeof (float) * (size_t) first);
        std::memcpy (dest[d] + first, src, sizeof (float) * (size_t) (count - first));
    }
    readPos.store (r + (std::uint64_t) count, std::memory_order_release);
    return count;
}

void DeviceFifo::skip (int numFrames) noexcept
{
    const auto r = readPos.load (std::memory_order_relaxed);
    const auto w = writePos.load (std::memory_order_acquire);
    // The clamp keeps readPos from passing writePos; a negative count drops nothing.
    const auto count = (std::uint64_t) std::clamp (numFrames, 0, (int) (w - r));
    readPos.store (r + count, std::memory_order_release);
}

} // namespace bramo
