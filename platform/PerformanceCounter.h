#pragma once

#include <cstdint>

namespace platform
{

// The machine's one performance counter, as every process sees it, so that
// times written into shared memory by one process can be compared by another.
std::int64_t performanceCounter() noexcept;
std::int64_t performanceFrequency() noexcept; // counts per second

} // namespace platform
