#include "LookaheadLimiter.h"

#include <algorithm>
#include <cmath>

namespace bramo
{

void LookaheadLimiter::prepare (double rate, double releaseMs)
{
    length = std::max ((std::int32_t) std::lround (rate * 0.00133), (std::int32_t) 8);
    delayLeft.assign ((size_t) length, 0.0f);
    delayRight.assign ((size_t) length, 0.0f);
    requiredGains.assign ((size_t) length, 1.0f);
    smoothGains.assign ((size_t) length, 1.0f);
    releaseCoeff = (float) (1.0 - std::exp (-1.0 / (releaseMs * 0.001 * rate)));
    reset();
}

void LookaheadLimiter::reset() noexcept
{
    std::fill (delayLeft.begin(), delayLeft.end(), 0.0f);
    std::fill (delayRight.begin(), delayRight.end(), 0.0f);
    std::fill (requiredGains.begin(), requiredGains.end(), 1.0f);
    std::fill (smoothGains.begin(), smoothGains.end(), 1.0f);
    gain = 1.0f;
    position = 0;
    reductionDb = 0.0f;
    gainSum = (double) length;
}

void LookaheadLimiter::process (float* left, float* right, int numFrames, float ceiling) noexcept
{
    if (length == 0)
        return;
    if (numFrames <= 0)
    {
        reductionDb = 0.0f;
        return;
    }

    float* required = requiredGains.data();
    float* smooth = smoothGains.data();
    float* dl = delayLeft.data();
    float* dr = delayRight.data();
    const int len = length;
    const double invLength = 1.0 / (double) len;
    float smallest = 1.0f;

    for (int i = 0; i < numFrames; ++i)
    {
        const float peak = std::max (std::abs (left[i]), std::abs (right[i]));
        required[position] = peak > ceiling ? ceiling / peak : 1.0f;

        float m = required[0];
        for (int k = 1; k < len; ++k)
            m = std::min (m, required[k]);

        if (gain > m)
            gain = m;
        else
            gain += (m - gain) * releaseCoeff;

        gainSum += (double) gain - (double) smooth[position];
        smooth[position] = gain;

        dl[position] = left[i];
        dr[position] = right[i];
        const int next = position + 1 == len ? 0 : position + 1;

        const float applied = (float) std::min (gainSum * invLength, 1.0);
        left[i] = std::clamp (dl[next] * applied, -ceiling, ceiling);
        right[i] = std::clamp (dr[next] * applied, -ceiling, ceiling);

        position = next;
        smallest = std::min (smallest, applied);
    }

    reductionDb = smallest < 0.9999f ? -20.0f * std::log10 (smallest) : 0.0f;
}

} // namespace bramo
