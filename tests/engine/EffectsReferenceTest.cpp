// The reverb, the look-ahead limiter and the gate/compressor against plain
// models written from their descriptions alone: every unit runs the same random
// blocks, parameters and rates as its model, and the samples must agree.

#include "engine/Dynamics.h"
#include "engine/LookaheadLimiter.h"
#include "engine/Reverb.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

using namespace bramo;

namespace
{
constexpr double pi = 3.14159265358979323846;
// The tests also use these as seeds: each rate, cast to unsigned, starts its own random sequence,
// so a failure at one rate repeats exactly.
constexpr double rates[] = { 8000.0, 22050.0, 44100.0, 48000.0, 96000.0, 192000.0 };

// A delay line of any length: tap (k) is the sample written k frames ago.
struct ModelLine
{
    // A ring in which w is the next slot to be overwritten, so data[w] holds the oldest sample.
    // After resize the content is silence.
    std::vector<double> data;
    size_t w = 0;

    void resize (size_t n)
    {
        data.assign (n, 0.0);
        w = 0;
    }
    // k must lie between 1 and data.size(). tap (1) is the newest sample and tap (data.size()) the
    // oldest; tap (0) would wrap round to the oldest as well, and a k larger than w + size would
    // underflow.
    double tap (size_t k) const { return data[(w + data.size() - k) % data.size()]; }
    void write (double x)
    {
        data[w] = x;
        w = (w + 1) % data.size();
    }
};

//==============================================================================
// The plate reverberator of Dattorro's figure-of-eight tank, scaled from
// 29761 Hz, in double precision.
struct ModelReverb
{
    // The order must match the base lengths in the constructor, which are indexed by these values.
    // Suffixes L and R mark the two halves of the tank; count sizes the arrays.
    enum
    {
        pre,
        in1,
        in2,
        in3,
        in4,
        modL,
        modR,
        d1L,
        d1R,
        apL,
        apR,
        d2L,
        d2R,
        count
    };
    ModelLine line[count];
    size_t len[count] {};
    double excursion = 0.0, rate = 48000.0;
    size_t tapL[7] {}, tapR[7] {};
    // Filter and feedback states carried from frame to frame. fbL and fbR hold the last output of
    // each half, which feeds the opposite half one frame later.
    double bw = 0.0, dampL = 0.0, dampR = 0.0, fbL = 0.0, fbR = 0.0, phase = 0.0;
    double cur[5] {}; // dry, wet1, wet2, decay, damping
    // True until the first non-empty block, which takes its parameters at once instead of ramping
    // up from the zeros in cur.
    bool first = true;

    // Rounds to the nearest frame and never goes below 1, since a tap of 0 would read the oldest
    // sample. At 48000 Hz s is about 1.6128, so 142 becomes 229.
    static size_t scaled (double s, int n) { return (size_t) std::max (std::lround (s * n), 1L); }

    explicit ModelReverb (double r) : rate (r)
    {
        const double s = r / 29761.0;
        const int base[count] = { 0, 142, 107, 379, 277, 672, 908, 4453, 4217, 1800, 2656, 3720, 3163 };
        // The pre-delay is a time of 12 ms and not a scaled length, 576 frames at 48000 Hz, which
        // is why its entry in base is an unused 0.
        len[pre] = (size_t) std::max (std::lround (r * 0.012), 1L);
        for (int i = 1; i < count; ++i)
            len[i] = scaled (s, base[i]);
        excursion = s * 16.0;
        // Entry j belongs to the j-th term of the output sums in process, so the order here and
        // there must change together. Each offset has to stay shorter than the line it is read
        // from.
        const int left[7] = { 266, 2974, 1913, 1996, 1990, 187, 1066 };
        const int right[7] = { 353, 3627, 1228, 2673, 2111, 335, 121 };
        for (int i = 0; i < 7; ++i)
        {
            tapL[i] = scaled (s, left[i]);
            tapR[i] = scaled (s, right[i]);
        }
        // Room for the furthest modulated read, len + excursion + 1. At 48000 Hz modL has length
        // 1084 and an excursion of 25.8, so it reads up to tap 1110 of a buffer of 1117.
        for (int i = 0; i < count; ++i)
            line[i].resize (len[i] + (size_t) excursion + 8);
    }

    // The line is read before it is written, which makes the delay exactly len[i] frames. An
    // impulse of 1 with g = 0.75 gives 0.75 at once, and len[i] frames later 1 - 0.75 * 0.75 =
    // 0.4375.
    double allpass (int i, double g, double x)
    {
        const double d = line[i].tap (len[i]);
        const double v = x - g * d;
        line[i].write (v);
        return d + g * v;
    }

    double delay (int i, double x)
    {
        const double d = line[i].tap (len[i]);
        line[i].write (x);
        return d;
    }

    // An allpass with a moving delay and the opposite signs to allpass(). The wobble of -1 to 1
    // maps to 0 to excursion extra frames, so the line never gets shorter than len[i]. The
    // fraction is interpolated linearly between the two neighbouring taps.
    double modulated (int i, double x, double wobble)
    {
        const double p = (double) len[i] + (wobble * 0.5 + 0.5) * excursion;
        const auto k = (size_t) p;
        const double f = p - (double) k;
        const double a = line[i].tap (k), b = line[i].tap (k + 1);
        const double d = a + (b - a) * f;
        const double v = x + 0.7 * d;
        line[i].write (v);
        return d - 0.7 * v;
    }

    // Linear interpolation over eleven points for a size already clamped to 0..1. Size 0.25 gives
    // i = 2 and frac = 0.5, halfway between t[2] and t[3]. For size 1 the index is held at 9 with
    // frac = 1, which yields t[10] without reading past the end.
    static double table (const double* t, double size)
    {
        const int i = std::min ((int) (size * 10.0), 9);
        const double frac = size * 10.0 - i;
        return t[i] + (t[i + 1] - t[i]) * frac;
    }

    void process (float* l, float* r, int n, double size, double damping, double width, double mix)
    {
        // An empty block leaves the state alone, including first, so the initial jump to the
        // targets is kept for the first block with samples.
        if (n <= 0)
            return;
        static const double decayTable[11] = { 0.076,  0.1176, 0.1594, 0.2049, 0.2563, 0.3173,
                                               0.4038, 0.5062, 0.6239, 0.7502, 0.8915 };
        static const double gainTable[11] = { 0.4826, 0.5046, 0.5299, 0.5586, 0.5911, 0.6264,
                                              0.6594, 0.6924, 0.7215, 0.7478, 0.7586 };
        size = std::clamp (size, 0.0, 1.0);
        damping = std::clamp (damping, 0.0, 1.0);
        width = std::clamp (width, 0.0, 1.0);
        mix = std::clamp (mix, 0.0, 1.0);
        // Sine for the wet and cosine for the dry part keep the sum of their squares constant over
        // mix. The wet share also depends on size through gainTable.
        const double w = std::sin (mix * pi / 2.0) * table (gainTable, size) * 0.5;
        // Width divides the wet gain between a channel's own output and the opposite one: width 1
        // gives 2w and 0, fully separate, while width 0 gives w and w, the same wet signal on both
        // sides.
        const double target[5] = { std::cos (mix * pi / 2.0), (1.0 + width) * w, (1.0 - width) * w,
                                   table (decayTable, size), damping * 0.6 };
        if (first)
            std::copy (target, target + 5, cur);
        first = false;
        double start[5];
        std::copy (cur, cur + 5, start);

        for (int k = 0; k < n; ++k)
        {
            // Linear ramp across the block: from 0 to 1 in four frames it gives 0.25, 0.5, 0.75,
            // 1. The last frame takes the target itself, so rounding cannot carry over into the
            // next block's start.
            for (int p = 0; p < 5; ++p)
                cur[p] = k == n - 1 ? target[p] : start[p] + (target[p] - start[p]) * (k + 1) / n;
            const double dry = cur[0], wet1 = cur[1], wet2 = cur[2], decay = cur[3], damp = cur[4];

            // The tank is fed with the mono mean; stereo arises only from the different taps and
            // from the dry signal.
            const double x = ((double) l[k] + (double) r[k]) * 0.5;
            const double delayed = delay (pre, x);
            bw = bw + (delayed - bw) * 0.9995;
            double diffused = allpass (in1, 0.75, bw);
            diffused = allpass (in2, 0.75, diffused);
            diffused = allpass (in3, 0.625, diffused);
            diffused = allpass (in4, 0.625, diffused);

            // One turn per second at any rate. The step is far smaller than a full turn, so a
            // single subtraction is enough to wrap.
            phase += 2.0 * pi / rate;
            if (phase >= 2.0 * pi)
                phase -= 2.0 * pi;
            // Follows the decay within limits: decay 0.076 gives 0.25, 0.2563 gives 0.4063, and
            // from 0.35 upwards it stays at 0.5.
            const double diffusion2 = std::clamp (decay + 0.15, 0.25, 0.5);
            // Both feedbacks are taken before either half runs. Reading fbL directly in the right
            // half would pick up the value just written for this frame and shorten that path by
            // one frame.
            const double fromRight = fbR, fromLeft = fbL;

            double a = modulated (modL, diffused + decay * fromRight, std::sin (phase));
            a = delay (d1L, a);
            // One-pole low-pass: damp 0 passes the signal unchanged, and the largest value, 0.6,
            // moves the state by 0.4 of the difference per frame.
            dampL = dampL + (a - dampL) * (1.0 - damp);
            // The decay acts a second time here, after its use on the crossed feedback, so a pass
            // through one half is scaled by decay twice.
            a = allpass (apL, diffusion2, dampL * decay);
            fbL = delay (d2L, a);

            // The cosine puts the right modulation a quarter turn ahead of the left, so the two
            // halves do not waver together.
            double b = modulated (modR, diffused + decay * fromLeft, std::cos (phase));
            b = delay (d1R, b);
            dampR = dampR + (b - dampR) * (1.0 - damp);
            b = allpass (apR, diffusion2, dampR * decay);
            fbR = delay (d2R, b);

            // Residues this small become exact zeros, so these states do not keep shrinking for
            // ever in silence. The threshold is far below what the comparison can resolve.
            for (double* v : { &bw, &dampL, &dampR, &fbL, &fbR })
                if (std::abs (*v) < 1e-20)
                    *v = 0.0;

            // The left output adds from the right half's delays and subtracts mostly from the left
            // half; yR mirrors it. The taps are read after this frame's writes, so tap (1) is the
            // current sample, and moving the sums above the tank would shift them all by one
            // frame.
            const double yL =
                0.6
                * (line[d1R].tap (tapL[0]) + line[d1R].tap (tapL[1]) - line[apR].tap (tapL[2]) + line[d2R].tap (tapL[3])
                   - line[d1L].tap (tapL[4]) - line[apL].tap (tapL[5]) - line[d2L].tap (tapL[6]));
            const double yR =
                0.6
                * (line[d1L].tap (tapR[0]) + line[d1L].tap (tapR[1]) - line[apL].tap (tapR[2]) + line[d2L].tap (tapR[3])
                   - line[d1R].tap (tapR[4]) - line[apR].tap (tapR[5]) - line[d2R].tap (tapR[6]));
            const double inL = l[k], inR = r[k];
            l[k] = (float) (yL * wet1 + yR * wet2 + inL * dry);
            r[k] = (float) (yL * wet2 + yR * wet1 + inR * dry);
        }
    }
};

//==============================================================================
// The look-ahead limiter: delayed signal times the moving average of the gains
// that the coming peaks require.
struct ModelLookahead
{
    // Four rings sharing one position: the delayed input, the gain each frame needs by itself, and
    // the gains after the release. gainSum is the running sum of smooth and must be updated with
    // it.
    std::vector<float> delayL, delayR, required, smooth;
    double gainSum = 0.0;
    float gain = 1.0f, releaseCoeff = 0.0f, reductionDb = 0.0f;
    int length = 0, position = 0;

    ModelLookahead (double rate, double releaseMs)
    {
        // 1.33 ms, at least 8 frames: 64 at 48000 Hz and 11 at 8000 Hz.
        length = (int) std::max (std::lround (rate * 0.00133), 8L);
        releaseCoeff = (float) (1.0 - std::exp (-1.0 / (releaseMs * 0.001 * rate)));
        delayL.assign ((size_t) length, 0.0f);
        delayR.assign ((size_t) length, 0.0f);
        required.assign ((size_t) length, 1.0f);
        smooth.assign ((size_t) length, 1.0f);
        // Must equal the sum of the ones in smooth, so that the limiter starts at unity gain.
        gainSum = length;
    }

    // A peak's required gain stays in the window for length frames, so gain is at or below it for
    // that long. The peak leaves the delay length - 1 frames after entering, just when the average
    // consists entirely of such gains.
    void process (float* l, float* r, int n, float ceiling)
    {
        float smallest = 1.0f;
        for (int k = 0; k < n; ++k)
        {
            const float p = std::max (std::abs (l[k]), std::abs (r[k]));
            // A peak of 2 under a ceiling of 0.5 needs 0.25. Quieter frames need no reduction, and
            // the comparison also keeps silence out of the division.
            required[(size_t) position] = p > ceiling ? ceiling / p : 1.0f;
            const float m = *std::min_element (required.begin(), required.end());
            // Falls at once and recovers exponentially; the moving average turns the sudden drop
            // into a ramp.
            if (gain > m)
                gain = m;
            else
                gain += (m - gain) * releaseCoeff;
            // The gain leaving the window is subtracted before its slot is overwritten.
            gainSum += gain - smooth[(size_t) position];
            smooth[(size_t) position] = gain;
            delayL[(size_t) position] = l[k];
            delayR[(size_t) position] = r[k];
            // The next slot holds the oldest sample, so the delay is length - 1 frames.
            const int next = (position + 1) % length;
            const float applied = (float) std::min (gainSum / length, 1.0);
            // The clamp catches what the average cannot promise, such as a ceiling lowered after
            // the gains in the window were worked out, or rounding.
            l[k] = std::clamp (delayL[(size_t) next] * applied, -ceiling, ceiling);
            r[k] = std::clamp (delayR[(size_t) next] * applied, -ceiling, ceiling);
            position = next;
            smallest = std::min (smallest, applied);
        }
        // Reports the deepest gain of the block as positive dB: 0.5 gives about 6.02. Gains within
        // 0.0001 of unity count as no reduction.
        reductionDb = smallest < 0.9999f ? -20.0f * std::log10 (smallest) : 0.0f;
    }
};

//==============================================================================
// The gate and the soft-knee compressor on one peak detector.
float modelCurve (float level, float threshold, float ratio)
{
    const float over = level - threshold;
    if (ratio <= 1.01f || 2.0f * over < -6.0f)
        return 0.0f;
    const float slope = 1.0f - 1.0f / ratio;
    if (2.0f * std::abs (over) <= 6.0f)
        return (over + 3.0f) * (over + 3.0f) * slope / 12.0f;
    return over * slope;
}

struct ModelDynamics
{
    double rate;
    // Smoothing factors, the share of the old value kept per frame. The gate's detector uses 1 ms
    // up and 80 ms down, its gain 2 ms to open and 120 ms to close.
    float gateAttack, gateRelease, gateOpen, gateClose, compAttack = 0.0f, compRelease = 0.0f;
    // Negative start values differ from the times used in the test, so the first active block
    // computes the compressor's factors.
    float attackUsed = -1.0f, releaseUsed = -1.0f;
    float gateEnvelope = 0.0f, compEnvelope = 0.0f, gateGain = 1.0f;
    float reductionDb = 0.0f, levelDb = -100.0f, gateGainOut = 1.0f;

    explicit ModelDynamics (double r)
        : rate (r), gateAttack ((float) std::exp (-1.0 / (r * 0.001))),
          gateRelease ((float) std::exp (-1.0 / (r * 0.08))), gateOpen ((float) std::exp (-1.0 / (r * 0.002))),
          gateClose ((float) std::exp (-1.0 / (r * 0.12)))
    {
    }

    void process (float* l, float* r, int n, const Dynamics::Parameters& p)
    {
        // A gate threshold of -79.5 dB or less switches the gate off, and a ratio up to 1.01 does
        // the same for the compressor.
        const bool gate = p.gateOn && p.gateThresholdDb > -79.5f;
        const bool comp = p.compressorOn && p.ratio > 1.01f;
        // With both off the samples pass untouched and the level is the plain block peak, -180 dB
        // for silence. The two envelopes stay frozen and carry on from there once a unit is
        // switched on, while the gate gain returns to 1.
        if (! gate && ! comp)
        {
            float peak = 0.0f;
            for (int k = 0; k < n; ++k)
                peak = std::max ({ peak, std::abs (l[k]), std::abs (r[k]) });
            levelDb = 20.0f * std::log10 (peak + 1e-9f);
            reductionDb = 0.0f;
            gateGain = gateGainOut = 1.0f;
            return;
        }
        if (p.attackMs != attackUsed || p.releaseMs != releaseUsed)
        {
            attackUsed = p.attackMs;
            releaseUsed = p.releaseMs;
            // The floors of 0.1 ms and 5 ms keep a time of 0 out of the division.
            compAttack = (float) std::exp (-1.0 / (std::max (p.attackMs * 0.001, 0.0001) * rate));
            compRelease = (float) std::exp (-1.0 / (std::max (p.releaseMs * 0.001, 0.005) * rate));
        }
        const float makeUp = comp ? std::pow (10.0f, p.makeUpDb / 20.0f) : 1.0f;
        float largestEnvelope = 0.0f, largestReduction = 0.0f;
        for (int k = 0; k < n; ++k)
        {
            // One peak for both channels gives them the same gain, so the stereo balance is kept.
            const float peak = std::max (std::abs (l[k]), std::abs (r[k]));
            float g = 1.0f;
            if (gate)
            {
                const float a = peak > gateEnvelope ? gateAttack : gateRelease;
                gateEnvelope = (1.0f - a) * peak + a * gateEnvelope;
                // The target is only ever open or closed; the smoothing below turns it into a
                // fade. The 1e-9 keeps the logarithm finite in silence.
                const float target = 20.0f * std::log10 (gateEnvelope + 1e-9f) > p.gateThresholdDb ? 1.0f : 0.0f;
                const float b = target > gateGain ? gateOpen : gateClose;
                gateGain = (1.0f - b) * target + b * gateGain;
                g = gateGain;
            }
            // Runs even when only the gate is on, because levelDb is taken from this envelope and
            // the compressor finds it up to date when it is enabled.
            const float c = peak > compEnvelope ? compAttack : compRelease;
            compEnvelope = (1.0f - c) * peak + c * compEnvelope;
            largestEnvelope = std::max (largestEnvelope, compEnvelope);
            if (comp)
            {
                const float reduction =
                    modelCurve (20.0f * std::log10 (compEnvelope + 1e-9f), p.compressorThresholdDb, p.ratio);
                if (reduction > 0.0f)
                {
                    g *= std::pow (10.0f, -reduction / 20.0f);
                    largestReduction = std::max (largestReduction, reduction);
                }
                g *= makeUp;
            }
            l[k] *= g;
            r[k] *= g;
        }
        reductionDb = largestReduction;
        levelDb = 20.0f * std::log10 (largestEnvelope + 1e-9f);
        // With the gate off, gateGain keeps its last value for a later block, but the reported
        // gain is 1.
        gateGainOut = gate ? gateGain : 1.0f;
    }
};

//==============================================================================
// Noise at a random level per block (silence, quiet, speaking, far too loud),
// in blocks of random lengths.
struct RandomBlocks
{
    std::mt19937 rng;
    explicit RandomBlocks (unsigned seed) : rng (seed) {}

    float uniform (float lo, float hi) { return std::uniform_real_distribution<float> (lo, hi) (rng); }
    int integer (int lo, int hi) { return std::uniform_int_distribution<int> (lo, hi) (rng); }
    // one of the ends now and then, else anywhere between
    float parameter (float lo, float hi)
    {
        // Each end comes up in one draw out of ten, so limits and clamps are reached regularly.
        const int pick = integer (0, 9);
        return pick == 0 ? lo : pick == 1 ? hi : uniform (lo, hi);
    }

    // One block in ten has at most 8 frames, which exercises ramps and state carried across very
    // short blocks.
    int length() { return integer (0, 9) == 0 ? integer (1, 8) : integer (1, 1024); }

    void fill (std::vector<float>& l, std::vector<float>& r, int n)
    {
        static const float levels[] = { 0.0f, 0.001f, 0.03f, 0.3f, 1.0f, 3.0f };
        const float level = levels[integer (0, 5)];
        // The right channel is scaled down by a random share, so the two channels peak differently
        // and a unit that listened to one side only would disagree.
        const float balance = uniform (0.0f, 1.0f);
        l.resize ((size_t) n);
        r.resize ((size_t) n);
        for (int k = 0; k < n; ++k)
        {
            l[(size_t) k] = level * uniform (-1.0f, 1.0f);
            r[(size_t) k] = level * balance * uniform (-1.0f, 1.0f);
        }
    }
};

// Largest difference between two runs, relative to the larger of 1 and the
// signal, with the frame where it occurred.
struct Worst
{
    double difference = 0.0;
    // Stays -1 as long as the runs are identical.
    long frame = -1;

    void compare (const std::vector<float>& got, const std::vector<float>& expected, long firstFrame)
    {
        for (size_t k = 0; k < got.size(); ++k)
        {
            const double scale = std::max (1.0, std::abs ((double) expected[k]));
            const double d = std::abs ((double) got[k] - (double) expected[k]) / scale;
            if (! (d <= difference)) // NaN counts as the worst
            {
                // A stored NaN would make each later comparison true and be replaced by an
                // ordinary difference; 1e9 stays and fails the test's limit.
                difference = std::isnan (d) ? 1e9 : d;
                frame = firstFrame + (long) k;
            }
        }
    }
};
} // namespace

TEST (EffectsAgainstModels, ReverbFollowsThePlateTankSampleBySample)
{
    for (const double rate : rates)
    {
        SCOPED_TRACE (rate);
        RandomBlocks random ((unsigned) rate);
        Reverb unit;
        unit.prepare ({ rate });
        ModelReverb model (rate);
        Worst worst;
        long frame = 0;
        std::vector<float> l, r;
        // two seconds, so that the tail runs through the whole tank many times
        while (frame < (long) (2.0 * rate))
        {
            const int n = random.length();
            random.fill (l, r, n);
            const float size = random.parameter (0.0f, 1.0f), damping = random.parameter (0.0f, 1.0f);
            const float width = random.parameter (0.0f, 1.0f), mix = random.parameter (0.0f, 1.0f);
            // Both sides process in place, so the model needs its own copy of the input before the
            // unit runs.
            auto ml = l, mr = r;
            unit.setParameters ({ size, damping, width, mix });
            unit.process ({ l.data(), r.data(), n });
            model.process (ml.data(), mr.data(), n, size, damping, width, mix);
            worst.compare (l, ml, frame);
            worst.compare (r, mr, frame);
            frame += n;
        }
        // the unit reads its modulated lines at float positions: a few 1e-4 of a sample at high rates
        EXPECT_LT (worst.difference, 1e-3) << "at frame " << worst.frame;
    }
}

TEST (EffectsAgainstModels, ReverbHoldsItsParametersToTheirRanges)
{
    Reverb unit;
    unit.prepare ({ 48000.0 });
    ModelReverb model (48000.0);
    RandomBlocks random (17);
    Worst worst;
    std::vector<float> l, r;
    // Each row is used for 100 blocks and mixes values below, above and inside the range. The
    // model clamps them, so the unit must give the result of the nearest allowed value, also while
    // ramping from one row to the next.
    const float outside[][4] = { { 1.7f, -0.5f, 2.0f, 0.4f },
                                 { -1.0f, 3.0f, -2.0f, 1.5f },
                                 { 0.95f, 0.2f, 0.7f, -1.0f },
                                 { 5.0f, 0.5f, 0.5f, 0.9f } };
    for (int block = 0; block < 400; ++block)
    {
        const auto& p = outside[block / 100];
        const int n = random.length();
        random.fill (l, r, n);
        auto ml = l, mr = r;
        unit.setParameters ({ p[0], p[1], p[2], p[3] });
        unit.process ({ l.data(), r.data(), n });
        model.process (ml.data(), mr.data(), n, p[0], p[1], p[2], p[3]);
        // The block number stands in for the frame, as the message below reports blocks.
        worst.compare (l, ml, block);
        worst.compare (r, mr, block);
    }
    EXPECT_LT (worst.difference, 1e-3) << "in block " << worst.frame;
}

TEST (EffectsAgainstModels, LookaheadLimiterFollowsTheMovingAverageOfRequiredGains)
{
    for (const double rate : rates)
    {
        SCOPED_TRACE (rate);
        RandomBlocks random ((unsigned) rate + 1u);
        const double releaseMs = random.parameter (5.0f, 400.0f);
        LookaheadLimiter unit;
        unit.setRelease (releaseMs);
        unit.prepare ({ rate });
        ModelLookahead model (rate, releaseMs);
        // A different length would shift the delayed signal and make the sample comparison
        // meaningless, so the test stops here.
        ASSERT_EQ (unit.getLength(), model.length);
        Worst worst;
        long frame = 0;
        std::vector<float> l, r;
        while (frame < (long) (1.0 * rate))
        {
            const int n = random.length();
            random.fill (l, r, n);
            // The ceiling may jump between blocks while older gains are still in the window, which
            // brings the final clamp into play.
            const float ceiling = random.integer (0, 1) == 0 ? 0.966f : random.uniform (0.1f, 1.0f);
            auto ml = l, mr = r;
            unit.setCeiling (ceiling);
            unit.process ({ l.data(), r.data(), n });
            model.process (ml.data(), mr.data(), n, ceiling);
            worst.compare (l, ml, frame);
            worst.compare (r, mr, frame);
            // The tolerance grows with the reduction: at 20 dB it is 0.003 dB.
            EXPECT_NEAR (unit.getReductionDb(), model.reductionDb, 1e-3f + 1e-4f * model.reductionDb) << frame;
            frame += n;
        }
        EXPECT_LT (worst.difference, 1e-5) << "at frame " << worst.frame;
    }
}

TEST (EffectsAgainstModels, GateAndCompressorFollowTheirDetectorsSampleBySample)
{
    for (const double rate : rates)
    {
        SCOPED_TRACE (rate);
        RandomBlocks random ((unsigned) rate + 2u);
        Dynamics unit;
        unit.prepare ({ rate });
        ModelDynamics model (rate);
        Worst worst;
        long frame = 0;
        std::vector<float> l, r;
        // Declared outside the loop so that settings persist over the blocks that do not draw new
        // ones.
        Dynamics::Parameters p;
        while (frame < (long) (2.0 * rate))
        {
            // the settings change now and then, not every block, so the
            // detectors settle under some of them
            if (random.integer (0, 3) == 0)
            {
                p.gateOn = random.integer (0, 1) == 1;
                // The range reaches below -79.5 dB, so some draws disable the gate through its
                // threshold although gateOn is set.
                p.gateThresholdDb = random.parameter (-85.0f, -10.0f);
                p.compressorOn = random.integer (0, 2) != 0;
                p.compressorThresholdDb = random.parameter (-50.0f, 0.0f);
                // One draw in six sits exactly on the limit of 1.01, where the compressor must
                // still count as off.
                p.ratio = random.integer (0, 5) == 0 ? 1.01f : random.parameter (1.0f, 20.0f);
                p.makeUpDb = random.parameter (0.0f, 24.0f);
                // The times change less often than the rest, so new thresholds and ratios are also
                // tried with unchanged detector factors.
                if (random.integer (0, 2) == 0)
                {
                    p.attackMs = random.parameter (0.0f, 200.0f);
                    p.releaseMs = random.parameter (0.0f, 2000.0f);
                }
            }
            const int n = random.length();
            random.fill (l, r, n);
            auto ml = l, mr = r;
            unit.setParameters (p);
            unit.process ({ l.data(), r.data(), n });
            model.process (ml.data(), mr.data(), n, p);
            worst.compare (l, ml, frame);
            worst.compare (r, mr, frame);
            // Detector states carry over from block to block, so the test ends at the first wrong
            // reading instead of reporting the errors that follow from it.
            ASSERT_NEAR (unit.getReductionDb(), model.reductionDb, 1e-3f) << frame;
            ASSERT_NEAR (unit.getLevelDb(), model.levelDb, 1e-3f) << frame;
            ASSERT_NEAR (unit.getGateGain(), model.gateGainOut, 1e-5f) << frame;
            frame += n;
        }
        EXPECT_LT (worst.difference, 1e-5) << "at frame " << worst.frame;
    }
}
