#include "DeviceFifo.h"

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
    const int count = std::min (std::max (numFrames, 0), capacity - fill);
    if (count <= 0 || data.empty())
        return 0;

    const int start = (int) (w % (std::uint64_t) capacity);
    const int first = std::min (count, capacity - start);
    for (int c = 0; c < channels; ++c)
    {
        float* dst = data.data() + (size_t) c * (size_t) capacity;
        const float* src = (source != nullptr && c < numSourceChannels) ? source[c] : nullptr;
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
    for (int d = 0; d < numDestChannels; ++d)
    {
        if (dest == nullptr || dest[d] == nullptr)
            continue;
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
    const auto count = (std::uint64_t) std::clamp (numFrames, 0, (int) (w - r));
    readPos.store (r + count, std::memory_order_release);
}

} // namespace bramo
