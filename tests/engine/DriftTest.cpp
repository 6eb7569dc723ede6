#include "EngineTestSupport.h"
#include "engine/ClockEstimator.h"
#include "engine/DeviceFifo.h"
#include "engine/DriftResampler.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <bit>
#include <cmath>
#include <cstdint>
#include <vector>
#include <limits>
#include <thread>

using namespace bramo;
using namespace bramo::test;

TEST (DeviceFifo, ChannelCountsCapacityAndChannelMapping)
{
    DeviceFifo fifo;
    struct Case
    {
        int asked, expected;
    } cases[] = { { 0, 1 }, { -3, 1 }, { 2, 2 }, { 12, 8 } };
    for (const auto& c : cases)
    {
        fifo.prepare (c.asked);
        EXPECT_EQ (fifo.channels, c.expected) << c.asked;
        EXPECT_EQ (fifo.capacity, 32768);
    }

    fifo.prepare (2);
    std::vector<float> big (40000, 0.5f);
    const float* src[2] = { big.data(), big.data() };
    EXPECT_EQ (fifo.write (src, 2, 40000), 32768);
    EXPECT_EQ (fifo.getFill(), 32768);
    EXPECT_EQ (fifo.write (src, 2, 10), 0);

    // reading into four destinations copies the last FIFO channel into 2 and 3
    fifo.prepare (2);
    std::vector<float> a { 1, 2, 3 }, b { 4, 5, 6 };
    const float* ab[2] = { a.data(), b.data() };
    fifo.write (ab, 2, 3);
    std::vector<std::vector<float>> dst (4, std::vector<float> (3, 0.0f));
    float* d[4] = { dst[0].data(), dst[1].data(), dst[2].data(), dst[3].data() };
    EXPECT_EQ (fifo.read (d, 4, 10), 3);
    EXPECT_EQ (dst[0], a);
    EXPECT_EQ (dst[1], b);
    EXPECT_EQ (dst[2], b);
    EXPECT_EQ (dst[3], b);

    // a missing source channel is stored as silence; zero destinations discard
    const float* onlyOne[1] = { a.data() };
    fifo.write (onlyOne, 1, 3);
    fifo.read (d, 2, 3);
    EXPECT_EQ (dst[1], (std::vector<float> { 0, 0, 0 }));
    fifo.write (ab, 2, 3);
    EXPECT_EQ (fifo.read (nullptr, 0, 2), 2);
    EXPECT_EQ (fifo.getFill(), 1);
}

TEST (DeviceFifo, OneWriterAndOneReaderThreadKeepEveryFrameInOrder)
{
    DeviceFifo fifo;
    fifo.prepare (2);
    constexpr int total = 2000000;

    std::thread writer ([&] {
        std::vector<float> l (700), r (700);
        int next = 0;
        while (next < total)
        {
            const int n = std::min (100 + next % 600, total - next);
            for (int k = 0; k < n; ++k)
            {
                l[(size_t) k] = (float) ((next + k) % 65536);
                r[(size_t) k] = -l[(size_t) k];
            }
            const float* src[2] = { l.data(), r.data() };
            int done = 0;
            while (done < n)
            {
                const float* part[2] = { src[0] + done, src[1] + done };
                done += fifo.write (part, 2, n - done);
                if (done < n)
                    std::this_thread::yield();
            }
            next += n;
        }
    });

    std::vector<float> l (512), r (512);
    float* dst[2] = { l.data(), r.data() };
    int expected = 0;
    bool inOrder = true;
    while (expected < total && inOrder)
    {
        const int got = fifo.read (dst, 2, 1 + expected % 511);
        for (int k = 0; k < got; ++k, ++expected)
            inOrder = inOrder && l[(size_t) k] == (float) (expected % 65536) && r[(size_t) k] == -l[(size_t) k];
        if (got == 0)
            std::this_thread::yield();
    }
    writer.join();
    EXPECT_TRUE (inOrder) << "at frame " << expected;
    EXPECT_EQ (fifo.getFill(), 0);
}

// Long silences (as no block, as +0 and as -0) between stretches of sound,
// through a writer and a reader thread: every frame reads back bit for bit,
// also after the ring has been all +0 for more than a lap.
TEST (DeviceFifo, SilenceAndSoundReadBackBitForBitAcrossLapsOfSilence)
{
    DeviceFifo fifo;
    fifo.prepare (2);
    constexpr int total = 600000;
    // stretches of 41000 frames: none, sound, -0 on the right, +0 from a buffer, sound
    const auto sample = [] (int frame, int side) -> float {
        switch ((frame / 41000) % 5)
        {
            case 1:
            case 4: return (float) (frame % 997 + 1) * (side == 0 ? 1.0f : -1.0f);
            case 2: return side == 0 ? 0.0f : -0.0f;
            default: return 0.0f;
        }
    };

    std::atomic<bool> readerDone { false };
    std::thread writer ([&] {
        std::vector<float> l (700), r (700);
        int next = 0;
        while (next < total && ! readerDone.load())
        {
            const int n = std::min (100 + next % 600, total - next);
            for (int k = 0; k < n; ++k)
            {
                l[(size_t) k] = sample (next + k, 0);
                r[(size_t) k] = sample (next + k, 1);
            }
            // a silent stretch's blocks come as no block at all
            const bool none = (next / 41000) % 5 == 0 && ((next + n - 1) / 41000) % 5 == 0;
            int done = 0;
            while (done < n && ! readerDone.load())
            {
                const float* part[2] = { l.data() + done, r.data() + done };
                done += fifo.write (none ? nullptr : part, 2, n - done);
                if (done < n)
                    std::this_thread::yield();
            }
            next += n;
        }
    });

    std::vector<float> l (512, 7.0f), r (512, 7.0f);
    float* dst[2] = { l.data(), r.data() };
    int expected = 0;
    bool same = true;
    while (expected < total && same)
    {
        const int got = fifo.read (dst, 2, 1 + expected % 511);
        for (int k = 0; k < got; ++k, ++expected)
            same =
                same
                && std::bit_cast<std::uint32_t> (l[(size_t) k]) == std::bit_cast<std::uint32_t> (sample (expected, 0))
                && std::bit_cast<std::uint32_t> (r[(size_t) k]) == std::bit_cast<std::uint32_t> (sample (expected, 1));
        if (got == 0)
            std::this_thread::yield();
    }
    readerDone.store (true);
    writer.join();
    EXPECT_TRUE (same) << "at frame " << expected;
    EXPECT_EQ (fifo.getFill(), 0);
}

// The phase moved n steps at once lands bit for bit where n single steps land
// (pull's form and push's), wherever it takes them at once; and it does so at
// rest, at the rates the devices run at.
TEST (DriftResampler, StepsAtOnceLandWhereSingleStepsLand)
{
    const double ratios[] = { 1.0, 44100.0 / 48000.0, 48000.0 / 44100.0, 0.5, 1.9 };
    const double offsets[] = { 0.0, 1e-9, -1e-9, 3.1e-7, -3.1e-7, 1e-4, -1e-4, 0.005, -0.005 };
    const double starts[] = { 0.0, 0.3, 0.999999, std::nextafter (1.0, 0.0), std::ldexp (1.0, -60), 0.5 };
    const int lengths[] = { 1, 2, 127, 128, 240, 1024 };
    int atOnce = 0, cases = 0;
    for (double ratio : ratios)
        for (double offset : offsets)
            for (double start : starts)
                for (int warmUp : { 0, 1, 333 })
                    for (int n : lengths)
                    {
                        const double step = (1.0 + offset) * ratio;
                        double phase = start;
                        // a phase as the steps leave it, not only as it starts
                        for (int k = 0; k < warmUp; ++k)
                        {
                            phase += step;
                            while (phase >= 1.0)
                                phase -= 1.0;
                        }
                        double single = phase, pushed = phase;
                        int wholes = 0, produced = 0;
                        for (int k = 0; k < n; ++k)
                        {
                            single += step;
                            while (single >= 1.0)
                            {
                                single -= 1.0;
                                ++wholes;
                            }
                            while (pushed < 1.0)
                            {
                                ++produced;
                                pushed += step;
                            }
                            pushed -= 1.0;
                        }
                        double together = phase;
                        ++cases;
                        if (! DriftResampler::stepsAtOnce (together, step, n))
                        {
                            EXPECT_EQ (std::bit_cast<std::uint64_t> (together), std::bit_cast<std::uint64_t> (phase));
                            continue;
                        }
                        ++atOnce;
                        EXPECT_EQ (std::bit_cast<std::uint64_t> (together), std::bit_cast<std::uint64_t> (single))
                            << ratio << " " << offset << " " << start << " " << warmUp << " " << n;
                        EXPECT_EQ (std::bit_cast<std::uint64_t> (together), std::bit_cast<std::uint64_t> (pushed));
                        EXPECT_EQ (wholes, n);
                        EXPECT_EQ (produced, n);
                    }
    // at 48 kHz on both sides with a small offset the steps go at once, below 1 too
    EXPECT_GT (atOnce, cases / 16);
    for (double step : { 1.0 + 3.1e-7, 1.0 - 3.1e-7, std::nextafter (1.0, 0.0) })
    {
        double phase = 0.3;
        EXPECT_TRUE (DriftResampler::stepsAtOnce (phase, step, 128)) << step;
    }
}

TEST (DriftResampler, OffsetIsHeldToHalfAPercent)
{
    DriftResampler r;
    struct Case
    {
        double asked, expected;
    } cases[] = { { 0.01, 0.005 }, { -1.0, -0.005 }, { 0.002, 0.002 }, { 0.0, 0.0 } };
    for (const auto& c : cases)
    {
        r.setRatioOffset (c.asked);
        EXPECT_DOUBLE_EQ (r.offset, c.expected);
        EXPECT_DOUBLE_EQ (r.integrator, c.expected);
    }
    EXPECT_EQ (r.capacity, 1191);
    EXPECT_EQ (r.channels, 2);
    EXPECT_EQ (r.targetFill, 512);
    EXPECT_TRUE (r.pulling);
}

TEST (DriftResampler, TableRowsHaveUnityGain)
{
    DriftResampler r;
    r.prepare (1, 44100.0, 48000.0);
    for (int p = 0; p <= 256; p += 32)
    {
        double sum = 0.0;
        for (int t = 0; t < 32; ++t)
            sum += r.table[(size_t) (p * 32 + t)];
        EXPECT_NEAR (sum, 1.0, 1e-5) << p;
    }
}

namespace
{
struct PullFixture
{
    DeviceFifo fifo;
    DriftResampler r;
    std::vector<float> out0 = std::vector<float> (1024), out1 = std::vector<float> (1024);
    float* dst[2] = { out0.data(), out1.data() };

    PullFixture()
    {
        fifo.prepare (2);
        r.prepare (2, 48000.0, 48000.0);
    }

    void fill (int frames)
    {
        std::vector<float> ramp ((size_t) frames);
        for (int k = 0; k < frames; ++k)
            ramp[(size_t) k] = (float) k;
        const float* src[2] = { ramp.data(), ramp.data() };
        fifo.write (src, 2, frames);
    }
};
} // namespace

TEST (DriftResampler, UnderrunRaisesTheTargetAndWaitsAgain)
{
    struct Case
    {
        int target, raised;
    } cases[] = { { 600, 766 }, { 8000, 8192 }, { 8190, 8192 } };
    for (const auto& c : cases)
    {
        PullFixture f;
        f.r.targetFill = c.target;
        f.r.waitingForFill = false;
        f.fill (10);
        std::fill (f.out0.begin(), f.out0.end(), 1.0f);
        f.r.pull (f.fifo, f.dst, 128, 0.0);
        EXPECT_EQ (f.r.targetFill, c.raised);
        EXPECT_EQ (f.r.underruns.load(), 1);
        EXPECT_TRUE (f.r.waitingForFill);
        EXPECT_EQ (f.out0[127], 0.0f);
        EXPECT_EQ (f.fifo.getFill(), 10); // nothing consumed
    }
}

TEST (DriftResampler, RunningInputCutsABacklogToItsTarget)
{
    PullFixture f;
    f.r.targetFill = 700;
    f.r.waitingForFill = false;
    f.fill (8000);
    f.r.pull (f.fifo, f.dst, 128, 0.0);
    EXPECT_EQ (f.r.overruns.load(), 1);
    EXPECT_EQ (f.fifo.getFill(), 700 - 128);

    // 6896 frames is not yet a backlog
    PullFixture g;
    g.r.targetFill = 700;
    g.r.waitingForFill = false;
    g.fill (6896);
    g.r.pull (g.fifo, g.dst, 128, 0.0);
    EXPECT_EQ (g.r.overruns.load(), 0);
}

TEST (DriftResampler, WaitingInputStartsWithTheNewestFrames)
{
    PullFixture f;
    f.r.targetFill = 700;
    f.r.deviceBlock = 480;
    f.fill (939); // needs 700 + 480/2 without a lead
    f.r.pull (f.fifo, f.dst, 1024, -1.0);
    EXPECT_TRUE (f.r.waitingForFill);
    EXPECT_EQ (f.fifo.getFill(), 939);

    PullFixture g;
    g.r.targetFill = 700;
    g.r.deviceBlock = 480;
    g.fill (5000);
    g.r.pull (g.fifo, g.dst, 1024, -1.0);
    EXPECT_FALSE (g.r.waitingForFill);
    EXPECT_EQ (g.fifo.getFill(), 2048 - 1024);
    // the oldest kept frame was 5000 - 2048 = 2952; the output lags it by the
    // 16-frame filter delay
    EXPECT_NEAR (g.out0[1023], 2952.0f + 1023.0f - 16.0f, 2.0f);
}

TEST (ClockEstimator, RateOnlyAfterSixteenCallsAndAQuarterSecond)
{
    ClockEstimator e;
    for (int i = 0; i < 15; ++i)
        e.update (10.0 + i * 0.1, 4800);
    EXPECT_EQ (e.measuredRate.load(), 0.0); // 1.4 s, but only 15 calls

    ClockEstimator quick;
    for (int i = 0; i < 50; ++i)
        quick.update (5.0 + i * 0.005, 240); // 0.245 s
    EXPECT_EQ (quick.measuredRate.load(), 0.0);

    ClockEstimator exact;
    for (int i = 0; i < 400; ++i)
        exact.update (3.0 + i * (128.0 / 48000.0), 128);
    EXPECT_NEAR (exact.measuredRate.load(), 48000.0, 1e-6);
    EXPECT_NEAR (exact.span.load(), 399 * 128.0 / 48000.0, 1e-9);

    exact.reset();
    EXPECT_EQ (exact.measuredRate.load(), 0.0);
    EXPECT_EQ (exact.count, 0.0);
}

namespace
{
// An engine whose channel 0 comes from a secondary input running a little fast
// and whose bus A2 plays on a secondary output, every thread simulated on one
// timeline through the real callbacks.
struct TwoClockSimulation
{
    std::unique_ptr<Engine> engine = std::make_unique<Engine>();
    EngineDriver driver { *engine, 0, 2 };
    Engine::SecondaryIn* in = nullptr;
    Engine::SecondaryOut* out = nullptr;
    double inputTrueRate, outputTrueRate;
    double nextEngine = 1.0, nextInput = 1.0003, nextOutput = 1.0007;
    std::int64_t inputFrames = 0;
    int outputShortfalls = 0;
    std::vector<float> a1, a2Device;
    bool record = false;

    TwoClockSimulation (double inputRate, double outputRate) : inputTrueRate (inputRate), outputTrueRate (outputRate)
    {
        for (auto& s : engine->setup.sources)
            s.device = {};
        engine->setup.sources[0].device = "fast";
        engine->strips[0].busMask = 0x3;

        in = engine->secondaryIns.add (new Engine::SecondaryIn());
        in->device = std::make_unique<PresentDevice> (1, 0, 48000.0);
        in->clock = &engine->clock;
        in->prepare (1, 48000.0, 48000.0, 128, 256);
        engine->channelStates[0].secondaryIndex = 0;

        out = engine->secondaryOuts.add (new Engine::SecondaryOut());
        out->device = std::make_unique<PresentDevice> (0, 2, 48000.0);
        out->clock = &engine->clock;
        out->prepare (48000.0, 48000.0, 128, 256);
        engine->outputStates[1].secondaryOutIndex = 0;

        engine->prepareProcessingState();
    }

    // a 1 kHz sine in real time, sampled by the input device's own clock
    void inputCallback()
    {
        std::vector<float> block (256);
        for (int k = 0; k < 256; ++k)
            block[(size_t) k] = (float) (0.5
                                         * std::sin (2.0 * 3.14159265358979323846 * 1000.0 * (double) (inputFrames + k)
                                                     / inputTrueRate));
        inputFrames += 256;
        const float* chans[1] = { block.data() };
        const juce::AudioIODeviceCallbackContext context {};
        in->audioDeviceIOCallbackWithContext (chans, 1, nullptr, 0, 256, context);
    }

    void outputCallback()
    {
        std::vector<float> l (256), r (256);
        float* chans[2] = { l.data(), r.data() };
        const int before = out->fifo.getFill();
        const juce::AudioIODeviceCallbackContext context {};
        out->audioDeviceIOCallbackWithContext (nullptr, 0, chans, 2, 256, context);
        if (before < 256)
            ++outputShortfalls;
        if (record)
            a2Device.insert (a2Device.end(), l.begin(), l.end());
    }

    void engineCallback()
    {
        driver.run (128);
        if (record)
            a1.insert (a1.end(), driver.out[0].begin(), driver.out[0].begin() + 128);
    }

    // Runs every event up to the time `until` (seconds of the engine clock).
    template <typename Check>
    void runUntil (double until, Check&& afterEngineBlock)
    {
        while (true)
        {
            const double t = std::min ({ nextEngine, nextInput, nextOutput });
            if (t > until)
                return;
            driver.now = t;
            if (t == nextInput)
            {
                inputCallback();
                nextInput += 256.0 / inputTrueRate;
            }
            else if (t == nextOutput)
            {
                outputCallback();
                nextOutput += 256.0 / outputTrueRate;
            }
            else
            {
                engineCallback();
                nextEngine += 128.0 / 48000.0;
                afterEngineBlock();
            }
        }
    }
    void runUntil (double until)
    {
        runUntil (until, [] {});
    }
};

// Frequency from the zero crossings of a recorded stretch.
double crossingFrequency (const std::vector<float>& x, double rate)
{
    double first = -1.0, last = -1.0;
    int count = 0;
    for (size_t k = 1; k < x.size(); ++k)
        if (x[k - 1] < 0.0f && x[k] >= 0.0f)
        {
            const double t = (double) (k - 1) + x[k - 1] / (x[k - 1] - x[k]);
            if (first < 0.0)
                first = t;
            last = t;
            ++count;
        }
    return count > 1 ? (count - 1) / ((last - first) / rate) : 0.0;
}

double rms (const std::vector<float>& x)
{
    double s = 0.0;
    for (float v : x)
        s += (double) v * v;
    return std::sqrt (s / (double) std::max<size_t> (x.size(), 1));
}
} // namespace

TEST (DriftCorrection, OffsetUpdatesAfterTwoAndSixSecondsOfMeasurement)
{
    // input 0.1 % fast, output at the same ratio
    TwoClockSimulation sim (48048.0, 48048.0);
    double inputOffsetAtFirst = 0.0, outputOffsetAtFirst = 0.0, firstTime = 0.0, secondTime = 0.0;
    sim.runUntil (12.0, [&] {
        if (sim.in->offsetUpdates == 1 && firstTime == 0.0)
        {
            firstTime = sim.driver.now;
            inputOffsetAtFirst = sim.in->resampler.integrator;
            outputOffsetAtFirst = sim.out->resampler.integrator;
        }
        if (sim.in->offsetUpdates == 2 && secondTime == 0.0)
            secondTime = sim.driver.now;
    });
    // the engine's estimate starts at its first callback (t = 1), the devices' a little later
    EXPECT_NEAR (firstTime, 3.0, 0.02);
    EXPECT_NEAR (secondTime, 7.0, 0.02);
    EXPECT_NEAR (inputOffsetAtFirst, 0.001, 2e-5);
    EXPECT_NEAR (outputOffsetAtFirst, -0.000999, 2e-5);
    EXPECT_EQ (sim.in->offsetUpdates, 2);
    EXPECT_EQ (sim.out->offsetUpdates, 2);

    // a resync resets the resampler and the device's estimate, then allows two more
    sim.engine->secondaryIns[0]->resyncRequested = true;
    sim.runUntil (12.1);
    EXPECT_EQ (sim.in->offsetUpdates, 0);
    EXPECT_FALSE (sim.in->estimatorResetPending.load()); // the device thread has taken it
    sim.runUntil (14.0);
    EXPECT_EQ (sim.in->offsetUpdates, 0);
    sim.runUntil (14.3);
    EXPECT_EQ (sim.in->offsetUpdates, 1);
}

TEST (DriftCorrection, FillHoldsOverMinutesAndASineKeepsFrequencyAndLevel)
{
    // input device 0.1 % fast, output device 0.1 % slow, three minutes
    TwoClockSimulation sim (48048.0, 47952.0);
    int worstInputDeviation = 0, worstOutputDeviation = 0;
    sim.runUntil (31.0);
    sim.runUntil (178.0, [&] {
        // the FIFO fill just after the engine's pull swings by one device block
        const int inDev = std::abs (sim.in->fifo.getFill() - sim.in->resampler.targetFill);
        const int outDev = std::abs (sim.out->fifo.getFill() - sim.out->resampler.targetFill);
        worstInputDeviation = std::max (worstInputDeviation, inDev);
        worstOutputDeviation = std::max (worstOutputDeviation, outDev);
    });
    sim.record = true;
    sim.runUntil (181.0);

    EXPECT_EQ (sim.in->resampler.underruns.load(), 0);
    EXPECT_EQ (sim.in->resampler.overruns.load(), 0);
    EXPECT_EQ (sim.out->resampler.underruns.load(), 0);
    EXPECT_EQ (sim.out->resampler.overruns.load(), 0);
    EXPECT_EQ (sim.outputShortfalls, 0);
    EXPECT_LT (worstInputDeviation, 450);
    EXPECT_LT (worstOutputDeviation, 450);
    EXPECT_EQ (sim.in->resampler.targetFill, 128 + 384 + 32); // never raised

    // 1 kHz in real time arrives as 1 kHz at the engine's and the output device's rates
    EXPECT_NEAR (crossingFrequency (sim.a1, 48000.0), 1000.0, 0.05);
    EXPECT_NEAR (crossingFrequency (sim.a2Device, 47952.0), 1000.0, 0.05);
    EXPECT_NEAR (rms (sim.a1), 0.5 / std::sqrt (2.0), 0.005);
    EXPECT_NEAR (rms (sim.a2Device), 0.5 / std::sqrt (2.0), 0.005);
}

namespace
{
// Pushes the input through a 44.1 to 48 kHz input resampler in 441-frame
// blocks and returns everything it wrote.
std::vector<float> resampledUp (const std::vector<float>& input)
{
    DeviceFifo fifo;
    fifo.prepare (1);
    DriftResampler r;
    r.prepare (1, 44100.0, 48000.0);
    std::vector<float> output;
    for (size_t at = 0; at < input.size(); at += 441)
    {
        const float* src[1] = { input.data() + at };
        r.push (src, (int) std::min<size_t> (441, input.size() - at), fifo, -1.0);
        std::vector<float> got ((size_t) fifo.getFill());
        float* dst[1] = { got.data() };
        (void) fifo.read (dst, 1, (int) got.size());
        output.insert (output.end(), got.begin(), got.end());
    }
    return output;
}

// The same through an output resampler's pull side (48 kHz device FIFO to a
// 44.1 kHz engine), in 128-frame blocks.
std::vector<float> pulledDown (std::vector<float> input)
{
    // Silence first, for the start's skip to the target, and last, for what stays in the FIFO.
    input.insert (input.begin(), 1024, 0.0f);
    input.resize (input.size() + 4096, 0.0f);
    DeviceFifo fifo;
    fifo.prepare (1);
    DriftResampler r;
    r.prepare (1, 48000.0, 44100.0);
    std::vector<float> output, block (128);
    float* dst[1] = { block.data() };
    size_t at = 0;
    while (at < input.size() || fifo.getFill() > 1024)
    {
        // A little more than the 139.3 frames a block takes, so the FIFO never runs dry.
        const auto chunk = std::min<size_t> (140, input.size() - at);
        const float* src[1] = { input.data() + at };
        if (chunk > 0)
            fifo.write (src, 1, (int) chunk);
        at += chunk;
        r.pull (fifo, dst, 128, -1.0);
        output.insert (output.end(), block.begin(), block.end());
    }
    return output;
}
} // namespace

// A window of silence gives exact zeros without its sums; one sample after a
// silence of any length still comes through with the filter's full response.
TEST (DriftResampler, SilenceIsExactZeroAndALoneSampleAfterItIsKept)
{
    for (const float v : resampledUp (std::vector<float> (4410, 0.0f)))
        ASSERT_EQ (std::bit_cast<std::uint32_t> (v), 0u) << "+0, as the sums give";

    for (const int silence : { 1, 31, 32, 33, 4000 })
    {
        SCOPED_TRACE (silence);
        std::vector<float> input ((size_t) silence + 1 + 441, 0.0f);
        input[0] = 0.25f;
        input[(size_t) silence + 1] = 1.0f;
        double sum = 0.0;
        for (const float v : resampledUp (input))
            sum += v;
        // Unity-gain rows at 48/44.1 output frames per input frame.
        EXPECT_NEAR (sum, 1.25 * 48000.0 / 44100.0, 0.02);

        double pulled = 0.0;
        for (const float v : pulledDown (input))
            pulled += v;
        EXPECT_NEAR (pulled, 1.25 * 44100.0 / 48000.0, 0.02) << "pulled";
    }
    for (const float v : pulledDown (std::vector<float> (4800, 0.0f)))
        ASSERT_EQ (std::bit_cast<std::uint32_t> (v), 0u) << "pulled silence";
}

// A pull says whether its block is all +0; told that the destination holds +0
// already, it leaves such a block unwritten (the poison stays), and a block of
// sound is written either way.
TEST (DriftResampler, PullSaysWhenItsBlockIsSilenceAndLeavesKnownZerosUnwritten)
{
    const float poison = std::numeric_limits<float>::quiet_NaN();
    struct Case
    {
        const char* name;
        float input;
        bool destHoldsZeros;
        bool silent;
        bool written;
    } cases[] = {
        { "silence, destination not known", 0.0f, false, true, true },
        { "silence into known zeros", 0.0f, true, true, false },
        { "sound into known zeros", 0.25f, true, false, true },
        { "sound", 0.25f, false, false, true },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        DeviceFifo fifo;
        fifo.prepare (2);
        DriftResampler r;
        r.prepare (2, 48000.0, 48000.0);
        r.targetFill = 256;
        std::vector<float> in (4096, 0.0f), left (128), right (128);
        const float* src[2] = { in.data(), in.data() };
        float* dst[2] = { left.data(), right.data() };
        fifo.write (src, 2, 1024);
        // started and settled on silence, then the case's input
        for (int b = 0; b < 4; ++b)
        {
            fifo.write (src, 2, 128);
            EXPECT_TRUE (r.pull (fifo, dst, 128, -1.0));
        }
        std::fill (in.begin(), in.end(), c.input);
        for (int b = 0; b < 4; ++b)
        {
            fifo.write (src, 2, 128);
            std::fill (left.begin(), left.end(), poison);
            std::fill (right.begin(), right.end(), poison);
            const bool silent = r.pull (fifo, dst, 128, -1.0, c.destHoldsZeros);
            if (b < 3 && c.input != 0.0f)
                continue; // the sound is still on its way through the window
            EXPECT_EQ (silent, c.silent) << b;
            for (int k = 0; k < 128; ++k)
            {
                ASSERT_EQ (std::isnan (left[(size_t) k]), ! c.written) << b << " " << k;
                ASSERT_EQ (std::isnan (right[(size_t) k]), ! c.written) << b << " " << k;
                if (c.written && c.silent)
                {
                    ASSERT_EQ (std::bit_cast<std::uint32_t> (left[(size_t) k]), 0u);
                }
            }
        }
    }
}

// The fill controller's gain settles to 0.1 exactly over the first minutes;
// past that it is taken without its exp, with the very same offsets.
TEST (DriftResampler, ControllerPastItsSettlingGivesTheOffsetsOfTheFullFormula)
{
    DriftResampler r;
    r.prepare (2, 48000.0, 48000.0);
    double integrator = 0.0, smooth1 = 0.0, smooth2 = -1.0, elapsed = 0.0;
    const double dt = 128.0 / 48000.0;
    for (int k = 0; k < 200000; ++k) // about nine minutes of blocks
    {
        const double fill = 512.0 + 40.0 * std::sin (0.001 * k);
        // the controller as written out in full, exp in every step
        if (smooth2 < 0.0)
            smooth1 = smooth2 = fill;
        const double a = std::min (dt, 1.0);
        smooth1 += (fill - smooth1) * a;
        elapsed += dt;
        smooth2 += (smooth1 - smooth2) * a;
        const double gain = 0.2 * std::exp (-elapsed / 10.0) + 0.1;
        const double err = smooth2 - 512.0;
        integrator = std::clamp (integrator + (gain * gain / 48000.0) * err * dt, -0.005, 0.005);
        const double want = std::clamp ((2.0 * gain / 48000.0) * err + integrator, -0.005, 0.005);
        const double got = r.updateController (fill, dt);
        ASSERT_EQ (std::bit_cast<std::uint64_t> (got), std::bit_cast<std::uint64_t> (want)) << "step " << k;
    }
}
