#include "EngineTestSupport.h"
#include "engine/BlockPeak.h"
#include "support/Effects.h"
#include "protocol/AsioBridgeLayout.h"
#include "platform/SharedMemory.h"

#include <gtest/gtest.h>

#include <array>
#include <bit>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>
#include <memory>
#include <string>
#include <thread>
#include <vector>

using namespace bramo;
using namespace bramo::test;

namespace
{
// An engine with every channel on the master's inputs, prepared at 48 kHz.
struct EngineBlockProcessing : ::testing::Test
{
    std::unique_ptr<Engine> engine = std::make_unique<Engine>();
    EngineDriver driver { *engine, 4, 2 };

    void SetUp() override
    {
        routeAllToMaster (*engine);
        engine->prepareProcessingState();
    }

    Strip& strip (int i) { return engine->strips[(size_t) i]; }

    // Only channel 0 feeds bus A1 (unless a test routes more).
    void soloRouting()
    {
        for (auto& s : engine->strips)
            s.busMask = 0;
        strip (0).busMask = 1;
    }
};
// The earlier name of the suite.
using BlockFixture = EngineBlockProcessing;
} // namespace

TEST_F (EngineBlockProcessing, LongBlocksRunInChunksOf1024WithTheirOwnRamps)
{
    // The channel and bus level ramps run over one chunk each, so a 1500-frame
    // block shows a (squared) ramp of 1024 frames followed by a full-level rest.
    soloRouting();
    driver.fillInput (0, 0.5f);
    driver.fillInput (1, 0.5f);
    driver.run (1500);

    const auto& a1 = driver.out[0];
    auto ramp = [] (int k) { return 0.5f * std::pow ((float) (k + 1) / 1024.0f, 2.0f); };
    EXPECT_NEAR (a1[0], ramp (0), 1e-8f);
    EXPECT_NEAR (a1[511], ramp (511), 1e-4f);
    EXPECT_NEAR (a1[1023], 0.5f, 1e-4f);
    for (int k = 1024; k < 1500; ++k)
        ASSERT_NEAR (a1[(size_t) k], 0.5f, 1e-5f) << k;

    // 2048 frames: two chunks, the second at full level from its first frame
    engine->prepareProcessingState();
    driver.run (2048);
    EXPECT_NEAR (driver.out[0][1023], 0.5f, 1e-4f);
    EXPECT_NEAR (driver.out[0][1024], 0.5f, 1e-5f);
}

TEST_F (EngineBlockProcessing, SecondChunkTimeIsOffsetByTheFirstChunk)
{
    // A secondary input waiting for its fill: the device lead (engine time of
    // the chunk minus the device's last callback) decides when it starts. The
    // first chunk sees no lead and stays silent, the second sees 1024 frames.
    auto* in = engine->secondaryIns.add (new Engine::SecondaryIn());
    in->device = std::make_unique<PresentDevice> (2, 0, 48000.0);
    in->clock = &engine->clock;
    in->prepare (2, 48000.0, 48000.0, 128, 512);
    in->resampler.targetFill = 2000;
    in->lastCallbackTime = driver.now;
    const std::vector<float> ones (1500, 0.25f);
    const float* src[2] = { ones.data(), ones.data() };
    ASSERT_EQ (in->fifo.write (src, 2, 1500), 1500);

    for (int i = 0; i < 8; ++i)
        engine->setup.sources[(size_t) i].device = {};
    engine->setup.sources[0].device = "ext";
    engine->channelStates[0].secondaryIndex = 0;
    soloRouting();

    driver.run (2048);
    const auto& a1 = driver.out[0];
    for (int k = 0; k < 1024; ++k)
        ASSERT_EQ (a1[(size_t) k], 0.0f) << k;
    EXPECT_GT (std::abs (a1[2047]), 0.2f);
    EXPECT_FALSE (in->resampler.waitingForFill);
}

TEST_F (EngineBlockProcessing, LevelAtTheFaderBottomIsSilence)
{
    soloRouting();
    driver.fillInput (0, 1.0f);
    driver.fillInput (1, 1.0f);
    struct Case
    {
        float levelDb;
        float expected;
    } cases[] = { { -59.5f, 0.0f }, { -60.0f, 0.0f }, { -59.4f, 0.00107f }, { -6.0f, 0.501f } };
    for (const auto& c : cases)
    {
        strip (0).levelDb = c.levelDb;
        driver.run (256);
        driver.run (256);
        EXPECT_NEAR (driver.out[0][100], c.expected, 2e-5f + c.expected * 1e-3f) << c.levelDb;
    }
}

TEST_F (EngineBlockProcessing, BalanceLaw)
{
    soloRouting();
    driver.fillInput (0, 0.5f);
    driver.fillInput (1, 0.5f);
    struct Case
    {
        float balance, left, right;
    } cases[] = { { 0.0f, 1.0f, 1.0f },  { 1.0f, 0.0f, 1.0f }, { 0.5f, 0.5f, 1.0f },
                  { -0.5f, 1.0f, 0.5f }, { 2.0f, 0.0f, 1.0f }, { -3.0f, 1.0f, 0.0f } };
    for (const auto& c : cases)
    {
        strip (0).balance = c.balance;
        driver.run (128);
        driver.run (128);
        EXPECT_NEAR (driver.out[0][64], 0.5f * c.left, 1e-5f) << c.balance;
        EXPECT_NEAR (driver.out[1][64], 0.5f * c.right, 1e-5f) << c.balance;
    }
}

TEST_F (EngineBlockProcessing, InputModesAndSourceEdges)
{
    soloRouting();
    // four master inputs with distinct levels
    for (int ch = 0; ch < 4; ++ch)
        driver.fillInput (ch, 0.1f * (float) (ch + 1));

    struct Case
    {
        int channel;
        bool stereo;
        int mode;
        bool mono;
        float left, right;
    } cases[] = {
        { 0, true, 0, false, 0.1f, 0.2f },                                     // stereo
        { 0, true, 1, false, 0.1f, 0.1f },                                     // left on both sides
        { 0, true, 2, false, 0.2f, 0.2f },                                     // right on both sides
        { 0, true, 7, false, 0.1f, 0.2f },                                     // unknown mode acts as stereo
        { 0, true, 0, true, 0.15f, 0.15f },                                    // mono sum
        { 2, false, 0, false, 0.3f, 0.3f },                                    // mono source
        { 3, true, 0, false, 0.4f, 0.4f },                                     // last input has no right neighbour
        { 3, true, 2, false, 0.4f, 0.4f },  { 4, true, 0, false, 0.0f, 0.0f }, // beyond the inputs: silent
        { -1, true, 0, false, 0.0f, 0.0f },
    };
    for (const auto& c : cases)
    {
        auto& src = engine->setup.sources[0];
        src.channel = c.channel;
        src.stereo = c.stereo;
        strip (0).inputMode = c.mode;
        strip (0).mono = c.mono ? 1 : 0;
        driver.run (128);
        driver.run (128);
        EXPECT_NEAR (driver.out[0][100], c.left, 1e-5f) << c.channel << " mode " << c.mode;
        EXPECT_NEAR (driver.out[1][100], c.right, 1e-5f) << c.channel << " mode " << c.mode;
    }
}

TEST_F (EngineBlockProcessing, ChannelWithoutSourceDropsItsMetersAndReachesNothing)
{
    soloRouting();
    driver.fillInput (0, 0.5f);
    driver.fillInput (1, 0.5f);
    driver.run (128);
    EXPECT_GT (takePeak (strip (0).stripMeterLeft), 0.0f);
    strip (0).stripMeterLeft = 0.7f;
    strip (0).stripMeterRight = 0.7f;
    strip (0).preFxPeak = 0.0f;

    engine->setup.sources[0].channel = 9;
    driver.run (128);
    EXPECT_EQ (strip (0).stripMeterLeft.load(), 0.0f);
    EXPECT_EQ (strip (0).stripMeterRight.load(), 0.0f);
    EXPECT_EQ (strip (0).dynamicsLevelDb.load(), -100.0f);
    EXPECT_EQ (strip (0).gateGain.load(), 1.0f);
    EXPECT_EQ (strip (0).preFxPeak.load(), 0.0f); // no other meter moves
    EXPECT_EQ (engine->channelStates[0].gainLeft, 0.0f);
    EXPECT_EQ (driver.out[0][64], 0.0f);
    EXPECT_EQ (engine->bridgeInBuffer.getSample (8, 64), 0.0f);

    // its source back: the level fades in again from silence
    engine->setup.sources[0].channel = 0;
    driver.run (128);
    EXPECT_NEAR (driver.out[0][0], 0.5f / 128.0f, 1e-6f);
}

TEST_F (EngineBlockProcessing, SecondaryInputChannelBeyondTheDeviceTakesItsLastChannel)
{
    // a three-channel device whose channels carry 0.1, 0.2 and 0.3
    auto* in = engine->secondaryIns.add (new Engine::SecondaryIn());
    in->device = std::make_unique<PresentDevice> (3, 0, 48000.0);
    in->clock = &engine->clock;
    in->prepare (3, 48000.0, 48000.0, 128, 128);
    engine->channelStates[0].secondaryIndex = 0;
    auto& src = engine->setup.sources[0];
    src.device = "ext";
    soloRouting();

    std::vector<float> a (128, 0.1f), b (128, 0.2f), c (128, 0.3f);
    const float* chans[3] = { a.data(), b.data(), c.data() };
    const juce::AudioIODeviceCallbackContext context {};
    auto runBlocks = [&] (int count) {
        for (int block = 0; block < count; ++block)
        {
            in->audioDeviceIOCallbackWithContext (chans, 3, nullptr, 0, 128, context);
            driver.run (128);
        }
    };
    runBlocks (40); // the resampler has its fill

    struct Case
    {
        int channel;
        bool stereo;
        float left, right;
    } cases[] = {
        { 0, true, 0.1f, 0.2f }, { 1, true, 0.2f, 0.3f },  { 2, true, 0.3f, 0.3f }, // no right neighbour
        { 5, true, 0.3f, 0.3f }, { 5, false, 0.3f, 0.3f }, { 1, false, 0.2f, 0.2f },
    };
    for (const auto& k : cases)
    {
        src.channel = k.channel;
        src.stereo = k.stereo;
        runBlocks (2);
        EXPECT_NEAR (driver.out[0][64], k.left, 1e-3f) << k.channel << (k.stereo ? " stereo" : " mono");
        EXPECT_NEAR (driver.out[1][64], k.right, 1e-3f) << k.channel << (k.stereo ? " stereo" : " mono");
    }

    // a closed device or an index outside the list leaves the channel silent
    in->device.reset();
    driver.run (128);
    EXPECT_EQ (engine->channelStates[0].gainLeft, 0.0f);
    engine->channelStates[0].secondaryIndex = 3;
    driver.run (128);
    EXPECT_EQ (engine->channelStates[0].gainLeft, 0.0f);
}

TEST_F (EngineBlockProcessing, SecondaryInputFeedsItsChannelThroughTheResampler)
{
    auto* in = engine->secondaryIns.add (new Engine::SecondaryIn());
    in->device = std::make_unique<PresentDevice> (3, 0, 48000.0);
    in->clock = &engine->clock;
    in->prepare (3, 48000.0, 48000.0, 128, 128);
    engine->channelStates[0].secondaryIndex = 0;
    auto& src = engine->setup.sources[0];
    src.device = "ext";
    src.channel = 7; // held to the device's last channel (2), on both sides
    soloRouting();

    std::vector<float> a (128, 0.1f), b (128, 0.2f), c (128, 0.3f);
    const float* chans[3] = { a.data(), b.data(), c.data() };
    const juce::AudioIODeviceCallbackContext context {};
    for (int block = 0; block < 40; ++block)
    {
        in->audioDeviceIOCallbackWithContext (chans, 3, nullptr, 0, 128, context);
        driver.run (128);
    }
    EXPECT_NEAR (driver.out[0][64], 0.3f, 1e-3f);
    EXPECT_NEAR (driver.out[1][64], 0.3f, 1e-3f);
    EXPECT_EQ (in->resampler.underruns.load(), 0);
}

TEST_F (EngineBlockProcessing, SoloSilencesTheOthersOnEveryBusWithRamps)
{
    driver.fillInput (0, 0.25f);
    driver.fillInput (1, 0.25f);
    for (auto& s : engine->strips)
        s.busMask = 0;
    strip (0).busMask = 0xF;
    strip (1).busMask = 0xF;
    strip (1).listen = 1;
    engine->listenOutputs = 3;
    driver.run (256);
    driver.run (256);
    for (int b = 0; b < 4; ++b)
        EXPECT_NEAR (engine->busBuffer.getSample (2 * b, 200), 0.5f, 1e-3f) << b;

    strip (0).solo = 1;
    driver.run (256);
    // channel 1 ramps from full to nothing over this chunk
    EXPECT_NEAR (engine->busBuffer.getSample (2, 127), 0.25f + 0.25f * (1.0f - 128.0f / 256.0f), 1e-3f);
    driver.run (256);
    for (int b = 0; b < 4; ++b)
        EXPECT_NEAR (engine->busBuffer.getSample (2 * b, 200), 0.25f, 1e-3f) << b;

    // solo on the other channel only: channel 0 goes, channel 1 returns
    strip (0).solo = 0;
    strip (1).solo = 1;
    driver.run (256);
    driver.run (256);
    EXPECT_NEAR (engine->busBuffer.getSample (0, 200), 0.25f, 1e-3f);
    EXPECT_NEAR (takePeak (strip (0).stripMeterLeft), 0.25f, 1e-3f); // the ramp-out chunk

    // clearing the last solo restores both within one ramped chunk
    strip (1).solo = 0;
    driver.run (256);
    EXPECT_NEAR (engine->busBuffer.getSample (0, 127), 0.25f + 0.25f * 128.0f / 256.0f, 1e-3f);
    driver.run (256);
    EXPECT_NEAR (engine->busBuffer.getSample (0, 200), 0.5f, 1e-3f);
}

TEST_F (EngineBlockProcessing, BusMasksAndListenOutputs)
{
    driver.fillInput (0, 0.25f);
    driver.fillInput (1, 0.25f);
    for (auto& s : engine->strips)
        s.busMask = 0;

    struct Case
    {
        std::uint32_t mask;
        bool listen;
        int listenOutputs;
        bool expected[4];
    } cases[] = {
        { 0x0, false, 1, { false, false, false, false } },
        { 0x1, false, 1, { true, false, false, false } },
        { 0x6, false, 1, { false, true, true, false } },
        { 0xF8, false, 1, { false, false, false, true } }, // bits above 3 ignored
        { 0x0, true, 1, { true, false, false, false } },
        { 0x0, true, 2, { false, true, false, false } },
        { 0x8, true, 7, { true, true, false, true } },     // listen adds A1 and A2 only
        { 0x0, false, 3, { false, false, false, false } }, // listen off
    };
    for (const auto& c : cases)
    {
        strip (0).busMask = c.mask;
        strip (0).listen = c.listen ? 1 : 0;
        engine->listenOutputs = c.listenOutputs;
        driver.run (256);
        driver.run (256);
        for (int b = 0; b < 4; ++b)
            EXPECT_EQ (std::abs (engine->busBuffer.getSample (2 * b, 200)) > 0.1f, c.expected[b])
                << "mask " << c.mask << " bus " << b;
    }
}

TEST_F (EngineBlockProcessing, MetersAreReadAndCleared)
{
    soloRouting();
    strip (0).busMask = 0x5; // A1 and B1
    driver.fillInput (0, 0.5f);
    driver.fillInput (1, -0.25f);
    strip (0).levelDb = -6.0206f; // half
    driver.run (256);
    driver.run (256);

    auto& s = strip (0);
    EXPECT_NEAR (takePeak (s.preFxPeak), 0.5f, 1e-5f);
    EXPECT_NEAR (takePeak (s.postFxPeak), 0.5f, 1e-5f);
    EXPECT_NEAR (takePeak (s.topMeterPeak), 0.5f, 1e-5f);
    EXPECT_NEAR (takePeak (s.stripMeterLeft), 0.25f, 1e-4f);
    EXPECT_NEAR (takePeak (s.stripMeterRight), 0.125f, 1e-4f);
    EXPECT_NEAR (takePeak (s.ledPeak), 0.25f, 1e-4f);
    EXPECT_NEAR (s.dynamicsLevelDb.load(), 20.0f * std::log10 (0.5f), 0.01f);
    for (auto* f : { &s.preFxPeak, &s.postFxPeak, &s.stripMeterLeft, &s.ledPeak })
        EXPECT_EQ (takePeak (*f), 0.0f); // the second read finds nothing

    auto& a1 = engine->outputs[0];
    EXPECT_NEAR (takePeak (a1.peakLeft), 0.25f, 1e-4f);
    EXPECT_NEAR (takePeak (a1.peakRight), 0.125f, 1e-4f);
    EXPECT_NEAR (takePeak (a1.topMeterPeak), 0.25f, 1e-4f);
    EXPECT_NEAR (a1.rmsLeft.load(), 0.25f, 1e-4f);
    EXPECT_NEAR (a1.rmsRight.load(), 0.125f, 1e-4f);
    EXPECT_EQ (takePeak (a1.peakLeft), 0.0f);
    EXPECT_NEAR (takePeak (engine->outputs[2].ledPeak), 0.25f, 1e-4f);
    EXPECT_EQ (takePeak (engine->outputs[1].ledPeak), 0.0f);

    // a held peak survives a quieter chunk until it is read
    s.levelDb = -20.0f;
    driver.run (256); // ramps down from 0.25
    driver.run (256);
    EXPECT_NEAR (takePeak (s.stripMeterLeft), 0.25f, 1e-3f);
    driver.run (256);
    EXPECT_NEAR (takePeak (s.stripMeterLeft), 0.05f, 1e-4f);
}

namespace
{
float largestMagnitude (const float* x, int n)
{
    float m = 0.0f;
    for (int k = 0; k < n; ++k)
        m = std::max (m, std::abs (x[k]));
    return m;
}
} // namespace

// One pass gives each side's peak and both sides' together bit for bit as the
// single peaks give them, NaNs and infinities included, at every length.
TEST (BlockPeaks, EachFigureIsWhatTheSinglePeakGivesForIt)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    struct Special
    {
        const char* name;
        int side, at; // side 0 left, 1 right; at: frame, or -1 for none
        float value;
    };
    const Special specials[] = {
        { "plain", 0, -1, 0.0f },
        { "NaN left early", 0, 1, nan },
        { "NaN right late", 1, 254, nan },
        { "NaN in the tail", 1, 256, nan },
        { "infinity", 0, 7, -inf },
        { "negative zero only", 0, 0, -0.0f },
        { "denormal", 1, 3, 1e-40f },
        // a NaN in the first lane of the last four frames outlives the pass
        { "NaN left, last lane 0", 0, 252, nan },
        { "NaN right, last lane 0", 1, 252, nan },
    };
    for (const auto& sp : specials)
        for (const int n : { 0, 1, 3, 4, 5, 8, 9, 255, 256, 257 })
        {
            SCOPED_TRACE (std::string (sp.name) + ", " + std::to_string (n) + " frames");
            std::vector<float> l ((size_t) n + 1), r ((size_t) n + 1);
            for (int k = 0; k < n; ++k)
            {
                l[(size_t) k] = sp.at == 0 && sp.value == 0.0f ? -0.0f : 0.7f * std::sin (0.3f * (float) k);
                r[(size_t) k] = sp.at == 0 && sp.value == 0.0f ? -0.0f : -0.4f * std::cos (0.21f * (float) k);
            }
            if (sp.at >= 0 && sp.at < n)
                (sp.side == 0 ? l : r)[(size_t) sp.at] = sp.value;
            const auto p = blockPeaks (l.data(), r.data(), n);
            EXPECT_EQ (std::bit_cast<std::uint32_t> (p.left), std::bit_cast<std::uint32_t> (blockPeak (l.data(), n)));
            EXPECT_EQ (std::bit_cast<std::uint32_t> (p.right), std::bit_cast<std::uint32_t> (blockPeak (r.data(), n)));
            EXPECT_EQ (std::bit_cast<std::uint32_t> (p.both),
                       std::bit_cast<std::uint32_t> (blockPeak (l.data(), r.data(), n)));
        }
}

// A block is +0 only when every bit of every sample is clear: one set bit
// anywhere, whatever the length and the alignment, makes it not.
TEST (AllZeroBits, OneSetBitAnywhereIsNotSilence)
{
    const std::uint32_t patterns[] = { 0x80000000u /* -0 */, 0x00000001u /* smallest denormal */, 0x7fc00000u /* NaN */,
                                       0x3f800000u /* 1 */ };
    std::vector<float> block (1100, 0.0f);
    for (const int offset : { 0, 1, 3 })
        for (const int n : { 0, 1, 3, 4, 5, 15, 16, 31, 32, 33, 63, 64, 100, 127, 128, 129, 255, 256, 257, 1024 })
        {
            float* x = block.data() + offset;
            EXPECT_TRUE (allZeroBits (x, n)) << n << " frames at offset " << offset;
            for (const auto bits : patterns)
                for (int at = 0; at < n + 2; ++at)
                {
                    x[at] = std::bit_cast<float> (bits);
                    ASSERT_EQ (allZeroBits (x, n), at >= n)
                        << std::hex << bits << std::dec << " at " << at << " of " << n << ", offset " << offset;
                    x[at] = 0.0f;
                }
        }
}

// Channels that take one input share one look at it per block; the look is
// the buffer's own and the block's own, whatever came before.
TEST_F (EngineBlockProcessing, ChannelsOnOneInputSeeWhatItHoldsInEachBlock)
{
    struct Source
    {
        int channel;
        bool stereo;
    };
    // channels 0-2 on the first pair, 3 on the left alone, 4 on the second pair,
    // 5 on the second pair's right, 6-7 on the first pair again
    const Source sources[8] = { { 0, true }, { 0, true },  { 0, true }, { 0, false },
                                { 2, true }, { 3, false }, { 0, true }, { 0, true } };
    for (int i = 0; i < 8; ++i)
    {
        engine->setup.sources[(size_t) i].channel = sources[i].channel;
        engine->setup.sources[(size_t) i].stereo = sources[i].stereo;
    }
    engine->prepareProcessingState();

    // which of the four inputs hold sound, block after block
    const std::array<bool, 4> blocks[] = {
        { false, false, false, false }, { true, false, false, false },  { false, false, false, false },
        { false, true, false, false },  { false, false, false, true },  { false, false, true, false },
        { true, true, true, true },     { false, false, false, false },
    };
    for (size_t b = 0; b < std::size (blocks); ++b)
    {
        for (int ch = 0; ch < 4; ++ch)
            for (int k = 0; k < 128; ++k)
                driver.in[(size_t) ch][(size_t) k] =
                    blocks[b][(size_t) ch] ? 0.5f * std::sin (0.02f * (float) (k + 1) * (float) (ch + 1)) : 0.0f;
        driver.run (128);
        for (int i = 0; i < 8; ++i)
        {
            const int left = sources[i].channel, right = sources[i].stereo ? left + 1 : left;
            auto& s = strip (i);
            EXPECT_EQ (s.stripMeterLeft.exchange (0.0f) > 0.0f, blocks[b][(size_t) left])
                << "block " << b << ", channel " << i << ", left";
            EXPECT_EQ (s.stripMeterRight.exchange (0.0f) > 0.0f, blocks[b][(size_t) right])
                << "block " << b << ", channel " << i << ", right";
            const float* track = engine->bridgeInBuffer.getReadPointer (9 + 2 * i);
            EXPECT_EQ (track[64], driver.in[(size_t) right][64]) << "block " << b << ", channel " << i;
        }
    }
}

// The meters hold the peaks of the block where they sit, whichever units change
// it on the way: before the effects, after them, and after level and balance.
TEST (EngineChannelMeters, AreThePeaksOfTheBlockWhereTheySit)
{
    enum Seen
    {
        stripOnly,     // level or balance change the block after the effects
        postFx,        // the post-fader block is the post-effect block
        postFxAndLevel // and nothing after the gate's detector changes it either
    };
    struct Case
    {
        const char* name;
        std::function<void (Strip&)> setUp;
        Seen seen;
    };
    const Case cases[] = {
        { "no unit", [] (Strip&) {}, postFxAndLevel },
        { "low cut", [] (Strip& s) { s.lowcut_hz = 400.0f; }, postFxAndLevel },
        { "EQ", [] (Strip& s) { s.eq_acik = 1, s.eq_bas_db = 9.0f, s.eq_bas_hz = 120.0f; }, postFxAndLevel },
        { "gate", [] (Strip& s) { s.gate_acik = 1, s.gate_esik_db = -12.0f; }, postFx },
        { "compressor", [] (Strip& s) { s.komp_acik = 1, s.komp_oran = 6.0f, s.komp_esik_db = -30.0f; }, postFx },
        { "limiter", [] (Strip& s) { s.lim_acik = 1, s.lim_tavan_db = -12.0f; }, postFx },
        { "delay", [] (Strip& s) { s.dly_acik = 1, s.dly_ms = 2.0f, s.dly_mix = 50.0f; }, postFx },
        { "reverb", [] (Strip& s) { s.rev_acik = 1, s.rev_mix = 60.0f; }, postFx },
        { "low cut and compressor", [] (Strip& s) { s.lowcut_hz = 400.0f, s.komp_acik = 1, s.komp_oran = 6.0f; },
          postFx },
        { "level", [] (Strip& s) { s.levelDb = -6.0f; }, stripOnly },
        { "balance", [] (Strip& s) { s.balance = -0.4f; }, stripOnly },
        { "bypassed", [] (Strip& s) { s.lowcut_hz = 400.0f, s.lim_acik = 1, s.lim_tavan_db = -12.0f, s.fxBypass = 1; },
          postFxAndLevel },
    };
    constexpr int n = 256;
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        Engine engine;
        EngineDriver driver (engine, 2, 2);
        routeAllToMaster (engine);
        for (int i = 1; i < 8; ++i)
            engine.setup.sources[(size_t) i].device = {};
        auto& s = engine.strips[0];
        c.setUp (s);
        engine.prepareProcessingState();
        for (int b = 0; b < 8; ++b)
        {
            for (int k = 0; k < n; ++k)
            {
                const float t = (float) (b * n + k) / 48000.0f;
                driver.in[0][(size_t) k] = 0.8f * std::sin (628.3f * t);
                driver.in[1][(size_t) k] = 0.3f * std::sin (942.5f * t + 1.0f);
            }
            driver.run (n);
            const float pre =
                std::max (largestMagnitude (driver.in[0].data(), n), largestMagnitude (driver.in[1].data(), n));
            const float left = largestMagnitude (engine.bridgeInBuffer.getReadPointer (8), n);
            const float right = largestMagnitude (engine.bridgeInBuffer.getReadPointer (9), n);
            EXPECT_EQ (takePeak (s.preFxPeak), pre) << b;
            EXPECT_EQ (takePeak (s.stripMeterLeft), left) << b;
            EXPECT_EQ (takePeak (s.stripMeterRight), right) << b;
            EXPECT_EQ (takePeak (s.ledPeak), std::max (left, right)) << b;
            const float post = takePeak (s.postFxPeak);
            // from the second block on the level has reached its target
            if (c.seen != stripOnly && b > 0)
            {
                EXPECT_EQ (post, std::max (left, right)) << b;
            }
            if (c.seen == postFxAndLevel && b > 0)
            {
                EXPECT_NEAR (s.dynamicsLevelDb.load(), 20.0f * std::log10 (post + 1e-9f), 1e-3f) << b;
            }
        }
    }
}

TEST_F (EngineBlockProcessing, BusLevelsLimitersAndDestinations)
{
    soloRouting();
    strip (0).busMask = 0xF;
    driver.setChannels (2, 4);
    driver.fillInput (0, 0.9f);
    driver.fillInput (1, 0.9f);
    strip (0).levelDb = 6.0f; // about 1.8, far above the ceiling
    engine->outputs[1].levelDb = -59.5f;
    engine->outputs[3].mute = 1;
    driver.out[2].assign (4096, 9.0f);
    driver.out[3].assign (4096, 9.0f);
    driver.run (512);
    driver.run (512);

    float maxA1 = 0.0f, maxB1 = 0.0f;
    for (int k = 0; k < 512; ++k)
    {
        maxA1 = std::max (maxA1, std::abs (driver.out[0][(size_t) k]));
        maxB1 = std::max (maxB1, std::abs (engine->busBuffer.getSample (4, k)));
    }
    EXPECT_LE (maxA1, 0.966f + 1e-6f);
    EXPECT_NEAR (maxA1, 0.966f, 1e-3f);
    EXPECT_LE (maxB1, 0.966f + 1e-6f);
    EXPECT_GT (engine->outputs[0].limiterReductionDb.load(), 5.0f);
    EXPECT_GT (engine->outputs[2].limiterReductionDb.load(), 5.0f);
    EXPECT_EQ (engine->busBuffer.getSample (2, 300), 0.0f); // A2 at -59.5 dB
    EXPECT_EQ (engine->busBuffer.getSample (6, 300), 0.0f); // B2 muted
    // extra device channels of A1 receive silence
    EXPECT_EQ (driver.out[2][10], 0.0f);
    EXPECT_EQ (driver.out[3][511], 0.0f);
    // B1 has no device but still reaches the ASIO bridge's bus channels
    EXPECT_NEAR (engine->bridgeInBuffer.getSample (4, 400), engine->busBuffer.getSample (4, 400), 1e-7f);
    EXPECT_GT (std::abs (engine->bridgeInBuffer.getSample (4, 400)), 0.9f);
    EXPECT_GT (std::abs (engine->bridgeInBuffer.getSample (8, 400)), 1.5f); // channel 1's track, unlimited
}

TEST_F (EngineBlockProcessing, BusFeedsItsSecondaryOutput)
{
    auto* out = engine->secondaryOuts.add (new Engine::SecondaryOut());
    out->device = std::make_unique<PresentDevice> (0, 2, 48000.0);
    out->clock = &engine->clock;
    out->prepare (48000.0, 48000.0, 128, 128);
    engine->outputStates[1].secondaryOutIndex = 0;
    soloRouting();
    strip (0).busMask = 0x2;
    driver.fillInput (0, 0.3f);
    driver.fillInput (1, 0.3f);

    std::vector<float> l (128), r (128);
    float* dev[2] = { l.data(), r.data() };
    const juce::AudioIODeviceCallbackContext context {};
    for (int block = 0; block < 40; ++block)
    {
        driver.run (128);
        out->audioDeviceIOCallbackWithContext (nullptr, 0, dev, 2, 128, context);
    }
    EXPECT_NEAR (l[64], 0.3f, 1e-3f);
    EXPECT_NEAR (r[64], 0.3f, 1e-3f);
    EXPECT_EQ (out->resampler.underruns.load(), 0);
}

TEST_F (EngineBlockProcessing, ClockModeTakesMasterSourcesAndBusA1FromSecondaryDevices)
{
    // in clock mode the clock device has no real inputs or outputs: "@master"
    // channels come through their secondary input, A1 goes to its secondary output
    engine->clockMode = true;
    auto* in = engine->secondaryIns.add (new Engine::SecondaryIn());
    in->device = std::make_unique<PresentDevice> (2, 0, 48000.0);
    in->clock = &engine->clock;
    in->prepare (2, 48000.0, 48000.0, 128, 128);
    engine->channelStates[0].secondaryIndex = 0;
    auto* out = engine->secondaryOuts.add (new Engine::SecondaryOut());
    out->device = std::make_unique<PresentDevice> (0, 2, 48000.0);
    out->clock = &engine->clock;
    out->prepare (48000.0, 48000.0, 128, 128);
    engine->outputStates[0].secondaryOutIndex = 0;
    soloRouting();

    driver.fillInput (0, 0.9f); // the callback's own inputs are not used
    driver.fillInput (1, 0.9f);
    driver.out[0].assign (4096, 7.0f);
    std::vector<float> a (128, 0.2f), b (128, 0.4f);
    const float* chans[2] = { a.data(), b.data() };
    std::vector<float> l (128), r (128);
    float* dev[2] = { l.data(), r.data() };
    const juce::AudioIODeviceCallbackContext context {};
    for (int block = 0; block < 40; ++block)
    {
        in->audioDeviceIOCallbackWithContext (chans, 2, nullptr, 0, 128, context);
        driver.run (128);
        out->audioDeviceIOCallbackWithContext (nullptr, 0, dev, 2, 128, context);
    }
    EXPECT_NEAR (l[64], 0.2f, 1e-3f);
    EXPECT_NEAR (r[64], 0.4f, 1e-3f);
    EXPECT_EQ (driver.out[0][0], 7.0f); // the clock device's buffer is left alone
}

TEST_F (EngineBlockProcessing, LowCutAndEqThresholds)
{
    soloRouting();
    driver.fillInput (0, 0.5f);
    driver.fillInput (1, 0.5f);
    auto& c = engine->channelStates[0];

    strip (0).lowcut_hz = 19.4f;
    driver.run (1024);
    EXPECT_EQ (c.lowCutHz, -1.0f);
    strip (0).lowcut_hz = 19.5f;
    driver.run (1024);
    EXPECT_EQ (c.lowCutHz, 19.5f);
    for (int i = 0; i < 20; ++i)
        driver.run (1024);
    EXPECT_LT (std::abs (driver.out[0][1000]), 0.05f); // DC removed

    strip (0).lowcut_hz = 30000.0f;
    driver.run (64);
    float expected[5];
    computeBiquad (expected, 3, 48000.0, 21600.0, 0.707, 0.0);
    EXPECT_FLOAT_EQ (c.lowCut.getCoefficients()[0], expected[0]);
    EXPECT_FLOAT_EQ (c.lowCut.getCoefficients()[3], expected[3]);

    // bypass switches the low cut off; an EQ band at 0.01 dB stays out, 0.011 dB acts
    strip (0).fxBypass = 1;
    driver.run (256);
    EXPECT_EQ (c.lowCutHz, -1.0f);
    strip (0).fxBypass = 0;
    strip (0).lowcut_hz = 0.0f;
    engine->prepareProcessingState(); // forget the bus limiter's reaction to the filter switches

    // the high shelf at the Nyquist frequency: its full gain on an alternating input
    for (int k = 0; k < 4096; ++k)
        driver.in[0][(size_t) k] = driver.in[1][(size_t) k] = (k % 2 == 0) ? 0.5f : -0.5f;
    strip (0).eq_tiz_db = 0.01f;
    driver.run (1024);
    driver.run (1024);
    EXPECT_FLOAT_EQ (driver.out[0][1000], 0.5f);
    strip (0).eq_tiz_db = 0.011f;
    for (int i = 0; i < 4; ++i)
        driver.run (1024);
    EXPECT_NEAR (driver.out[0][1000], 0.5f * std::pow (10.0f, 0.011f / 20.0f), 2e-5f);
    EXPECT_GT (driver.out[0][1000], 0.5005f);
}

TEST_F (EngineBlockProcessing, DelayTurnedOffAndOnStartsFromSilence)
{
    soloRouting();
    auto& s = strip (0);
    s.dly_acik = 1;
    s.dly_ms = 10.0f; // 480 samples
    s.dly_mix = 100.0f;
    s.dly_geri_besleme = 0.0f;
    driver.fillInput (0, 0.5f);
    driver.fillInput (1, 0.5f);
    driver.run (1024);
    driver.run (1024);
    EXPECT_NEAR (driver.out[0][500], 0.5f, 1e-3f); // the wet echo of the steady input

    s.dly_acik = 0;
    driver.run (256);
    driver.fillInput (0, 0.0f);
    driver.fillInput (1, 0.0f);
    s.dly_acik = 1;
    driver.run (1024);
    for (int k = 0; k < 1024; ++k)
        ASSERT_EQ (driver.out[0][(size_t) k], 0.0f) << k; // no old echo returns
}

TEST_F (EngineBlockProcessing, BypassStillMetersAndRoutes)
{
    soloRouting();
    auto& s = strip (0);
    s.fxBypass = 1;
    s.komp_acik = 1;
    s.komp_oran = 10.0f;
    s.komp_esik_db = -40.0f;
    s.rev_acik = 1;
    s.lim_acik = 1;
    s.lim_tavan_db = -20.0f;
    driver.fillInput (0, 0.5f);
    driver.fillInput (1, 0.5f);
    driver.run (512);
    driver.run (512);
    EXPECT_NEAR (driver.out[0][300], 0.5f, 1e-5f);
    EXPECT_NEAR (s.dynamicsLevelDb.load(), -6.02f, 0.01f);
    EXPECT_EQ (s.compReductionDb.load(), 0.0f);
    EXPECT_EQ (s.limiterReductionDb.load(), 0.0f);

    s.fxBypass = 0;
    driver.run (512);
    driver.run (512);
    EXPECT_GT (s.compReductionDb.load(), 10.0f);
    EXPECT_GT (s.limiterReductionDb.load(), 0.5f);
    EXPECT_LT (std::abs (driver.out[0][300]), 0.2f);
}

TEST_F (EngineBlockProcessing, DeviceCallbackSlotsAndLoad)
{
    soloRouting();
    driver.fillInput (0, 0.5f);
    for (int i = 0; i < 10; ++i)
        driver.run (128);
    EXPECT_GT (engine->dspLoad.load(), 0.0f);
    EXPECT_DOUBLE_EQ (engine->lastBlockTime, driver.now - 128.0 / 48000.0);

    engine->deviceCallback().audioDeviceError ("kopuk");
    {
        const juce::ScopedLock sl (engine->errorLock);
        EXPECT_EQ (engine->deviceError, "kopuk");
    }
    PresentDevice device (0, 2, 44100.0);
    engine->deviceCallback().audioDeviceAboutToStart (&device);
    EXPECT_DOUBLE_EQ (engine->sampleRate, 44100.0);

    // a block without frames leaves the load figure as it was (no division by zero)
    const float before = engine->dspLoad.load();
    driver.run (0);
    EXPECT_EQ (engine->dspLoad.load(), before);
    EXPECT_TRUE (std::isfinite (engine->dspLoad.load()));
}

TEST_F (EngineBlockProcessing, LoadFigureIsTheSmoothedShareOfTheBlockTime)
{
    // The clock is read inside the measured span, so a clock that takes 20 ms
    // makes each 480-frame callback (10 ms) take at least twice its length.
    // The test times the whole call from outside: the load the engine measured
    // lies between the two.
    soloRouting();
    engine->clock = [this] {
        std::this_thread::sleep_for (std::chrono::milliseconds (20));
        return driver.now;
    };
    for (const float before : { 0.0f, 1.0f, 10.0f, 3.0f })
    {
        engine->dspLoad = before;
        const auto start = std::chrono::steady_clock::now();
        driver.run (480);
        const std::chrono::duration<double> outside = std::chrono::steady_clock::now() - start;
        const double load = ((double) engine->dspLoad.load() - 0.95 * before) / 0.05;
        EXPECT_GE (load, 2.0) << before;
        EXPECT_LE (load, outside.count() / 0.01 + 1e-3) << before;
    }
}

namespace
{
// The DAW's side of the ASIO bridge: a running driver whose output ring k
// holds 0.05 (k + 1) plus a slow ramp of its position, written block by block.
struct DawOutputs
{
    std::unique_ptr<platform::SharedMemory> memory;
    AsioBridgeMemory* mem = nullptr;
    std::uint64_t written = 0;

    DawOutputs()
    {
        memory =
            platform::SharedMemory::open (asiobridge::memoryName, platform::SharedMemory::Access::readWrite).memory;
        mem = memory != nullptr ? static_cast<AsioBridgeMemory*> (memory->data()) : nullptr;
    }

    static float value (int ring, std::uint64_t position)
    {
        return 0.05f * (float) (ring + 1) + (float) (position % 4096) * 1e-5f;
    }

    void write (int frames)
    {
        asiobridge::word (mem->clientBlockSize).store (128u);
        asiobridge::word (mem->clientRunning).store (1u);
        for (int k = 0; k < 8; ++k)
            for (std::uint64_t p = written; p < written + (std::uint64_t) frames; ++p)
                mem->rings[asiobridge::firstOutputRing + k][p & asiobridge::ringMask] = value (k, p);
        written += (std::uint64_t) frames;
        asiobridge::word (mem->outputWritePos).store (written);
    }
};
} // namespace

// Blocks without a client leave the DAW's returns silent and are not read
// again; a client that starts is heard from its first blocks, and one that
// stops leaves nothing of its last blocks behind.
TEST_F (EngineBlockProcessing, DawReturnsFollowAClientThatStartsAndStopsAfterBlocksWithout)
{
    DawOutputs daw;
    ASSERT_NE (daw.mem, nullptr);
    soloRouting();
    auto& src = engine->setup.sources[0];
    src.device = {};
    src.dawMix = 0;
    const auto heard = [&] { return driver.out[0][200]; };

    asiobridge::word (daw.mem->clientRunning).store (0u);
    for (int b = 0; b < 6; ++b)
        driver.run (256);
    EXPECT_EQ (heard(), 0.0f);

    daw.write (2048);
    for (int b = 0; b < 4; ++b)
    {
        daw.write (256);
        driver.run (256);
    }
    EXPECT_GE (heard(), 0.05f - 1e-6f);

    asiobridge::word (daw.mem->clientRunning).store (0u);
    for (int b = 0; b < 4; ++b)
        driver.run (256);
    EXPECT_EQ (heard(), 0.0f);
    for (int k = 0; k < 8; ++k)
        EXPECT_EQ (engine->dawOutBuffer.getSample (k, 255), 0.0f) << k;
}

TEST_F (EngineBlockProcessing, DawMixAddsTheChosenDawOutputPairHeldToTheLastPair)
{
    DawOutputs daw;
    ASSERT_NE (daw.mem, nullptr);
    soloRouting();
    driver.fillInput (0, 0.2f);
    driver.fillInput (1, 0.1f);
    auto& src = engine->setup.sources[0];
    auto run = [&] (int n) {
        daw.write (n);
        driver.run (n);
    };
    daw.write (2048);

    struct Case
    {
        bool source;
        int dawMix, pair; // pair -1: no DAW mix
    } cases[] = {
        { false, 0, 0 },  { false, 2, 2 }, { false, 6, 6 },  { false, 7, 6 },
        { false, 40, 6 }, { true, 3, 3 },  { true, -1, -1 }, { false, -1, -1 },
    };
    for (const auto& c : cases)
    {
        src.device = c.source ? juce::String (EngineSetup::masterDeviceName) : juce::String();
        src.dawMix = c.dawMix;
        run (256);
        run (256);
        const float baseLeft = c.source ? 0.2f : 0.0f, baseRight = c.source ? 0.1f : 0.0f;
        for (int k = 0; k < 256; k += 51)
        {
            const float l = driver.out[0][(size_t) k] - baseLeft, r = driver.out[1][(size_t) k] - baseRight;
            if (c.pair < 0)
            {
                EXPECT_NEAR (l, 0.0f, 1e-6f) << c.dawMix;
                EXPECT_NEAR (r, 0.0f, 1e-6f) << c.dawMix;
                continue;
            }
            // the left side lies in the range of ring `pair`, the right one is its neighbour
            EXPECT_GE (l, 0.05f * (float) (c.pair + 1) - 1e-6f) << c.dawMix;
            EXPECT_LT (l, 0.05f * (float) (c.pair + 1) + 0.041f) << c.dawMix;
            EXPECT_NEAR (r - l, 0.05f, 1e-6f) << c.dawMix;
        }
    }

    // one callback of 1500 frames reads 1024 and then 476 DAW frames: the
    // ramp goes on by one step per frame across the chunk border
    src.device = {};
    src.dawMix = 0;
    run (256); // the channel fades in again
    run (1500);
    for (int k = 1; k < 1500; ++k)
    {
        float step = driver.out[0][(size_t) k] - driver.out[0][(size_t) k - 1];
        if (step < -0.02f)
            step += 4096.0f * 1e-5f; // the ramp wraps
        ASSERT_NEAR (step, 1e-5f, 1e-6f) << k;
    }

    // without the bridge a DAW mix is nothing, and a channel without source stays silent
    engine->asioBridge.reset();
    driver.run (256);
    driver.run (256);
    EXPECT_EQ (driver.out[0][100], 0.0f);
    EXPECT_EQ (engine->channelStates[0].gainLeft, 0.0f);
}

TEST_F (EngineBlockProcessing, ChannelThatLosesItsSourceKeepsItsEffectTails)
{
    soloRouting();
    auto& s = strip (0);
    s.dly_acik = 1;
    s.dly_ms = 100.0f;
    s.dly_mix = 50.0f;
    s.rev_acik = 1;
    s.sendToLink = 1;
    driver.fillInput (0, 0.5f);
    driver.fillInput (1, 0.5f);
    driver.run (1024);
    auto& c = engine->channelStates[0];
    const float echoInLine = c.delay.getLineSampleLeft (500);
    ASSERT_NE (echoInLine, 0.0f);

    engine->setup.sources[0].channel = 9; // gone
    driver.run (1024);
    EXPECT_TRUE (c.delayActive);
    EXPECT_TRUE (c.reverbActive);
    EXPECT_TRUE (c.linkLimiterActive);
    EXPECT_EQ (c.delay.getLineSampleLeft (500), echoInLine);

    // back: the tail frozen at the loss sounds on, under a fresh level ramp
    driver.fillInput (0, 0.0f);
    driver.fillInput (1, 0.0f);
    engine->setup.sources[0].channel = 0;
    driver.run (4096);
    float tail = 0.0f;
    for (int k = 0; k < 4096; ++k)
        tail = std::max (tail, std::abs (driver.out[0][(size_t) k]));
    EXPECT_GT (tail, 0.05f);
}

TEST_F (EngineBlockProcessing, SpectrumTapTakesTheMeteredChannelsMonoMixAcrossBothWraps)
{
    // channel 2 on inputs 2/3 is metered; every other channel is on the silent inputs 0/1
    engine->setup.sources[2].channel = 2;
    driver.fillInput (2, 0.6f);
    driver.fillInput (3, 0.2f);
    engine->meteredStrip = 2;

    const std::int32_t starts[] = { 0, 8190, std::numeric_limits<std::int32_t>::max() - 99 };
    for (const auto start : starts)
    {
        engine->spectrumRing.fill (0.0f);
        engine->spectrumWritePos = start;
        driver.run (256);

        const auto first = (std::uint32_t) start;
        EXPECT_EQ (engine->spectrumWritePos.load(), (std::int32_t) (first + 256u)) << start;
        for (std::uint32_t k = 0; k < 256; ++k)
            ASSERT_FLOAT_EQ (engine->spectrumRing[(first + k) & 8191u], 0.4f) << start << " " << k;
        EXPECT_EQ (engine->spectrumRing[(first + 256u) & 8191u], 0.0f) << start; // nothing beyond the block
    }

    engine->meteredStrip = -1; // no channel metered: the ring stands still
    const auto before = engine->spectrumWritePos.load();
    driver.run (128);
    EXPECT_EQ (engine->spectrumWritePos.load(), before);
}

TEST (EngineRecords, ConstructionDefaults)
{
    auto engine = std::make_unique<Engine>();
    for (const auto& s : engine->strips)
        EXPECT_EQ (s.busMask.load(), 0u);
    EXPECT_EQ (engine->listenOutputs.load(), 1);
    EXPECT_EQ (engine->meteredStrip.load(), -1);
    EXPECT_EQ (engine->geriKayitBus.load(), 2);
    EXPECT_EQ (engine->recorder.recordBus.load(), 2);
    EXPECT_EQ (engine->linkReturn.targetChannel.load(), 7);
    EXPECT_DOUBLE_EQ (engine->sampleRate, 48000.0);
    EXPECT_FALSE (engine->clockMode);
    EXPECT_FALSE (engine->isPlaying());
    EXPECT_FALSE (engine->isRecording());
    EXPECT_NE (engine->asioBridge, nullptr);
    struct Size
    {
        const juce::AudioBuffer<float>& buffer;
        int channels;
    } sizes[] = { { engine->stripBuffer, 2 },    { engine->busBuffer, 8 },        { engine->playerBuffer, 2 },
                  { engine->linkSendBuffer, 2 }, { engine->linkReturnBuffer, 2 }, { engine->dawOutBuffer, 8 },
                  { engine->bridgeInBuffer, 24 } };
    for (const auto& s : sizes)
    {
        EXPECT_EQ (s.buffer.getNumChannels(), s.channels);
        EXPECT_EQ (s.buffer.getNumSamples(), 1024);
    }
    for (const auto& c : engine->channelStates)
    {
        EXPECT_EQ (c.secondaryIndex, -1);
        EXPECT_EQ (c.eqGainsDb[0], -999.0f);
        EXPECT_EQ (c.lowCutHz, -1.0f);
    }
    for (const auto& u : engine->outputStates)
        EXPECT_EQ (u.secondaryOutIndex, -1);

    Engine::SecondaryIn in;
    EXPECT_EQ (in.resampler.targetFill, 512);
    EXPECT_EQ (in.lastCallbackTime.load(), -1.0);
    EXPECT_DOUBLE_EQ (in.deviceRate, 48000.0);
}

TEST (EngineRecords, SecondaryPreparationSizesTheTargetFill)
{
    struct Case
    {
        double deviceRate;
        int engineBlock, deviceBuffer, expected;
    } cases[] = { { 48000.0, 128, 480, 128 + 720 + 32 },
                  { 44100.0, 256, 512, 235 + 768 + 32 },
                  { 48000.0, 0, -5, 25 },
                  { 48000.0, 0, -20, 16 },
                  { 8000.0, 1, 0, 32 } };
    for (const auto& c : cases)
    {
        Engine::SecondaryIn in;
        in.prepare (12, c.deviceRate, 48000.0, c.engineBlock, c.deviceBuffer);
        EXPECT_EQ (in.resampler.targetFill, c.expected);
        EXPECT_EQ (in.resampler.deviceBlock, std::max (c.deviceBuffer, 0));
        EXPECT_EQ (in.numChannels, 8);
        EXPECT_EQ (in.workBuffer.getNumChannels(), 8);
        EXPECT_EQ (in.fifo.channels, 8);
    }
    EXPECT_DOUBLE_EQ (framesSinceCallback (10.0, -1.0, 48000.0), -1.0);
    EXPECT_NEAR (framesSinceCallback (10.0, 9.99, 48000.0), 480.0, 1e-6);
    EXPECT_DOUBLE_EQ (framesSinceCallback (10.0, 10.5, 48000.0), 0.0);
}

TEST (EngineRecords, SecondaryOutputCallbackServesItsChannels)
{
    // the FIFO holds 100 frames: left 0.5, right -0.5; the device asks for 128
    struct Case
    {
        int channels;
        bool firstTwoPresent;
    } cases[] = { { 2, true }, { 4, true }, { 1, true }, { 2, false } };
    for (const auto& c : cases)
    {
        Engine::SecondaryOut out;
        std::function<double()> clock = [] { return 12.5; };
        out.clock = &clock;
        out.prepare (48000.0, 48000.0, 128, 128);
        std::vector<float> l (100, 0.5f), r (100, -0.5f);
        const float* src[2] = { l.data(), r.data() };
        out.fifo.write (src, 2, 100);

        std::vector<std::vector<float>> dev ((size_t) c.channels, std::vector<float> (128, 9.0f));
        std::vector<float*> ptr;
        for (auto& d : dev)
            ptr.push_back (d.data());
        if (! c.firstTwoPresent)
            ptr[1] = nullptr;
        const juce::AudioIODeviceCallbackContext context {};
        out.audioDeviceIOCallbackWithContext (nullptr, 0, ptr.data(), c.channels, 128, context);

        EXPECT_EQ (out.fifo.getFill(), 0) << c.channels; // consumed or dropped: the FIFO keeps moving
        if (c.firstTwoPresent)
        {
            EXPECT_EQ (dev[0][99], 0.5f);
            EXPECT_EQ (dev[0][100], 0.0f);
            if (c.channels >= 2)
            {
                EXPECT_EQ (dev[1][0], -0.5f);
                EXPECT_EQ (dev[1][127], 0.0f);
            }
            for (int ch = 2; ch < c.channels; ++ch)
                EXPECT_EQ (dev[(size_t) ch][0], 0.0f);
        }
        EXPECT_EQ (out.lastCallbackTime.load(), 12.5) << c.channels; // the time of its own clock
    }
}

// A channel with silence in and nothing in its chain to move costs less than a
// full pass but must leave exactly what one leaves. The spectrum tap of a
// metered channel takes the full pass, so two engines alike but for the meter
// show both ways side by side: every output, bus, ASIO track, link slot and
// meter the same to the bit, through sound, +0 and -0 silences and settings
// changed while silent.
TEST (QuietChannel, LeavesWhatAFullPassLeavesToTheBit)
{
    struct Case
    {
        const char* name;
        float silence;                                          // +0, or -0
        std::function<void (Strip&)> setUp;                     // before the first block
        std::function<void (Strip&, Engine&, int)> duringBlock; // before block b of 60
    };
    const auto none = [] (Strip&, Engine&, int) {};
    const Case cases[] = {
        { "default strip", 0.0f, [] (Strip&) {}, none },
        { "minus zero", -0.0f, [] (Strip&) {}, none },
        { "level, balance and mute moved in the silence", 0.0f, [] (Strip&) {},
          [] (Strip& s, Engine&, int b) {
        if (b == 14)
            s.levelDb = -9.0f;
        if (b == 18)
            s.balance = 0.4f;
        if (b == 22)
            s.mute = 1;
        if (b == 26)
            s.mute = 0;
          } },
        { "every effect under the bypass, the bypass lifted for the sound", 0.0f,
          [] (Strip& s) {
        testsupport::switchEveryEffectOn (s);
        s.sendToLink = 0;
        s.dly_acik = s.rev_acik = 0;
        s.lim_tavan_db = -30.0f; // below the compressed sound: the limiter holds it down
          },
          [] (Strip& s, Engine&, int b) {
        s.fxBypass = (b >= 12 && b < 30) ? 1 : 0;
          } },
        { "gate, compressor and EQ switched on but idle", 0.0f,
          [] (Strip& s) {
        s.gate_acik = 1;
        s.gate_esik_db = -80.0f;
        s.komp_acik = 1;
        s.komp_oran = 1.0f;
        s.eq_bas_db = 0.005f;
        s.lowcut_hz = 19.4f;
          },
          none },
        { "a low cut switched on in the silence", 0.0f, [] (Strip&) {},
          [] (Strip& s, Engine&, int b) {
        if (b == 15)
            s.lowcut_hz = 80.0f;
          } },
        { "solo elsewhere in the silence", 0.0f, [] (Strip&) {},
          [] (Strip&, Engine& e, int b) {
        e.strips[1].solo = (b >= 16 && b < 24) ? 1 : 0;
          } },
        { "link send on", 0.0f, [] (Strip& s) { s.sendToLink = 1; }, none },
    };

    // Everything one engine hands out over the blocks, block after block. The
    // two engines run one after the other: they share the process's link memory.
    constexpr int blocks = 60;
    auto render = [] (const Case& c, bool metered) {
        Engine engine;
        routeAllToMaster (engine);
        for (int i = 1; i < 8; ++i)
            engine.setup.sources[(size_t) i].device = {};
        engine.strips[0].busMask = 0xF;
        c.setUp (engine.strips[0]);
        engine.prepareProcessingState();
        engine.meteredStrip = metered ? 0 : -1;
        EngineDriver driver (engine, 2, 2);
        std::vector<float> got;
        auto keep = [&] (const float* x, int n) { got.insert (got.end(), x, x + n); };
        for (int b = 0; b < blocks; ++b)
        {
            const bool sound = b < 10 || (b >= 32 && b < 40);
            c.duringBlock (engine.strips[0], engine, b);
            for (int ch = 0; ch < 2; ++ch)
                for (int k = 0; k < 128; ++k)
                    driver.in[(size_t) ch][(size_t) k] =
                        sound ? 0.6f * std::sin (0.01f * (float) ((b * 128 + k) * (ch + 2))) : c.silence;
            const auto writeIndex = engine.linkSend.exists() ? engine.linkSend.view->writeIndex : 0;
            driver.run (128);
            for (int ch = 0; ch < 2; ++ch)
                keep (driver.out[(size_t) ch].data(), 128);
            for (int ch = 0; ch < 8; ++ch)
                keep (engine.busBuffer.getReadPointer (ch), 128);
            for (int ch = 8; ch < 10; ++ch)
                keep (engine.bridgeInBuffer.getReadPointer (ch), 128);
            for (int k = 0; k < 128; ++k)
                keep (engine.linkSend.exists()
                          ? engine.linkSend.samples + ((writeIndex + (std::uint64_t) k) % 4096) * 16
                          : driver.out[0].data(),
                      2);
            auto& st = engine.strips[0];
            for (auto field : { &Strip::stripMeterLeft, &Strip::stripMeterRight, &Strip::topMeterPeak,
                                &Strip::preFxPeak, &Strip::postFxPeak, &Strip::ledPeak, &Strip::compReductionDb,
                                &Strip::dynamicsLevelDb, &Strip::gateGain, &Strip::limiterReductionDb })
                got.push_back ((st.*field).exchange (0.0f));
            for (auto& o : engine.outputs)
                for (auto field : { &OutputControl::peakLeft, &OutputControl::peakRight, &OutputControl::rmsLeft,
                                    &OutputControl::rmsRight, &OutputControl::topMeterPeak, &OutputControl::ledPeak,
                                    &OutputControl::limiterReductionDb })
                    got.push_back ((o.*field).exchange (0.0f));
        }
        return got;
    };

    for (const auto& c : cases)
    {
        const auto quiet = render (c, false), full = render (c, true);
        ASSERT_EQ (quiet.size(), full.size());
        const size_t perBlock = quiet.size() / blocks;
        for (size_t k = 0; k < quiet.size(); ++k)
            ASSERT_EQ (std::bit_cast<std::uint32_t> (quiet[k]), std::bit_cast<std::uint32_t> (full[k]))
                << c.name << ": block " << k / perBlock << ", value " << k % perBlock << " of " << perBlock << ": "
                << quiet[k] << " against " << full[k];
    }
}

// At rest the engine knows which buffers hold +0 and leaves them alone: a
// silent input device's work buffer is neither written by its resampler nor
// read for silence, and buses that nothing fed are neither cleared nor read
// by their limiters or for the master's outputs. Poison put into them once
// the engine has come to rest stays where it is and reaches no output or
// meter; sound afterwards still takes the full way.
TEST_F (EngineBlockProcessing, AtRestKnownSilentBuffersAreNeitherReadNorWritten)
{
    auto* in = engine->secondaryIns.add (new Engine::SecondaryIn());
    in->device = std::make_unique<PresentDevice> (2, 0, 48000.0);
    in->clock = &engine->clock;
    in->prepare (2, 48000.0, 48000.0, 128, 128);
    engine->channelStates[0].secondaryIndex = 0;
    engine->setup.sources[0].device = "ext";
    soloRouting();

    std::vector<float> left (128, 0.0f), right (128, 0.0f);
    const float* chans[2] = { left.data(), right.data() };
    const juce::AudioIODeviceCallbackContext context {};
    auto block = [&] {
        in->audioDeviceIOCallbackWithContext (chans, 2, nullptr, 0, 128, context);
        driver.run (128);
    };
    for (int b = 0; b < 60; ++b)
        block();

    const float poison = std::numeric_limits<float>::quiet_NaN();
    for (int ch = 0; ch < 8; ++ch)
        std::fill_n (engine->busBuffer.getWritePointer (ch), 128, poison);
    for (int ch = 0; ch < 2; ++ch)
        std::fill_n (in->workBuffer.getWritePointer (ch), 128, poison);
    for (int b = 0; b < 3; ++b)
    {
        block();
        for (int ch = 0; ch < 2; ++ch)
            for (int k = 0; k < 128; ++k)
                ASSERT_EQ (std::bit_cast<std::uint32_t> (driver.out[(size_t) ch][(size_t) k]), 0u)
                    << "output " << ch << " frame " << k;
        for (int ch = 0; ch < 8; ++ch)
            EXPECT_TRUE (std::isnan (engine->busBuffer.getSample (ch, 64))) << "bus channel " << ch << " written";
        for (int ch = 0; ch < 2; ++ch)
            EXPECT_TRUE (std::isnan (in->workBuffer.getSample (ch, 64))) << "work buffer " << ch << " written";
        for (auto& o : engine->outputs)
        {
            EXPECT_EQ (takePeak (o.peakLeft), 0.0f);
            EXPECT_EQ (o.rmsLeft.load(), 0.0f);
            EXPECT_EQ (o.limiterReductionDb.load(), 0.0f);
        }
        EXPECT_EQ (takePeak (strip (0).stripMeterLeft), 0.0f);
    }

    // Sound from the device: its buffer and bus A1 are written and read again.
    std::fill (left.begin(), left.end(), 0.25f);
    std::fill (right.begin(), right.end(), 0.25f);
    for (int b = 0; b < 40; ++b)
        block();
    EXPECT_NEAR (driver.out[0][64], 0.25f, 1e-3f);
    EXPECT_NEAR (in->workBuffer.getSample (0, 64), 0.25f, 1e-3f);
    EXPECT_GT (takePeak (engine->outputs[0].peakLeft), 0.2f);
}
