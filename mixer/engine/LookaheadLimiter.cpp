#include "LookaheadLimiter.h"

#include "BlockPeak.h"

#include <algorithm>
#include <cmath>

#include <juce_audio_basics/juce_audio_basics.h>

namespace bramo
{

void LookaheadLimiter::prepare (const EffectSpec& spec)
{
    const double rate = spec.sampleRate;
    sampleRate = rate;
    length = std::max ((std::int32_t) std::lround (rate * 0.00133), (std::int32_t) 8);
    delayLeft.assign ((size_t) length, 0.0f);
    delayRight.assign ((size_t) length, 0.0f);
    requiredGains.assign ((size_t) length, 1.0f);
    smoothGains.assign ((size_t) length, 1.0f);
    restFrames.assign ((size_t) (length - 1 + restChunk), 0.0f);
    releaseCoeff = (float) (1.0 - std::exp (-1.0 / (releaseTimeMs * 0.001 * rate)));
    reset();
}

void LookaheadLimiter::setRelease (double releaseMs) noexcept
{
    releaseTimeMs = releaseMs;
    if (sampleRate > 0.0)
        releaseCoeff = (float) (1.0 - std::exp (-1.0 / (releaseTimeMs * 0.001 * sampleRate)));
}

void LookaheadLimiter::reset() noexcept
{
    std::fill (delayLeft.begin(), delayLeft.end(), 0.0f);
    std::fill (delayRight.begin(), delayRight.end(), 0.0f);
    std::fill (requiredGains.begin(), requiredGains.end(), 1.0f);
    std::fill (smoothGains.begin(), smoothGains.end(), 1.0f);
    gain = 1.0f;
    position = 0;
    zeroFrames = length;
    reductionDb = 0.0f;
    gainSum = (double) length;
    windowAtRest = true;
}

void LookaheadLimiter::delayAtRest (float* ring, float* x, int n, float ceiling) noexcept
{
    const int len = length, delay = len - 1;
    float* run = restFrames.data();
    // the ring from the oldest sample on: position + 1 to its end, then its start
    const int first = position + 1 == len ? 0 : position + 1;
    const int tail = std::min (delay, len - first);
    std::copy (ring + first, ring + first + tail, run);
    std::copy (ring, ring + (delay - tail), run + tail);
    std::copy (x, x + n, run + delay);
    for (int i = 0; i < n; ++i)
        // samples delayed from an earlier block met that block's ceiling, not this one's
        x[i] = std::clamp (run[i], -ceiling, ceiling);
    // the last len frames written from position + n - len on, as the ring takes them
    const int written = std::min (n, len);
    const int at = (position + n - written) % len;
    const float* source = run + delay + n - written;
    const int piece = std::min (written, len - at);
    std::copy (source, source + piece, ring + at);
    std::copy (source + piece, source + written, ring);
}

namespace
{
// The smallest required gain of the window.
[[gnu::always_inline]] inline float smallestOf (const float* required, int len) noexcept
{
    float m = required[0];
    for (int k = 1; k < len; ++k)
        m = required[k] < m ? required[k] : m;
    return m;
}
} // namespace

// At rest (every gain in the window at 1) a block below the ceiling leaves
// every gain at 1: the limiter is then a plain delay of length - 1 samples.
// Returns whether the block went that way.
[[gnu::always_inline]] inline bool LookaheadLimiter::passedAtRest (float* left, float* right, int numFrames,
                                                                   float ceiling, float m, bool silentThrough) noexcept
{
    const float* smooth = smoothGains.data();
    const int len = length;
    if (windowAtRest
        || (m == 1.0f && gain == 1.0f && gainSum == (double) len
            && std::all_of (smooth, smooth + len, [] (float g) { return g == 1.0f; })))
    {
        // nothing below changes a gain of the window
        windowAtRest = true;
        if (silentThrough && ceiling >= 0.0f)
        {
            // +0 through a ring of +0 (clamped, still +0): only the position moves
            position = (position + numFrames) % len;
            return true;
        }
        if (blockPeak (left, right, numFrames) <= ceiling)
        {
            // the last length - 1 samples and the block in one run, read
            // length - 1 later: vector loops instead of a ring per frame
            for (int start = 0; start < numFrames; start += restChunk)
            {
                const int n = std::min (restChunk, numFrames - start);
                delayAtRest (delayLeft.data(), left + start, n, ceiling);
                delayAtRest (delayRight.data(), right + start, n, ceiling);
                position = (position + n) % len;
            }
            return true;
        }
    }
    return false;
}

// Frame by frame through the ring; returns the smallest gain applied. The
// smallest required gain m of the window is kept up to date as entries are
// replaced; a full scan is needed only when the smallest entry leaves.
template <bool zeros>
[[gnu::always_inline]] inline float LookaheadLimiter::limit (float* left, float* right, int numFrames, float ceiling,
                                                             float m) noexcept
{
    windowAtRest = false;
    float* required = requiredGains.data();
    float* smooth = smoothGains.data();
    float* dl = delayLeft.data();
    float* dr = delayRight.data();
    const int len = length;
    const double invLength = 1.0 / (double) len;
    float smallest = 1.0f;
    for (int i = 0; i < numFrames; ++i)
    {
        const float peak = zeros ? 0.0f : std::max (std::abs (left[i]), std::abs (right[i]));
        const float old = required[position];
        const float now = peak > ceiling ? ceiling / peak : 1.0f;
        required[position] = now;
        if (now <= m)
            m = now;
        else if (old <= m)
            m = smallestOf (required, len);

        if (gain > m)
            gain = m;
        else
            gain += (m - gain) * releaseCoeff;

        gainSum += (double) gain - (double) smooth[position];
        smooth[position] = gain;

        const int next = position + 1 == len ? 0 : position + 1;
        const float applied = (float) std::min (gainSum * invLength, 1.0);
        if constexpr (zeros)
        {
            // +0 out unless a gain below +0 turns it to -0
            if (! (applied >= 0.0f)) [[unlikely]]
            {
                left[i] = std::clamp (dl[next] * applied, -ceiling, ceiling);
                right[i] = std::clamp (dr[next] * applied, -ceiling, ceiling);
                zerosLeftAlone = false;
            }
        }
        else
        {
            dl[position] = left[i];
            dr[position] = right[i];
            left[i] = std::clamp (dl[next] * applied, -ceiling, ceiling);
            right[i] = std::clamp (dr[next] * applied, -ceiling, ceiling);
        }

        position = next;
        smallest = std::min (smallest, applied);
    }
    return smallest;
}

bool LookaheadLimiter::processBlock (StereoBlock block, bool knownZeros) noexcept
{
    float* const left = block.left;
    float* const right = block.right;
    const int numFrames = block.numFrames;
    const float ceiling = ceilingGain;
    if (length == 0)
        return false;
    if (numFrames <= 0)
    {
        reductionDb = 0.0f;
        return false;
    }

    // the ring keeps the last length frames fed in, whichever way they pass
    const bool zerosIn = knownZeros || (allZeroBits (left, numFrames) && allZeroBits (right, numFrames));
    const bool silentThrough = zerosIn && zeroFrames >= length;
    zeroFrames = zerosIn ? std::min (zeroFrames + numFrames, (std::int32_t) (1 << 30)) : 0;

    // at rest every required gain is 1, and so is the smallest
    const float m = windowAtRest ? 1.0f : smallestOf (requiredGains.data(), length);
    if (passedAtRest (left, right, numFrames, ceiling, m, silentThrough))
    {
        reductionDb = 0.0f;
        return silentThrough && ceiling >= 0.0f;
    }
    // +0 through a ring of +0 under a gain of 0 .. 1 and a ceiling of 0 or more comes out +0 as it went in
    zerosLeftAlone = silentThrough && ceiling >= 0.0f;
    const float smallest = zerosLeftAlone ? limit<true> (left, right, numFrames, ceiling, m)
                                          : limit<false> (left, right, numFrames, ceiling, m);
    reductionDb = smallest < 0.9999f ? -gainToDb (smallest) : 0.0f;
    return zerosLeftAlone;
}

} // namespace bramo
