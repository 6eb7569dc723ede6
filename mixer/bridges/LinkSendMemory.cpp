/*
 * Lays out a shared region as a header followed by a ring of interleaved float frames, and fills
 * it one block at a time. create builds the region and release drops it. In between, writeSlot
 * puts each slot's stereo pair at the current write index without moving it, and publish then
 * advances that index for the whole block. So the slots of a block have to be written before its
 * publish, with the same frame count.
 */
#include "LinkSendMemory.h"

#include "platform/PerformanceCounter.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <unistd.h>

namespace bramo
{

juce::String linkObjectName (const char* suffix)
{
    // The process id gives each running mixer its own set of names.
    return juce::String (linkmem::namePrefix) + juce::String ((int) ::getpid()) + suffix;
}

namespace
{
// Writes the fixed header fields; the magic goes last, so a reader that sees
// it sees a complete header.
template <typename Header>
void writeMagicLast (Header* header, const char (&magic)[5])
{
    // Keeps the field writes made before this call ahead of the magic; only four of its five
    // characters are copied, without the terminator.
    std::atomic_thread_fence (std::memory_order_release);
    std::memcpy (header->magic, magic, 4);
}

std::uint32_t roundedRate (double rate) noexcept
{
    // Casting a double outside the target's range is undefined, so NaN, infinities and negatives
    // become 0 and too large rates saturate; 44100.4 gives 44100.
    if (! std::isfinite (rate) || rate < 0.0)
        return 0;
    if (rate > 4294967295.0)
        return 0xffffffffu;
    return (std::uint32_t) std::nearbyint (rate);
}
} // namespace

void LinkSendMemory::create()
{
    // Has to come before the names are set, since release clears them.
    release();
    memoryName = linkObjectName ("_ses");
    eventName = linkObjectName ("_hazir");

    auto made = platform::SharedMemory::create (memoryName.toStdString(), linkSendMemoryBytes);
    // view is still null here, which turns the later calls into no-ops.
    if (made.memory == nullptr)
        return;
    mapping = std::move (made.memory);
    auto* base = static_cast<std::uint8_t*> (mapping->data());
    // Sets the write index to 0 and makes true the full silent run that silentRuns starts with.
    std::memset (base, 0, linkSendMemoryBytes);

    view = reinterpret_cast<LinkSendHeader*> (base);
    // The ring starts as zeros in every slot.
    silentRuns.fill ({ 0, linkmem::ringFrames });
    samples = reinterpret_cast<float*> (base + sizeof (LinkSendHeader));
    view->version = linkmem::version;
    view->sampleRate = linkmem::initialSampleRate;
    view->channelCount = linkmem::sendChannels;
    view->ringFrames = linkmem::ringFrames;
    writeMagicLast (view, "KLVS");

    auto event = platform::NamedEvent::create (eventName.toStdString(), false, false);
    // Without an event the view still works; publish just signals nobody.
    readyEvent = std::move (event.event);
}

void LinkSendMemory::setSampleRate (double rate) noexcept
{
    if (view != nullptr)
        std::atomic_ref<std::uint32_t> (view->sampleRate).store (roundedRate (rate), std::memory_order_relaxed);
}

std::uint32_t LinkSendMemory::getSampleRate() const noexcept
{
    return view != nullptr ? std::atomic_ref<std::uint32_t> (view->sampleRate).load (std::memory_order_relaxed) : 0;
}

void LinkSendMemory::writeSlot (int slot, const float* left, const float* right, int numFrames, bool active) noexcept
{
    if (view == nullptr || slot < 0 || slot >= linkmem::slotCount)
        return;
    const std::uint64_t start = std::atomic_ref<std::uint64_t> (view->writeIndex).load (std::memory_order_relaxed);
    const float* l = active ? left : nullptr;
    const float* r = active ? right : nullptr;
    const auto end = start + (std::uint64_t) std::max (numFrames, 0);
    auto& zeros = silentRuns[(size_t) slot];
    // One null side is written as zeros beside the other, and the slot then counts as sounding.
    if (l == nullptr && r == nullptr)
    {
        // Zeros over a slot whose whole ring holds zeros already change nothing.
        if (zeros.to - zeros.from >= linkmem::ringFrames && start >= zeros.from && start <= zeros.to)
        {
            zeros.to = std::max (zeros.to, end);
            return;
        }
        // A gap since the last silent block means unknown frames in between, so the run starts
        // anew.
        if (start < zeros.from || start > zeros.to)
            zeros = { start, end };
        else
            zeros.to = std::max (zeros.to, end);
    }
    else
    {
        // An empty run at the block's end, which a silent block starting right there extends.
        zeros = { end, end };
    }

    auto position = (std::uint32_t) (start % linkmem::ringFrames);
    // Slot 3 owns floats 6 and 7 of each frame.
    float* frame = samples + (size_t) position * linkmem::sendChannels + 2 * slot;
    for (int i = 0; i < numFrames; ++i)
    {
        frame[0] = l != nullptr ? l[i] : 0.0f;
        frame[1] = r != nullptr ? r[i] : 0.0f;
        if (++position == linkmem::ringFrames)
        {
            position = 0;
            frame = samples + 2 * slot;
        }
        else
            frame += linkmem::sendChannels;
    }
}

void LinkSendMemory::publish (int numFrames) noexcept
{
    if (view == nullptr || numFrames < 1)
        return;
    std::atomic_ref<std::int64_t> (view->publishTime).store (platform::performanceCounter(), std::memory_order_relaxed);
    // Release: the samples and the time are visible before the new index.
    std::atomic_ref<std::uint64_t> (view->writeIndex).fetch_add ((std::uint64_t) numFrames, std::memory_order_release);
    if (readyEvent != nullptr)
        readyEvent->set();
}

void LinkSendMemory::release()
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
