#include "ortak_bellek.h"

#include "hizmet.h"
#include "main.h"

#include "platform/PerformanceCounter.h"
#include "platform/SafeFiles.h"
#include "platform/Sessions.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <optional>
#include <thread>
#include <unistd.h>

namespace ortak
{

CreateResult create_cable_memory()
{
    CreateResult result;
    // Root's alone until the logged-on users are granted below: the mixer runs
    // as one of them, and no other account (services included) may see or
    // change the sound.
    auto created = platform::SharedMemory::create (cableMemoryName, cableMemorySize, 0600);
    if (created.memory == nullptr)
    {
        result.error = "ortak bellek oluşturulamadı (" + created.error + ")";
        return result;
    }
    if (created.memory->size() < cableMemorySize)
    {
        // A foreign object of the same name but too small: writing the header
        // and rings would run past its end.
        result.error = "ortak bellek eşlenemedi (boyut " + std::to_string (created.memory->size()) + ")";
        return result;
    }
    if (created.alreadyExisted)
        hizmet::log_line ("ortak bellek zaten var; kaldığı yerden sürüyor");

    auto view = std::make_shared<CableMemoryView> (std::move (created.memory));
    // Also a reused memory: it gets today's users, whatever it allowed before.
    if (auto error = grant_users (*view, platform::loggedOnUsers (platform::utmpPath())); ! error.empty())
        hizmet::log_line ("ortak bellek erişimi ayarlanamadı: " + error);
    auto& h = view->header();
    store (h.sampleRate, cableSampleRate);
    store (h.channels, cableChannels);
    store (h.ringFrames, ringFrames);
    store (h.ringCount, ringCount);
    store (h.qpcFrequency, platform::performanceFrequency());
    for (std::uint32_t i = 0; i < ringCount; ++i)
    {
        auto& c = view->control (i);
        store (c.direction, i >= firstOutputRing ? 1u : 0u);
        store (c.deviceImported, 0u);
        store (c.streamOpen, 0u);
    }
    store (h.serviceState, static_cast<std::uint32_t> (ServiceState::Stopped));
    store (h.servicePid, static_cast<std::uint32_t> (::getpid()));
    store (h.version, cableVersion);
    store (h.magic, cableMagic); // last: a reader that sees it sees the rest complete
    result.view = std::move (view);
    return result;
}

std::string grant_users (const CableMemoryView& view, const std::vector<uid_t>& users)
{
    return platform::limitToUsers (view.fileDescriptor(), users);
}

void logon_access_thread (std::shared_ptr<CableMemoryView> view, main::StopFlag& stop)
{
    std::optional<std::vector<uid_t>> granted;
    while (! stop.isSet())
    {
        auto users = platform::loggedOnUsers (platform::utmpPath());
        if (users != granted)
        {
            if (auto error = grant_users (*view, users); ! error.empty())
                hizmet::log_line ("ortak bellek erişimi ayarlanamadı: " + error);
            granted = std::move (users);
        }
        for (int step = 0; step < 10 && ! stop.isSet(); ++step)
            std::this_thread::sleep_for (std::chrono::milliseconds (100));
    }
}

void heartbeat_thread (std::shared_ptr<CableMemoryView> view, main::StopFlag& stop)
{
    while (! stop.isSet())
    {
        store (view->header().heartbeatQpc, platform::performanceCounter());
        std::this_thread::sleep_for (std::chrono::milliseconds (250));
    }
}

namespace
{
template <typename Sample>
void write_samples (const CableMemoryView& view, std::uint32_t ring, Sample sample, std::size_t frames)
{
    if (ring >= ringCount)
        return;
    const auto now = platform::performanceCounter();
    auto& c = view.control (ring);
    float* samples = view.ring (ring);
    const auto w = load (c.writePos);
    for (std::size_t k = 0; k < frames; ++k)
    {
        const auto slot = slot_of (w + k);
        std::atomic_ref<float> (samples[2 * slot]).store (sample (2 * k) / 32768.0f, std::memory_order_relaxed);
        std::atomic_ref<float> (samples[2 * slot + 1]).store (sample (2 * k + 1) / 32768.0f, std::memory_order_relaxed);
    }
    store (c.writePos, w + frames);
    store (c.writeQpc, now);
}
} // namespace

void write_frames (const CableMemoryView& view, std::uint32_t ring, const std::int16_t* pcm, std::size_t frames)
{
    write_samples (
        view, ring, [pcm] (std::size_t i) { return pcm[i]; }, frames);
}

void write_frames (const CableMemoryView& view, std::uint32_t ring, const std::uint8_t* pcmBytes, std::size_t frames)
{
    write_samples (
        view, ring,
        [pcmBytes] (std::size_t i) { return (std::int16_t) (pcmBytes[2 * i] | (pcmBytes[2 * i + 1] << 8)); }, frames);
}

std::int16_t to_pcm16 (float value) noexcept
{
    if (std::isnan (value))
        return 0;
    const double x = std::round (static_cast<double> (value) * 32768.0); // halfway away from zero
    if (x > 32767.0)
        return 32767;
    if (x < -32768.0)
        return -32768;
    return static_cast<std::int16_t> (x);
}

std::size_t read_frames (const CableMemoryView& view, std::uint32_t ring, std::size_t need, std::int16_t* pcm)
{
    std::fill (pcm, pcm + 2 * need, std::int16_t (0));
    if (ring >= ringCount)
        return 0;
    const auto now = platform::performanceCounter();
    auto& c = view.control (ring);
    const float* samples = view.ring (ring);
    const auto w = load (c.writePos); // written by the mixer: any value may arrive
    const auto r = load (c.readPos);
    auto from = r;
    if (w > r && w - r > ringFrames)
    {
        // Jump to the newest frames, but never further back than one ring: a
        // transfer longer than the ring would otherwise move the position
        // backwards (or below zero) and read frames already overwritten.
        from = w - std::min<std::uint64_t> (need, ringFrames);
        fetch_add (c.overrunFrames, from - r);
    }
    const std::uint64_t avail = from <= w ? w - from : 0;
    const auto take = static_cast<std::size_t> (std::min<std::uint64_t> (avail, need));
    for (std::size_t k = 0; k < take; ++k)
    {
        const auto slot = slot_of (from + k);
        pcm[2 * k] = to_pcm16 (std::atomic_ref<const float> (samples[2 * slot]).load (std::memory_order_relaxed));
        pcm[2 * k + 1] =
            to_pcm16 (std::atomic_ref<const float> (samples[2 * slot + 1]).load (std::memory_order_relaxed));
    }
    if (avail < need)
        fetch_add (c.underrunFrames, static_cast<std::uint64_t> (need - take));
    store (c.readPos, from + take);
    store (c.readQpc, now);
    return take;
}

} // namespace ortak
