#include "Limiter.h"

#include "BlockPeak.h"

#include <algorithm>
#include <cmath>

namespace bramo
{

void Limiter::prepare (const EffectSpec& spec) noexcept
{
    const double rate = spec.sampleRate;
    sampleRate = rate;
    releaseCoeff = (float) (1.0 - std::exp (-1.0 / (rate * 0.08)));
    gain = 1.0f;
    reductionDb = 0.0f;
    holdCounter = 0;
    holdSamples = (std::int32_t) (rate * 0.02);
}

void Limiter::setRelease (double releaseMs) noexcept
{
    releaseCoeff = (float) (1.0 - std::exp (-1.0 / (releaseMs * 0.001 * sampleRate)));
}

void Limiter::reset() noexcept
{
    gain = 1.0f;
    reductionDb = 0.0f;
    holdCounter = 0;
}

// Frame by frame: hold, release, and unless the block is known to hold +0
// (then neither read nor written) the instant attack on each frame's peak.
template <bool zeros>
[[gnu::always_inline]] inline void Limiter::run (float* left, float* right, int numFrames) noexcept
{
    const float ceiling = ceilingGain;
    float smallest = 1.0f;
    float g = gain;
    for (int i = 0; i < numFrames; ++i)
    {
        if (holdCounter > 0)
            --holdCounter;
        else
            g += (1.0f - g) * releaseCoeff;
        if constexpr (! zeros)
        {
            const float peak = std::max (std::abs (left[i]), std::abs (right[i]));
            if (g * peak > ceiling)
            {
                g = ceiling / peak;
                holdCounter = holdSamples;
            }
            left[i] *= g;
            right[i] *= g;
        }
        smallest = std::min (smallest, g);
    }
    gain = g;
    reductionDb = smallest < 0.9999f ? -gainToDb (smallest) : 0.0f;
}

bool Limiter::processZeros (StereoBlock block) noexcept
{
    if (! (0.0f <= ceilingGain && gain >= 0.0f))
    {
        process (block);
        return false;
    }
    // A peak of 0 never reaches the ceiling and +0 times the gain stays +0:
    // only the hold and the release move, as process moves them.
    if (atRest (block.numFrames))
        reductionDb = 0.0f;
    else
        run<true> (block.left, block.right, block.numFrames);
    return true;
}

void Limiter::process (StereoBlock block) noexcept
{
    // At rest a block below the ceiling keeps the gain at exactly 1 and the
    // samples as they are.
    if (atRest (block.numFrames) && blockPeak (block.left, block.right, block.numFrames) <= ceilingGain)
    {
        reductionDb = 0.0f;
        return;
    }
    run<false> (block.left, block.right, block.numFrames);
}

} // namespace bramo
