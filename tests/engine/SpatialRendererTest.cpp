#include "EngineTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <memory>
#include <vector>

using namespace bramo;
using namespace bramo::test;

namespace
{
constexpr double rate = 48000.0;
constexpr int block = 128;

// The renderer alone at 48 kHz, driven the way block processing drives it for
// one channel: rendered while running, added plainly otherwise.
struct Room : ::testing::Test
{
    std::unique_ptr<Spatializer> s = std::make_unique<Spatializer>();
    std::vector<float> outL, outR; // everything rendered so far

    void SetUp() override
    {
        s->prepare (rate);
        place (0, 0.0f, 1.0f, 0.0f);
    }

    void place (int channel, float azimuth, float distance, float width)
    {
        auto& c = s->channels[(size_t) channel];
        c.azimuth = azimuth;
        c.distance = distance;
        c.width = width;
    }

    void run (const float* inL, const float* inR, int n = block)
    {
        std::vector<float> l (n, 0.0f), r (n, 0.0f);
        s->beginBlock (n);
        if (s->running)
        {
            s->renderChannel (0, inL, inR, n, l.data(), r.data());
            s->mixInto (l.data(), r.data(), n);
        }
        else
        {
            for (int i = 0; i < n; ++i)
            {
                l[(size_t) i] = inL[i];
                r[(size_t) i] = inR[i];
            }
        }
        outL.insert (outL.end(), l.begin(), l.end());
        outR.insert (outR.end(), r.begin(), r.end());
    }

    void runSilence (int blocks)
    {
        const std::vector<float> zero (block, 0.0f);
        for (int i = 0; i < blocks; ++i)
            run (zero.data(), zero.data());
    }

    // Blocks of two sines (440 Hz left, 660 Hz right, amplitude 0.5) that go on
    // where the previous call stopped.
    long long sineFrame = 0;
    void runSines (int blocks)
    {
        std::vector<float> l (block), r (block);
        for (int b = 0; b < blocks; ++b)
        {
            for (int i = 0; i < block; ++i, ++sineFrame)
            {
                l[(size_t) i] = 0.5f * (float) std::sin (2.0 * M_PI * 440.0 * (double) sineFrame / rate);
                r[(size_t) i] = 0.5f * (float) std::sin (2.0 * M_PI * 660.0 * (double) sineFrame / rate);
            }
            run (l.data(), r.data());
        }
    }

    int blocksUntilFadeIsZero()
    {
        int blocks = 0;
        while (s->fade > 0.0f && blocks < 100)
        {
            runSilence (1);
            ++blocks;
        }
        return blocks;
    }

    const Spatializer::Voice& voice (int channel, int v) const
    {
        return s->channelRender[(size_t) channel].voices[(size_t) v];
    }
};

// Largest sample-to-sample step of both sides over frames [from, to).
float largestStep (const std::vector<float>& a, const std::vector<float>& b, size_t from, size_t to)
{
    float step = 0.0f;
    for (size_t i = std::max<size_t> (from, 1); i < to; ++i)
        step = std::max ({ step, std::abs (a[i] - a[i - 1]), std::abs (b[i] - b[i - 1]) });
    return step;
}

float peak (const std::vector<float>& a, const std::vector<float>& b, size_t from, size_t to)
{
    float p = 0.0f;
    for (size_t i = from; i < to; ++i)
        p = std::max ({ p, std::abs (a[i]), std::abs (b[i]) });
    return p;
}

// Energy of the DFT bins at or above a frequency.
double energyAbove (const std::vector<float>& x, double hz)
{
    const size_t n = x.size();
    double sum = 0.0;
    for (size_t k = (size_t) std::ceil (hz * (double) n / rate); k <= n / 2; ++k)
    {
        std::complex<double> bin {};
        for (size_t i = 0; i < n; ++i)
            bin += (double) x[i] * std::polar (1.0, -2.0 * M_PI * (double) (k * i) / (double) n);
        sum += std::norm (bin);
    }
    return sum;
}
} // namespace

TEST (SpatialRenderer, EarParametersOfTheSphericalHead)
{
    struct Case
    {
        float azimuth, delayL, delayR, alphaL, alphaR;
    };
    const Case cases[] = {
        { 0.0f, 2.0f, 2.0f, 0.7564f, 0.7564f },
        { 90.0f, 33.479f, 2.0f, 0.2814f, 2.0f },
        { -90.0f, 2.0f, 33.479f, 2.0f, 0.2814f },
        { 180.0f, 2.0f, 2.0f, 0.7564f, 0.7564f },
        // left ear at 150 degrees (Woodworth's arc), right ear at 30 (the cosine part)
        { 60.0f,
          2.0f
              + 0.00025510203f * 48000.0f
                    * (float) ((5.0 * M_PI / 6.0 - M_PI / 2.0 + 1.0) - (1.0 - std::cos (M_PI / 6.0))),
          2.0f, 0.1f, 1.05f + 0.95f * (float) std::cos (M_PI * 30.0 / 150.0) },
    };
    for (const auto& c : cases)
    {
        const auto e = Spatializer::earParams (c.azimuth, rate);
        EXPECT_NEAR (e.delayL, c.delayL, 0.001f) << c.azimuth;
        EXPECT_NEAR (e.delayR, c.delayR, 0.001f) << c.azimuth;
        EXPECT_NEAR (e.alphaL, c.alphaL, 0.0001f) << c.azimuth;
        EXPECT_NEAR (e.alphaR, c.alphaR, 0.0001f) << c.azimuth;
    }
    EXPECT_FLOAT_EQ (Spatializer::headShadowAlpha (150.0f), 0.1f);
}

TEST (SpatialRenderer, DistanceLaw)
{
    const std::pair<float, float> cases[] = { { 0.5f, 0.0f }, { 1.0f, -3.01f }, { 1.5f, -6.0f }, { 4.0f, -13.25f } };
    for (auto [distance, db] : cases)
        EXPECT_NEAR (20.0f * std::log10 (Spatializer::distanceGain (distance)), db, 0.01f) << distance;
}

TEST_F (Room, DistanceGainIsWhatASteadySignalGets)
{
    // A constant passes the shelf, the interpolation and the head-shadow filter
    // (unity at 0 Hz) unchanged, so what reaches each ear is the distance gain.
    s->reflections = 0.0f;
    for (auto [distance, db] : { std::pair { 0.5f, 0.0f }, std::pair { 4.0f, -13.25f } })
    {
        s->prepare (rate);
        place (0, 30.0f, distance, 0.0f);
        s->enabled = true;
        const std::vector<float> one (block, 1.0f), zero (block, 0.0f);
        for (int b = 0; b < 80; ++b)
            run (one.data(), zero.data());
        // every frame of the last four blocks, so across the wrap of the lines
        const float expected = std::pow (10.0f, db / 20.0f);
        for (size_t i = outL.size() - 4 * block; i < outL.size(); ++i)
        {
            ASSERT_NEAR (outL[i], expected, 0.001f * expected) << distance << " frame " << i;
            ASSERT_NEAR (outR[i], expected, 0.001f * expected) << distance << " frame " << i;
        }
    }
}

TEST_F (Room, FarEarHearsLaterAndDarker)
{
    s->reflections = 0.0f;
    place (0, 90.0f, 0.5f, 0.0f);
    s->enabled = true;
    runSilence (60);
    ASSERT_FLOAT_EQ (s->fade, 1.0f);

    std::vector<float> impulse (block, 0.0f), zero (block, 0.0f);
    impulse[0] = 1.0f;
    const size_t start = outL.size();
    run (impulse.data(), zero.data());
    runSilence (3);
    const std::vector<float> left (outL.begin() + (long) start, outL.end());
    const std::vector<float> right (outR.begin() + (long) start, outR.end());

    // the lag of the left (far) ear behind the right one, by cross-correlation
    auto correlation = [&] (int lag) {
        double sum = 0.0;
        for (int i = 0; i < (int) left.size(); ++i)
            if (i + lag >= 0 && i + lag < (int) left.size())
                sum += (double) right[(size_t) i] * (double) left[(size_t) (i + lag)];
        return sum;
    };
    int best = 0;
    for (int lag = -64; lag <= 64; ++lag)
        if (correlation (lag) > correlation (best))
            best = lag;
    const double a = correlation (best - 1), b = correlation (best), c = correlation (best + 1);
    const double lag = best + 0.5 * (a - c) / (a - 2.0 * b + c);
    // 31.479 samples, 656 µs; the far ear's head-shadow filter adds a little
    // group delay of its own to what the correlation finds (about 0.3 sample).
    EXPECT_NEAR (lag, 33.479 - 2.0, 0.5);

    const double farHigh = energyAbove (left, 4000.0), nearHigh = energyAbove (right, 4000.0);
    EXPECT_GT (nearHigh, 0.0);
    EXPECT_LT (farHigh, 0.1 * nearHigh);
}

TEST_F (Room, VoicesSpreadByTheWidth)
{
    for (auto [width, spread] : { std::pair { 0.0f, 0.0f }, std::pair { 1.0f, 40.0f }, std::pair { 0.5f, 20.0f } })
    {
        s->prepare (rate);
        place (0, 10.0f, 1.0f, width);
        s->enabled = true;
        runSilence (1);
        EXPECT_FLOAT_EQ (voice (0, 0).azimuth, 10.0f - spread) << width;
        EXPECT_FLOAT_EQ (voice (0, 1).azimuth, 10.0f + spread) << width;
    }
}

TEST_F (Room, DirectionGlidesTheShortWayRound)
{
    place (0, 175.0f, 1.0f, 0.0f);
    s->enabled = true;
    runSilence (1);
    ASSERT_FLOAT_EQ (voice (0, 0).azimuth, 175.0f);

    place (0, -175.0f, 1.0f, 0.0f);
    float first = 0.0f;
    for (int b = 0; b < 200; ++b)
    {
        runSilence (1);
        const float az = voice (0, 0).azimuth;
        if (b == 0)
            first = az;
        ASSERT_GE (std::abs (az), 175.0f - 1e-3f) << "block " << b; // never through the front
    }
    // one block of a 50 ms glide covers 1 - exp(-128/2400) of the 10 degrees
    EXPECT_NEAR (first, 175.0f + 10.0f * (1.0f - std::exp (-128.0f / 2400.0f)), 1e-3f);
    EXPECT_NEAR (voice (0, 0).azimuth, -175.0f, 0.01f);
}

TEST_F (Room, BlockLongerThanTheScratchBuffersDoesNothing)
{
    s->enabled = true;
    runSilence (60);
    std::vector<float> in (1025, 0.5f), l (1025, 0.0f), r (1025, 0.0f);
    s->beginBlock (1025);
    ASSERT_TRUE (s->running);
    s->renderChannel (0, in.data(), in.data(), 1025, l.data(), r.data());
    s->mixInto (l.data(), r.data(), 1025);
    EXPECT_EQ (peak (l, r, 0, l.size()), 0.0f);
    EXPECT_EQ (*std::max_element (s->sendBuffer.begin(), s->sendBuffer.end()), 0.0f);

    // out of range channels likewise
    s->beginBlock (block);
    for (int channel : { -1, 8 })
        s->renderChannel (channel, in.data(), in.data(), block, l.data(), r.data());
    EXPECT_EQ (peak (l, r, 0, l.size()), 0.0f);
}

TEST_F (Room, FadeTakes120MillisecondsAndReversesFromWhereItStands)
{
    const float step = 128.0f / 5760.0f;
    s->enabled = true;
    runSilence (3);
    EXPECT_TRUE (s->running);
    EXPECT_NEAR (s->fade, 3.0f * step, 1e-6f);

    s->enabled = false;
    runSilence (1);
    EXPECT_NEAR (s->fadeStart, 3.0f * step, 1e-6f);
    EXPECT_NEAR (s->fadeEnd, 2.0f * step, 1e-6f);
    // back at 0 after the same blocks again (one more for rounding); the block
    // that reaches 0 still renders, the next one stops
    const int blocks = blocksUntilFadeIsZero();
    EXPECT_GE (blocks, 2);
    EXPECT_LE (blocks, 3);
    EXPECT_TRUE (s->running);
    runSilence (1);
    EXPECT_FALSE (s->running);

    // the compare hold counts as off; a full fade in takes 45 blocks of 128
    s->enabled = true;
    runSilence (44);
    EXPECT_LT (s->fade, 1.0f);
    runSilence (1);
    EXPECT_FLOAT_EQ (s->fade, 1.0f);
    s->compareHeld = true;
    runSilence (1);
    EXPECT_NEAR (s->fade, 1.0f - step, 1e-6f);
}

TEST_F (Room, CrossfadeHasNoSteps)
{
    // Output = (1-f)·dry + f·wet, so one step is at most the larger step of the
    // plain or the rendered signal plus the fade's own change (1/5760 a
    // sample) times both peaks. Switching without the fade steps by about the
    // difference between the two signals, tenths of full scale here.
    for (float reflections : { 0.0f, 35.0f })
    {
        s->prepare (rate);
        outL.clear();
        outR.clear();
        s->reflections = reflections;
        place (0, 30.0f, 1.0f, 0.5f);

        runSines (20); // plain
        const size_t plainEnd = outL.size();
        s->enabled = true;
        runSines (20); // fading in ...
        s->enabled = false;
        runSines (10); // ... turned back ...
        s->enabled = true;
        runSines (120); // ... in and steady
        const size_t steadyFrom = outL.size() - 40 * block, steadyEnd = outL.size();
        s->enabled = false;
        for (int b = 0; b < 50 && s->fade > 0.0f; ++b)
            runSines (1); // out, up to the block where the fade reaches 0
        const size_t fadeOutEnd = outL.size();

        const float plainStep = largestStep (outL, outR, 0, plainEnd);
        const float roomStep = largestStep (outL, outR, steadyFrom, steadyEnd);
        const float bound = std::max (plainStep, roomStep)
                            + (peak (outL, outR, 0, plainEnd) + peak (outL, outR, steadyFrom, steadyEnd)) / 5760.0f
                            + 1e-4f;
        EXPECT_LE (largestStep (outL, outR, plainEnd - 1, fadeOutEnd), bound) << "reflections " << reflections;
        EXPECT_TRUE (s->running);
        EXPECT_FLOAT_EQ (s->fade, 0.0f);
        EXPECT_GT (roomStep, 0.0f);
        // the rendered signal does differ from the plain one
        EXPECT_GT (std::abs (outL[steadyEnd - 1]
                             - 0.5f * (float) std::sin (2.0 * M_PI * 440.0 * (double) (steadyEnd - 1) / rate)),
                   0.01f);
    }
}

TEST_F (Room, ReflectionsArriveAtTheirScaledDelays)
{
    // The first reflection (-60 degrees, 6.1 ms) reaches the left ear first: the
    // room's own sound begins 0.6, 1.0 or 1.6 times 293 samples after the send.
    for (auto [size, firstTap] : { std::pair { 0, 176 }, std::pair { 1, 293 }, std::pair { 2, 468 } })
    {
        s->prepare (rate);
        s->enabled = true;
        s->reflections = 100.0f;
        s->roomSize = size;
        std::vector<float> impulse (block, 0.0f), zero (block, 0.0f), l (block), r (block), direct (block);
        impulse[0] = 1.0f;
        std::vector<float> roomL;
        for (int b = 0; b < 50 + 6; ++b)
        {
            std::fill (l.begin(), l.end(), 0.0f);
            std::fill (r.begin(), r.end(), 0.0f);
            s->beginBlock (block);
            s->renderChannel (0, b == 50 ? impulse.data() : zero.data(), zero.data(), block, direct.data(),
                              direct.data());
            s->mixInto (l.data(), r.data(), block);
            if (b >= 50)
                roomL.insert (roomL.end(), l.begin(), l.end());
        }
        // (the plate's dry gain at full mix is cos(pi/2) in floats, a leak of 4e-8)
        const auto first =
            std::find_if (roomL.begin(), roomL.end(), [] (float x) { return std::abs (x) > 1e-6f; }) - roomL.begin();
        EXPECT_EQ (first, firstTap) << "size " << size;
    }
}

TEST_F (Room, ReflectionAmountIsLimited)
{
    // 150 sounds like 100, -5 like 0 (and 0 adds nothing at all)
    auto render = [this] (float reflections) {
        s->prepare (rate);
        s->enabled = true;
        s->reflections = reflections;
        place (0, -40.0f, 2.0f, 0.3f);
        outL.clear();
        outR.clear();
        sineFrame = 0;
        runSines (30);
        return outL;
    };
    EXPECT_EQ (render (150.0f), render (100.0f));
    const auto none = render (0.0f);
    EXPECT_EQ (render (-5.0f), none);
    EXPECT_NE (render (100.0f), none);

    s->prepare (rate);
    s->reflections = 0.0f;
    std::vector<float> l (block, 0.0f), r (block, 0.0f);
    s->beginBlock (block);
    s->sendBuffer.fill (0.3f);
    s->mixInto (l.data(), r.data(), block);
    EXPECT_EQ (peak (l, r, 0, l.size()), 0.0f);
}

TEST (SpatialRenderer, ReflectionLineIsAPowerOfTwoForTheRate)
{
    for (auto [fs, size] : { std::pair { 44100.0, 4096 }, std::pair { 48000.0, 4096 }, std::pair { 96000.0, 8192 },
                             std::pair { 192000.0, 16384 } })
    {
        auto s = std::make_unique<Spatializer>();
        s->prepare (fs);
        EXPECT_EQ ((int) s->erBuffer.size(), size) << fs;
        EXPECT_EQ (s->erMask, size - 1) << fs;
        EXPECT_FALSE (s->running);
    }
}

TEST_F (Room, EveryStartClearsTheVoicesAndTheRoom)
{
    s->enabled = true;
    runSines (60);
    s->enabled = false;
    runSines (60);
    ASSERT_FALSE (s->running);
    EXPECT_NE (voice (0, 0).shelfLow, 0.0f); // what the last run left

    s->enabled = true;
    runSilence (1);
    // a room started on silence holds nothing of the earlier sound
    for (const auto& v : { voice (0, 0), voice (0, 1) })
        EXPECT_EQ (*std::max_element (v.line.begin(), v.line.end(),
                                      [] (float a, float b) { return std::abs (a) < std::abs (b); }),
                   0.0f);
    EXPECT_EQ (peak (outL, outR, outL.size() - block, outL.size()), 0.0f);
}

//==============================================================================
namespace
{
// The engine with channel 0 on the master's inputs 0/1 sent to A1 and A2, the
// room on A2.
struct EngineRoom : ::testing::Test
{
    std::unique_ptr<Engine> engine = std::make_unique<Engine>();
    EngineDriver driver { *engine, 2, 2 };

    void SetUp() override
    {
        routeAllToMaster (*engine);
        for (auto& s : engine->strips)
            s.busMask = 0;
        engine->strips[0].busMask = 0b11;
        auto& sp = engine->spatializer;
        sp.bus = 1;
        sp.enabled = true;
        sp.reflections = 0.0f;
        sp.channels[0].azimuth = 90.0f;
        sp.channels[0].distance = 0.5f;
        sp.channels[0].width = 0.0f;
        engine->prepareProcessingState();
        settle (60); // the room and every level ramp
    }

    void settle (int blocks)
    {
        driver.fillInput (0, 0.0f);
        driver.fillInput (1, 0.0f);
        for (int b = 0; b < blocks; ++b)
            driver.run (block);
    }

    // The first frame of A2's left and right side that carries the impulse.
    std::pair<long, long> impulseOnA2()
    {
        driver.fillInput (0, 0.0f);
        driver.fillInput (1, 0.0f);
        driver.in[0][0] = driver.in[1][0] = 0.1f; // well below the bus limiter's ceiling
        driver.run (block);
        auto first = [this] (int side) {
            long best = 0;
            for (int i = 0; i < block; ++i)
                if (std::abs (driver.busSample (1, side, i)) > std::abs (driver.busSample (1, side, (int) best)))
                    best = i;
            return best;
        };
        return { first (0), first (1) };
    }
};
} // namespace

TEST_F (EngineRoom, OnlyTheRoomBusIsRenderedAndOnlyForIncludedChannels)
{
    const auto [left, right] = impulseOnA2();
    EXPECT_GE (left - right, 30);                          // from the right: the left ear hears it later
    EXPECT_NEAR (driver.busSample (0, 0, 0), 0.1f, 1e-6f); // A1 stays plain
    EXPECT_NEAR (driver.busSample (0, 1, 0), 0.1f, 1e-6f);

    engine->spatializer.channels[0].included = false;
    const auto [plainLeft, plainRight] = impulseOnA2();
    EXPECT_EQ (plainLeft, 0);
    EXPECT_EQ (plainRight, 0);
    EXPECT_NEAR (driver.busSample (1, 0, 0), 0.1f, 1e-6f);

    // turned off, the room fades out and the bus carries the channel plainly
    engine->spatializer.channels[0].included = true;
    engine->spatializer.enabled = false;
    settle (48);
    EXPECT_FALSE (engine->spatializer.running);
    const auto [offLeft, offRight] = impulseOnA2();
    EXPECT_EQ (offLeft, 0);
    EXPECT_EQ (offRight, 0);
}

TEST (SpatialRenderer, CubicReadPassesThroughTheSamplesAndFollowsALineAcrossTheWrap)
{
    Spatializer::Voice::Line line {};
    for (size_t i = 0; i < Spatializer::Voice::lineSize; ++i)
        line[i] = (float) ((i + 6) % 512); // a ramp that drops back to 0 at index 506
    EXPECT_FLOAT_EQ (Spatializer::readCubic (line, 100.0f), 106.0f);
    EXPECT_FLOAT_EQ (Spatializer::readCubic (line, 100.25f), 106.25f);
    EXPECT_FLOAT_EQ (Spatializer::readCubic (line, -0.5f), 5.5f); // before index 0 is the end of the line
    EXPECT_FLOAT_EQ (Spatializer::readCubic (line, 2.75f), 8.75f);
}
