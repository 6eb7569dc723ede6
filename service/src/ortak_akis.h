#pragma once

// Moving sound between the USB transfers and the cable memory's rings.

#include "protocol/CableMemoryLayout.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "main.h"

namespace ortak
{

class CableMemoryView;

// The periodic health line, or nothing when no cable streams.
std::optional<std::string> stream_report (const main::DeviceTable& devices, CableMemoryView& memory,
                                          double elapsedSeconds);

} // namespace ortak
