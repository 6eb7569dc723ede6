// The drift resampler's interpolation filter, measured on sines: a windowed
// sinc of 32 taps (Kaiser window, beta 7) cut at 0.94 of the lower Nyquist
// frequency. The expected response comes from a model of that filter built
// here in double precision.

#include "engine/DeviceFifo.h"
#include "engine/DriftResampler.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <vector>

using namespace bramo;

namespace
{
constexpr double pi = 3.14159265358979323846;

double besselI0 (double x)
{
    double sum = 0.0, term = 1.0;
    for (int k = 0; k < 30; ++k)
    {
        if (k > 0)
            term *= (x / 2.0) / k;
        sum += term * term;
    }
    return sum;
}

// Taps for the fractional position frac (0 to 1) between frames 15 and 16 of
// the 32-frame window, each set normalised to unity gain at 0 Hz.
std::vector<double> modelTaps (double ratio, double frac)
{
    const double cutoff = std::min (1.0, 1.0 / ratio) * 0.94, beta = 7.0;
    std::vector<double> taps (32);
    double sum = 0.0;
    for (int t = 0; t < 32; ++t)
    {
        const double x = (t - 15) - frac;
        const double sinc = std::abs (x) < 1e-9 ? cutoff : std::sin (pi * cutoff * x) / (pi * x);
        const double u = x / 16.0;
        const double window = std::abs (u) < 1.0 ? besselI0 (beta * std::sqrt (1.0 - u * u)) / besselI0 (beta) : 0.0;
        taps[(size_t) t] = sinc * window;
        sum += taps[(size_t) t];
    }
    for (auto& v : taps)
        v /= sum;
    return taps;
}

// Gain in dB of the model for a sine of `hz` at the source rate. A ratio that
// is a whole number keeps the read position on the frames; any other ratio
// moves it evenly over every fraction, and the power gain is their mean.
double modelGainDb (double sourceRate, double destRate, double hz)
{
    const double ratio = sourceRate / destRate;
    const bool fixedPhase = ratio == std::floor (ratio);
    const int fractions = fixedPhase ? 1 : 512;
    double power = 0.0;
    for (int i = 0; i < fractions; ++i)
    {
        const auto taps = modelTaps (ratio, (i + 0.5) / fractions * (fixedPhase ? 0.0 : 1.0));
        std::complex<double> h = 0.0;
        for (int t = 0; t < 32; ++t)
            h += taps[(size_t) t] * std::polar (1.0, -2.0 * pi * hz / sourceRate * t);
        power += std::norm (h);
    }
    return 10.0 * std::log10 (power / fractions);
}

// Runs a sine of amplitude 0.5 through pull() with the FIFO held at its
// target fill (so the controller leaves the ratio alone) and returns the
// output level in dB relative to the input.
double measuredGainDb (double sourceRate, double destRate, double hz)
{
    DeviceFifo fifo;
    fifo.prepare (1);
    DriftResampler r;
    r.prepare (1, sourceRate, destRate);
    r.targetFill = 4096;
    std::vector<float> source (8192), out (1024);
    float* dest[1] = { out.data() };
    long written = 0;
    double sum = 0.0;
    long counted = 0;
    for (int block = 0; block < 24; ++block)
    {
        const int missing = r.targetFill - fifo.getFill();
        for (int k = 0; k < missing; ++k)
            source[(size_t) k] = (float) (0.5 * std::sin (2.0 * pi * hz * (double) (written + k) / sourceRate));
        const float* src[1] = { source.data() };
        written += fifo.write (src, 1, missing);
        r.pull (fifo, dest, 1024, 0.0);
        if (block < 4)
            continue; // the window fills and the filter settles
        for (float v : out)
            sum += (double) v * v;
        counted += 1024;
    }
    EXPECT_EQ (r.offset, 0.0);
    EXPECT_EQ (r.underruns.load(), 0);
    return 10.0 * std::log10 (sum / (double) counted / (0.125));
}
} // namespace

TEST (DriftResamplerFilter, PassBandIsFlatAndMatchesTheWindowedSinc)
{
    struct Case
    {
        double sourceRate, destRate;
        double hz;
    } cases[] = {
        { 48000.0, 48000.0, 100.0 },   { 48000.0, 48000.0, 5000.0 },  { 48000.0, 48000.0, 12000.0 },
        { 48000.0, 48000.0, 15000.0 }, { 48000.0, 48000.0, 18000.0 }, { 48000.0, 48000.0, 20000.0 },
        { 44100.0, 48000.0, 1000.0 },  { 44100.0, 48000.0, 11000.0 }, { 44100.0, 48000.0, 14000.0 },
        { 44100.0, 48000.0, 17000.0 }, { 48000.0, 44100.0, 997.0 },   { 48000.0, 44100.0, 12000.0 },
        { 48000.0, 44100.0, 16000.0 }, { 96000.0, 48000.0, 3000.0 },  { 96000.0, 48000.0, 15000.0 },
        { 88200.0, 48000.0, 14000.0 },
    };
    for (const auto& c : cases)
    {
        const double model = modelGainDb (c.sourceRate, c.destRate, c.hz);
        const double measured = measuredGainDb (c.sourceRate, c.destRate, c.hz);
        EXPECT_NEAR (measured, model, 0.01) << c.sourceRate << " -> " << c.destRate << " @" << c.hz;
        // flat to three quarters of the lower Nyquist frequency
        const double lowerNyquist = std::min (c.sourceRate, c.destRate) / 2.0;
        if (c.hz <= 0.75 * lowerNyquist)
        {
            EXPECT_NEAR (measured, 0.0, 0.01) << c.sourceRate << " -> " << c.destRate << " @" << c.hz;
        }
    }
}

TEST (DriftResamplerFilter, StopBandRejectsWhatWouldFoldBack)
{
    // sines above the destination's Nyquist frequency come out folded back;
    // the filter takes them down by its stop band
    struct Case
    {
        double sourceRate, destRate;
        double hz;
    } cases[] = {
        { 96000.0, 48000.0, 31000.0 }, { 96000.0, 48000.0, 36000.0 }, { 96000.0, 48000.0, 45000.0 },
        { 88200.0, 48000.0, 32000.0 }, { 88200.0, 48000.0, 40000.0 }, { 192000.0, 48000.0, 60000.0 },
    };
    for (const auto& c : cases)
    {
        const double model = modelGainDb (c.sourceRate, c.destRate, c.hz);
        const double measured = measuredGainDb (c.sourceRate, c.destRate, c.hz);
        EXPECT_NEAR (measured, model, 1.0) << c.sourceRate << " -> " << c.destRate << " @" << c.hz;
        EXPECT_LT (measured, -65.0) << c.sourceRate << " -> " << c.destRate << " @" << c.hz;
    }
}
