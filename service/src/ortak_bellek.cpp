#include "ortak_bellek.h"

#include "hizmet.h"
#include "main.h"

#include "platform/PerformanceCounter.h"

#include <chrono>
#include <thread>
#include <unistd.h>

namespace ortak
{

CreateResult create_cable_memory()
{
    CreateResult result;
    // Read and write for every local user, as the mixer runs as the logged-in user.
    auto created = platform::SharedMemory::create (cableMemoryName, cableMemorySize, 0666);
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

void heartbeat_thread (std::shared_ptr<CableMemoryView> view, main::StopFlag& stop)
{
    while (! stop.isSet())
    {
        store (view->header().heartbeatQpc, platform::performanceCounter());
        std::this_thread::sleep_for (std::chrono::milliseconds (250));
    }
}

} // namespace ortak
