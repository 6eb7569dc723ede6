#pragma once

#include "EffectContract.h"

#include <cstdint>

namespace bramo
{

// Peak limiter with an instant attack, a hold and a one-pole release.
class Limiter
{
public:
    Limiter() noexcept { prepare ({}); }

    // A 20 ms hold and an 80 ms release at the given rate.
    void prepare (const EffectSpec& spec) noexcept;
    // Back to rest without touching the coefficients (an inactive channel limiter).
    void reset() noexcept;
    // The one-pole release for this time at the prepared rate.
    void setRelease (double releaseMs) noexcept;
    // The largest sample magnitude let through (a gain, not dB).
    void setCeiling (float newCeiling) noexcept { ceilingGain = newCeiling; }
    void process (StereoBlock block) noexcept;
    // The same for a block the caller knows to hold +0, left unread and
    // unwritten; true when it was so left (still +0).
    bool processZeros (StereoBlock block) noexcept;

    float getReductionDb() const noexcept { return reductionDb; }
    float getGain() const noexcept { return gain; }
    std::int32_t getHoldFramesLeft() const noexcept { return holdCounter; }
    std::int32_t getHoldFrames() const noexcept { return holdSamples; }
    float getReleaseCoefficient() const noexcept { return releaseCoeff; }

private:
    template <bool zeros>
    void run (float* left, float* right, int numFrames) noexcept;
    // The gain at exactly 1 and no hold: a block under the ceiling leaves both so.
    bool atRest (int numFrames) const noexcept { return gain == 1.0f && holdCounter == 0 && numFrames > 0; }

    float ceilingGain = 1.0f;
    float gain = 1.0f;
    float releaseCoeff = 0.0f;
    float reductionDb = 0.0f;
    std::int32_t holdCounter = 0;
    std::int32_t holdSamples = 0;
    double sampleRate = 48000.0;
};

} // namespace bramo
