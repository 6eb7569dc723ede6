/*
 * Checks a JUCE audio device that hands its callback cleared stereo blocks as a tick counter shows
 * them to be due. Tests of exact block counts pass in a counter they move by hand, so real time
 * cannot add blocks; one test runs on the default counter. Blocks arrive on the clock's own thread
 * while the test thread polls the recorder's atomics: move the counter, wait for the count, let
 * things settle, then check that no block came too many.
 */
#include "engine/KalvorSaat.h"
#include "support/Wait.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

using namespace bramo;

namespace
{
// The counter ticks 96000 times a second (two ticks per frame at 48 kHz) and
// moves only when the test says so.
struct ManualCounter
{
    // Starts far from zero, so a clock that counted from zero instead of from the value at start()
    // would deliver a block before the counter had moved.
    std::atomic<std::int64_t> ticks { 123456789 };
    // The lambda keeps a pointer to this object, which must therefore outlive the clock; the tests
    // declare it first.
    KalvorSaat::Counter counter()
    {
        return { [this] { return ticks.load(); }, 96000 };
    }
    // Right only for a clock opened at 48 kHz, whereas advanceMs() holds at any rate.
    void advanceFrames (int frames) { ticks += 2 * frames; }
    void advanceMs (int ms) { ticks += 96 * ms; }
};

// Counts blocks and checks each one as the engine would receive it.
struct Recorder : juce::AudioIODeviceCallback
{
    std::atomic<int> blocks { 0 };
    std::atomic<int> badBlocks { 0 };
    std::atomic<int> starts { 0 };
    std::atomic<int> stops { 0 };
    std::atomic<int> lastSize { 0 };
    // Not atomic: the test reads it only after start() has returned, and expects the call to have
    // been made by then.
    juce::AudioIODevice* startedWith = nullptr;

    void audioDeviceIOCallbackWithContext (const float* const* inputs, int numInputs, float* const* outputs,
                                           int numOutputs, int numSamples,
                                           const juce::AudioIODeviceCallbackContext& context) override
    {
        bool ok = inputs == nullptr && numInputs == 0 && numOutputs == 2 && context.hostTimeNs == nullptr;
        // Testing ok first keeps the loop off the outputs when the channel count is not 2.
        for (int ch = 0; ok && ch < 2; ++ch)
            for (int k = 0; k < numSamples; ++k)
            {
                ok = ok && outputs[ch][k] == 0.0f;
                outputs[ch][k] = 0.5f; // the next block must arrive cleared again
            }
        if (! ok)
            ++badBlocks;
        lastSize = numSamples;
        // Counted last, so a test that sees the new count also sees this block's size and verdict.
        ++blocks;
    }
    void audioDeviceAboutToStart (juce::AudioIODevice* device) override
    {
        startedWith = device;
        ++starts;
    }
    void audioDeviceStopped() override { ++stops; }
};

// Callers wait with >=, since a surplus block could make the count skip the exact value between
// two polls; the == check follows after settle().
bool waitFor (const std::function<bool()>& p)
{
    return testsupport::eventually (p, 10000, 1);
}

// Gives the clock thread time to deliver anything it wrongly still owes.
void settle()
{
    std::this_thread::sleep_for (std::chrono::milliseconds (30));
}

// The lowest n channels, so bits (2) is channels 0 and 1.
juce::BigInteger bits (int n)
{
    juce::BigInteger b;
    b.setRange (0, n, true);
    return b;
}
} // namespace

TEST (KalvorSaat, IdentifiesItselfAndOffersFixedFormats)
{
    KalvorSaat clock;
    EXPECT_EQ (clock.getName(), "Kalvor saati");
    EXPECT_EQ (clock.getTypeName(), "KalvorSaat");
    EXPECT_EQ (clock.getOutputChannelNames(), juce::StringArray ({ "L", "R" }));
    EXPECT_TRUE (clock.getInputChannelNames().isEmpty());
    EXPECT_EQ (clock.getAvailableSampleRates(), juce::Array<double> ({ 44100.0, 48000.0, 96000.0 }));
    EXPECT_EQ (clock.getAvailableBufferSizes(), juce::Array<int> ({ 64, 128, 256, 512 }));
    EXPECT_EQ (clock.getDefaultBufferSize(), 128);
    // JUCE's value for a device that keeps no such count.
    EXPECT_EQ (clock.getXRunCount(), -1);
    EXPECT_FALSE (clock.hasControlPanel());
    EXPECT_FALSE (clock.isOpen());
}

TEST (KalvorSaat, OpenClampsRateAndBufferAndNeverFails)
{
    struct Case
    {
        double rate;
        int buffer;
        double rateOut;
        int bufferOut;
    };
    // Rate and buffer fall back separately, and to the default rather than the nearest value: 1024
    // becomes 128, not 512, and 44100.5 becomes 48000, while 192000 with 256 keeps its 256.
    const Case cases[] = {
        { 22050.0, 1024, 48000.0, 128 }, { 44100.0, 64, 44100.0, 64 },    { 96000.0, 512, 96000.0, 512 },
        { 48000.0, 1024, 48000.0, 128 }, { 192000.0, 256, 48000.0, 256 }, { 44100.5, 100, 48000.0, 128 },
        { 0.0, 0, 48000.0, 128 },
    };
    for (const auto& c : cases)
    {
        KalvorSaat clock;
        EXPECT_EQ (clock.open (bits (2), bits (2), c.rate, c.buffer), juce::String());
        EXPECT_TRUE (clock.isOpen());
        EXPECT_EQ (clock.getCurrentSampleRate(), c.rateOut) << c.rate;
        EXPECT_EQ (clock.getCurrentBufferSizeSamples(), c.bufferOut) << c.buffer;
        clock.close();
        EXPECT_FALSE (clock.isOpen());
    }
}

TEST (KalvorSaat, OnlyTheFirstTwoOutputsBecomeActive)
{
    KalvorSaat clock;
    clock.open (bits (8), bits (8), 48000.0, 128);
    EXPECT_EQ (clock.getActiveOutputChannels(), bits (2));
    EXPECT_TRUE (clock.getActiveInputChannels().isZero());

    juce::BigInteger right;
    // Bits 1 and 5 against the two real channels leave bit 1 alone: the request is masked, not
    // counted. The clock is still open here, so reopening must replace the earlier selection.
    right.setBit (1);
    right.setBit (5);
    clock.open ({}, right, 48000.0, 128);
    juce::BigInteger onlyRight;
    onlyRight.setBit (1);
    EXPECT_EQ (clock.getActiveOutputChannels(), onlyRight);
}

TEST (KalvorSaat, DeliversEachDueBlockClearedWithoutInputs)
{
    ManualCounter counter;
    KalvorSaat clock (counter.counter());
    clock.open ({}, bits (2), 48000.0, 256);
    Recorder r;
    clock.start (&r);
    settle();
    // The first block falls due one whole block after start(), not at once.
    EXPECT_EQ (r.blocks.load(), 0);

    for (int expected = 1; expected <= 4; ++expected)
    {
        counter.advanceFrames (256);
        ASSERT_TRUE (waitFor ([&] { return r.blocks.load() >= expected; }));
    }
    settle();
    EXPECT_EQ (r.blocks.load(), 4);
    EXPECT_EQ (r.lastSize.load(), 256);
    EXPECT_EQ (r.badBlocks.load(), 0);
    clock.stop();
}

TEST (KalvorSaat, StallsAreCaughtUpOrDropped)
{
    ManualCounter counter;
    KalvorSaat clock (counter.counter());
    clock.open ({}, bits (2), 48000.0, 128);
    Recorder r;
    clock.start (&r);

    // 50 ms = 2400 frames: every whole block that has become due, at once.
    counter.advanceMs (50);
    // 2400 / 128 = 18.75, so 18 blocks (2304 frames) are due and 96 frames stay owed.
    ASSERT_TRUE (waitFor ([&] { return r.blocks.load() >= 18; }));
    settle();
    EXPECT_EQ (r.blocks.load(), 18);

    // The 96 frames left over plus 32 more make one block.
    counter.advanceFrames (32);
    ASSERT_TRUE (waitFor ([&] { return r.blocks.load() >= 19; }));
    settle();
    EXPECT_EQ (r.blocks.load(), 19);

    // 150 ms behind: the backlog is dropped and a single block is delivered.
    counter.advanceMs (150);
    // 7200 frames would be 56 whole blocks; catching up would take the count far past 20.
    ASSERT_TRUE (waitFor ([&] { return r.blocks.load() >= 20; }));
    settle();
    EXPECT_EQ (r.blocks.load(), 20);

    // Afterwards the clock counts from the dropped position: one block per 128 frames.
    counter.advanceFrames (128);
    ASSERT_TRUE (waitFor ([&] { return r.blocks.load() >= 21; }));
    settle();
    EXPECT_EQ (r.blocks.load(), 21);
    EXPECT_EQ (r.badBlocks.load(), 0);
    clock.stop();
}

TEST (KalvorSaat, StartAndStopFollowTheCallback)
{
    ManualCounter counter;
    KalvorSaat clock (counter.counter());
    clock.open ({}, bits (2), 48000.0, 128);

    clock.stop(); // never started: nothing happens
    clock.start (nullptr);
    EXPECT_FALSE (clock.isPlaying());

    Recorder first, second;
    clock.start (&first);
    EXPECT_TRUE (clock.isPlaying());
    EXPECT_EQ (first.starts.load(), 1);
    EXPECT_EQ (first.startedWith, &clock);

    clock.start (&second); // already running: ignored
    EXPECT_EQ (second.starts.load(), 0);
    counter.advanceFrames (128);
    ASSERT_TRUE (waitFor ([&] { return first.blocks.load() >= 1; }));
    EXPECT_EQ (second.blocks.load(), 0);

    clock.stop();
    EXPECT_FALSE (clock.isPlaying());
    EXPECT_EQ (first.stops.load(), 1);
    const int after = first.blocks.load();
    // 960 frames, enough for 7 blocks if the clock were still running.
    counter.advanceMs (20);
    settle();
    EXPECT_EQ (first.blocks.load(), after);
    clock.stop();
    EXPECT_EQ (first.stops.load(), 1);

    // A stopped clock starts again from the counter's present.
    clock.start (&second);
    settle();
    // The 20 ms that passed while stopped are not owed to the new callback.
    EXPECT_EQ (second.blocks.load(), 0);
    counter.advanceFrames (128);
    ASSERT_TRUE (waitFor ([&] { return second.blocks.load() >= 1; }));
    clock.close();
    EXPECT_FALSE (clock.isPlaying());
    EXPECT_EQ (second.stops.load(), 1);
}

TEST (KalvorSaat, RunsOnThePerformanceCounterByDefault)
{
    KalvorSaat clock;
    clock.open ({}, bits (2), 48000.0, 128);
    Recorder r;
    clock.start (&r);
    // About 53 ms of real time; only a lower bound can be checked, as this counter never pauses.
    EXPECT_TRUE (waitFor ([&] { return r.blocks.load() >= 20; }));
    clock.stop();
    EXPECT_EQ (r.badBlocks.load(), 0);
}

TEST (KalvorSaat, DestroyingARunningClockStopsIt)
{
    ManualCounter counter;
    // Declared outside the inner scope because the clock's destructor still calls
    // audioDeviceStopped() on it.
    Recorder r;
    {
        KalvorSaat clock (counter.counter());
        clock.open ({}, bits (2), 48000.0, 128);
        clock.start (&r);
        // 480 frames, so 3 whole blocks.
        counter.advanceMs (10);
        ASSERT_TRUE (waitFor ([&] { return r.blocks.load() >= 3; }));
    }
    EXPECT_EQ (r.stops.load(), 1);
}
