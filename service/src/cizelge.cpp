/*
 * Paces transfers per endpoint by chaining each due time to the one before, so late or early calls
 * don't shift the rhythm. step() records the arrival, updates the device's counters and stores the
 * new due time; nextDue() does the same sum but changes nothing.
 */
#include "cizelge.h"

#include "main.h"

namespace cizelge
{

using namespace std::chrono;

Clock::time_point Schedule::step (main::CableDevice& device, std::uint32_t endpoint, std::uint32_t numberOfPackets,
                                  Clock::time_point now)
{
    // Gap between two arrivals on this endpoint.
    if (auto it = arrivals.find (endpoint); it != arrivals.end())
    {
        auto gap = now - it->second;
        if (gap < Clock::duration::zero())
            gap = Clock::duration::zero();
        // A pause of a second or more counts as a stream that stopped, not as a gap.
        if (gap > milliseconds (12) && gap < seconds (1))
        {
            device.gapCount.fetch_add (1);
            const auto ms = (std::uint64_t) duration_cast<milliseconds> (gap).count();
            auto current = device.longestGapMs.load();
            // A failed exchange reloads current, so the loop ends once another thread has stored a
            // longer gap.
            while (ms > current && ! device.longestGapMs.compare_exchange_weak (current, ms))
            {
            }
        }
        it->second = now;
    }
    else
    {
        arrivals[endpoint] = now;
    }

    const auto duration = milliseconds (numberOfPackets);
    Clock::time_point due;
    const auto prev = dueTimes.find (endpoint);
    if (prev == dueTimes.end())
    {
        due = now + duration;
    }
    else if (prev->second + milliseconds (100) >= now)
    {
        // One packet lasts 1 ms: with 10 packets, a previous due time of 1000 and now at 1004,
        // this gives 1010, not 1014. The result may lie in the past, which lets a late stream
        // catch up.
        due = prev->second + duration;
    }
    else
    {
        const auto lag = now - prev->second;
        due = now + duration;
        if (lag < seconds (1))
        {
            device.scheduleRestarts.fetch_add (1);
            // Caps the log lines only; scheduleRestarts goes on counting.
            if (restartLines < 100)
            {
                ++restartLines;
                if (log)
                    log (device.descriptors.productName + ": çizelge "
                         + std::to_string (duration_cast<milliseconds> (lag).count())
                         + " ms geride kaldı, yeniden başlatıldı");
            }
        }
    }
    dueTimes[endpoint] = due;
    return due;
}

Clock::time_point Schedule::nextDue (std::uint32_t endpoint, std::uint32_t numberOfPackets, Clock::time_point now) const
{
    const auto duration = milliseconds (numberOfPackets);
    const auto prev = dueTimes.find (endpoint);
    // Must keep the same 100 ms limit as step(), or the forecast differs from the time step() then
    // sets.
    if (prev != dueTimes.end() && prev->second + milliseconds (100) >= now)
        return prev->second + duration;
    return now + duration;
}

} // namespace cizelge
