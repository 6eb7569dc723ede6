/*
 * Reads CLOCK_MONOTONIC as one nanosecond count: 2 s and 5 ns give 2000000005.
 */
#include "PerformanceCounter.h"

#include <time.h>

namespace platform
{

std::int64_t performanceCounter() noexcept
{
    timespec ts {};
    clock_gettime (CLOCK_MONOTONIC, &ts);
    return static_cast<std::int64_t> (ts.tv_sec) * 1000000000LL + ts.tv_nsec;
}

std::int64_t performanceFrequency() noexcept
{
    return 1000000000LL;
}

} // namespace platform
