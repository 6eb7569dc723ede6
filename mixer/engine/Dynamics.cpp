#include "Dynamics.h"

#include "BlockPeak.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>

#include <juce_audio_basics/juce_audio_basics.h>

namespace bramo
{

namespace
{
// 20·log10 and its inverse through the base-2 functions, which are the fast ones
constexpr float dbPerLog2 = 6.0205999132796239f;  // 20·log10(2)
constexpr float log2PerDb = 0.16609640474436813f; // log2(10)/20

inline float toDb (float x) noexcept
{
    return dbPerLog2 * std::log2 (x);
}
inline float fromDb (float db) noexcept
{
    return std::exp2 (db * log2PerDb);
}

// log2 for normal positive x, to about 1e-7: x = m·2^e with m in [√½, √2), and
// log2 m = 2/ln 2 · atanh t with t = (m - 1)/(m + 1), |t| < 0.172, by its series.
// Plain arithmetic, so that a loop over a block vectorises.
inline float log2Fast (float x) noexcept
{
    const auto bits = std::bit_cast<std::int32_t> (x);
    const std::int32_t e = (bits - 0x3f3504f3) >> 23;
    const float m = std::bit_cast<float> (bits - (e << 23));
    const float t = (m - 1.0f) / (m + 1.0f);
    const float t2 = t * t;
    const float series = 1.0f + t2 * (1.0f / 3.0f + t2 * (1.0f / 5.0f + t2 * (1.0f / 7.0f + t2 * (1.0f / 9.0f))));
    return (float) e + t * series * 2.8853900817779268f; // 2/ln 2
}

// 2^x for x in [-126, 127], to about 2e-7 relative: 2^n by the exponent bits
// times 2^f, |f| <= 1/2, by its Taylor series to the seventh power (whose rest
// is under 6e-9).
inline float exp2Fast (float x) noexcept
{
    x = std::min (std::max (x, -126.0f), 127.0f);
    constexpr float roundingShift = 12582912.0f; // 1.5·2^23: adding it rounds to an integer
    const float whole = (x + roundingShift) - roundingShift;
    const float f = x - whole;
    constexpr float c1 = 0.69314718f, c2 = 0.24022651f, c3 = 0.055504109f, c4 = 0.0096181291f, c5 = 0.0013333558f,
                    c6 = 0.00015403530f, c7 = 1.5252734e-05f;
    const float p = 1.0f + f * (c1 + f * (c2 + f * (c3 + f * (c4 + f * (c5 + f * (c6 + f * c7))))));
    return p * std::bit_cast<float> (((std::int32_t) whole + 127) << 23);
}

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

void Dynamics::prepare (const EffectSpec& spec) noexcept
{
    const double rate = spec.sampleRate;
    sampleRate = rate;
    gateAttack = (float) std::exp (-1.0 / (rate * 0.001));
    gateRelease = (float) std::exp (-1.0 / (rate * 0.08));
    gateOpen = (float) std::exp (-1.0 / (rate * 0.002));
    gateClose = (float) std::exp (-1.0 / (rate * 0.12));
    reset();
}

void Dynamics::reset() noexcept
{
    // the attack and release are worked out again from the next parameters
    attackMsUsed = releaseMsUsed = -1.0f;
    gateEnvelope = compEnvelope = 0.0f;
    gateGain = 1.0f;
    reductionDb = 0.0f;
    levelDb = -100.0f;
    gateGainOut = 1.0f;
}

// Neither gate nor compressor: the block passes as it is and only its level is metered.
[[gnu::always_inline]] inline void Dynamics::meterUnprocessed (const float* left, const float* right,
                                                               int numFrames) noexcept
{
    meterPassedBlock (numFrames > 0 ? blockPeak (left, right, numFrames) : 0.0f);
}

bool Dynamics::gateActive() const noexcept
{
    return parameters.gateOn && parameters.gateThresholdDb > -79.5f;
}

bool Dynamics::compressorActive() const noexcept
{
    return parameters.compressorOn && parameters.ratio > 1.01f;
}

bool Dynamics::passesBlocksUnchanged() const noexcept
{
    return ! gateActive() && ! compressorActive();
}

void Dynamics::meterPassedBlock (float peak) noexcept
{
    // Silent and steady blocks bring the same peak again and again.
    if (std::bit_cast<std::uint32_t> (peak) != std::bit_cast<std::uint32_t> (lastPassedPeak))
    {
        lastPassedPeak = peak;
        lastPassedDb = toDb (peak + 1e-9f);
    }
    levelDb = lastPassedDb;
    reductionDb = 0.0f;
    gateGain = 1.0f;
    gateGainOut = 1.0f;
}

[[gnu::always_inline]] inline void Dynamics::updateCompressorTimes() noexcept
{
    const Parameters& p = parameters;
    if (p.attackMs != attackMsUsed || p.releaseMs != releaseMsUsed)
    {
        attackMsUsed = p.attackMs;
        releaseMsUsed = p.releaseMs;
        compAttack = (float) std::exp (-1.0 / (std::max ((double) p.attackMs * 0.001, 0.0001) * sampleRate));
        compRelease = (float) std::exp (-1.0 / (std::max ((double) p.releaseMs * 0.001, 0.005) * sampleRate));
    }
}

// The detector comparisons in the linear domain give the same decisions as
// comparing dB values, without a logarithm per sample: the gate opens above its
// threshold, and the compressor curve is zero below the knee's start.
[[gnu::always_inline]] inline Dynamics::BlockSettings Dynamics::blockSettings (bool gateActive,
                                                                               bool compActive) const noexcept
{
    const Parameters& p = parameters;
    return { gateActive,
             compActive,
             compActive ? dbToGain (p.makeUpDb) : 1.0f,
             dbToGain (p.gateThresholdDb) - 1e-9f,
             dbToGain (p.compressorThresholdDb - 3.0f) - 1e-9f,
             p.compressorThresholdDb,
             1.0f - 1.0f / p.ratio };
}

// The gate's and the compressor's detectors over a chunk, one frame after
// another: the gate's gain and the compressor's envelope per frame. Returns the
// largest envelope so far.
[[gnu::always_inline]] inline float Dynamics::runDetectors (const float* l, const float* r, int n,
                                                            const BlockSettings& settings, float largest, float* gain,
                                                            float* envelope) noexcept
{
    float peaks[chunk];
    for (int i = 0; i < n; ++i)
        peaks[i] = std::max (std::abs (l[i]), std::abs (r[i]));

    float ge = gateEnvelope, gg = gateGain, ce = compEnvelope;
    for (int i = 0; i < n; ++i)
    {
        const float peak = peaks[i];
        float g = 1.0f;

        if (settings.gateActive)
        {
            const float k = peak > ge ? gateAttack : gateRelease;
            ge = (1.0f - k) * peak + k * ge;
            const float target = ge > settings.gateOpenLevel ? 1.0f : 0.0f;
            const float k2 = target > gg ? gateOpen : gateClose;
            gg = (1.0f - k2) * target + k2 * gg;
            g = gg;
        }

        const float k3 = peak > ce ? compAttack : compRelease;
        ce = (1.0f - k3) * peak + k3 * ce;
        largest = std::max (largest, ce);
        gain[i] = g;
        envelope[i] = ce;
    }
    gateEnvelope = ge;
    gateGain = gg;
    compEnvelope = ce;
    return largest;
}

namespace
{
// The compressor's curve (reductionCurve without branches; below the knee's
// start no reduction) and make-up into the gains. Returns the largest reduction.
[[gnu::always_inline]] inline float compress (const float* envelope, float* gain, float* reduction, int n,
                                              float threshold, float slope, float kneeStartLevel, float makeUp) noexcept
{
    for (int i = 0; i < n; ++i)
    {
        const float over = dbPerLog2 * log2Fast (envelope[i] + 1e-9f) - threshold;
        const float knee = (over + 3.0f) * (over + 3.0f) * slope / 12.0f;
        float rd = 2.0f * std::abs (over) <= 6.0f ? knee : over * slope;
        const bool reduces = (envelope[i] >= kneeStartLevel) & (2.0f * over >= -6.0f);
        rd = reduces ? rd : 0.0f;
        reduction[i] = rd;
        gain[i] = gain[i] * exp2Fast (-rd * log2PerDb) * makeUp; // 2^0 is exactly 1
    }
    return juce::FloatVectorOperations::findMaximum (reduction, n);
}

[[gnu::always_inline]] inline void applyGains (float* l, float* r, const float* gain, int n) noexcept
{
    for (int i = 0; i < n; ++i)
    {
        l[i] *= gain[i];
        r[i] *= gain[i];
    }
}
} // namespace

void Dynamics::meterSilence() noexcept
{
    meterPassedBlock (0.0f);
}

void Dynamics::process (StereoBlock block) noexcept
{
    float* const left = block.left;
    float* const right = block.right;
    const int numFrames = block.numFrames;
    const bool gateActive = this->gateActive();
    const bool compActive = compressorActive();

    if (! gateActive && ! compActive)
    {
        meterUnprocessed (left, right, numFrames);
        return;
    }

    updateCompressorTimes();
    const BlockSettings settings = blockSettings (gateActive, compActive);

    float maxEnvelope = 0.0f;
    float maxReduction = 0.0f;

    // The detectors are recursions and run one frame after another; the
    // compressor's curve and the gains then run over the chunk as vectors.
    float gain[chunk], envelope[chunk], reduction[chunk];
    for (int start = 0; start < numFrames; start += chunk)
    {
        const int n = std::min (chunk, numFrames - start);
        float* const l = left + start;
        float* const r = right + start;

        maxEnvelope = runDetectors (l, r, n, settings, maxEnvelope, gain, envelope);
        if (compActive)
            maxReduction = std::max (maxReduction, compress (envelope, gain, reduction, n, settings.threshold,
                                                             settings.slope, settings.kneeStartLevel, settings.makeUp));
        applyGains (l, r, gain, n);
    }

    reductionDb = maxReduction;
    levelDb = toDb (maxEnvelope + 1e-9f);
    gateGainOut = gateActive ? gateGain : 1.0f;
}

} // namespace bramo
