#include "Delay.h"

#include <algorithm>
#include <cmath>

namespace bramo
{

void Delay::prepare (double rate)
{
    sampleRate = rate;
    const auto wanted = (std::int64_t) 8 + (std::int64_t) (2.0 * rate);
    std::int64_t size = 1;
    while (size < wanted)
        size <<= 1;
    lineLeft.assign ((size_t) size, 0.0f);
    lineRight.assign ((size_t) size, 0.0f);
    mask = (std::int32_t) (size - 1);
    reset();
}

void Delay::reset() noexcept
{
    std::fill (lineLeft.begin(), lineLeft.end(), 0.0f);
    std::fill (lineRight.begin(), lineRight.end(), 0.0f);
    toneLeft = toneRight = 0.0f;
    writePos = 0;
    delaySamples = -1.0f;
}

void Delay::process (float* left, float* right, int numFrames, float timeMs, float feedback, float toneHz, float mix) noexcept
{
    if (mask == 0)
        return;

    const float target = std::clamp ((float) (timeMs * 0.001 * sampleRate), 1.0f, (float) (mask - 4));
    if (delaySamples < 0.0f)
        delaySamples = target;

    const double pi = 3.14159265358979323846;
    const float toneCoeff = (float) std::exp (-2.0 * pi * std::clamp ((double) toneHz, 200.0, 20000.0) / sampleRate);
    const float fb = std::clamp (feedback, 0.0f, 0.95f);
    const float dry = std::cos (mix * (float) pi * 0.5f);
    const float wet = std::sin (mix * (float) pi * 0.5f);
    const float smooth = (float) std::exp (-1.0 / (sampleRate * 0.05));

    float* ll = lineLeft.data();
    float* lr = lineRight.data();
    const std::int32_t m = mask;

    for (int k = 0; k < numFrames; ++k)
    {
        delaySamples = target + (delaySamples - target) * smooth;
        const float read = (float) writePos - delaySamples;
        auto i = (std::int32_t) read; // floor without a library call
        if ((float) i > read)
            --i;
        const float frac = read - (float) i;
        const std::int32_t i0 = i & m, i1 = (i + 1) & m;

        const float yl = ll[i0] + (ll[i1] - ll[i0]) * frac;
        const float yr = lr[i0] + (lr[i1] - lr[i0]) * frac;
        toneLeft = yl + (toneLeft - yl) * toneCoeff;
        toneRight = yr + (toneRight - yr) * toneCoeff;

        const float xl = left[k], xr = right[k];
        ll[writePos] = toneLeft * fb + xl;
        lr[writePos] = toneRight * fb + xr;
        left[k] = yl * wet + xl * dry;
        right[k] = yr * wet + xr * dry;
        writePos = (writePos + 1) & m;
    }
}

} // namespace bramo
