#include "Reverb.h"

#include <algorithm>
#include <cmath>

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

inline float allpass (Reverb::Line& line, std::int32_t length, float input, float g) noexcept
{
    const float d = line.tap (length);
    const float v = input - g * d;
    line.write (v);
    return d + g * v;
}

inline float delayLine (Reverb::Line& line, std::int32_t length, float input) noexcept
{
    const float d = line.tap (length);
    line.write (input);
    return d;
}

inline float modulatedAllpass (Reverb::Line& line, float position, float input) noexcept
{
    const auto k = (std::int32_t) position;
    const float f = position - (float) k;
    const float a = line.tap (k);
    const float d = a + (line.tap (k + 1) - a) * f;
    const float v = input + 0.7f * d;
    line.write (v);
    return d - 0.7f * v;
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

    const double phaseStep = twoPi / sampleRate;
    const auto& L = lengths;

    // sin and cos of the modulation phase by rotation, started exactly from the
    // block's phase: two trigonometric calls per block instead of two per frame
    const double stepCos = std::cos (phaseStep), stepSin = std::sin (phaseStep);
    double rotSin = std::sin (modPhase), rotCos = std::cos (modPhase);
    float feedbackLeftNext = 0.0f;

    for (int i = 0; i < numFrames; ++i)
    {
        dryGain += dDry;
        wetGain1 += dWet1;
        wetGain2 += dWet2;
        decay += dDecay;
        damping += dDamping;

        const float in = (left[i] + right[i]) * 0.5f;

        const float predelayed = delayLine (lines[predelayLine], L[predelayLine], in);
        bandwidthState = bandwidthState + (predelayed - bandwidthState) * 0.9995f;

        float x = allpass (lines[diffuser1], L[diffuser1], bandwidthState, 0.75f);
        x = allpass (lines[diffuser2], L[diffuser2], x, 0.75f);
        x = allpass (lines[diffuser3], L[diffuser3], x, 0.625f);
        x = allpass (lines[diffuser4], L[diffuser4], x, 0.625f);

        modPhase += phaseStep;
        if (modPhase >= twoPi)
            modPhase -= twoPi;
        const double nextSin = rotSin * stepCos + rotCos * stepSin;
        rotCos = rotCos * stepCos - rotSin * stepSin;
        rotSin = nextSin;

        const float decayDiffusion2 = std::clamp (decay + 0.15f, 0.25f, 0.5f);
        const float sinMod = (float) rotSin;
        const float cosMod = (float) rotCos;

        // left half, fed by the right half's output of the previous frame
        {
            const float input = x + decay * feedbackRight;
            const float position = (float) L[modLeft] + (sinMod * 0.5f + 0.5f) * excursion;
            const float a = modulatedAllpass (lines[modLeft], position, input);
            const float d = delayLine (lines[delay1Left], L[delay1Left], a);
            dampLeft = dampLeft + (d - dampLeft) * (1.0f - damping);
            const float b = allpass (lines[allpassLeft], L[allpassLeft], dampLeft * decay, decayDiffusion2);
            feedbackLeftNext = delayLine (lines[delay2Left], L[delay2Left], b);
        }
        {
            const float input = x + decay * feedbackLeft;
            const float position = (float) L[modRight] + (cosMod * 0.5f + 0.5f) * excursion;
            const float a = modulatedAllpass (lines[modRight], position, input);
            const float d = delayLine (lines[delay1Right], L[delay1Right], a);
            dampRight = dampRight + (d - dampRight) * (1.0f - damping);
            const float b = allpass (lines[allpassRight], L[allpassRight], dampRight * decay, decayDiffusion2);
            feedbackRight = delayLine (lines[delay2Right], L[delay2Right], b);
        }
        feedbackLeft = feedbackLeftNext;

        bandwidthState = flushTiny (bandwidthState);
        dampLeft = flushTiny (dampLeft);
        dampRight = flushTiny (dampRight);
        feedbackLeft = flushTiny (feedbackLeft);
        feedbackRight = flushTiny (feedbackRight);

        const auto& tl = tapsLeft;
        const auto& tr = tapsRight;
        const float yLeft = 0.6f * (lines[delay1Right].tap (tl[0]) + lines[delay1Right].tap (tl[1])
                                    - lines[allpassRight].tap (tl[2]) + lines[delay2Right].tap (tl[3])
                                    - lines[delay1Left].tap (tl[4]) - lines[allpassLeft].tap (tl[5])
                                    - lines[delay2Left].tap (tl[6]));
        const float yRight = 0.6f * (lines[delay1Left].tap (tr[0]) + lines[delay1Left].tap (tr[1])
                                     - lines[allpassLeft].tap (tr[2]) + lines[delay2Left].tap (tr[3])
                                     - lines[delay1Right].tap (tr[4]) - lines[allpassRight].tap (tr[5])
                                     - lines[delay2Right].tap (tr[6]));

        const float dl = left[i], dr = right[i];
        left[i] = yLeft * wetGain1 + yRight * wetGain2 + dl * dryGain;
        right[i] = yLeft * wetGain2 + yRight * wetGain1 + dr * dryGain;
    }

    dryGain = targetDry;
    wetGain1 = targetWet1;
    wetGain2 = targetWet2;
    decay = targetDecay;
    damping = targetDamping;
}

} // namespace bramo
