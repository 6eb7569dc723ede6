#pragma once

#include <cstdint>

namespace bramo
{

// Peak limiter with an instant attack, a hold and a one-pole release.
class Limiter
{
public:
    Limiter() noexcept { prepare (48000.0); }

    void prepare (double sampleRate) noexcept;
    void process (float* left, float* right, int numFrames, float ceiling) noexcept;

    // The one-pole release for this time at the prepared rate.
    void setRelease (double releaseMs) noexcept;
    // Back to rest without touching the coefficients (an inactive channel limiter).
    void reset() noexcept;

    float gain = 1.0f;
    float releaseCoeff = 0.0f;
    float reductionDb = 0.0f;
    std::int32_t holdCounter = 0;
    std::int32_t holdSamples = 0;
    double sampleRate = 48000.0;
};

} // namespace bramo
