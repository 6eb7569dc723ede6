#pragma once

#include "ortak.h"

#include "platform/SharedMemory.h"

#include <memory>
#include <string>

namespace main { struct StopFlag; }

namespace ortak
{

// The service's owner of the mapping, shared by every thread that uses it;
// the view goes away with the last holder.
class CableMemoryView
{
public:
    explicit CableMemoryView (std::unique_ptr<platform::SharedMemory> m) : memory (std::move (m)) {}

    void* base() const noexcept { return memory->data(); }
    CableMemoryHeader& header() const noexcept { return *header_of (base()); }
    RingControl& control (std::uint32_t ring) const noexcept { return *control_of (base(), ring); }
    float* ring (std::uint32_t ring) const noexcept { return ring_of (base(), ring); }

private:
    std::unique_ptr<platform::SharedMemory> memory;
};

struct CreateResult
{
    std::shared_ptr<CableMemoryView> view; // null on failure
    std::string error;
};

// Creates or reopens the cable memory and writes its header (magic last).
CreateResult create_cable_memory();

// Stores the performance counter into heartbeatQpc every 250 ms until stop is set.
void heartbeat_thread (std::shared_ptr<CableMemoryView> view, main::StopFlag& stop);

} // namespace ortak
