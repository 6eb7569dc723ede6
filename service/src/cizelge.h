#pragma once

// The pace of the isochronous transfers: one packet per millisecond after the
// previous transfer of the same endpoint, whatever the moment it arrived.

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <string>

namespace main
{
struct CableDevice;
}

namespace cizelge
{

using Clock = std::chrono::steady_clock;

class Schedule
{
public:
    // Gives the URB its due time and counts gaps and restarts on the device.
    // now may be injected by tests; the real caller passes Clock::now().
    Clock::time_point step (main::CableDevice& device, std::uint32_t endpoint, std::uint32_t numberOfPackets,
                            Clock::time_point now);

    // The due time step() would give, without counting or logging anything.
    Clock::time_point nextDue (std::uint32_t endpoint, std::uint32_t numberOfPackets, Clock::time_point now) const;

    int restartLinesLogged() const noexcept { return restartLines; }

    std::function<void (const std::string&)> log; // the restart lines

private:
    std::map<std::uint32_t, Clock::time_point> dueTimes;
    std::map<std::uint32_t, Clock::time_point> arrivals;
    int restartLines = 0;
};

} // namespace cizelge
