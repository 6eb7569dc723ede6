#pragma once

#include <array>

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

} // namespace bramo::ui
