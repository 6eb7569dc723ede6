#pragma once

// Moving sound between the USB transfers and the cable memory's rings.

#include "ortak.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "main.h"

namespace ortak
{

class CableMemoryView;

// Writes 16-bit stereo little-endian frames into a ring (system to mixer).
// Returns the frames written; a trailing partial frame is ignored.
std::uint64_t write_frames (CableMemoryView& memory, std::uint32_t ring, const std::uint8_t* data, std::size_t bytes);

// Fills need frames of 16-bit stereo from a ring (mixer to system); missing
// frames stay as they are in the buffer (zeros) and count as underrun.
std::uint64_t read_frames (CableMemoryView& memory, std::uint32_t ring, std::uint64_t need, std::uint8_t* buffer);

// One float sample to 16 bits: nearest, halves away from zero, saturated, NaN to 0.
std::int16_t to_pcm16 (float value) noexcept;

// The periodic health line, or nothing when no cable streams.
std::optional<std::string> stream_report (const main::DeviceTable& devices, CableMemoryView& memory,
                                          double elapsedSeconds);

} // namespace ortak
