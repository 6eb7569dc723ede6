/*
 * Opens the audio device, checks that its driver speaks the expected interface version, and
 * converts samples between float and the driver's int32 format.
 */
#include "KernelDriver.h"

#include <cmath>
#include <cstring>

namespace bramo
{

DriverHandle openDriver()
{
    return platform::BramoAudioDevice::open().device;
}

bool queryDriver (platform::BramoAudioDevice& handle, unsigned char (&reply)[driverQueryReplyBytes])
{
    std::memset (reply, 0, sizeof (reply));
    std::size_t returned = 0;
    if (! handle.control (platform::BramoAudioDevice::queryCode, nullptr, 0, reply, sizeof (reply), returned))
        return false;
    if (returned < driverQueryReplyBytes)
        return false;
    std::uint32_t version = 0;
    std::memcpy (&version, reply, 4);
    return version == driverInterfaceVersion;
}

float driverSampleToFloat (std::int32_t sample) noexcept
{
    return static_cast<float> (static_cast<double> (sample) * (1.0 / 2147483648.0));
}

std::int32_t floatToDriverSample (float sample) noexcept
{
    const double x = static_cast<double> (sample) * 2147483648.0;
    // Full scale 1.0 gives 2147483648, one more than int32 holds, so it is clamped before the
    // cast; 0.5 gives 1073741824 and passes.
    if (x >= 2147483647.0)
        return 0x7FFFFFFF;
    if (x <= -2147483648.0)
        return static_cast<std::int32_t> (-2147483647 - 1);
    // NaN fails both comparisons above and arrives here; infinities were already clamped.
    if (std::isnan (x))
        return 0;
    return static_cast<std::int32_t> (std::nearbyint (x)); // default rounding: ties to even
}

} // namespace bramo
