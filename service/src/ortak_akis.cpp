#include "ortak_akis.h"

#include "ortak_bellek.h"

#include "platform/PerformanceCounter.h"

#include <cmath>
#include <cstdio>

namespace ortak
{

std::uint64_t write_frames (CableMemoryView& memory, std::uint32_t ring, const std::uint8_t* data, std::size_t bytes)
{
    if (ring >= ringCount)
        return 0;
    const auto qpc = platform::performanceCounter();
    auto& control = memory.control (ring);
    float* samples = memory.ring (ring);
    const std::uint64_t frames = bytes / 4;
    const auto writePos = load (control.writePos, std::memory_order_relaxed);
    for (std::uint64_t k = 0; k < frames; ++k)
    {
        const auto* p = data + 4 * k;
        const auto left = (std::int16_t) (p[0] | (p[1] << 8));
        const auto right = (std::int16_t) (p[2] | (p[3] << 8));
        const auto slot = slot_of (writePos + k);
        samples[2 * slot] = (float) left / 32768.0f;
        samples[2 * slot + 1] = (float) right / 32768.0f;
    }
    store (control.writePos, writePos + frames);
    store (control.writeQpc, qpc);
    return frames;
}

std::int16_t to_pcm16 (float value) noexcept
{
    if (std::isnan (value))
        return 0;
    const double scaled = std::round ((double) value * 32768.0);
    if (scaled > 32767.0)
        return 32767;
    if (scaled < -32768.0)
        return -32768;
    return (std::int16_t) scaled;
}

std::uint64_t read_frames (CableMemoryView& memory, std::uint32_t ring, std::uint64_t need, std::uint8_t* buffer)
{
    if (ring >= ringCount)
        return 0;
    const auto qpc = platform::performanceCounter();
    auto& control = memory.control (ring);
    const float* samples = memory.ring (ring);
    const auto w = load (control.writePos);
    const auto r = load (control.readPos, std::memory_order_relaxed);

    auto start = r;
    if (r + ringFrames < w)
    {
        start = w - need;
        fetch_add (control.overrunFrames, start - r);
    }
    const std::uint64_t avail = start <= w ? w - start : 0;
    const auto take = std::min (avail, need);
    for (std::uint64_t k = 0; k < take; ++k)
    {
        const auto slot = slot_of (start + k);
        const auto left = to_pcm16 (samples[2 * slot]);
        const auto right = to_pcm16 (samples[2 * slot + 1]);
        auto* p = buffer + 4 * k;
        p[0] = (std::uint8_t) (left & 0xFF);
        p[1] = (std::uint8_t) ((std::uint16_t) left >> 8);
        p[2] = (std::uint8_t) (right & 0xFF);
        p[3] = (std::uint8_t) ((std::uint16_t) right >> 8);
    }
    if (avail < need)
        fetch_add (control.underrunFrames, need - take);
    store (control.readPos, start + take);
    store (control.readQpc, qpc);
    return take;
}

std::optional<std::string> stream_report (const main::DeviceTable& devices, CableMemoryView& memory,
                                          double elapsedSeconds)
{
    std::string line;
    for (const auto& d : devices)
    {
        const auto bytes = d->streamBytes.exchange (0);
        const auto gaps = d->gapCount.exchange (0);
        const auto longest = d->longestGapMs.exchange (0);
        auto& control = memory.control (d->ringIndex);
        if (load (control.streamOpen) == 0)
            continue;
        char rate[64];
        const double msPerSecond = elapsedSeconds > 0 ? (double) bytes / 192.0 / elapsedSeconds : 0.0;
        std::snprintf (rate, sizeof (rate), "%.0f", msPerSecond);
        std::string entry = d->descriptors.productName + " " + rate + " ms/sn, boşluk " + std::to_string (gaps)
                          + " (en uzun " + std::to_string (longest) + " ms), kopma "
                          + std::to_string (d->scheduleRestarts.load()) + ", eksik "
                          + std::to_string (load (control.underrunFrames)) + " kare, atlanan "
                          + std::to_string (load (control.overrunFrames)) + " kare, motor "
                          + (load (control.mixerAttached) != 0 ? "açık" : "kapalı");
        if (! line.empty())
            line += " | ";
        line += entry;
    }
    if (line.empty())
        return std::nullopt;
    return line;
}

} // namespace ortak
