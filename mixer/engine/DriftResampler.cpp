/*
 * Converts between two sample rates while steering the ratio by how full the FIFO is. Pull takes
 * device frames out of the FIFO and makes a fixed number of engine frames; push takes a fixed
 * number of engine frames and stores as many as result. Both wait for or create a starting fill,
 * run the controller once per block, then step a fractional phase through a 32-frame history per
 * channel. Silent blocks take shortcuts that must move phase and window positions just as the full
 * loops do, or the next sound would start at another point.
 */
#include "DriftResampler.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace bramo
{

namespace
{
// The controller may bend the ratio by at most 0.5 percent, 240 frames a second at 48000.
constexpr double offsetLimit = 0.005;
// 0.2 e^(-40) is about 8.5e-19, an eighth of half of 0.1's last step (2^-57).
constexpr double settledSeconds = 400.0;

double besselI0 (double x)
{
    double sum = 0.0, term = 1.0; // (x/2)^k / k!
    // Thirty terms are ample for the arguments up to 7 used here: the last one is about 5e-31
    // against a sum near 169.
    for (int k = 0; k < 30; ++k)
    {
        if (k > 0)
            term *= (x / 2.0) / (double) k;
        sum += term * term;
    }
    return sum;
}
} // namespace

DriftResampler::DriftResampler()
{
    prepare (2, 48000.0, 48000.0);
}

void DriftResampler::buildTable()
{
    const double pi = 3.14159265358979323846;
    // When the rate goes down, the cutoff falls with it to keep aliases out: 48000 to 44100 gives
    // 0.919 * 0.94, about 0.864. Going up it stays at 0.94.
    const double cutoff = std::min (1.0, 1.0 / ratio) * 0.94;
    const double beta = 7.0;
    const double i0Beta = besselI0 (beta);
    // One row more than there are phases, so that interpolate can blend row 255 with the one after
    // it.
    table.assign ((size_t) (tablePhases + 1) * tableTaps, 0.0f);

    double entries[tableTaps];
    for (int p = 0; p <= tablePhases; ++p)
    {
        const double frac = (double) p / tablePhases;
        double sum = 0.0;
        for (int t = 0; t < tableTaps; ++t)
        {
            // The output point lies between taps 15 and 16, frac of the way along.
            const double x = (double) (t - 15) - frac;
            const double sinc = std::abs (x) < 1e-9 ? cutoff : std::sin (pi * cutoff * x) / (pi * x);
            const double r = x / 16.0;
            const double window = std::abs (r) < 1.0 ? besselI0 (beta * std::sqrt (1.0 - r * r)) / i0Beta : 0.0;
            entries[t] = sinc * window;
            sum += entries[t];
        }
        // Dividing by the sum makes every row add up to 1; otherwise a constant signal would
        // ripple with the phase.
        for (int t = 0; t < tableTaps; ++t)
            table[(size_t) (p * tableTaps + t)] = (float) (entries[t] / sum);
    }
}

void DriftResampler::prepare (int numChannels, double source, double dest)
{
    channels = std::clamp (numChannels, 1, 8);
    sourceRate = source;
    destRate = dest;
    ratio = source / dest;
    controlRate = source;
    buildTable();
    // Room for a block of 1024 frames converted in either direction, with a tenth to spare: equal
    // rates give 1127 + 64 = 1191.
    capacity = (std::int32_t) std::ceil (std::max (1.0 / ratio, ratio) * 1024.0 * 1.1) + 64;
    for (auto& s : scratch)
        s.assign ((size_t) capacity, 0.0f);
    reset();
}

void DriftResampler::reset() noexcept
{
    for (auto& h : history)
    {
        h.frames.fill (0.0f);
        h.position = 0;
        h.zeros = tableTaps;
    }
    // A negative value tells updateController to start both smoothers from the first fill it sees.
    // The target fill is not reset, so a target raised by underruns survives.
    fillSmooth2 = -1.0;
    phase = offset = integrator = 0.0;
    elapsed = 0.0;
    waitingForFill = true;
}

void DriftResampler::setRatioOffset (double x) noexcept
{
    // Set in the integrator too, so the controller carries on from this offset instead of pulling
    // it back to the old one.
    offset = integrator = std::clamp (x, -offsetLimit, offsetLimit);
}

double DriftResampler::updateController (double f, double dt) noexcept
{
    if (fillSmooth2 < 0.0)
        fillSmooth1 = fillSmooth2 = f;
    // Makes each smoother's time constant about one second; the cap at 1 keeps a very long block
    // from overshooting.
    const double a = std::min (dt, 1.0);
    fillSmooth1 += (f - fillSmooth1) * a;
    elapsed += dt;
    fillSmooth2 += (fillSmooth1 - fillSmooth2) * a;
    // From settledSeconds on the decaying part is below half a step of 0.1 and
    // the sum is 0.1 exactly: no exp call for the rest of the run.
    const double k = elapsed >= settledSeconds ? 0.1 : 0.2 * std::exp (-elapsed / 10.0) + 0.1;
    const double err = fillSmooth2 - (double) targetFill;
    // Too full gives a positive error and a larger step, which drains the FIFO in both directions.
    // With k at 0.1, a rate of 48000 and 480 frames too many, the direct part below is 0.002 and
    // the integrator grows by 0.0001 a second. Clamping the integrator itself keeps it from
    // winding up past the limit.
    integrator = std::clamp (integrator + (k * k / controlRate) * err * dt, -offsetLimit, offsetLimit);
    offset = std::clamp ((2.0 * k / controlRate) * err + integrator, -offsetLimit, offsetLimit);
    return offset;
}

float DriftResampler::interpolate (const History& h) const noexcept
{
    // Every product of a silent window is a zero, and so is their sum (+0, as below).
    if (h.zeros >= tableTaps)
        return 0.0f;
    // Since feed stores every sample twice, 32 apart, the last 32 frames lie in one piece from
    // here whatever the position is.
    const float* window = h.frames.data() + h.position + 1; // oldest first
    const double scaled = phase * tablePhases;
    // Phase 0.3 scales to 76.8: row 76, blended 0.8 of the way to row 77.
    const int i = std::min ((int) scaled, tablePhases - 1);
    const float* t0 = table.data() + (size_t) i * tableTaps;
    const float* t1 = t0 + tableTaps;
#if defined(__SSE2__)
    __m128 s0 = _mm_setzero_ps(), s1 = _mm_setzero_ps();
    for (int t = 0; t < tableTaps; t += 4)
    {
        const __m128 w = _mm_loadu_ps (window + t);
        s0 = _mm_add_ps (s0, _mm_mul_ps (w, _mm_loadu_ps (t0 + t)));
        s1 = _mm_add_ps (s1, _mm_mul_ps (w, _mm_loadu_ps (t1 + t)));
    }
    alignas (16) float p0[4], p1[4];
    _mm_store_ps (p0, s0);
    _mm_store_ps (p1, s1);
    const float y0 = (p0[0] + p0[1]) + (p0[2] + p0[3]);
    const float y1 = (p1[0] + p1[1]) + (p1[2] + p1[3]);
#else
    float y0 = 0.0f, y1 = 0.0f;
    for (int t = 0; t < tableTaps; ++t)
    {
        y0 += window[t] * t0[t];
        y1 += window[t] * t1[t];
    }
#endif
    return y0 + (y1 - y0) * (float) (scaled - i);
}

void DriftResampler::raiseTargetAfterUnderrun() noexcept
{
    // Grows by a quarter and 16 frames each time, 512 to 656 for instance, up to 8192.
    targetFill = std::min (16 + (std::int32_t) (1.25 * targetFill), (std::int32_t) 8192);
}

[[gnu::always_inline]] inline void DriftResampler::outputSilence (float* const* dest, int n, bool known) const noexcept
{
    if (known)
        return;
    for (int c = 0; c < channels; ++c)
        if (dest[c] != nullptr)
            std::memset (dest[c], 0, sizeof (float) * (size_t) std::max (n, 0));
}

[[gnu::always_inline]] inline void DriftResampler::passSilence (float* const* dest, int n, double endPhase, int fed,
                                                                bool known) noexcept
{
    outputSilence (dest, n, known);
    phase = endPhase;
    advanceWindows (fed);
}

[[gnu::always_inline]] inline bool DriftResampler::refillDone (DeviceFifo& fifo, int& avail, int n, double lead,
                                                               bool known) noexcept
{
    // With no known lead, half a device block is added as margin.
    const int need = targetFill + (known ? 0 : deviceBlock / 2);
    if ((int) lead + avail < need)
        return false;
    // Keeps at least two engine blocks, even above the target. With target 512, device block 480,
    // no known lead and n = 480, the need is 752 but 960 frames stay.
    const int keep = std::max (2 * n, need - (int) lead);
    if (avail > keep)
    {
        fifo.skip (avail - keep);
        avail = keep;
    }
    waitingForFill = false;
    // Puts the smoothed fill on the target, so the controller does not react to the level from
    // before the wait.
    fillSmooth1 = fillSmooth2 = targetFill;
    return true;
}

[[gnu::always_inline]] inline void DriftResampler::dropOverrun (DeviceFifo& fifo, int& avail) noexcept
{
    if (avail <= 4 * targetFill + 4096)
        return;
    fifo.skip (avail - targetFill);
    avail = targetFill;
    overruns.fetch_add (1);
    integrator = 0.0;
    fillSmooth1 = fillSmooth2 = targetFill;
}

bool DriftResampler::stepsAtOnce (double& phase, double step, int n) noexcept
{
    // Written as negated ranges so that a NaN fails them too.
    if (n < 3 || ! (phase >= 0.0 && phase < 1.0) || ! (step >= 0.5 && step < 2.0))
        return false;
    // The first three steps as they are taken one by one. A sum in [1, 2)
    // leaves the phase on the grid of 2^-52; from there each sum is exact or
    // (a step below 1 off that grid) a tie, and a tie leaves an even last bit,
    // so from the second step on each one rounds to the same side.
    double taken[3];
    double p = phase;
    for (auto& t : taken)
    {
        p += step;
        if (p < 1.0 || p >= 2.0)
            return false;
        p -= 1.0;
        t = p;
    }
    const double perStep = taken[2] - taken[1];
    // The sums from the second phase on then lie on a straight line: with its
    // last one in [1, 2) so are all. Each value here is exact.
    const double last = (taken[1] + (double) (n - 3) * perStep) + step;
    if (last < 1.0 || last >= 2.0)
        return false;
    phase = taken[1] + (double) (n - 2) * perStep;
    return true;
}

[[gnu::always_inline]] inline int DriftResampler::framesNeeded (int n, double step, double& endPhase) noexcept
{
    if (stepsAtOnce (endPhase, step, n))
        return n;
    // From phase 0.6 with step 1.001, 480 steps come to 481.08: 481 frames are needed and the
    // phase ends at 0.08.
    int need = 0;
    for (int k = 0; k < n; ++k)
    {
        endPhase += step;
        need += wholeSteps (endPhase);
    }
    return need;
}

[[gnu::always_inline]] inline void DriftResampler::resampleBlock (float* const* dest, int n, double step) noexcept
{
    int consumed = 0;
    for (int k = 0; k < n; ++k)
    {
        for (int c = 0; c < channels; ++c)
            if (dest[c] != nullptr)
                dest[c][k] = interpolate (history[(size_t) c]);
        // The output is taken before the window moves. These steps repeat those of framesNeeded
        // exactly, so consumed ends at the count that was read into scratch.
        phase += step;
        const int a = wholeSteps (phase);
        for (int j = 0; j < a; ++j, ++consumed)
            for (int c = 0; c < channels; ++c)
                feed (history[(size_t) c], scratch[(size_t) c][(size_t) consumed]);
    }
}

bool DriftResampler::pull (DeviceFifo& fifo, float* const* dest, int n, double deviceLead, bool destHoldsZeros) noexcept
{
    pulling = true;
    controlRate = sourceRate;
    int avail = fifo.getFill();
    const bool known = deviceLead >= 0.0;
    // A negative deviceLead means unknown; a known one is capped so that an outlier cannot swing
    // the controller.
    const double lead = known ? std::min (2.0 * deviceBlock + 64.0, deviceLead) : 0.0;

    if (waitingForFill && ! refillDone (fifo, avail, n, lead, known))
    {
        outputSilence (dest, n, destHoldsZeros);
        return true;
    }
    dropOverrun (fifo, avail);

    updateController (avail + lead, (double) n / destRate);
    const double step = (1.0 + offset) * ratio;

    double endPhase = phase; // after the block, by the same steps as the loop below
    const int need = framesNeeded (n, step, endPhase);
    // Checked before anything is taken: on an underrun the stored frames and the phase stay as
    // they are, and output is silent until the FIFO has refilled. The capacity test guards the
    // scratch buffers.
    if (need > avail || need > capacity)
    {
        underruns.fetch_add (1);
        raiseTargetAfterUnderrun();
        outputSilence (dest, n, destHoldsZeros);
        waitingForFill = true;
        return true;
    }

    // Silence in and a silent window: every output is +0 (as interpolate gives
    // it) and only the phase and the window positions move. Frames the FIFO
    // knows to be +0 are not even read.
    const bool silentWindows = windowsSilent();
    if (silentWindows && fifo.storedFramesSilent())
    {
        fifo.skip (need);
        passSilence (dest, n, endPhase, need, destHoldsZeros);
        return true;
    }
    float* scratchPointers[8];
    for (int c = 0; c < 8; ++c)
        scratchPointers[c] = scratch[(size_t) c].data();
    fifo.read (scratchPointers, channels, need);
    if (silentWindows && framesSilent (scratchPointers, need))
    {
        passSilence (dest, n, endPhase, need, destHoldsZeros);
        return true;
    }
    resampleBlock (dest, n, step);
    return false;
}

int DriftResampler::push (const float* const* source, int n, DeviceFifo& fifo, double deviceLead) noexcept
{
    pulling = false;
    const bool known = deviceLead >= 0.0;
    const double lead = known ? std::min (2.0 * deviceBlock + 64.0, deviceLead) : 0.0;
    controlRate = destRate;
    int fill = fifo.getFill();

    float* scratchPointers[8];
    for (int c = 0; c < 8; ++c)
        scratchPointers[c] = scratch[(size_t) c].data();

    if (waitingForFill)
    {
        for (auto& s : scratch)
            std::fill (s.begin(), s.end(), 0.0f);
        // Fills up with silence to the starting level: an empty FIFO with target 512, device block
        // 480 and no known lead gets 752 frames.
        int prefill = targetFill - fill + (known ? (int) lead : deviceBlock / 2);
        while (prefill > 0)
        {
            const int chunk = std::min (capacity, prefill);
            fifo.write (scratchPointers, channels, chunk);
            // Counts down by the frames offered, not those accepted, so the loop ends even when
            // the FIFO is full.
            prefill -= chunk;
        }
        fill = fifo.getFill();
        waitingForFill = false;
        fillSmooth1 = fillSmooth2 = targetFill;
    }

    if (fill == 0)
    {
        underruns.fetch_add (1);
        raiseTargetAfterUnderrun();
    }

    // The lead is subtracted here, where pull adds it.
    updateController (known ? fill - lead : (double) fill, (double) n / sourceRate);
    const double step = (1.0 + offset) * ratio;

    int produced = 0;
    const bool silentBlock = windowsSilent() && (source == nullptr || framesSilent (source, n));
    if (silentBlock)
    {
        // As below with every interpolation +0: the phase steps alone count the
        // frames, and the FIFO takes them as +0 without a scratch of them.
        if (n <= capacity && stepsAtOnce (phase, step, n))
            produced = n;
        else
            for (int k = 0; k < n; ++k)
            {
                while (phase < 1.0 && produced < capacity)
                {
                    ++produced;
                    phase += step;
                }
                phase -= 1.0;
            }
        advanceWindows (n);
    }
    else
    {
        for (int k = 0; k < n; ++k)
        {
            for (int c = 0; c < channels; ++c)
                feed (history[(size_t) c], source != nullptr && source[c] != nullptr ? source[c][k] : 0.0f);
            // One source frame yields as many outputs as fit before the phase reaches 1: two at a
            // step of 0.5, and at times none when the step is above 1.
            while (phase < 1.0 && produced < capacity)
            {
                for (int c = 0; c < channels; ++c)
                    scratch[(size_t) c][(size_t) produced] = interpolate (history[(size_t) c]);
                ++produced;
                phase += step;
            }
            phase -= 1.0;
        }
    }

    // A null source makes the FIFO store zeros itself, as scratch was not filled for a silent
    // block.
    const int written = fifo.write (silentBlock ? nullptr : scratchPointers, channels, produced);
    if (written < produced)
    {
        overruns.fetch_add (1);
        // The frames that did not fit are lost, and the learned drift is dropped with them so the
        // controller starts from zero.
        integrator = 0.0;
    }
    return written;
}

} // namespace bramo
