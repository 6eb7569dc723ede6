/*
 * Opens the service's shared memory, accepting it only if its size and header pass, and turns the
 * liveness, state and ring flags found there into a one-line status, for which
 * readCableServiceStatus goes through CableMemory::open with a mapping that ends with the call.
 */
#include "CableMemory.h"

#include "protocol/CableMemoryLayout.h"

#include "platform/PerformanceCounter.h"

namespace bramo
{

bool CableMemory::open (std::unique_ptr<platform::SharedMemory>& mapping, void*& view)
{
    mapping.reset();
    view = nullptr;
    auto memory =
        platform::SharedMemory::open (ortak::cableMemoryName, platform::SharedMemory::Access::readWrite).memory;
    // The size is checked before the header is read, since a shorter mapping would put those reads
    // outside it.
    if (memory == nullptr || memory->size() < ortak::cableMemorySize)
        return false;
    if (! ortak::header_valid (*ortak::header_of (memory->data())))
        return false;
    // view points into the memory that mapping owns, so it is valid only while mapping lives.
    view = memory->data();
    mapping = std::move (memory);
    return true;
}

bool readCableServiceStatus (std::string* text)
{
    std::unique_ptr<platform::SharedMemory> mapping;
    void* view = nullptr;
    if (! CableMemory::open (mapping, view))
        return false;

    const auto& h = *ortak::header_of (view);
    const bool alive = ortak::service_alive (h, platform::performanceCounter());
    if (text != nullptr)
    {
        if (! alive)
        {
            *text = "Kalvor hizmeti yanıt vermiyor";
        }
        else if (ortak::load (h.serviceState) != static_cast<std::uint32_t> (ortak::ServiceState::Ready))
        {
            *text = "Kalvor hizmeti hazırlanıyor";
        }
        else
        {
            int imported = 0, streaming = 0;
            for (std::uint32_t i = 0; i < ortak::ringCount; ++i)
            {
                const auto& c = *ortak::control_of (view, i);
                imported += ortak::load (c.deviceImported) != 0 ? 1 : 0;
                streaming += ortak::load (c.streamOpen) != 0 ? 1 : 0;
            }
            *text = "Kalvor hizmeti çalışıyor (" + std::to_string (imported) + "/10 aygıt, "
                    + std::to_string (streaming) + " aktif akış)";
        }
    }
    return alive;
}

} // namespace bramo
