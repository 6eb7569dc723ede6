#include "Reverb.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include <juce_audio_basics/juce_audio_basics.h>

namespace bramo
{

namespace
{
constexpr double twoPi = 6.283185307179586476925;
constexpr double referenceRate = 29761.0;

constexpr float decayTable[11] = { 0.076f, 0.1176f, 0.1594f, 0.2049f, 0.2563f, 0.3173f,
                                   0.4038f, 0.5062f, 0.6239f, 0.7502f, 0.8915f };
constexpr float gainTable[11] = { 0.4826f, 0.5046f, 0.5299f, 0.5586f, 0.5911f, 0.6264f,
                                  0.6594f, 0.6924f, 0.7215f, 0.7478f, 0.7586f };

float lookup (const float* table, float size) noexcept
{
    const int i = std::min ((int) (size * 10.0f), 9);
    const float frac = size * 10.0f - (float) i;
    return table[i] + (table[i + 1] - table[i]) * frac;
}

std::int32_t nextPowerOfTwo (std::int64_t atLeast)
{
    std::int64_t n = 1;
    while (n < atLeast)
        n <<= 1;
    return (std::int32_t) n;
}

inline float flushTiny (float x) noexcept
{
    return std::abs (x) < 1e-20f ? 0.0f : x;
}
} // namespace

Reverb::Reverb()
{
    lengths.fill (1);
}

void Reverb::prepare (double rate)
{
    sampleRate = rate;
    const double s = rate / referenceRate;
    auto scaled = [s] (int length) { return std::max ((std::int32_t) std::lround (s * length), (std::int32_t) 1); };

    static constexpr int baseLengths[numLines] = { 0, 142, 107, 379, 277, 672, 908, 4453, 4217, 1800, 2656, 3720, 3163 };
    lengths[predelayLine] = std::max ((std::int32_t) std::lround (rate * 0.012), (std::int32_t) 1);
    for (int i = 1; i < numLines; ++i)
        lengths[(size_t) i] = scaled (baseLengths[i]);

    static constexpr int leftTaps[7] = { 266, 2974, 1913, 1996, 1990, 187, 1066 };
    static constexpr int rightTaps[7] = { 353, 3627, 1228, 2673, 2111, 335, 121 };
    for (size_t i = 0; i < 7; ++i)
    {
        tapsLeft[i] = scaled (leftTaps[i]);
        tapsRight[i] = scaled (rightTaps[i]);
    }
    excursion = (float) (s * 16.0);

    for (int i = 0; i < numLines; ++i)
    {
        const bool modulated = i == modLeft || i == modRight;
        const std::int64_t need = modulated ? (std::int64_t) lengths[(size_t) i] + (std::int64_t) excursion + 6
                                            : (std::int64_t) lengths[(size_t) i] + 2;
        auto& line = lines[(size_t) i];
        const auto size = nextPowerOfTwo (need);
        line.buffer.assign ((size_t) size, 0.0f);
        line.mask = size - 1;
        line.writeIndex = 0;
    }

    segmentLimit = maxSegment;
    for (int i = 0; i < numLines; ++i)
        segmentLimit = std::min (segmentLimit, lengths[(size_t) i]);
    auto tapRoom = [this] (int line, std::int32_t tap) { return lines[(size_t) line].mask + 1 - tap - 1; };
    const int leftTapLines[7] = { delay1Right, delay1Right, allpassRight, delay2Right, delay1Left, allpassLeft, delay2Left };
    const int rightTapLines[7] = { delay1Left, delay1Left, allpassLeft, delay2Left, delay1Right, allpassRight, delay2Right };
    for (size_t i = 0; i < 7; ++i)
        segmentLimit = std::min ({ segmentLimit, tapRoom (leftTapLines[i], tapsLeft[i]), tapRoom (rightTapLines[i], tapsRight[i]) });
    segmentLimit = std::max (segmentLimit, (std::int32_t) 1);
    reset();
}

void Reverb::reset() noexcept
{
    for (auto& line : lines)
    {
        std::fill (line.buffer.begin(), line.buffer.end(), 0.0f);
        line.writeIndex = 0;
    }
    bandwidthState = dampLeft = dampRight = feedbackLeft = feedbackRight = 0.0f;
    modPhase = 0.0;
    firstBlock = true;
}

void Reverb::process (float* left, float* right, int numFrames, float size, float dampingParam, float width, float mix) noexcept
{
    if (lines[predelayLine].mask == 0 || numFrames <= 0)
        return;

    size = std::clamp (size, 0.0f, 1.0f);
    dampingParam = std::clamp (dampingParam, 0.0f, 1.0f);
    width = std::clamp (width, 0.0f, 1.0f);
    mix = std::clamp (mix, 0.0f, 1.0f);

    const float halfPi = (float) (twoPi * 0.25);
    const float targetDry = std::cos (mix * halfPi);
    const float w = std::sin (mix * halfPi) * lookup (gainTable, size) * 0.5f;
    const float targetWet1 = (1.0f + width) * w;
    const float targetWet2 = (1.0f - width) * w;
    const float targetDecay = lookup (decayTable, size);
    const float targetDamping = dampingParam * 0.6f;

    if (firstBlock)
    {
        dryGain = targetDry;
        wetGain1 = targetWet1;
        wetGain2 = targetWet2;
        decay = targetDecay;
        damping = targetDamping;
        firstBlock = false;
    }

    const float frames = (float) numFrames;
    const float dDry = (targetDry - dryGain) / frames;
    const float dWet1 = (targetWet1 - wetGain1) / frames;
    const float dWet2 = (targetWet2 - wetGain2) / frames;
    const float dDecay = (targetDecay - decay) / frames;
    const float dDamping = (targetDamping - damping) / frames;

    float dry[maxSegment], wet1[maxSegment], wet2[maxSegment], decayRamp[maxSegment], dampingRamp[maxSegment];
    for (int start = 0; start < numFrames; start += segmentLimit)
    {
        const int n = std::min ((int) segmentLimit, numFrames - start);
        for (int j = 0; j < n; ++j)
        {
            dryGain += dDry;
            wetGain1 += dWet1;
            wetGain2 += dWet2;
            decay += dDecay;
            damping += dDamping;
            dry[j] = dryGain;
            wet1[j] = wetGain1;
            wet2[j] = wetGain2;
            decayRamp[j] = decay;
            dampingRamp[j] = damping;
        }
        processSegment (left + start, right + start, n, dry, wet1, wet2, decayRamp, dampingRamp);
    }

    dryGain = targetDry;
    wetGain1 = targetWet1;
    wetGain2 = targetWet2;
    decay = targetDecay;
    damping = targetDamping;
}

namespace
{
using FVO = juce::FloatVectorOperations;

// A line seen from the segment: frame j of the segment writes position
// start + j; reads k frames back from there. Copies go in at most two pieces
// because the line wraps with its mask.
struct LineView
{
    float* buffer;
    std::int32_t mask, start;

    float back (int j, std::int32_t k) const noexcept { return buffer[(start + j - k) & mask]; }
    void put (int j, float x) const noexcept { buffer[(start + j) & mask] = x; }

    // out[j] = the value k frames back from frame j, for j = 0 .. n-1
    void readBack (std::int32_t k, float* out, int n) const noexcept
    {
        const std::int32_t first = (start - k) & mask;
        const int piece = std::min (n, mask + 1 - first);
        std::memcpy (out, buffer + first, sizeof (float) * (size_t) piece);
        std::memcpy (out + piece, buffer, sizeof (float) * (size_t) (n - piece));
    }

    // y[j] += (or -=) the value k frames back from frame j, straight from the line
    void addBack (std::int32_t k, float* y, int n, bool subtract) const noexcept
    {
        const std::int32_t first = (start - k) & mask;
        const int piece = std::min (n, mask + 1 - first);
        if (subtract)
        {
            FVO::subtract (y, buffer + first, piece);
            FVO::subtract (y + piece, buffer, n - piece);
        }
        else
        {
            FVO::add (y, buffer + first, piece);
            FVO::add (y + piece, buffer, n - piece);
        }
    }

    void write (const float* in, int n) const noexcept
    {
        const int piece = std::min (n, mask + 1 - start);
        std::memcpy (buffer + start, in, sizeof (float) * (size_t) piece);
        std::memcpy (buffer, in + piece, sizeof (float) * (size_t) (n - piece));
    }
};

inline LineView view (Reverb::Line& line) noexcept
{
    return { line.buffer.data(), line.mask, line.writeIndex };
}

// An all-pass over the segment; its delay is at least the segment long, so
// every read sees frames from before the segment.
inline void allpassSegment (Reverb::Line& line, std::int32_t length, float* x, int n, float g) noexcept
{
    const auto v = view (line);
    float d[Reverb::maxSegment], w[Reverb::maxSegment];
    v.readBack (length, d, n);
    FVO::copy (w, x, n);
    FVO::subtractWithMultiply (w, d, g, n); // w = x - g·d
    v.write (w, n);
    FVO::copy (x, d, n);
    FVO::addWithMultiply (x, w, g, n); // x = d + g·w
}

// A delay over the segment: x becomes what the line gives, x goes in.
inline void delaySegment (Reverb::Line& line, std::int32_t length, float* x, int n) noexcept
{
    const auto v = view (line);
    float d[Reverb::maxSegment];
    v.readBack (length, d, n);
    v.write (x, n);
    FVO::copy (x, d, n);
}

inline void advance (Reverb::Line& line, int n) noexcept
{
    line.writeIndex = (line.writeIndex + n) & line.mask;
}
} // namespace

void Reverb::processSegment (float* left, float* right, int n, const float* dry, const float* wet1, const float* wet2,
                             const float* decayRamp, const float* dampingRamp) noexcept
{
    const auto& L = lengths;
    float x[maxSegment], sinMod[maxSegment], cosMod[maxSegment];
    float fbL[maxSegment], fbR[maxSegment], halfL[maxSegment], halfR[maxSegment];

    // input, predelay and bandwidth
    FVO::add (x, left, right, n);
    FVO::multiply (x, 0.5f, n);
    delaySegment (lines[predelayLine], L[predelayLine], x, n);
    {
        float bw = bandwidthState;
        for (int j = 0; j < n; ++j)
        {
            bw = bw + (x[j] - bw) * 0.9995f;
            x[j] = bw;
            bw = flushTiny (bw);
        }
        bandwidthState = bw;
    }

    allpassSegment (lines[diffuser1], L[diffuser1], x, n, 0.75f);
    allpassSegment (lines[diffuser2], L[diffuser2], x, n, 0.75f);
    allpassSegment (lines[diffuser3], L[diffuser3], x, n, 0.625f);
    allpassSegment (lines[diffuser4], L[diffuser4], x, n, 0.625f);

    // the 1 Hz modulation by rotation, started exactly from the segment's phase
    {
        const double phaseStep = twoPi / sampleRate;
        const double stepCos = std::cos (phaseStep), stepSin = std::sin (phaseStep);
        double rotSin = std::sin (modPhase), rotCos = std::cos (modPhase);
        for (int j = 0; j < n; ++j)
        {
            modPhase += phaseStep;
            if (modPhase >= twoPi)
                modPhase -= twoPi;
            const double nextSin = rotSin * stepCos + rotCos * stepSin;
            rotCos = rotCos * stepCos - rotSin * stepSin;
            rotSin = nextSin;
            sinMod[j] = (float) rotSin;
            cosMod[j] = (float) rotCos;
        }
    }

    // each half's feedback: the other half's last delay output of the frame before
    {
        const auto vl = view (lines[delay2Left]);
        const auto vr = view (lines[delay2Right]);
        fbL[0] = feedbackLeft;
        fbR[0] = feedbackRight;
        vl.readBack (L[delay2Left], fbL + 1, n - 1);
        vr.readBack (L[delay2Right], fbR + 1, n - 1);
        for (int j = 1; j < n; ++j)
        {
            fbL[j] = flushTiny (fbL[j]);
            fbR[j] = flushTiny (fbR[j]);
        }
        feedbackLeft = flushTiny (vl.back (n - 1, L[delay2Left]));
        feedbackRight = flushTiny (vr.back (n - 1, L[delay2Right]));
    }

    auto half = [&] (float* y, const float* feedback, const float* modulation, int modLine, int delay1, int allpassLine,
                     int delay2, float& dampState)
    {
        FVO::copy (y, x, n);
        FVO::addWithMultiply (y, decayRamp, feedback, n);
        {
            const auto v = view (lines[(size_t) modLine]);
            const float base = (float) L[(size_t) modLine];
            for (int j = 0; j < n; ++j)
            {
                const float position = base + (modulation[j] * 0.5f + 0.5f) * excursion;
                const auto k = (std::int32_t) position;
                const float f = position - (float) k;
                const float a = v.back (j, k);
                const float d = a + (v.back (j, k + 1) - a) * f;
                const float w = y[j] + 0.7f * d;
                v.put (j, w);
                y[j] = d - 0.7f * w;
            }
        }
        delaySegment (lines[(size_t) delay1], L[(size_t) delay1], y, n);
        {
            float state = dampState;
            for (int j = 0; j < n; ++j)
            {
                state = state + (y[j] - state) * (1.0f - dampingRamp[j]);
                y[j] = state * decayRamp[j];
                state = flushTiny (state);
            }
            dampState = state;
        }
        {
            const auto v = view (lines[(size_t) allpassLine]);
            const std::int32_t length = L[(size_t) allpassLine];
            float d[maxSegment], g[maxSegment];
            v.readBack (length, d, n);
            FVO::add (g, decayRamp, 0.15f, n);
            FVO::clip (g, g, 0.25f, 0.5f, n);
            FVO::subtractWithMultiply (y, g, d, n); // w = y - g·d
            v.write (y, n);
            FVO::addWithMultiply (d, g, y, n); // d + g·w
            FVO::copy (y, d, n);
        }
        view (lines[(size_t) delay2]).write (y, n);
    };
    half (halfL, fbR, sinMod, modLeft, delay1Left, allpassLeft, delay2Left, dampLeft);
    half (halfR, fbL, cosMod, modRight, delay1Right, allpassRight, delay2Right, dampRight);

    // the output taps, counted back from each frame's next write position
    // (k back from frame j + 1), summed in the order of the formula
    auto taps = [&] (float* y, const std::array<std::int32_t, 7>& t, int a, int b, int c, int d)
    {
        view (lines[(size_t) a]).readBack (t[0] - 1, y, n);
        view (lines[(size_t) a]).addBack (t[1] - 1, y, n, false);
        view (lines[(size_t) b]).addBack (t[2] - 1, y, n, true);
        view (lines[(size_t) c]).addBack (t[3] - 1, y, n, false);
        view (lines[(size_t) d]).addBack (t[4] - 1, y, n, true);
        view (lines[(size_t) (d + 2)]).addBack (t[5] - 1, y, n, true);
        view (lines[(size_t) (d + 4)]).addBack (t[6] - 1, y, n, true);
        FVO::multiply (y, 0.6f, n);
    };
    float yLeft[maxSegment], yRight[maxSegment], mix[maxSegment];
    taps (yLeft, tapsLeft, delay1Right, allpassRight, delay2Right, delay1Left);
    taps (yRight, tapsRight, delay1Left, allpassLeft, delay2Left, delay1Right);

    // left = yL·wet1 + yR·wet2 + left·dry, right = yL·wet2 + yR·wet1 + right·dry
    FVO::multiply (mix, yLeft, wet1, n);
    FVO::addWithMultiply (mix, yRight, wet2, n);
    FVO::multiply (left, dry, n);
    FVO::add (left, mix, n);
    FVO::multiply (mix, yLeft, wet2, n);
    FVO::addWithMultiply (mix, yRight, wet1, n);
    FVO::multiply (right, dry, n);
    FVO::add (right, mix, n);

    for (auto& line : lines)
        advance (line, n);
}

} // namespace bramo
