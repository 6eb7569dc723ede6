// The virtual devices' cable-memory backend: one 240-frame block per call,
// kept near an adaptive distance from the service's position.

#include "BramoDriverDevice.h"

#include "bridges/CableMemory.h"

#include "platform/PerformanceCounter.h"
#include "protocol/CableMemoryLayout.h"

#include <algorithm>

namespace bramo
{

namespace
{
constexpr int inputStartFill = 1920, inputMinFill = 960;
constexpr int outputStartFill = 1440, outputMinFill = 720;
constexpr int maxFill = 5760;
// Growth is quick and shrinking slow: one failed block adds 240 frames, while each 48 taken back
// needs 2000 good blocks, so undoing a single step takes 10000.
constexpr int fillStep = 240, fillDecrease = 48, goodBlocksToShrink = 2000;
constexpr int distanceSlack = 1920;
// One block short of the ring, which keeps the block being read clear of the one the writer fills
// next.
constexpr std::uint64_t inputWindow = ortak::ringFrames - BramoDriverDevice::blockFrames; // 32528
constexpr std::uint64_t outputWindow = 16384;

std::uint32_t ringOf (bool isInput, int endpointIndex)
{
    return static_cast<std::uint32_t> (isInput ? endpointIndex : (int) ortak::firstOutputRing + endpointIndex);
}

const float silence[BramoDriverDevice::blockFrames * 2] = {};
} // namespace

bool BramoDriverDevice::Worker::openCable()
{
    if (! CableMemory::open (mapping, view))
        return false;
    transport = Transport::cable;
    synced = false;
    targetFill = isInput ? inputStartFill : outputStartFill;
    goodBlocks = 0;
    auto& c = *ortak::control_of (view, ringOf (isInput, endpointIndex));
    ortak::exchange (c.mixerAttached, 1u);
    // The counter may already hold underruns from before this attachment; starting from its
    // present value keeps them from raising targetFill.
    lastUnderrunFrames = ortak::load (c.underrunFrames);
    return true;
}

void BramoDriverDevice::Worker::readFromCable()
{
    const auto ring = ringOf (isInput, endpointIndex);
    const auto& h = *ortak::header_of (view);
    auto& c = *ortak::control_of (view, ring);
    const float* samples = ortak::ring_of (view, ring);
    bool delivered = false;

    if (! ortak::service_alive (h, platform::performanceCounter()))
    {
        synced = false;
        setStatus (Status::serviceNotAnswering);
    }
    else if (ortak::load (c.streamOpen) == 0)
    {
        synced = false;
        setStatus (Status::inputSilent);
    }
    else
    {
        const auto w = ortak::load (c.writePos);
        const auto target = static_cast<std::uint64_t> (targetFill);
        // w >= readPos is tested before the unsigned subtraction, which would otherwise wrap to a
        // huge distance. With w = 5000 and a target of 1920, a restart puts readPos at 3080 and a
        // block is read in this same call.
        if (! (synced && w >= readPos && w - readPos <= inputWindow))
        {
            // Lost data, a first block, or a position the other side cannot have
            // written: start again a target behind the writer.
            readPos = w >= target ? w - target : 0;
            synced = true;
        }
        if (w - readPos >= (std::uint64_t) blockFrames)
        {
            for (int k = 0; k < blockFrames; ++k)
            {
                const auto slot = ortak::slot_of (readPos + (std::uint64_t) k);
                left[k] = std::atomic_ref<const float> (samples[2 * slot]).load (std::memory_order_relaxed);
                right[k] = std::atomic_ref<const float> (samples[2 * slot + 1]).load (std::memory_order_relaxed);
            }
            readPos += blockFrames;
            // Published after the copy, so the position does not cover frames still to be read.
            ortak::store (c.readPos, readPos);
            ortak::store (c.readQpc, platform::performanceCounter());
            if (++goodBlocks >= goodBlocksToShrink)
            {
                goodBlocks = 0;
                targetFill = std::max (targetFill - fillDecrease, inputMinFill);
            }
            // A backlog is cut by skipping frames: with targetFill 1920 the limit is 3840, so w =
            // 10000 and readPos = 5000 move readPos to 8080.
            if (w - readPos > (std::uint64_t) (targetFill + distanceSlack))
                readPos = w - (std::uint64_t) targetFill;
            delivered = true;
        }
        else
        {
            // This call consumes nothing, so the distance to the writer can grow while a silent
            // block goes out; targetFill rises with it, up to maxFill.
            targetFill = std::min (targetFill + fillStep, maxFill);
            goodBlocks = 0;
        }
        setStatus (Status::inputStreaming);
    }

    if (delivered)
        blockCallback (left, right, nullptr, nullptr, blockFrames);
    else
        blockCallback (silence, silence, nullptr, nullptr, blockFrames);
}

// Copies frames into the ring from cableWritePos on. A piece may run past the ring's end, because
// slot_of maps each frame's position separately.
void BramoDriverDevice::Worker::writeCableFrames (const float* l, const float* r, int frames)
{
    const auto ring = ringOf (isInput, endpointIndex);
    auto& c = *ortak::control_of (view, ring);
    float* samples = ortak::ring_of (view, ring);
    for (int k = 0; k < frames; ++k)
    {
        const auto slot = ortak::slot_of (cableWritePos + (std::uint64_t) k);
        std::atomic_ref<float> (samples[2 * slot]).store (l[k], std::memory_order_relaxed);
        std::atomic_ref<float> (samples[2 * slot + 1]).store (r[k], std::memory_order_relaxed);
    }
    cableWritePos += (std::uint64_t) frames;
    ortak::store (c.writePos, cableWritePos); // after the samples it covers
    ortak::store (c.writeQpc, platform::performanceCounter());
}

void BramoDriverDevice::Worker::writeToCable()
{
    std::fill (left, left + blockFrames, 0.0f);
    std::fill (right, right + blockFrames, 0.0f);
    // The callback runs before the service is looked at, so the mixer is asked for a block even
    // when nobody takes it. The cleared buffers make a block it leaves untouched silent.
    blockCallback (nullptr, nullptr, left, right, blockFrames);

    const auto ring = ringOf (isInput, endpointIndex);
    const auto& h = *ortak::header_of (view);
    auto& c = *ortak::control_of (view, ring);

    if (! ortak::service_alive (h, platform::performanceCounter()))
    {
        synced = false;
        setStatus (Status::serviceNotAnswering);
        return;
    }
    if (ortak::load (c.streamOpen) == 0)
    {
        synced = false;
        setStatus (Status::outputNoListener);
        return;
    }

    // Read once, so the distances in this call are all measured from the same reader position.
    const auto r = ortak::load (c.readPos);
    const auto u = ortak::load (c.underrunFrames);
    std::int64_t silenceFrames = 0;

    if (synced && r <= cableWritePos && cableWritePos - r <= outputWindow)
    {
        if (u == lastUnderrunFrames)
        {
            if (++goodBlocks >= goodBlocksToShrink)
            {
                goodBlocks = 0;
                targetFill = std::max (targetFill - fillDecrease, outputMinFill);
            }
        }
        else
        {
            lastUnderrunFrames = u;
            targetFill = std::min (targetFill + fillStep, maxFill);
            goodBlocks = 0;
            // Refills to the raised target: going from 1440 to 1680 with 480 frames still ahead
            // gives 1200 frames of silence. A negative result writes none.
            silenceFrames = (std::int64_t) targetFill - (std::int64_t) (cableWritePos - r);
        }
    }
    else
    {
        // The write position is not moved back here, only forward to a reader that has passed it.
        // With cableWritePos = 0 and r = 48000 it becomes 48000, and a target of 1440 is then
        // filled wholly with silence.
        cableWritePos = std::max (cableWritePos, r);
        ortak::store (c.writePos, cableWritePos);
        // Both positions are known here only as far as the window allows; a
        // distance beyond it means no silence is due.
        const auto ahead = cableWritePos - r;
        silenceFrames = ahead < (std::uint64_t) targetFill ? (std::int64_t) targetFill - (std::int64_t) ahead : 0;
        synced = true;
        lastUnderrunFrames = u;
    }

    while (silenceFrames > 0)
    {
        // Pieces of at most one block stay within the silence array; 1200 frames take five.
        const int piece = (int) std::min<std::int64_t> (silenceFrames, blockFrames);
        writeCableFrames (silence, silence, piece);
        silenceFrames -= piece;
    }

    // With targetFill 1440, a distance above 3360 frames drops this block, which lets the reader
    // catch up.
    if (cableWritePos - r <= (std::uint64_t) (targetFill + distanceSlack))
        writeCableFrames (left, right, blockFrames);
    setStatus (Status::outputListening);
}

} // namespace bramo
