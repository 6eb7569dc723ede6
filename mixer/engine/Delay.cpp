/*
 * A stereo echo over two power-of-two ring buffers, with a low-pass tone filter in the feedback
 * path. prepare sizes the rings and has to run before process does anything. process derives its
 * coefficients once per block, then works in chunks while the delay time is settled and hands the
 * remaining frames to runGliding. Both paths share the rings, the write position and the tone
 * state, so either can take over from the other at any frame.
 */
#include "Delay.h"

#include <algorithm>
#include <cmath>

namespace bramo
{

namespace
{
// __restrict promises that the wet arrays do not overlap the block, which lets the loop run as
// vectors.
void mixWet (float* __restrict left, float* __restrict right, const float* __restrict yl, const float* __restrict yr,
             float wet, float dry, int n) noexcept
{
    for (int j = 0; j < n; ++j)
    {
        left[j] = yl[j] * wet + left[j] * dry;
        right[j] = yr[j] * wet + right[j] * dry;
    }
}
} // namespace

void Delay::prepare (const EffectSpec& spec)
{
    const double rate = spec.sampleRate;
    sampleRate = rate;
    // Two seconds and a small margin, rounded up so that a mask can wrap the index: 48000 Hz wants
    // 96008 and gets 131072.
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
    // Negative marks that no time is set, so the next process jumps to its target instead of
    // gliding there.
    delaySamples = -1.0f;
}

[[gnu::always_inline]] inline Delay::BlockCoefficients Delay::blockCoefficients() const noexcept
{
    const float timeMs = parameters.timeMs, feedback = parameters.feedback, toneHz = parameters.toneHz,
                mix = parameters.mix;
    const double pi = 3.14159265358979323846;
    // The upper clamp keeps the read position inside the ring, and feedback stops at 0.95 so that
    // echoes die away. The cosine and sine weights have squares adding up to 1; at mix 0 they are
    // 1 and 0. The last value closes a gap in delay time with a time constant of 50 ms.
    return { std::clamp ((float) (timeMs * 0.001 * sampleRate), 1.0f, (float) (mask - 4)),
             (float) std::exp (-2.0 * pi * std::clamp ((double) toneHz, 200.0, 20000.0) / sampleRate),
             std::clamp (feedback, 0.0f, 0.95f),
             std::cos (mix * (float) pi * 0.5f),
             std::sin (mix * (float) pi * 0.5f),
             (float) std::exp (-1.0 / (sampleRate * 0.05)) };
}

// Frame by frame while the delay time glides to the set one.
[[gnu::always_inline]] inline void Delay::runGliding (float* left, float* right, int k, int numFrames,
                                                      const BlockCoefficients& c) noexcept
{
    float* ll = lineLeft.data();
    float* lr = lineRight.data();
    const std::int32_t m = mask;
    for (; k < numFrames; ++k)
    {
        delaySamples = c.target + (delaySamples - c.target) * c.smooth;
        const float read = (float) writePos - delaySamples;
        // The cast rounds towards zero, and read is negative when the delay reaches back past
        // index 0: -2.25 becomes -2, then -3, with frac 0.75.
        auto i = (std::int32_t) read; // floor without a library call
        if ((float) i > read)
            --i;
        const float frac = read - (float) i;
        // Masking also wraps negatives: with a ring of 131072, -3 becomes 131069.
        const std::int32_t i0 = i & m, i1 = (i + 1) & m;

        const float yl = ll[i0] + (ll[i1] - ll[i0]) * frac;
        const float yr = lr[i0] + (lr[i1] - lr[i0]) * frac;
        toneLeft = yl + (toneLeft - yl) * c.toneCoeff;
        toneRight = yr + (toneRight - yr) * c.toneCoeff;

        const float xl = left[k], xr = right[k];
        // Written after the read, and the echo is stored filtered while the output takes it
        // unfiltered.
        ll[writePos] = toneLeft * c.fb + xl;
        lr[writePos] = toneRight * c.fb + xr;
        left[k] = yl * c.wet + xl * c.dry;
        right[k] = yr * c.wet + xr * c.dry;
        writePos = (writePos + 1) & m;
    }
}

void Delay::process (StereoBlock block) noexcept
{
    float* const left = block.left;
    float* const right = block.right;
    const int numFrames = block.numFrames;
    // No ring before prepare.
    if (mask == 0)
        return;

    const BlockCoefficients c = blockCoefficients();
    if (delaySamples < 0.0f)
        delaySamples = c.target;

    float* ll = lineLeft.data();
    float* lr = lineRight.data();
    const std::int32_t m = mask;

    // A settled delay time longer than the chunk reads only frames from before
    // it: reads, the tone recursions with the writes, and the mix then each run
    // over the chunk, the first and last as vectors.
    int k = 0;
    while (k < numFrames)
    {
        const int n = std::min (chunk, numFrames - k);
        // The last frame of the chunk reads up to one past writePos + n - 1 - target. With n 64
        // and target 66 that is writePos - 2, still before the chunk's first write.
        if (delaySamples != c.target || c.target < (float) (n + 2))
            break;
        float frac[chunk], yl[chunk], yr[chunk];
        std::int32_t i0[chunk];
        for (int j = 0; j < n; ++j)
        {
            // Wraps the position before subtracting, so the fraction comes out as it does in
            // runGliding.
            const float read = (float) ((writePos + j) & m) - c.target;
            auto i = (std::int32_t) read; // floor without a library call
            i -= (float) i > read ? 1 : 0;
            frac[j] = read - (float) i;
            i0[j] = i;
        }
        for (int j = 0; j < n; ++j)
        {
            const std::int32_t a = i0[j] & m, b = (i0[j] + 1) & m;
            yl[j] = ll[a] + (ll[b] - ll[a]) * frac[j];
            yr[j] = lr[a] + (lr[b] - lr[a]) * frac[j];
        }
        float tl = toneLeft, tr = toneRight;
        const float* xl = left + k;
        const float* xr = right + k;
        // Each tone value needs the one before it, so this loop stays frame by frame.
        for (int j = 0; j < n; ++j)
        {
            tl = yl[j] + (tl - yl[j]) * c.toneCoeff;
            tr = yr[j] + (tr - yr[j]) * c.toneCoeff;
            const auto w = (size_t) ((writePos + j) & m);
            ll[w] = tl * c.fb + xl[j];
            lr[w] = tr * c.fb + xr[j];
        }
        toneLeft = tl;
        toneRight = tr;
        // Has to follow the ring writes, which still need the dry input that this overwrites.
        mixWet (left + k, right + k, yl, yr, c.wet, c.dry, n);
        writePos = (writePos + n) & m;
        k += n;
    }
    // Takes whatever the chunks left, up to the block's end; nothing when k has already reached
    // it.
    runGliding (left, right, k, numFrames, c);
}

} // namespace bramo
