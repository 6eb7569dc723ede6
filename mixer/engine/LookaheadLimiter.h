#pragma once

#include "EffectContract.h"

#include <cstdint>
#include <vector>

namespace bramo
{

// Limiter that sees the peaks coming: the signal is delayed by length - 1
// samples and the gain is the moving average of the required gains, so the
// output never exceeds the ceiling.
class LookaheadLimiter
{
public:
    // Allocates; call only while the audio thread is not processing.
    void prepare (const EffectSpec& spec);
    void reset() noexcept;
    // The one-pole release; kept for the next prepare, and applied at once to a prepared limiter.
    void setRelease (double releaseMs) noexcept;
    // The largest sample magnitude let through (a gain, not dB).
    void setCeiling (float newCeiling) noexcept { ceilingGain = newCeiling; }
    void process (StereoBlock block) noexcept { (void) processBlock (block, false); }
    // The same for a block the caller knows to hold +0, left unread; true when
    // the block came out as +0 without being touched.
    bool processZeros (StereoBlock block) noexcept { return processBlock (block, true); }

    float getReductionDb() const noexcept { return reductionDb; }
    // the frames a sample waits: length - 1
    std::int32_t getLength() const noexcept { return length; }

private:
    float ceilingGain = 1.0f;
    double releaseTimeMs = 150.0;
    double sampleRate = 0.0;
    float reductionDb = 0.0f;
    std::vector<float> delayLeft, delayRight;
    std::vector<float> requiredGains, smoothGains;
    double gainSum = 0.0;
    float gain = 1.0f;
    float releaseCoeff = 0.0f;
    std::int32_t length = 0;
    std::int32_t position = 0;
    // +0 frames fed in a row (held below 2^30): from length on the ring holds
    // only +0, and at rest a block of +0 passes as +0 with the position moved.
    std::int32_t zeroFrames = 0;
    // Every required and smoothed gain of the window at 1, the gain at 1 and
    // the sum at length, as reset leaves them; false: unknown, look again.
    bool windowAtRest = false;
    // The last block went in +0 and was left so.
    bool zerosLeftAlone = false;

    static constexpr int restChunk = 256;
    std::vector<float> restFrames;
    // A plain delay of length - 1 frames through the ring, for n <= restChunk frames.
    void delayAtRest (float* ring, float* x, int n, float ceiling) noexcept;
    // silentThrough: a block of +0 into a ring of +0.
    bool passedAtRest (float* left, float* right, int numFrames, float ceiling, float smallestRequired,
                       bool silentThrough) noexcept;
    bool processBlock (StereoBlock block, bool knownZeros) noexcept;
    // zeros: a block of +0 into a ring of +0, which comes out +0 and is neither read nor written.
    template <bool zeros>
    float limit (float* left, float* right, int numFrames, float ceiling, float smallestRequired) noexcept;
};

} // namespace bramo
