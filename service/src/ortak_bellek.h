#pragma once

#include "protocol/CableMemoryLayout.h"

#include "platform/SharedMemory.h"

#include <memory>
#include <string>
#include <sys/types.h>
#include <vector>

namespace main
{
struct StopFlag;
}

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
    int fileDescriptor() const noexcept { return memory->fileDescriptor(); }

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

// Read and write for root and the given users (those with a logon session),
// nobody else. An error text, empty on success.
[[nodiscard]] std::string grant_users (const CableMemoryView& view, const std::vector<uid_t>& users);

// Follows the logons until stop is set: each change of the logged-on users is
// granted at once, so a user who logs off cannot open the memory again.
void logon_access_thread (std::shared_ptr<CableMemoryView> view, main::StopFlag& stop);

// Stores the performance counter into heartbeatQpc every 250 ms until stop is set.
void heartbeat_thread (std::shared_ptr<CableMemoryView> view, main::StopFlag& stop);

// The producer side of rings 0-7: frames of 16-bit stereo PCM go in at
// writePos as sample / 32768, without regard to the reader.
void write_frames (const CableMemoryView& view, std::uint32_t ring, const std::int16_t* pcm, std::size_t frames);
// The same from the bytes of a transfer as received: little-endian samples at
// any alignment.
void write_frames (const CableMemoryView& view, std::uint32_t ring, const std::uint8_t* pcmBytes, std::size_t frames);

// One float sample to 16 bits: nearest, halves away from zero, saturated, NaN to 0.
std::int16_t to_pcm16 (float value) noexcept;

// The consumer side of rings 8-9: fills need frames of 16-bit stereo PCM
// (silence where the ring has none) and returns the frames taken.
std::size_t read_frames (const CableMemoryView& view, std::uint32_t ring, std::size_t need, std::int16_t* pcm);

} // namespace ortak
