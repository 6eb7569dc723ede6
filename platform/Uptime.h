#pragma once

#include <cstdint>

namespace platform
{

// Milliseconds since the machine started, time spent suspended included.
std::uint64_t uptimeMs();

} // namespace platform
