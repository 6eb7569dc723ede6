#pragma once

#include "asio/ComTypes.h"

#include <atomic>
#include <cstdint>

namespace bramo
{

// What the library as a whole holds: the class id it serves and its counters.
namespace driver
{
// {3C9E41D2-7B05-4F68-9A1C-E2B84D06F5A7}
inline constexpr com::GUID driverClassId = {
    0x3C9E41D2, 0x7B05, 0x4F68, { 0x9A, 0x1C, 0xE2, 0xB8, 0x4D, 0x06, 0xF5, 0xA7 }
};
inline constexpr const char* driverClassIdText = "{3C9E41D2-7B05-4F68-9A1C-E2B84D06F5A7}";
inline constexpr const char* driverName = "Kalvor Tessel ASIO";
inline constexpr const char* olderDriverKey = "SOFTWARE\\ASIO\\Bramo ASIO";
inline constexpr const char* driverKey = "SOFTWARE\\ASIO\\Kalvor Tessel ASIO";

extern std::atomic<int32_t> objectCount;
extern std::atomic<int32_t> serverLockCount;
} // namespace driver

} // namespace bramo
