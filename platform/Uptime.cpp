/*
 * Turns one reading of the kernel's boot clock into milliseconds.
 */
#include "Uptime.h"

#include <ctime>

namespace platform
{

std::uint64_t uptimeMs()
{
    timespec t {};
    clock_gettime (CLOCK_BOOTTIME, &t);
    // Rounds down: 2 s and 1999999 ns give 2001.
    return (std::uint64_t) t.tv_sec * 1000u + (std::uint64_t) t.tv_nsec / 1000000u;
}

} // namespace platform
