#pragma once

// Waiting for a condition instead of sleeping a fixed time. Test-only helper.

#include <chrono>
#include <functional>
#include <thread>

namespace testsupport
{

// Polls a condition until it holds or the time runs out (generous limits:
// these are not timing assertions). A shorter step suits conditions that hold
// only briefly or that a test waits on many times in a row.
inline bool eventually (const std::function<bool()>& condition, int timeoutMs, int stepMs = 20)
{
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds (timeoutMs);
    while (! condition())
    {
        if (std::chrono::steady_clock::now() >= until)
            return false;
        std::this_thread::sleep_for (std::chrono::milliseconds (stepMs));
    }
    return true;
}

} // namespace testsupport
