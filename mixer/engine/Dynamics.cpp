#include "Dynamics.h"

#include <algorithm>
#include <cmath>

#include <juce_audio_basics/juce_audio_basics.h>

namespace bramo
{

namespace
{
// 20·log10 and its inverse through the base-2 functions, which are the fast ones
constexpr float dbPerLog2 = 6.0205999132796239f;  // 20·log10(2)
constexpr float log2PerDb = 0.16609640474436813f; // log2(10)/20

inline float toDb (float x) noexcept { return dbPerLog2 * std::log2 (x); }
inline float fromDb (float db) noexcept { return std::exp2 (db * log2PerDb); }

inline float reductionCurve (float levelDb, float thresholdDb, float ratio) noexcept
{
    if (ratio <= 1.01f)
        return 0.0f;
    const float over = levelDb - thresholdDb;
    if (2.0f * over < -6.0f)
        return 0.0f;
    const float slope = 1.0f - 1.0f / ratio;
    if (2.0f * std::abs (over) <= 6.0f)
        return (over + 3.0f) * (over + 3.0f) * slope / 12.0f;
    return over * slope;
}
} // namespace

float compressorGainReductionDb (float levelDb, float thresholdDb, float ratio) noexcept
{
    return reductionCurve (levelDb, thresholdDb, ratio);
}

void Dynamics::prepare (double rate) noexcept
{
    sampleRate = rate;
    gateAttack = (float) std::exp (-1.0 / (rate * 0.001));
    gateRelease = (float) std::exp (-1.0 / (rate * 0.08));
    gateOpen = (float) std::exp (-1.0 / (rate * 0.002));
    gateClose = (float) std::exp (-1.0 / (rate * 0.12));
    attackMsUsed = releaseMsUsed = -1.0f;
    gateEnvelope = compEnvelope = 0.0f;
    gateGain = 1.0f;
    reductionDb = 0.0f;
    levelDb = -100.0f;
    gateGainOut = 1.0f;
}

void Dynamics::process (float* left, float* right, int numFrames, const Parameters& p) noexcept
{
    const bool gateActive = p.gateOn && p.gateThresholdDb > -79.5f;
    const bool compActive = p.compressorOn && p.ratio > 1.01f;

    if (! gateActive && ! compActive)
    {
        float peak = 0.0f;
        if (numFrames > 0)
        {
            const auto l = juce::FloatVectorOperations::findMinAndMax (left, numFrames);
            const auto r = juce::FloatVectorOperations::findMinAndMax (right, numFrames);
            peak = std::max ({ -l.getStart(), l.getEnd(), -r.getStart(), r.getEnd() });
        }
        levelDb = toDb (peak + 1e-9f);
        reductionDb = 0.0f;
        gateGain = 1.0f;
        gateGainOut = 1.0f;
        return;
    }

    if (p.attackMs != attackMsUsed || p.releaseMs != releaseMsUsed)
    {
        attackMsUsed = p.attackMs;
        releaseMsUsed = p.releaseMs;
        compAttack = (float) std::exp (-1.0 / (std::max ((double) p.attackMs * 0.001, 0.0001) * sampleRate));
        compRelease = (float) std::exp (-1.0 / (std::max ((double) p.releaseMs * 0.001, 0.005) * sampleRate));
    }

    const float makeUp = compActive ? std::pow (10.0f, p.makeUpDb / 20.0f) : 1.0f;

    // The detector comparisons in the linear domain give the same decisions as
    // comparing dB values, without a logarithm per sample: the gate opens above
    // its threshold, and the compressor curve is zero below the knee's start.
    const float gateOpenLevel = std::pow (10.0f, p.gateThresholdDb / 20.0f) - 1e-9f;
    const float kneeStartLevel = std::pow (10.0f, (p.compressorThresholdDb - 3.0f) / 20.0f) - 1e-9f;

    float maxEnvelope = 0.0f;
    float maxReduction = 0.0f;

    for (int i = 0; i < numFrames; ++i)
    {
        const float peak = std::max (std::abs (left[i]), std::abs (right[i]));
        float g = 1.0f;

        if (gateActive)
        {
            const float k = peak > gateEnvelope ? gateAttack : gateRelease;
            gateEnvelope = (1.0f - k) * peak + k * gateEnvelope;
            const float target = gateEnvelope > gateOpenLevel ? 1.0f : 0.0f;
            const float k2 = target > gateGain ? gateOpen : gateClose;
            gateGain = (1.0f - k2) * target + k2 * gateGain;
            g = gateGain;
        }

        const float k3 = peak > compEnvelope ? compAttack : compRelease;
        compEnvelope = (1.0f - k3) * peak + k3 * compEnvelope;
        maxEnvelope = std::max (maxEnvelope, compEnvelope);

        if (compActive)
        {
            if (compEnvelope >= kneeStartLevel)
            {
                const float r = reductionCurve (toDb (compEnvelope + 1e-9f), p.compressorThresholdDb, p.ratio);
                if (r > 0.0f)
                {
                    g *= fromDb (-r);
                    maxReduction = std::max (maxReduction, r);
                }
            }
            g *= makeUp;
        }

        left[i] *= g;
        right[i] *= g;
    }

    reductionDb = maxReduction;
    levelDb = toDb (maxEnvelope + 1e-9f);
    gateGainOut = gateActive ? gateGain : 1.0f;
}

} // namespace bramo
