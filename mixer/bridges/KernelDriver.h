#pragma once

#include "platform/BramoAudioDevice.h"

#include <cstdint>
#include <memory>

namespace bramo
{

// Records of the legacy kernel driver's control requests (little-endian).
inline constexpr std::size_t driverQueryReplyBytes = 136;
inline constexpr std::size_t driverReadRequestBytes = 16;
inline constexpr std::size_t driverReadReplyBytes = 1936;
inline constexpr std::size_t driverTransferBytes = 1952;
inline constexpr std::size_t driverWriteRecordBytes = 1936;
inline constexpr std::size_t driverWriteReplyBytes = 32;
inline constexpr std::uint32_t driverInterfaceVersion = 1;
inline constexpr int driverInputCount = 5;
inline constexpr int driverOutputCount = 2;

using DriverHandle = std::unique_ptr<platform::BramoAudioDevice>;

// The handle of "\\.\BramoAudio", null when the device is missing.
DriverHandle openDriver();

// Sends the query; true when it succeeds with at least 136 bytes and interface version 1.
bool queryDriver (platform::BramoAudioDevice& handle, unsigned char (&reply)[driverQueryReplyBytes]);

// The driver's sample format: int32, full scale 2^31.
float driverSampleToFloat (std::int32_t sample) noexcept;
std::int32_t floatToDriverSample (float sample) noexcept;

} // namespace bramo
