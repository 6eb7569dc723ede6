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

bool Limiter::processZeros (StereoBlock block) noexcept
{
    if (! (0.0f <= ceilingGain && gain >= 0.0f))
    {
        process (block);
        return false;
    }
    // A peak of 0 never reaches the ceiling and +0 times the gain stays +0:
    // only the hold and the release move, as process moves them.
    if (gain == 1.0f && holdCounter == 0 && block.numFrames > 0)
    {
        reductionDb = 0.0f;
        return true;
    }
    float smallest = 1.0f;
    float g = gain;
    for (int i = 0; i < block.numFrames; ++i)
    {
        if (holdCounter > 0)
            --holdCounter;
        else
            g += (1.0f - g) * releaseCoeff;
        smallest = std::min (smallest, g);
    }
    gain = g;
    reductionDb = smallest < 0.9999f ? -gainToDb (smallest) : 0.0f;
    return true;
}

void Limiter::process (StereoBlock block) noexcept
{
    float* const left = block.left;
    float* const right = block.right;
    const int numFrames = block.numFrames;
    const float ceiling = ceilingGain;
    // At rest a block below the ceiling keeps the gain at exactly 1 and the
    // samples as they are.
    if (gain == 1.0f && holdCounter == 0 && numFrames > 0)
    {
        if (blockPeak (left, right, numFrames) <= ceiling)
        {
            reductionDb = 0.0f;
            return;
        }
    }

    float smallest = 1.0f;
    float g = gain;
    for (int i = 0; i < numFrames; ++i)
    {
        const float peak = std::max (std::abs (left[i]), std::abs (right[i]));
        if (holdCounter > 0)
            --holdCounter;
        else
            g += (1.0f - g) * releaseCoeff;
        if (g * peak > ceiling)
        {
            g = ceiling / peak;
            holdCounter = holdSamples;
        }
        left[i] *= g;
        right[i] *= g;
        smallest = std::min (smallest, g);
    }
    gain = g;
    reductionDb = smallest < 0.9999f ? -gainToDb (smallest) : 0.0f;
}

} // namespace bramo
