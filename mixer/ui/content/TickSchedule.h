#pragma once

#include <algorithm>
#include <array>
#include <cmath>

namespace bramo::ui
{

// The periodic work of the tick by the value of its counter after the increment.
enum class TickStep
{
    save,               // every 900th
    retryDevices,       // every 15th
    superviseEngine,    // every 30th
    applyRetroSettings, // at 15 of every 30
    linkRequests        // every 3rd
};

struct PeriodicSteps
{
    std::array<TickStep, 5> steps {};
    int count = 0;

    bool has (TickStep s) const
    {
        for (int i = 0; i < count; ++i)
            if (steps[(size_t) i] == s)
                return true;
        return false;
    }
};

// The steps in the order the tick runs them.
PeriodicSteps periodicStepsAt (int tickCounter);

// True when a capture key held since pressMs has become a long press at nowMs.
bool isLongPressDue (double pressMs, bool handled, double nowMs);

// What wakes the tick. Its own timer, or, while the window's peer runs its
// repaint timer (shown, or minimised where it was not made to rest), those
// vblank wakes: a tick runs on the first one at (or just before) its due time, every
// tickMs on average, so the counts stay those of the timer, and its repaints
// are painted in the same wake. While riding, the timer only watches at
// watchMs for vblanks that stopped coming.
class TickPacer
{
public:
    static constexpr int tickMs = 33;
    static constexpr int watchMs = 500;
    // Vblanks at the tick's own rate land a little either side of its due
    // time: one up to this much early still ticks, so that none is skipped.
    static constexpr double earlyMs = 8.0;

    bool ridesVBlank() const noexcept { return riding; }
    int timerIntervalMs() const noexcept { return riding ? watchMs : tickMs; }

    // Whether a wake at nowMs runs a tick.
    bool onTimer (double nowMs) const noexcept { return ! riding || nowMs - lastTickMs >= 3.0 * tickMs; }
    bool onVBlank (double nowMs) const noexcept { return riding && nowMs >= nextTickMs - earlyMs; }

    // The vblanks stop being ridden at nowMs: the ms until the tick now due.
    int leaveVBlanks (double nowMs) noexcept
    {
        riding = false;
        return std::clamp ((int) std::ceil (nextTickMs - nowMs), 1, tickMs);
    }

    // After a tick at nowMs; ride: whether vblank wakes come from now on.
    void afterTick (double nowMs, bool ride) noexcept
    {
        const bool keepsPace = riding && ride && nowMs - nextTickMs < tickMs;
        nextTickMs = keepsPace ? nextTickMs + tickMs : nowMs + tickMs;
        lastTickMs = nowMs;
        riding = ride;
    }

private:
    bool riding = false;
    double nextTickMs = 0.0, lastTickMs = 0.0;
};

} // namespace bramo::ui
