#include "engine/Biquad.h"
#include "engine/Delay.h"
#include "engine/Dynamics.h"
#include "engine/Limiter.h"
#include "engine/LookaheadLimiter.h"
#include "engine/Reverb.h"

#include <gtest/gtest.h>

#include <bit>
#include <cstdint>

#include <cmath>
#include <complex>
#include <random>
#include <vector>
#include <algorithm>
#include <limits>

using namespace bramo;

namespace
{
constexpr double pi = 3.14159265358979323846;

// |H(e^jw)| in dB from the five coefficients, in double precision.
double transferDb (const float* c, double rate, double hz)
{
    const std::complex<double> z1 = std::polar (1.0, -2.0 * pi * hz / rate);
    const std::complex<double> z2 = z1 * z1;
    const auto h =
        ((double) c[0] + (double) c[1] * z1 + (double) c[2] * z2) / (1.0 + (double) c[3] * z1 + (double) c[4] * z2);
    return 20.0 * std::log10 (std::abs (h));
}

// Gain in dB measured by running a sine through the filter section (RMS ratio).
double measuredDb (const float* c, double rate, double hz)
{
    Biquad f;
    f.setCoefficients (c);
    const int n = (int) rate; // one second: settled
    std::vector<float> l ((size_t) n), r ((size_t) n);
    for (int k = 0; k < n; ++k)
        l[(size_t) k] = r[(size_t) k] = (float) (0.25 * std::sin (2.0 * pi * hz * k / rate));
    const auto input = l;
    f.process ({ l.data(), r.data(), n });
    double sumIn = 0.0, sumOut = 0.0;
    for (int k = n / 2; k < n; ++k)
    {
        sumIn += (double) input[(size_t) k] * input[(size_t) k];
        sumOut += (double) l[(size_t) k] * l[(size_t) k];
    }
    return 10.0 * std::log10 (sumOut / sumIn);
}
} // namespace

TEST (CompressorCurve, KneeAndSlope)
{
    struct Case
    {
        float level, threshold, ratio, expected;
    } cases[] = {
        { -20.0f, -18.0f, 4.0f, 0.0625f }, // inside the knee
        { 0.0f, -18.0f, 4.0f, 13.5f },     // above it
        { -25.0f, -18.0f, 4.0f, 0.0f },    // below it
        { -21.0f, -18.0f, 4.0f, 0.0f },    // start of the knee
        { -15.0f, -18.0f, 4.0f, 2.25f },   // end of the knee meets the slope
        { 0.0f, -18.0f, 1.01f, 0.0f },     { 10.0f, -40.0f, 1.0f, 0.0f }, { -10.0f, -20.0f, 20.0f, 9.5f },
    };
    for (const auto& c : cases)
        EXPECT_NEAR (compressorGainReductionDb (c.level, c.threshold, c.ratio), c.expected, 1e-4f)
            << c.level << " " << c.threshold << " " << c.ratio;
}

TEST (Biquad, ResponsesMatchTheTransferFunctionAndTheCookbookPoints)
{
    struct Case
    {
        int type;
        double f0, q, gainDb, testHz, expectedDb;
    } cases[] = {
        { 1, 1000.0, 0.707, 6.0, 1000.0, 6.0 }, // peak gain at the centre
        { 1, 2500.0, 4.0, -9.0, 2500.0, -9.0 },
        { 1, 1000.0, 1.0, 12.0, 50.0, 0.0 },  // far below the band: flat
        { 0, 200.0, 0.707, 9.0, 10.0, 9.0 },  // low shelf: full gain near DC
        { 0, 200.0, 0.707, 9.0, 200.0, 4.5 }, // half the gain at its corner
        { 0, 200.0, 0.707, -6.0, 15000.0, 0.0 },
        { 2, 5000.0, 0.707, -8.0, 23000.0, -8.0 }, // high shelf near Nyquist
        { 2, 5000.0, 0.707, 6.0, 5000.0, 3.0 },
        { 5, 5000.0, 0.707, 6.0, 5000.0, 3.0 },                // unknown types act as high shelves
        { 3, 120.0, 0.7071067811865476, 0.0, 120.0, -3.0103 }, // high-pass corner
        { 3, 120.0, 0.707, 0.0, 8000.0, 0.0 },
    };
    for (const auto& c : cases)
    {
        float coeffs[5];
        computeBiquad (coeffs, c.type, 48000.0, c.f0, c.q, c.gainDb);
        EXPECT_NEAR (transferDb (coeffs, 48000.0, c.testHz), c.expectedDb, 0.05) << c.type << " @" << c.testHz;
        EXPECT_NEAR (measuredDb (coeffs, 48000.0, c.testHz), transferDb (coeffs, 48000.0, c.testHz), 0.05)
            << c.type << " @" << c.testHz;
    }

    // the high-pass removes DC
    float hp[5];
    computeBiquad (hp, 3, 48000.0, 120.0, 0.707, 0.0);
    EXPECT_LT (transferDb (hp, 48000.0, 1.0), -80.0);
}

TEST (Biquad, PeakingWithoutGainIsFlatAndNewSectionPasses)
{
    float c[5];
    computeBiquad (c, 1, 48000.0, 1000.0, 2.0, 0.0);
    EXPECT_FLOAT_EQ (c[0], 1.0f);
    EXPECT_FLOAT_EQ (c[1], c[3]);
    EXPECT_FLOAT_EQ (c[2], c[4]);

    Biquad fresh;
    std::vector<float> l { 0.3f, -0.1f, 0.7f }, r { 1.0f, 0.0f, -1.0f };
    fresh.process ({ l.data(), r.data(), 3 });
    EXPECT_EQ (l, (std::vector<float> { 0.3f, -0.1f, 0.7f }));
    EXPECT_EQ (r, (std::vector<float> { 1.0f, 0.0f, -1.0f }));
}

TEST (Dynamics, GateThresholdMinus80IsInactiveAndQuietSignalsCloseTheGate)
{
    Dynamics d;
    d.prepare ({ 48000.0 });
    std::vector<float> l (4800, 0.001f), r (4800, 0.001f); // -60 dB

    Dynamics::Parameters p;
    p.gateOn = true;
    p.gateThresholdDb = -80.0f;
    d.setParameters (p);
    d.process ({ l.data(), r.data(), 4800 });
    EXPECT_EQ (l.back(), 0.001f);
    EXPECT_EQ (d.getGateGain(), 1.0f);

    p.gateThresholdDb = -40.0f;
    for (int block = 0; block < 20; ++block)
    {
        std::fill (l.begin(), l.end(), 0.001f);
        std::fill (r.begin(), r.end(), 0.001f);
        d.setParameters (p);
        d.process ({ l.data(), r.data(), 4800 });
    }
    EXPECT_LT (d.getGateGain(), 0.01f);
    EXPECT_LT (std::abs (l.back()), 1e-5f);
    EXPECT_NEAR (d.getLevelDb(), -60.0f, 0.1f);

    // a loud signal opens it again within a few milliseconds
    std::fill (l.begin(), l.end(), 0.5f);
    std::fill (r.begin(), r.end(), 0.5f);
    d.setParameters (p);
    d.process ({ l.data(), r.data(), 4800 });
    EXPECT_GT (d.getGateGain(), 0.99f);
}

TEST (Dynamics, CompressorSettlesOnTheCurveWithMakeUp)
{
    Dynamics d;
    d.prepare ({ 48000.0 });
    Dynamics::Parameters p;
    p.compressorOn = true;
    p.compressorThresholdDb = -18.0f;
    p.ratio = 4.0f;
    p.makeUpDb = 6.0f;
    p.attackMs = 1.0f;
    p.releaseMs = 100.0f;
    std::vector<float> l (48000, 1.0f), r (48000, -1.0f);
    d.setParameters (p);
    d.process ({ l.data(), r.data(), 48000 });
    EXPECT_NEAR (d.getReductionDb(), 13.5f, 0.05f);
    EXPECT_NEAR (20.0f * std::log10 (l.back()), -13.5f + 6.0f, 0.05f);
    EXPECT_NEAR (r.back(), -l.back(), 1e-7f);
    EXPECT_NEAR (d.getLevelDb(), 0.0f, 0.01f);

    // a ratio at 1.01 leaves the signal alone, make-up included
    p.ratio = 1.01f;
    std::fill (l.begin(), l.end(), 0.5f);
    std::fill (r.begin(), r.end(), 0.5f);
    d.setParameters (p);
    d.process ({ l.data(), r.data(), 48000 });
    EXPECT_EQ (l.back(), 0.5f);
    EXPECT_EQ (d.getReductionDb(), 0.0f);
}

TEST (Limiter, SettlesAtTheCeilingHoldsThenReleases)
{
    Limiter lim;
    lim.prepare ({ 48000.0 });
    const float ceiling = std::pow (10.0f, -1.0f / 20.0f);
    std::vector<float> l (9600, 1.0f), r (9600, 1.0f);
    lim.setCeiling (ceiling);
    lim.process ({ l.data(), r.data(), 9600 });
    EXPECT_NEAR (lim.getGain(), ceiling, 1e-4f);
    EXPECT_NEAR (lim.getReductionDb(), 1.0f, 0.01f);
    for (float x : l)
        ASSERT_LE (x, ceiling + 1e-6f);
    EXPECT_GT (lim.getHoldFramesLeft(), 0);

    // silence: the gain stays while the hold runs out, then rises with 80 ms
    const int holdLeft = lim.getHoldFramesLeft();
    std::vector<float> zl ((size_t) holdLeft, 0.0f), zr ((size_t) holdLeft, 0.0f);
    lim.setCeiling (ceiling);
    lim.process ({ zl.data(), zr.data(), holdLeft });
    EXPECT_NEAR (lim.getGain(), ceiling, 1e-6f);
    std::vector<float> ql (3840, 0.0f), qr (3840, 0.0f); // 80 ms
    lim.setCeiling (ceiling);
    lim.process ({ ql.data(), qr.data(), 3840 });
    EXPECT_NEAR (lim.getGain(), 1.0f - (1.0f - ceiling) * std::exp (-1.0f), 2e-3f);
    EXPECT_EQ (lim.getHoldFrames(), 960);
}

TEST (Limiter, SetReleaseTimesTheRecoveryAtThePreparedRateAndResetKeepsIt)
{
    struct Case
    {
        double rate, releaseMs;
    };
    for (const auto& k : { Case { 48000.0, 10.0 }, Case { 44100.0, 250.0 }, Case { 96000.0, 5.0 } })
    {
        SCOPED_TRACE (k.rate);
        Limiter lim;
        lim.prepare ({ k.rate });
        lim.setRelease (k.releaseMs);
        const float ceiling = 0.5f;
        std::vector<float> l (2048, 1.0f), r (2048, 1.0f);
        lim.setCeiling (ceiling);
        lim.process ({ l.data(), r.data(), 2048 });
        ASSERT_NEAR (lim.getGain(), ceiling, 1e-6f);

        // hold, then one release time of silence: 1 - 1/e of the way back
        const int frames = lim.getHoldFramesLeft() + (int) std::lround (k.releaseMs * 0.001 * k.rate);
        std::vector<float> zl ((size_t) frames, 0.0f), zr ((size_t) frames, 0.0f);
        lim.setCeiling (ceiling);
        lim.process ({ zl.data(), zr.data(), frames });
        EXPECT_NEAR (lim.getGain(), 1.0f - (1.0f - ceiling) * std::exp (-1.0f), 2e-3f);

        const float coeff = lim.getReleaseCoefficient();
        lim.reset();
        EXPECT_EQ (lim.getGain(), 1.0f);
        EXPECT_EQ (lim.getReductionDb(), 0.0f);
        EXPECT_EQ (lim.getHoldFramesLeft(), 0);
        EXPECT_EQ (lim.getReleaseCoefficient(), coeff);
    }
}

TEST (LookaheadLimiter, DelaysBy63SamplesAndNeverExceedsTheCeiling)
{
    LookaheadLimiter lim;
    lim.setRelease (150.0);
    lim.prepare ({ 48000.0 });
    EXPECT_EQ (lim.getLength(), 64);

    std::vector<float> l (256, 0.0f), r (256, 0.0f);
    l[10] = 0.5f;
    r[10] = -0.25f;
    lim.setCeiling (0.966f);
    lim.process ({ l.data(), r.data(), 256 });
    EXPECT_FLOAT_EQ (l[73], 0.5f);
    EXPECT_FLOAT_EQ (r[73], -0.25f);
    EXPECT_EQ (l[10], 0.0f);
    EXPECT_EQ (lim.getReductionDb(), 0.0f);

    std::mt19937 rng (7);
    std::uniform_real_distribution<float> loud (-4.0f, 4.0f);
    float worst = 0.0f;
    for (int block = 0; block < 50; ++block)
    {
        for (int k = 0; k < 256; ++k)
        {
            l[(size_t) k] = loud (rng);
            r[(size_t) k] = loud (rng) * 0.3f;
        }
        lim.setCeiling (0.966f);
        lim.process ({ l.data(), r.data(), 256 });
        for (int k = 0; k < 256; ++k)
            worst = std::max ({ worst, std::abs (l[(size_t) k]), std::abs (r[(size_t) k]) });
    }
    EXPECT_LE (worst, 0.966f);
    EXPECT_GT (lim.getReductionDb(), 6.0f);

    lim.setCeiling (0.966f);
    lim.process ({ l.data(), r.data(), 0 });
    EXPECT_EQ (lim.getReductionDb(), 0.0f);

    LookaheadLimiter unprepared;
    std::vector<float> u { 3.0f }, v { -3.0f };
    unprepared.setCeiling (0.5f);
    unprepared.process ({ u.data(), v.data(), 1 });
    EXPECT_EQ (u[0], 3.0f);
}

// Silence after sound, at rest: the last 63 frames still come out of the delay,
// a -0 keeps its sign 63 frames later, and after a long silence a click comes
// out 63 frames after it went in.
TEST (LookaheadLimiter, SilenceAfterSoundLetsTheTailOutAndKeepsTheSignOfZero)
{
    struct Case
    {
        const char* name;
        float silence; // +0 or -0
    } cases[] = { { "plus zero", 0.0f }, { "minus zero", -0.0f } };
    for (const auto& c : cases)
    {
        LookaheadLimiter lim;
        lim.prepare ({ 48000.0 });
        lim.setCeiling (0.966f);
        std::vector<float> l (128), r (128);
        for (int k = 0; k < 128; ++k)
        {
            l[(size_t) k] = 0.001f * (float) (k + 1);
            r[(size_t) k] = -0.002f * (float) (k + 1);
        }
        lim.process ({ l.data(), r.data(), 128 });
        for (int block = 0; block < 40; ++block)
        {
            std::fill (l.begin(), l.end(), c.silence);
            std::fill (r.begin(), r.end(), c.silence);
            if (block == 30)
                l[20] = 0.5f;
            lim.process ({ l.data(), r.data(), 128 });
            for (int k = 0; k < 128; ++k)
            {
                float wantLeft = c.silence, wantRight = c.silence;
                if (block == 0 && k < 63)
                {
                    wantLeft = 0.001f * (float) (k + 66);
                    wantRight = -0.002f * (float) (k + 66);
                }
                if (block == 30 && k == 83)
                    wantLeft = 0.5f;
                ASSERT_EQ (std::bit_cast<std::uint32_t> (l[(size_t) k]), std::bit_cast<std::uint32_t> (wantLeft))
                    << c.name << " block " << block << " frame " << k << ": " << l[(size_t) k];
                ASSERT_EQ (std::bit_cast<std::uint32_t> (r[(size_t) k]), std::bit_cast<std::uint32_t> (wantRight))
                    << c.name << " block " << block << " frame " << k;
            }
            EXPECT_EQ (lim.getReductionDb(), 0.0f);
        }
    }
}

TEST (Delay, TimeAndFeedbackClamps)
{
    Delay d;
    d.prepare ({ 48000.0 });
    EXPECT_EQ (d.getLineFrames() - 1, 131071);

    struct Case
    {
        float timeMs;
        float expectedSamples;
    } cases[] = { { 0.0f, 1.0f }, { 5000.0f, 131067.0f }, { 10.0f, 480.0f } };
    for (const auto& c : cases)
    {
        d.reset();
        std::vector<float> l (8, 0.0f), r (8, 0.0f);
        d.setParameters ({ c.timeMs, 0.0f, 6000.0f, 1.0f });
        d.process ({ l.data(), r.data(), 8 });
        EXPECT_FLOAT_EQ (d.getDelaySamples(), c.expectedSamples) << c.timeMs;
    }

    // an impulse, 1 ms of delay, fully wet: echoes every 48 samples, each
    // scaled by the clamped feedback (1.2 acts as 0.95), darkened only after the first
    d.reset();
    std::vector<float> l (200, 0.0f), r (200, 0.0f);
    l[0] = 1.0f;
    d.setParameters ({ 1.0f, 1.2f, 20000.0f, 1.0f });
    d.process ({ l.data(), r.data(), 200 });
    EXPECT_NEAR (l[0], 0.0f, 1e-6f); // dry is gone at mix 1
    EXPECT_NEAR (l[48], 1.0f, 1e-6f);
    float second = 0.0f;
    for (int k = 90; k < 106; ++k)
        second += l[(size_t) k];
    EXPECT_GT (second, 0.7f);
    EXPECT_LT (second, 0.951f);

    // a change of time glides with 50 ms instead of jumping
    d.reset();
    std::vector<float> a (2400, 0.0f), b (2400, 0.0f);
    d.setParameters ({ 100.0f, 0.0f, 6000.0f, 0.5f });
    d.process ({ a.data(), b.data(), 1 });
    d.setParameters ({ 200.0f, 0.0f, 6000.0f, 0.5f });
    d.process ({ a.data(), b.data(), 2400 }); // 50 ms later
    EXPECT_NEAR (d.getDelaySamples(), 9600.0f - 4800.0f * std::exp (-1.0f), 5.0f);
}

TEST (Delay, UnpreparedPassesThrough)
{
    Delay d;
    std::vector<float> l { 0.4f }, r { -0.4f };
    d.setParameters ({ 100.0f, 0.5f, 6000.0f, 1.0f });
    d.process ({ l.data(), r.data(), 1 });
    EXPECT_EQ (l[0], 0.4f);
    EXPECT_EQ (r[0], -0.4f);
}

TEST (Reverb, MixZeroIsDryAndMixOneIsOnlyTheTank)
{
    Reverb rev;
    rev.prepare ({ 48000.0 });
    std::mt19937 rng (3);
    std::uniform_real_distribution<float> noise (-1.0f, 1.0f);
    std::vector<float> l (4096), r (4096);
    for (int k = 0; k < 4096; ++k)
    {
        l[(size_t) k] = noise (rng);
        r[(size_t) k] = noise (rng);
    }
    const auto dl = l, dr = r;
    rev.setParameters ({ 0.8f, 0.3f, 1.0f, 0.0f });
    for (int block = 0; block < 4; ++block)
        rev.process ({ l.data() + block * 1024, r.data() + block * 1024, 1024 });
    EXPECT_EQ (l, dl);
    EXPECT_EQ (r, dr);

    // fully wet: the 12 ms predelay keeps the first 576 samples silent; then the tail
    rev.reset();
    std::vector<float> il (48000, 0.0f), ir (48000, 0.0f);
    il[0] = ir[0] = 1.0f;
    rev.setParameters ({ 0.5f, 0.5f, 1.0f, 1.0f });
    rev.process ({ il.data(), ir.data(), 48000 });
    for (int k = 0; k < 576; ++k)
        ASSERT_NEAR (il[(size_t) k], 0.0f, 1e-6f) << k; // cos of a float half pi is not quite 0
    double energy = 0.0;
    for (int k = 576; k < 48000; ++k)
        energy += il[(size_t) k] * il[(size_t) k];
    EXPECT_GT (energy, 1e-4);
    EXPECT_TRUE (std::isfinite (energy));
}

TEST (Reverb, UnpreparedDoesNothingAndLengthsScale)
{
    Reverb fresh;
    std::vector<float> l { 0.5f }, r { 0.25f };
    fresh.setParameters ({ 0.5f, 0.5f, 0.5f, 1.0f });
    fresh.process ({ l.data(), r.data(), 1 });
    EXPECT_EQ (l[0], 0.5f);

    Reverb rev;
    rev.prepare ({ 96000.0 });
    EXPECT_EQ (rev.getLineLength (Reverb::predelayLine), 1152);
    EXPECT_EQ (rev.getLineLength (Reverb::delay1Left), (int) std::lround (4453.0 * 96000.0 / 29761.0));
    for (int line = 0; line < Reverb::numLines; ++line)
    {
        const auto capacity = rev.getLineCapacity ((Reverb::LineIndex) line);
        EXPECT_EQ (capacity & (capacity - 1), 0); // power-of-two sizes
    }
    EXPECT_GE (rev.getLineCapacity (Reverb::modLeft),
               rev.getLineLength (Reverb::modLeft) + (int) rev.getExcursion() + 6);
}

TEST (Reverb, OutputDoesNotDependOnHowTheBlocksAreCut)
{
    // once the parameters have settled, cutting the same input into other
    // block lengths gives the same samples
    auto render = [] (const std::vector<int>& blocks, double rate) {
        Reverb rev;
        rev.prepare ({ rate });
        std::vector<float> l (6000), r (6000);
        std::mt19937 rng (11);
        std::uniform_real_distribution<float> noise (-1.0f, 1.0f);
        for (size_t k = 0; k < l.size(); ++k)
        {
            l[k] = noise (rng);
            r[k] = noise (rng);
        }
        size_t pos = 0;
        for (size_t b = 0; pos < l.size(); ++b)
        {
            const int n = std::min (blocks[b % blocks.size()], (int) (l.size() - pos));
            rev.setParameters ({ 0.7f, 0.4f, 0.6f, 0.5f });
            rev.process ({ l.data() + pos, r.data() + pos, n });
            pos += (size_t) n;
        }
        l.insert (l.end(), r.begin(), r.end());
        return l;
    };
    for (double rate : { 48000.0, 8000.0 })
    {
        const auto reference = render ({ 1 }, rate);
        EXPECT_EQ (render ({ 128 }, rate), reference) << rate;
        EXPECT_EQ (render ({ 1024, 37, 500 }, rate), reference) << rate;
    }
}

TEST (Biquad, CascadeEqualsTheSectionsOneAfterAnother)
{
    std::mt19937 rng (5);
    std::uniform_real_distribution<float> noise (-1.0f, 1.0f);
    for (int count = 0; count <= 5; ++count)
    {
        std::vector<Biquad> one ((size_t) count), other ((size_t) count);
        std::vector<Biquad*> pointers;
        for (int s = 0; s < count; ++s)
        {
            float c[5];
            computeBiquad (c, s % 4, 48000.0, 200.0 + 900.0 * s, 0.9, 4.0 - 2.0 * s);
            one[(size_t) s].setCoefficients (c);
            other[(size_t) s].setCoefficients (c);
            pointers.push_back (&other[(size_t) s]);
        }
        for (int block = 0; block < 3; ++block)
        {
            std::vector<float> l (300), r (300);
            for (size_t k = 0; k < l.size(); ++k)
            {
                l[k] = noise (rng);
                r[k] = noise (rng);
            }
            auto l2 = l, r2 = r;
            for (auto& f : one)
                f.process ({ l.data(), r.data(), 300 });
            Biquad::processCascade (pointers.data(), count, { l2.data(), r2.data(), 300 });
            EXPECT_EQ (l, l2) << count;
            EXPECT_EQ (r, r2) << count;
        }
    }
}

TEST (LookaheadLimiter, OutputDoesNotDependOnHowTheBlocksAreCut)
{
    // quiet stretches, bursts above the ceiling and the release between them
    std::vector<float> l (20000), r (20000);
    std::mt19937 rng (9);
    std::uniform_real_distribution<float> noise (-1.0f, 1.0f);
    for (size_t k = 0; k < l.size(); ++k)
    {
        const float level = (k / 3000) % 2 == 0 ? 0.4f : 2.5f;
        l[k] = level * noise (rng);
        r[k] = 0.5f * level * noise (rng);
    }
    auto render = [&] (int block) {
        LookaheadLimiter lim;
        lim.setRelease (150.0);
        lim.prepare ({ 44100.0 });
        auto a = l, b = r;
        lim.setCeiling (0.966f);
        for (size_t pos = 0; pos < a.size(); pos += (size_t) block)
            lim.process ({ a.data() + pos, b.data() + pos, std::min (block, (int) (a.size() - pos)) });
        a.insert (a.end(), b.begin(), b.end());
        return a;
    };
    const auto reference = render (1);
    EXPECT_EQ (render (256), reference);
    EXPECT_EQ (render (1000), reference);
    for (float x : reference)
        ASSERT_LE (std::abs (x), 0.966f);
}

// A bus the engine knows to hold +0 goes to its limiter unread. Where +0 must
// come out the limiter leaves such a block untouched (a poisoned block shows
// it was neither read nor written) and moves its gains as process does; where
// its delay still lets sound out it must treat the block as the block it is,
// to the bit of what process gives, and say that it touched it.
TEST (BusLimiters, BlockKnownToHoldZerosIsLeftAloneWhereZerosComeOut)
{
    constexpr int n = 128;
    const float poison = std::numeric_limits<float>::quiet_NaN();
    auto loud = [] (std::vector<float>& l, std::vector<float>& r) {
        for (int k = 0; k < n; ++k)
        {
            l[(size_t) k] = 1.5f * std::sin (0.05f * (float) k);
            r[(size_t) k] = -1.2f * std::cos (0.03f * (float) k);
        }
    };
    struct Case
    {
        const char* name;
        int soundBlocks; // loud blocks before the silence
        int silentBlocks;
        bool aheadUntouched; // the lookahead leaves the claimed +0 block at the end as it was
    } cases[] = {
        { "fresh", 0, 0, true },
        { "silence long after sound, the gains still short of 1", 3, 400, true },
        { "straight after sound, the delay still full", 3, 0, false },
        { "in the hold and the release", 3, 2, true },
        { "past the hold, in the release", 3, 8, true },
    };
    // the plain limiter has no delay: +0 in is +0 out whatever its gain
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        Limiter plain, hinted;
        LookaheadLimiter ahead, aheadHinted;
        std::vector<float> l (n), r (n);
        // the same history through each unit, each block afresh
        auto feed = [&] (auto& unit) {
            unit.prepare ({ 48000.0 });
            unit.setCeiling (0.966f);
            for (int b = 0; b < c.soundBlocks + c.silentBlocks; ++b)
            {
                if (b < c.soundBlocks)
                    loud (l, r);
                else
                    std::fill (l.begin(), l.end(), 0.0f), std::fill (r.begin(), r.end(), 0.0f);
                unit.process ({ l.data(), r.data(), n });
            }
        };
        feed (plain);
        feed (hinted);
        feed (ahead);
        feed (aheadHinted);

        // The block as the engine hands it: +0 claimed; poisoned where it may stay unread.
        auto run = [&] (auto& reference, auto& unit, bool untouchedWanted) {
            std::vector<float> wantL (n, 0.0f), wantR (n, 0.0f);
            reference.process ({ wantL.data(), wantR.data(), n });
            std::vector<float> gotL (n, untouchedWanted ? poison : 0.0f), gotR (n, untouchedWanted ? poison : 0.0f);
            const bool untouched = unit.processZeros ({ gotL.data(), gotR.data(), n });
            EXPECT_EQ (untouched, untouchedWanted);
            EXPECT_EQ (std::bit_cast<std::uint32_t> (unit.getReductionDb()),
                       std::bit_cast<std::uint32_t> (reference.getReductionDb()));
            if constexpr (requires { unit.getHoldFramesLeft(); })
            {
                EXPECT_EQ (std::bit_cast<std::uint32_t> (unit.getGain()),
                           std::bit_cast<std::uint32_t> (reference.getGain()));
                EXPECT_EQ (unit.getHoldFramesLeft(), reference.getHoldFramesLeft());
            }
            for (int k = 0; k < n; ++k)
            {
                if (untouchedWanted)
                {
                    ASSERT_TRUE (std::isnan (gotL[(size_t) k]) && std::isnan (gotR[(size_t) k])) << "read at " << k;
                    ASSERT_EQ (std::bit_cast<std::uint32_t> (wantL[(size_t) k]), 0u) << "not +0 at " << k;
                    ASSERT_EQ (std::bit_cast<std::uint32_t> (wantR[(size_t) k]), 0u) << "not +0 at " << k;
                }
                else
                {
                    ASSERT_EQ (std::bit_cast<std::uint32_t> (gotL[(size_t) k]),
                               std::bit_cast<std::uint32_t> (wantL[(size_t) k]))
                        << k;
                    ASSERT_EQ (std::bit_cast<std::uint32_t> (gotR[(size_t) k]),
                               std::bit_cast<std::uint32_t> (wantR[(size_t) k]))
                        << k;
                }
            }
        };
        {
            SCOPED_TRACE ("limiter");
            run (plain, hinted, true);
        }
        {
            SCOPED_TRACE ("lookahead limiter");
            run (ahead, aheadHinted, c.aheadUntouched);
        }
    }
}

// The lookahead limiter keeps in mind that its window is at rest. Limiting
// takes it out of rest: a quiet block after a loud one still comes out under
// the recovering gain, not as the plain delay of a limiter at rest, and once
// the gain is back the block passes as it went in.
TEST (LookaheadLimiter, QuietBlockAfterLimitingStaysUnderTheRecoveringGain)
{
    constexpr int n = 128;
    LookaheadLimiter lim;
    lim.prepare ({ 48000.0 });
    lim.setCeiling (0.966f);
    std::vector<float> l (n, 0.0f), r (n, 0.0f);
    for (int b = 0; b < 3; ++b) // at rest first, the window known so
    {
        lim.process ({ l.data(), r.data(), n });
        std::fill (l.begin(), l.end(), 0.0f), std::fill (r.begin(), r.end(), 0.0f);
    }
    std::fill (l.begin(), l.end(), 1.8f);
    std::fill (r.begin(), r.end(), -1.8f);
    lim.process ({ l.data(), r.data(), n });
    EXPECT_GT (lim.getReductionDb(), 5.0f);
    for (int b = 0; b < 400; ++b)
    {
        std::fill (l.begin(), l.end(), 0.5f);
        std::fill (r.begin(), r.end(), -0.5f);
        lim.process ({ l.data(), r.data(), n });
        if (b == 1)
            for (int k = 0; k < n; ++k)
            {
                ASSERT_LT (l[(size_t) k], 0.49f) << k;
                ASSERT_GT (r[(size_t) k], -0.49f) << k;
            }
    }
    // a second later the gain is nearly back
    EXPECT_GT (l[64], 0.4995f);
}
