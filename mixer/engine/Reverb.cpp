#include "Reverb.h"

#include <algorithm>
#include <cmath>

namespace bramo
{

namespace
{
constexpr double twoPi = 6.283185307179586476925;
constexpr double referenceRate = 29761.0;

constexpr float decayTable[11] = { 0.076f,  0.1176f, 0.1594f, 0.2049f, 0.2563f, 0.3173f,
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

void Reverb::prepare (const EffectSpec& spec)
{
    const double rate = spec.sampleRate;
    sampleRate = rate;
    const double s = rate / referenceRate;
    auto scaled = [s] (int length) { return std::max ((std::int32_t) std::lround (s * length), (std::int32_t) 1); };

    static constexpr int baseLengths[numLines] = {
        0, 142, 107, 379, 277, 672, 908, 4453, 4217, 1800, 2656, 3720, 3163
    };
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

    // A segment's reads of a line never reach the positions it writes, so
    // each stage can run over the segment as a vector operation.
    for (int i = 0; i < numLines; ++i)
    {
        const bool modulated = i == modLeft || i == modRight;
        const std::int64_t need = maxSegment
                                  + (modulated ? (std::int64_t) lengths[(size_t) i] + (std::int64_t) excursion + 6
                                               : (std::int64_t) lengths[(size_t) i] + 2);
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
    const int leftTapLines[7] = { delay1Right, delay1Right, allpassRight, delay2Right,
                                  delay1Left,  allpassLeft, delay2Left };
    const int rightTapLines[7] = { delay1Left,  delay1Left,   allpassLeft, delay2Left,
                                   delay1Right, allpassRight, delay2Right };
    for (size_t i = 0; i < 7; ++i)
        segmentLimit = std::min (
            { segmentLimit, tapRoom (leftTapLines[i], tapsLeft[i]), tapRoom (rightTapLines[i], tapsRight[i]) });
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

void Reverb::process (StereoBlock block) noexcept
{
    float* const left = block.left;
    float* const right = block.right;
    const int numFrames = block.numFrames;
    float size = parameters.size, dampingParam = parameters.damping, width = parameters.width, mix = parameters.mix;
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
    const Steps steps { (targetDry - dryGain) / frames, (targetWet1 - wetGain1) / frames,
                        (targetWet2 - wetGain2) / frames, (targetDecay - decay) / frames,
                        (targetDamping - damping) / frames };

    for (int start = 0; start < numFrames; start += segmentLimit)
        processSegment (left + start, right + start, std::min ((int) segmentLimit, numFrames - start), steps);

    dryGain = targetDry;
    wetGain1 = targetWet1;
    wetGain2 = targetWet2;
    decay = targetDecay;
    damping = targetDamping;
}

namespace
{
// One run of a line through the segment: frame j's sample sits at (first + j) & mask.
struct Stream
{
    float* buffer;
    std::int32_t mask, first;
};

// A line's stream k frames back from where the segment writes (k = 0: the writes).
inline Stream stream (Reverb::Line& line, std::int32_t k) noexcept
{
    return { line.buffer.data(), line.mask, (line.writeIndex - k) & line.mask };
}

// Calls body (j, m, pointers) for the pieces of frames j .. j + m - 1 in which no
// stream wraps: there every stream is a plain array, which the compiler vectorises.
template <size_t N, typename Body>
inline void inPieces (const std::array<Stream, N>& streams, int n, Body&& body) noexcept
{
    for (int j = 0; j < n;)
    {
        int m = n - j;
        std::array<float*, N> p;
        for (size_t k = 0; k < N; ++k)
        {
            const std::int32_t position = (streams[k].first + j) & streams[k].mask;
            m = std::min (m, (int) (streams[k].mask + 1 - position));
            p[k] = streams[k].buffer + position;
        }
        body (j, m, p);
        j += m;
    }
}

// The predelay: what went in (left + right) / 2 comes out its length later.
void predelay (const float* __restrict left, const float* __restrict right, const float* __restrict delayed,
               float* __restrict in, float* __restrict out, int m) noexcept
{
    for (int i = 0; i < m; ++i)
    {
        in[i] = (left[i] + right[i]) * 0.5f;
        out[i] = delayed[i];
    }
}

// An all-pass: w = x - g·d goes in, d + g·w comes out.
inline float allpass (float x, float d, float g, float& w) noexcept
{
    w = x - d * g;
    return d + w * g;
}

// The four input diffusers in series.
void diffuse (float* __restrict x, const float* __restrict d1, float* __restrict w1, const float* __restrict d2,
              float* __restrict w2, const float* __restrict d3, float* __restrict w3, const float* __restrict d4,
              float* __restrict w4, int m) noexcept
{
    for (int i = 0; i < m; ++i)
    {
        float y = allpass (x[i], d1[i], 0.75f, w1[i]);
        y = allpass (y, d2[i], 0.75f, w2[i]);
        y = allpass (y, d3[i], 0.625f, w3[i]);
        x[i] = allpass (y, d4[i], 0.625f, w4[i]);
    }
}

void flushInto (const float* __restrict in, float* __restrict out, int m) noexcept
{
    for (int i = 0; i < m; ++i)
        out[i] = flushTiny (in[i]);
}

// The input of a half's modulated all-pass and where it reads: k frames back at
// a fraction f on to k + 1, k + f sweeping the excursion with the modulation.
void modulatedReads (const float* __restrict x, const float* __restrict decay, const float* __restrict feedback,
                     const float* __restrict modulation, float base, float excursion, std::int32_t start,
                     std::int32_t mask, float* __restrict in, float* __restrict frac, std::int32_t* __restrict index,
                     int n) noexcept
{
    for (int j = 0; j < n; ++j)
    {
        in[j] = x[j] + decay[j] * feedback[j];
        const float position = base + (modulation[j] * 0.5f + 0.5f) * excursion;
        const auto k = (std::int32_t) position;
        frac[j] = position - (float) k;
        index[j] = (start + j - k) & mask;
    }
}

// The modulated all-pass from its two reads a (k back) and b (k + 1 back).
void modulatedAllpass (const float* __restrict a, const float* __restrict b, const float* __restrict frac,
                       const float* __restrict in, float* __restrict lineIn, float* __restrict y, int m) noexcept
{
    for (int i = 0; i < m; ++i)
    {
        const float d = a[i] + (b[i] - a[i]) * frac[i];
        const float w = in[i] + 0.7f * d;
        lineIn[i] = w;
        y[i] = d - 0.7f * w;
    }
}

// The first delay of a half: y becomes what the line gives, y goes in.
void delayInto (float* __restrict y, const float* __restrict delayed, float* __restrict in, int m) noexcept
{
    for (int i = 0; i < m; ++i)
    {
        const float d = delayed[i];
        in[i] = y[i];
        y[i] = d;
    }
}

// The damped state times the decay, the decay-modulated all-pass of a half,
// and the second delay's input.
void tankAllpass (const float* __restrict state, float* __restrict y, const float* __restrict decay,
                  const float* __restrict delayed, float* __restrict in, float* __restrict delay2In, int m) noexcept
{
    for (int i = 0; i < m; ++i)
    {
        const float g = std::max (std::min (decay[i] + 0.15f, 0.5f), 0.25f);
        const float d = delayed[i];
        const float w = state[i] * decay[i] - g * d;
        in[i] = w;
        const float out = d + g * w;
        y[i] = out;
        delay2In[i] = out;
    }
}

// The first frame from which a one-pole state, flushed to zero under 1e-20 in
// the frame after it, took a value under 1e-20; n when none did.
int firstTiny (const float* state, int n) noexcept
{
    int tiny = 0;
    for (int i = 0; i < n; ++i)
        tiny += std::abs (state[i]) < 1e-20f ? 1 : 0;
    if (tiny == 0)
        return n;
    int i = 0;
    while (std::abs (state[i]) >= 1e-20f)
        ++i;
    return i;
}

// The output taps of one side, in the order of the formula.
inline float tapSum (const std::array<float*, 14>& p, size_t first, int i) noexcept
{
    float y = p[first][i];
    y += p[first + 1][i];
    y -= p[first + 2][i];
    y += p[first + 3][i];
    y -= p[first + 4][i];
    y -= p[first + 5][i];
    y -= p[first + 6][i];
    return y * 0.6f;
}

// left = yL·wet1 + yR·wet2 + left·dry, right = yL·wet2 + yR·wet1 + right·dry
void mixOut (float* __restrict left, float* __restrict right, const float* __restrict yLeft,
             const float* __restrict yRight, const float* __restrict dry, const float* __restrict wet1,
             const float* __restrict wet2, int m) noexcept
{
    for (int i = 0; i < m; ++i)
    {
        left[i] = left[i] * dry[i] + (yLeft[i] * wet1[i] + yRight[i] * wet2[i]);
        right[i] = right[i] * dry[i] + (yLeft[i] * wet2[i] + yRight[i] * wet1[i]);
    }
}
} // namespace

// The predelay's input and its output a length later.
[[gnu::always_inline]] inline void Reverb::readPredelay (const float* left, const float* right, int n,
                                                         float* delayed) noexcept
{
    inPieces (
        std::array<Stream, 2> { stream (lines[predelayLine], lengths[predelayLine]), stream (lines[predelayLine], 0) },
        n, [&] (int j, int m, const std::array<float*, 2>& p) {
            predelay (left + j, right + j, p[0], p[1], delayed + j, m);
        });
}

// The recursions of the input: bandwidth, the gains' glide and the 1 Hz
// modulation by rotation, started exactly from the segment's phase. The
// bandwidth state is flushed to zero under 1e-20 (a denormal guard); the test
// would lengthen the recursion's chain, so the loop leaves it out and runs
// again from the first frame where it would have acted.
[[gnu::always_inline]] inline void Reverb::runInputRecursions (const float* delayed, int n, const Steps& steps,
                                                               const SegmentRamps& r) noexcept
{
    const double phaseStep = twoPi / sampleRate;
    const double stepCos = std::cos (phaseStep), stepSin = std::sin (phaseStep);
    double rotSin = std::sin (modPhase), rotCos = std::cos (modPhase), phase = modPhase;
    float bw = bandwidthState, g0 = dryGain, g1 = wetGain1, g2 = wetGain2, g3 = decay, g4 = damping;
    for (int j = 0; j < n; ++j)
    {
        bw = bw + (delayed[j] - bw) * 0.9995f;
        r.x[j] = bw;

        r.dry[j] = g0 += steps.dry;
        r.wet1[j] = g1 += steps.wet1;
        r.wet2[j] = g2 += steps.wet2;
        r.decay[j] = g3 += steps.decay;
        r.damping[j] = g4 += steps.damping;

        phase += phaseStep;
        if (phase >= twoPi)
            phase -= twoPi;
        const double nextSin = rotSin * stepCos + rotCos * stepSin;
        rotCos = rotCos * stepCos - rotSin * stepSin;
        rotSin = nextSin;
        r.sinMod[j] = (float) rotSin;
        r.cosMod[j] = (float) rotCos;
    }
    if (const int f = firstTiny (r.x, n - 1); f < n - 1)
    {
        bw = 0.0f;
        for (int j = f + 1; j < n; ++j)
        {
            bw = bw + (delayed[j] - bw) * 0.9995f;
            r.x[j] = bw;
            bw = flushTiny (bw);
        }
    }
    bandwidthState = flushTiny (r.x[n - 1]);
    dryGain = g0;
    wetGain1 = g1;
    wetGain2 = g2;
    decay = g3;
    damping = g4;
    modPhase = phase;
}

[[gnu::always_inline]] inline void Reverb::diffuseInput (float* x, int n) noexcept
{
    const auto& L = lengths;
    inPieces (std::array<Stream, 8> { stream (lines[diffuser1], L[diffuser1]), stream (lines[diffuser1], 0),
                                      stream (lines[diffuser2], L[diffuser2]), stream (lines[diffuser2], 0),
                                      stream (lines[diffuser3], L[diffuser3]), stream (lines[diffuser3], 0),
                                      stream (lines[diffuser4], L[diffuser4]), stream (lines[diffuser4], 0) },
              n, [&] (int j, int m, const std::array<float*, 8>& p) {
                  diffuse (x + j, p[0], p[1], p[2], p[3], p[4], p[5], p[6], p[7], m);
              });
}

// Each half's feedback: the other half's last delay output of the frame before.
[[gnu::always_inline]] inline void Reverb::readFeedback (float* fbL, float* fbR, int n) noexcept
{
    const auto& L = lengths;
    fbL[0] = feedbackLeft;
    fbR[0] = feedbackRight;
    inPieces (std::array<Stream, 2> { stream (lines[delay2Left], L[delay2Left]),
                                      stream (lines[delay2Right], L[delay2Right]) },
              n, [&] (int j, int m, const std::array<float*, 2>& p) {
                  flushInto (p[0], fbL + 1 + j, std::min (m, n - 1 - j));
                  flushInto (p[1], fbR + 1 + j, std::min (m, n - 1 - j));
              });
    feedbackLeft = flushTiny (
        lines[delay2Left]
            .buffer[(size_t) ((lines[delay2Left].writeIndex + n - 1 - L[delay2Left]) & lines[delay2Left].mask)]);
    feedbackRight = flushTiny (
        lines[delay2Right]
            .buffer[(size_t) ((lines[delay2Right].writeIndex + n - 1 - L[delay2Right]) & lines[delay2Right].mask)]);
}

// A half's modulated all-pass (where each frame reads, what it reads, then the
// arithmetic) and its first delay.
[[gnu::always_inline]] inline void Reverb::runHalfUpToDamping (const SegmentRamps& r, float* y, const float* feedback,
                                                               const float* modulation, int modLine, int delay1,
                                                               int n) noexcept
{
    {
        auto& line = lines[(size_t) modLine];
        const float* buffer = line.buffer.data();
        float in[maxSegment], frac[maxSegment], a[maxSegment], b[maxSegment];
        std::int32_t index[maxSegment];
        modulatedReads (r.x, r.decay, feedback, modulation, (float) lengths[(size_t) modLine], excursion,
                        line.writeIndex, line.mask, in, frac, index, n);
        for (int j = 0; j < n; ++j)
        {
            a[j] = buffer[index[j]];
            b[j] = buffer[(index[j] - 1) & line.mask];
        }
        inPieces (std::array<Stream, 1> { stream (line, 0) }, n, [&] (int j, int m, const std::array<float*, 1>& p) {
            modulatedAllpass (a + j, b + j, frac + j, in + j, p[0], y + j, m);
        });
    }
    inPieces (std::array<Stream, 2> { stream (lines[(size_t) delay1], lengths[(size_t) delay1]),
                                      stream (lines[(size_t) delay1], 0) },
              n, [&] (int j, int m, const std::array<float*, 2>& p) { delayInto (y + j, p[0], p[1], m); });
}

// The two dampings side by side, with the bandwidth's denormal guard.
[[gnu::always_inline]] inline void Reverb::dampHalves (const float* yL, const float* yR, const float* dampingRamp,
                                                       float* stateL, float* stateR, int n) noexcept
{
    float sl = dampLeft, sr = dampRight;
    for (int j = 0; j < n; ++j)
    {
        const float k = 1.0f - dampingRamp[j];
        sl = sl + (yL[j] - sl) * k;
        sr = sr + (yR[j] - sr) * k;
        stateL[j] = sl;
        stateR[j] = sr;
    }
    auto guard = [&] (const float* y, float* state) {
        if (const int f = firstTiny (state, n - 1); f < n - 1)
        {
            float v = 0.0f;
            for (int j = f + 1; j < n; ++j)
            {
                v = v + (y[j] - v) * (1.0f - dampingRamp[j]);
                state[j] = v;
                v = flushTiny (v);
            }
        }
    };
    guard (yL, stateL);
    guard (yR, stateR);
    dampLeft = flushTiny (stateL[n - 1]);
    dampRight = flushTiny (stateR[n - 1]);
}

[[gnu::always_inline]] inline void Reverb::runHalfFromDamping (const float* state, float* y, const float* decayRamp,
                                                               int allpassLine, int delay2, int n) noexcept
{
    inPieces (std::array<Stream, 3> { stream (lines[(size_t) allpassLine], lengths[(size_t) allpassLine]),
                                      stream (lines[(size_t) allpassLine], 0), stream (lines[(size_t) delay2], 0) },
              n, [&] (int j, int m, const std::array<float*, 3>& p) {
                  tankAllpass (state + j, y + j, decayRamp + j, p[0], p[1], p[2], m);
              });
}

// The output taps, counted back from each frame's next write position (k back
// from frame j + 1).
[[gnu::always_inline]] inline void Reverb::readOutputTaps (float* yL, float* yR, int n) noexcept
{
    const std::array<Stream, 14> t {
        stream (lines[delay1Right], tapsLeft[0] - 1),   stream (lines[delay1Right], tapsLeft[1] - 1),
        stream (lines[allpassRight], tapsLeft[2] - 1),  stream (lines[delay2Right], tapsLeft[3] - 1),
        stream (lines[delay1Left], tapsLeft[4] - 1),    stream (lines[allpassLeft], tapsLeft[5] - 1),
        stream (lines[delay2Left], tapsLeft[6] - 1),    stream (lines[delay1Left], tapsRight[0] - 1),
        stream (lines[delay1Left], tapsRight[1] - 1),   stream (lines[allpassLeft], tapsRight[2] - 1),
        stream (lines[delay2Left], tapsRight[3] - 1),   stream (lines[delay1Right], tapsRight[4] - 1),
        stream (lines[allpassRight], tapsRight[5] - 1), stream (lines[delay2Right], tapsRight[6] - 1)
    };
    inPieces (t, n, [&] (int j, int m, const std::array<float*, 14>& p) {
        for (int i = 0; i < m; ++i)
        {
            yL[j + i] = tapSum (p, 0, i);
            yR[j + i] = tapSum (p, 7, i);
        }
    });
}

// Each stage runs over the whole segment before the next: the reads of every
// line see only frames from before the segment (each line is at least a segment
// long), and the output taps, read last, see the segment's writes. The
// recursions run in scalar loops of their own; everything else runs on plain
// arrays straight from the lines.
void Reverb::processSegment (float* left, float* right, int n, const Steps& steps) noexcept
{
    float x[maxSegment], dry[maxSegment], wet1[maxSegment], wet2[maxSegment], decayRamp[maxSegment],
        dampingRamp[maxSegment], sinMod[maxSegment], cosMod[maxSegment];
    const SegmentRamps ramps { x, dry, wet1, wet2, decayRamp, dampingRamp, sinMod, cosMod };
    float delayed[maxSegment];
    readPredelay (left, right, n, delayed);
    runInputRecursions (delayed, n, steps, ramps);
    diffuseInput (ramps.x, n);

    float fbL[maxSegment], fbR[maxSegment];
    readFeedback (fbL, fbR, n);

    float yL[maxSegment], yR[maxSegment];
    runHalfUpToDamping (ramps, yL, fbR, ramps.sinMod, modLeft, delay1Left, n);
    runHalfUpToDamping (ramps, yR, fbL, ramps.cosMod, modRight, delay1Right, n);

    float stateL[maxSegment], stateR[maxSegment];
    dampHalves (yL, yR, ramps.damping, stateL, stateR, n);
    runHalfFromDamping (stateL, yL, ramps.decay, allpassLeft, delay2Left, n);
    runHalfFromDamping (stateR, yR, ramps.decay, allpassRight, delay2Right, n);

    readOutputTaps (yL, yR, n);
    mixOut (left, right, yL, yR, ramps.dry, ramps.wet1, ramps.wet2, n);

    for (auto& line : lines)
        line.writeIndex = (line.writeIndex + n) & line.mask;
}

} // namespace bramo
