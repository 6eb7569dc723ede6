#pragma once

#include "Biquad.h"
#include "Delay.h"
#include "Dynamics.h"
#include "Limiter.h"
#include "LookaheadLimiter.h"
#include "Reverb.h"

#include <array>
#include <cstdint>

namespace bramo
{

// Processing state of one channel, owned by the master thread.
struct ChannelState
{
    std::array<Biquad, 3> eqBands {}; // low shelf, peaking, high shelf
    Biquad lowCut {};
    std::array<float, 3> eqGainsDb { -999.0f, -999.0f, -999.0f };
    std::array<float, 3> eqFreqsHz { -1.0f, -1.0f, -1.0f };
    float eqQ = -1.0f;
    float lowCutHz = -1.0f; // -1: the low cut is off
    Dynamics dynamics;
    Delay delay;
    Limiter limiter;
    Reverb reverb;
    LookaheadLimiter linkLimiter;
    bool reverbActive = false;
    bool delayActive = false;
    bool linkLimiterActive = false;
    float gainLeft = 0.0f, gainRight = 0.0f;
    HeldGain level;
    std::int32_t secondaryIndex = -1;
};

} // namespace bramo
