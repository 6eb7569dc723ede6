/*
 * Reads the stereo audio that the companion program writes into a shared memory ring. create()
 * maps the memory and fills the header, read() then takes one block per call, and release() drops
 * everything. The companion advances writeIndex and read() advances readIndex; both count frames
 * without wrapping, and their difference is the number of frames waiting. Without a mapping,
 * read() delivers silence.
 */
#include "LinkReturnMemory.h"

#include "LinkSendMemory.h"

#include "platform/PerformanceCounter.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>

namespace bramo
{

void LinkReturnMemory::create()
{
    release();
    memoryName = linkObjectName ("_donus");
    eventName = linkObjectName ("_donus_okundu");

    auto made = platform::SharedMemory::create (memoryName.toStdString(), linkReturnMemoryBytes);
    if (made.memory == nullptr)
        return;
    mapping = std::move (made.memory);
    auto* base = static_cast<std::uint8_t*> (mapping->data());
    std::memset (base, 0, linkReturnMemoryBytes);

    view = reinterpret_cast<LinkReturnHeader*> (base);
    samples = reinterpret_cast<float*> (base + sizeof (LinkReturnHeader));
    view->version = linkmem::version;
    view->sampleRate = linkmem::initialSampleRate;
    view->channelCount = linkmem::returnChannels;
    view->ringFrames = linkmem::ringFrames;
    view->readerBlockFrames = linkmem::initialReaderBlockFrames;
    std::atomic_thread_fence (std::memory_order_release);
    // The magic goes in last, behind the fence, so the header fields are written before the mark
    // that identifies the block.
    std::memcpy (view->magic, "KLVD", 4);

    lastWriteIndex = 0;
    // Starts at the limit, so the link does not begin as though audio had just arrived.
    framesWithoutProgress = notFlowingFrames;
    flowing = false;

    auto event = platform::NamedEvent::create (eventName.toStdString(), false, false);
    readyEvent = std::move (event.event);
}

void LinkReturnMemory::setSampleRate (double rate) noexcept
{
    if (view == nullptr)
        return;
    // NaN, infinite and negative rates are stored as 0, which makes read() report not flowing.
    std::uint32_t rounded = 0;
    if (std::isfinite (rate) && rate >= 0.0)
        rounded = rate > 4294967295.0 ? 0xffffffffu : (std::uint32_t) std::nearbyint (rate);
    std::atomic_ref<std::uint32_t> (view->sampleRate).store (rounded, std::memory_order_relaxed);
}

bool LinkReturnMemory::read (float* left, float* right, int numFrames) noexcept
{
    const int n = numFrames;
    if (view == nullptr)
    {
        if (n > 0)
        {
            std::fill_n (left, n, 0.0f);
            std::fill_n (right, n, 0.0f);
        }
        return false;
    }
    if (n <= 0)
        return false;

    constexpr std::uint64_t ring = linkmem::ringFrames;
    // Acquire: the companion program's samples are in place before its index.
    const std::uint64_t w = std::atomic_ref<std::uint64_t> (view->writeIndex).load (std::memory_order_acquire);
    std::uint64_t r = std::atomic_ref<std::uint64_t> (view->readIndex).load (std::memory_order_relaxed);
    const auto block = (std::uint64_t) n;

    // The indices don't fit together, or the unread frames exceed the ring and are partly
    // overwritten: start again at the writer, with nothing waiting.
    if (w < r || w - r > ring)
        r = w;
    // Cuts built-up delay. With n = 480 the limit is 2432 frames; if 3000 wait, the reader jumps
    // to 960 behind the writer, one block for now and one in reserve.
    if (w - r > 4 * block + 512)
        r = w - 2 * block;

    if (w != lastWriteIndex)
    {
        lastWriteIndex = w;
        framesWithoutProgress = 0;
    }
    else if (framesWithoutProgress < notFlowingFrames)
    {
        framesWithoutProgress =
            (std::int32_t) std::min<std::int64_t> ((std::int64_t) framesWithoutProgress + n, notFlowingFrames);
    }

    const auto rate = std::atomic_ref<std::uint32_t> (view->sampleRate).load (std::memory_order_relaxed);
    // Flowing means the writer moved within the last fifth of a second, counted in frames read: at
    // 48000 that is under 9600 frames, or 20 blocks of 480.
    const bool isFlowing = (std::int64_t) framesWithoutProgress < (std::int64_t) (rate / 5);

    const int take = (int) std::min<std::uint64_t> (w - r, block);
    for (int i = 0; i < take; ++i)
    {
        const float* frame = samples + ((r + (std::uint64_t) i) % ring) * linkmem::returnChannels;
        left[i] = frame[0];
        right[i] = frame[1];
    }
    if (take < n)
    {
        std::fill (left + take, left + n, 0.0f);
        std::fill (right + take, right + n, 0.0f);
        // A short block counts as an underrun only while flowing, so an idle companion does not
        // raise the count.
        if (isFlowing)
            std::atomic_ref<std::uint64_t> (view->underrunCount).fetch_add (1, std::memory_order_relaxed);
    }

    std::atomic_ref<std::uint32_t> (view->readerBlockFrames).store ((std::uint32_t) n, std::memory_order_relaxed);
    std::atomic_ref<std::int64_t> (view->readTime).store (platform::performanceCounter(), std::memory_order_relaxed);
    // Release order: the samples are copied out before the writer can see their space as free.
    // Only frames really taken are counted, not the silence.
    std::atomic_ref<std::uint64_t> (view->readIndex).store (r + (std::uint64_t) take, std::memory_order_release);

    if (readyEvent != nullptr)
        readyEvent->set();

    flowing = isFlowing;
    return isFlowing;
}

void LinkReturnMemory::release()
{
    // Both pointers lead into the mapping, so they are cleared before it goes.
    view = nullptr;
    samples = nullptr;
    mapping.reset();
    readyEvent.reset();
    memoryName.clear();
    eventName.clear();
}

} // namespace bramo
