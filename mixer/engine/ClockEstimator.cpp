/*
 * Fits a straight line through the frame total against time, its slope being the rate, from
 * running sums that make each update cost the same.
 */
#include "ClockEstimator.h"

namespace bramo
{

void ClockEstimator::update (double t, int numFrames) noexcept
{
    if (count == 0.0)
    {
        s0 = totalFrames;
        t0 = t;
    }
    const double dt = t - t0;
    count += 1.0;
    totalFrames += (double) numFrames;
    const double s = totalFrames - s0;
    sumT += dt;
    sumS += s;
    sumTT += dt * dt;
    sumTS += dt * s;

    // Waits for enough points and time, as a short span lets timing jitter dominate the slope.
    if (count >= 16.0 && dt > 0.25)
    {
        const double d = count * sumTT - sumT * sumT;
        if (d > 0.0)
            measuredRate.store ((count * sumTS - sumT * sumS) / d, std::memory_order_release);
        span.store (dt, std::memory_order_release);
    }
}

void ClockEstimator::reset() noexcept
{
    count = sumT = sumS = sumTT = sumTS = t0 = s0 = totalFrames = 0.0;
    measuredRate.store (0.0, std::memory_order_release);
    span.store (0.0, std::memory_order_release);
}

} // namespace bramo
