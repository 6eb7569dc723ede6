#pragma once

#include "Limiter.h"
#include "LookaheadLimiter.h"

#include <cstdint>

namespace bramo
{

// Processing state of one output bus, owned by the master thread.
struct OutputState
{
    float gain = 0.0f;
    HeldGain level;
    std::int32_t secondaryOutIndex = -1;
    Limiter limiter;            // A1 and A2
    LookaheadLimiter lookahead; // B1 and B2
};

} // namespace bramo
