#pragma once

#include <atomic>

namespace bramo
{

// Least-squares estimate of a device's true rate (frames over seconds of the
// engine's clock). measuredRate and span are read by other threads.
class ClockEstimator
{
public:
    void update (double timeSeconds, int numFrames) noexcept;
    void reset() noexcept;

    double count = 0.0;
    double sumT = 0.0;
    double sumS = 0.0;
    double sumTT = 0.0;
    double sumTS = 0.0;
    double t0 = 0.0;
    double s0 = 0.0;
    double totalFrames = 0.0;
    std::atomic<double> measuredRate { 0.0 }; // 0: no estimate yet
    std::atomic<double> span { 0.0 };

    static_assert (std::atomic<double>::is_always_lock_free);
};

} // namespace bramo
