#include "engine/Biquad.h"
#include "engine/Delay.h"
#include "engine/Dynamics.h"
#include "engine/Engine.h"
#include "engine/LookaheadLimiter.h"
#include "engine/Reverb.h"
#include "tests/engine/EngineTestSupport.h"
#include "tests/support/Effects.h"
#include "tests/support/TempDir.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fcntl.h>
#include <memory>
#include <spawn.h>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <vector>

extern char** environ;

using namespace bramo;

namespace
{
// The engine opens the ASIO bridge's and the link's memory: in a folder of the
// benchmark's own, never the machine's user folder.
struct BenchFolders
{
    testsupport::TempDir dir;
    BenchFolders()
    {
        ::setenv ("KALVOR_USER_DIR", dir.path().c_str(), 1);
        ::setenv ("KALVOR_SYSTEM_DIR", dir.path().c_str(), 1);
    }
};
const BenchFolders benchFolders;

double threadSeconds()
{
    timespec ts {};
    clock_gettime (CLOCK_THREAD_CPUTIME_ID, &ts);
    return (double) ts.tv_sec + 1e-9 * (double) ts.tv_nsec;
}

//==============================================================================
// sox running the chain of the all-on channel (low cut, the three EQ bands, a
// gate and a 4:1 compressor, echo, reverb) on eight stereo channels, one sox
// per channel. Its cost is the children's CPU time with the chain less the
// same run without effects (start-up, reading the file), per 128 frames.
constexpr int soxSeconds = 5;
constexpr int soxRate = 48000;

double childSeconds (const std::vector<std::string>& args)
{
    std::vector<char*> argv;
    for (auto& a : args)
        argv.push_back (const_cast<char*> (a.c_str()));
    argv.push_back (nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init (&actions);
    posix_spawn_file_actions_addopen (&actions, 2, "/dev/null", O_WRONLY, 0);
    pid_t pid = -1;
    const int rc = posix_spawnp (&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy (&actions);
    if (rc != 0)
        return -1.0;
    int status = 0;
    rusage usage {};
    if (::wait4 (pid, &status, 0, &usage) != pid || ! WIFEXITED (status) || WEXITSTATUS (status) != 0)
        return -1.0;
    auto seconds = [] (const timeval& t) { return (double) t.tv_sec + 1e-6 * (double) t.tv_usec; };
    return seconds (usage.ru_utime) + seconds (usage.ru_stime);
}

std::string soxInputFile()
{
    const auto file = benchFolders.dir.path() + "/sox-in.f32";
    if (FILE* f = std::fopen (file.c_str(), "wb"))
    {
        std::vector<float> frames (2 * (size_t) soxRate * soxSeconds);
        for (size_t k = 0; k < frames.size() / 2; ++k)
        {
            frames[2 * k] = 0.3f * std::sin (0.05f * (float) (k % 4096));
            frames[2 * k + 1] = 0.3f * std::sin (0.1f * (float) (k % 4096));
        }
        const bool ok = std::fwrite (frames.data(), sizeof (float), frames.size(), f) == frames.size();
        std::fclose (f);
        if (ok)
            return file;
    }
    return {};
}

// Seconds per 128 frames of eight stereo channels, or below 0 when sox cannot run.
double soxChainPerBlock()
{
    static const std::string input = soxInputFile();
    if (input.empty())
        return -1.0;
    const std::vector<std::string> run { "sox", "-q",  "-r", std::to_string (soxRate), "-c", "2", "-t",
                                         "f32", input, "-n" };
    auto chain = run;
    for (const char* a : { "highpass", "80",         "bass",
                           "3",        "100",        "equalizer",
                           "1000",     "0.707q",     "-4",
                           "treble",   "2",          "10000",
                           "compand",  "0.001,0.12", "-inf,-60.1,-inf,-60,-60",
                           "compand",  "0.01,0.15",  "6:-70,-70,-30,-30,0,-22.5",
                           "echos",    "0.8",        "0.9",
                           "350",      "0.35",       "reverb",
                           "50",       "50",         "100",
                           "100",      "12" })
        chain.push_back (a);
    double with = 0.0, without = 0.0;
    for (int channel = 0; channel < 8; ++channel)
    {
        const double a = childSeconds (chain), b = childSeconds (run);
        if (a < 0.0 || b < 0.0)
            return -1.0;
        with += a;
        without += b;
    }
    const double blocks = (double) soxRate * soxSeconds / 128.0;
    return std::max (with - without, 0.0) / blocks;
}

// Each iteration is one pass of sox over eight channels; the time shown is per 128 frames.
void BM_SoxSameChainEightStereoChannels (benchmark::State& state)
{
    for (auto _ : state)
    {
        const double s = soxChainPerBlock();
        if (s <= 0.0)
        {
            state.SkipWithError ("sox cannot run");
            return;
        }
        state.SetIterationTime (s);
    }
}

// An engine at 48 kHz with all eight channels on the master's inputs, sent to
// all four buses.
struct BenchEngine
{
    std::unique_ptr<Engine> engine = std::make_unique<Engine>();
    std::vector<std::vector<float>> in = std::vector<std::vector<float>> (8, std::vector<float> (128));
    std::vector<std::vector<float>> out = std::vector<std::vector<float>> (2, std::vector<float> (128));
    std::vector<const float*> inPointers;
    std::vector<float*> outPointers;
    double now = 1.0;

    explicit BenchEngine (bool effects, bool room = false)
    {
        // every channel is included in the room after construction
        engine->spatializer.enabled = room;
        engine->clock = [this] { return now; };
        for (int i = 0; i < 8; ++i)
        {
            auto& src = engine->setup.sources[(size_t) i];
            src.device = EngineSetup::masterDeviceName;
            src.channel = i;
            src.stereo = i % 2 == 0;
            auto& s = engine->strips[(size_t) i];
            s.busMask = 0xF;
            if (effects)
                testsupport::switchEveryEffectOn (s);
            else
            {
                s.eq_acik = 0;
            }
            for (int k = 0; k < 128; ++k)
                in[(size_t) i][(size_t) k] = 0.3f * std::sin (0.05f * (float) (k * (i + 1)));
        }
        for (auto& v : in)
            inPointers.push_back (v.data());
        for (auto& v : out)
            outPointers.push_back (v.data());
        engine->prepareProcessingState();
    }

    void run()
    {
        const juce::AudioIODeviceCallbackContext context {};
        engine->deviceCallback().audioDeviceIOCallbackWithContext (inPointers.data(), 8, outPointers.data(), 2, 128,
                                                                   context);
        now += 128.0 / 48000.0;
    }
};

void callback (benchmark::State& state, bool effects)
{
    BenchEngine b (effects);
    for (int i = 0; i < 100; ++i)
        b.run();
    for (auto _ : state)
    {
        b.run();
        benchmark::DoNotOptimize (b.out[0].data());
    }
}

void BM_Callback128AllEffectsOn (benchmark::State& state)
{
    callback (state, true);
}

double median (std::vector<double> v)
{
    std::sort (v.begin(), v.end());
    return v.empty() ? 0.0 : v[v.size() / 2];
}

// The callback's CPU time as a share of sox's, the two taken in turns so that
// both see the same load on a shared machine: five rounds of one sox pass over
// eight channels and as many engine blocks; x_sox is the median round's share.
void BM_CallbackAgainstSox (benchmark::State& state)
{
    const bool effects = state.range (0) != 0;
    BenchEngine b (effects);
    for (int i = 0; i < 100; ++i)
        b.run();
    std::vector<double> engine, sox, share;
    for (auto _ : state)
    {
        for (int round = 0; round < 5; ++round)
        {
            const double s = soxChainPerBlock();
            if (s <= 0.0)
            {
                state.SkipWithError ("sox cannot run");
                return;
            }
            constexpr int blocks = (soxRate * soxSeconds) / 128;
            const double start = threadSeconds();
            for (int i = 0; i < blocks; ++i)
            {
                b.run();
                benchmark::DoNotOptimize (b.out[0].data());
            }
            const double e = (threadSeconds() - start) / blocks;
            engine.push_back (e);
            sox.push_back (s);
            share.push_back (e / s);
        }
    }
    state.counters["engine_us"] = 1e6 * median (engine);
    state.counters["sox_us"] = 1e6 * median (sox);
    state.counters["x_sox"] = median (share);
}
void BM_Callback128AllEffectsOff (benchmark::State& state)
{
    callback (state, false);
}

// All eight channels in the room on A1 against the same callback with the room
// off; the warm-up of 100 blocks is past the 45-block fade.
void roomCallback (benchmark::State& state, bool room)
{
    BenchEngine b (false, room);
    for (int i = 0; i < 100; ++i)
        b.run();
    if (room != b.engine->spatializer.running)
        state.SkipWithError ("the room is not in the wanted state");
    for (auto _ : state)
    {
        b.run();
        benchmark::DoNotOptimize (b.out[0].data());
    }
}

void BM_Callback128RoomOn (benchmark::State& state)
{
    roomCallback (state, true);
}
void BM_Callback128RoomOff (benchmark::State& state)
{
    roomCallback (state, false);
}

// The mixer at rest as it starts with no service: channels 1 to 5 on the
// master's silent inputs, 6 to 8 on secondary inputs and B1 and B2 on secondary
// outputs whose devices move 240 frames of silence every 5 ms, a strip as it is
// made; each iteration is one master callback of 128 frames (and the device
// callbacks due by then, outside the timing). Cold: the caches are filled with
// other data before each callback, as the sleep between two callbacks leaves
// them in the running program. One pair: channels 1 to 5 all on the master's
// first two inputs, as the program's bench runs them.
void silentAtRest (benchmark::State& state, bool cold, bool onePair = false)
{
    BenchEngine b (false);
    auto& e = *b.engine;
    for (int i = 0; i < 8; ++i)
    {
        if (onePair && i < 5)
        {
            e.setup.sources[(size_t) i].channel = 0;
            e.setup.sources[(size_t) i].stereo = true;
        }
        std::fill (b.in[(size_t) i].begin(), b.in[(size_t) i].end(), 0.0f);
        e.strips[(size_t) i].eq_acik = 1;
        e.strips[(size_t) i].busMask = 1;
    }
    const juce::AudioIODeviceCallbackContext context {};
    auto addDevice = [&] (auto* record, int channel) {
        record->device = std::make_unique<bramo::test::PresentDevice> (2, 2, 48000.0);
        record->clock = &e.clock;
        record->prepare (2, 48000.0, 48000.0, 128, 240);
        return record;
    };
    std::vector<Engine::SecondaryIn*> ins;
    for (int i = 5; i < 8; ++i)
    {
        ins.push_back (addDevice (e.secondaryIns.add (new Engine::SecondaryIn()), i));
        e.setup.sources[(size_t) i].device = "virtual";
        e.channelStates[(size_t) i].secondaryIndex = i - 5;
    }
    std::vector<Engine::SecondaryOut*> outs;
    for (int bus = 2; bus < 4; ++bus)
    {
        auto* out = e.secondaryOuts.add (new Engine::SecondaryOut());
        out->device = std::make_unique<bramo::test::PresentDevice> (0, 2, 48000.0);
        out->clock = &e.clock;
        out->prepare (48000.0, 48000.0, 128, 240);
        outs.push_back (out);
        e.outputStates[(size_t) bus].secondaryOutIndex = bus - 2;
    }
    std::vector<float> silence (240, 0.0f), sink (240);
    const float* deviceIn[2] = { silence.data(), silence.data() };
    float* deviceOut[2] = { sink.data(), sink.data() };
    double deviceFrames = 0.0, engineFrames = 0.0;
    auto runDevicesDue = [&] {
        while (deviceFrames + 240.0 <= engineFrames + 128.0)
        {
            for (auto* in : ins)
                in->audioDeviceIOCallbackWithContext (deviceIn, 2, nullptr, 0, 240, context);
            for (auto* out : outs)
                out->audioDeviceIOCallbackWithContext (nullptr, 0, deviceOut, 2, 240, context);
            deviceFrames += 240.0;
        }
        engineFrames += 128.0;
    };
    for (int i = 0; i < 400; ++i)
    {
        runDevicesDue();
        b.run();
    }
    std::vector<std::uint64_t> other (cold ? (4u << 20) / sizeof (std::uint64_t) : 0);
    for (auto _ : state)
    {
        state.PauseTiming();
        runDevicesDue();
        for (size_t k = 0; k < other.size(); k += 8)
            other[k] += k;
        benchmark::DoNotOptimize (other.data());
        state.ResumeTiming();
        b.run();
        benchmark::DoNotOptimize (b.out[0].data());
    }
}

void BM_Callback128SilentAtRest (benchmark::State& state)
{
    silentAtRest (state, false);
}
void BM_Callback128SilentAtRestCold (benchmark::State& state)
{
    silentAtRest (state, true);
}
void BM_Callback128SilentAtRestOnePair (benchmark::State& state)
{
    silentAtRest (state, false, true);
}

// One effect of one channel alone on 128 frames, its state warm in the cache;
// each block copies the next 128 frames of two sines.
struct EffectBlock
{
    static constexpr int period = 4096;
    std::vector<float> sourceLeft = std::vector<float> (period), sourceRight = std::vector<float> (period);
    std::vector<float> left = std::vector<float> (128), right = std::vector<float> (128);
    int block = 0;

    EffectBlock()
    {
        for (int k = 0; k < period; ++k)
        {
            sourceLeft[(size_t) k] = 0.3f * std::sin (0.05f * (float) k);
            sourceRight[(size_t) k] = 0.3f * std::sin (0.1f * (float) k);
        }
    }

    void refill() noexcept
    {
        const auto first = (size_t) ((block++ * 128) % period);
        std::copy_n (sourceLeft.begin() + (std::ptrdiff_t) first, 128, left.begin());
        std::copy_n (sourceRight.begin() + (std::ptrdiff_t) first, 128, right.begin());
    }
};

void BM_Reverb128 (benchmark::State& state)
{
    Reverb r;
    r.prepare ({});
    r.setParameters ({ 0.5f, 0.5f, 1.0f, 0.25f });
    EffectBlock b;
    for (auto _ : state)
    {
        b.refill();
        r.process ({ b.left.data(), b.right.data(), 128 });
        benchmark::DoNotOptimize (b.left.data());
    }
}

void BM_Dynamics128 (benchmark::State& state)
{
    Dynamics d;
    Dynamics::Parameters p;
    p.gateOn = p.compressorOn = true;
    p.gateThresholdDb = -60.0f;
    p.compressorThresholdDb = -30.0f;
    p.ratio = 4.0f;
    d.setParameters (p);
    EffectBlock b;
    for (auto _ : state)
    {
        b.refill();
        d.process ({ b.left.data(), b.right.data(), 128 });
        benchmark::DoNotOptimize (b.left.data());
    }
}

void BM_Delay128 (benchmark::State& state)
{
    Delay d;
    d.prepare ({});
    d.setParameters ({ 350.0f, 0.35f, 6000.0f, 0.25f });
    EffectBlock b;
    for (auto _ : state)
    {
        b.refill();
        d.process ({ b.left.data(), b.right.data(), 128 });
        benchmark::DoNotOptimize (b.left.data());
    }
}

void BM_BiquadCascade4x128 (benchmark::State& state)
{
    Biquad sections[4];
    Biquad* pointers[4];
    const int types[4] = { Biquad::highPass, Biquad::lowShelf, Biquad::peaking, Biquad::highShelf };
    const double freqs[4] = { 80.0, 100.0, 1000.0, 10000.0 }, gains[4] = { 0.0, 3.0, -4.0, 2.0 };
    for (int i = 0; i < 4; ++i)
    {
        float c[5];
        computeBiquad (c, types[i], 48000.0, freqs[i], 0.707, gains[i]);
        sections[i].setCoefficients (c);
        pointers[i] = &sections[i];
    }
    EffectBlock b;
    for (auto _ : state)
    {
        b.refill();
        Biquad::processCascade (pointers, 4, { b.left.data(), b.right.data(), 128 });
        benchmark::DoNotOptimize (b.left.data());
    }
}

// The look-ahead limiter of a bus while it limits: the sines at 0.3 over a ceiling of 0.2.
void BM_LookaheadLimiterLimiting128 (benchmark::State& state)
{
    LookaheadLimiter l;
    l.setRelease (150.0);
    l.prepare ({});
    l.setCeiling (0.2f);
    EffectBlock b;
    for (auto _ : state)
    {
        b.refill();
        l.process ({ b.left.data(), b.right.data(), 128 });
        benchmark::DoNotOptimize (b.left.data());
    }
}

// One pull of 128 stereo frames through the resampler at a drifting ratio;
// the figure of interest is the time per frame.
void BM_DriftResamplerPerStereoFrame (benchmark::State& state)
{
    DeviceFifo fifo;
    fifo.prepare (2);
    DriftResampler r;
    r.prepare (2, 44100.0, 48000.0);
    r.targetFill = 600;
    std::vector<float> src (1024, 0.25f), l (128), rr (128);
    const float* source[2] = { src.data(), src.data() };
    float* dest[2] = { l.data(), rr.data() };
    for (auto _ : state)
    {
        const int missing = 900 - fifo.getFill();
        if (missing > 0)
            fifo.write (source, 2, missing);
        r.pull (fifo, dest, 128, 100.0);
        benchmark::DoNotOptimize (l.data());
    }
    state.counters["per_frame"] =
        benchmark::Counter (128.0, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
} // namespace

BENCHMARK (BM_SoxSameChainEightStereoChannels)->UseManualTime()->Iterations (3)->Unit (benchmark::kMicrosecond);
BENCHMARK (BM_CallbackAgainstSox)
    ->ArgName ("effects")
    ->Arg (1)
    ->Arg (0)
    ->Iterations (1)
    ->Unit (benchmark::kMillisecond);
BENCHMARK (BM_Callback128AllEffectsOn)->Unit (benchmark::kMicrosecond);
BENCHMARK (BM_Callback128AllEffectsOff)->Unit (benchmark::kMicrosecond);
BENCHMARK (BM_Callback128SilentAtRest)->Unit (benchmark::kMicrosecond);
BENCHMARK (BM_Callback128SilentAtRestCold)->Unit (benchmark::kMicrosecond);
BENCHMARK (BM_Callback128SilentAtRestOnePair)->Unit (benchmark::kMicrosecond);
BENCHMARK (BM_Callback128RoomOn)->Unit (benchmark::kMicrosecond);
BENCHMARK (BM_Callback128RoomOff)->Unit (benchmark::kMicrosecond);
BENCHMARK (BM_Reverb128)->Unit (benchmark::kMicrosecond);
BENCHMARK (BM_Dynamics128)->Unit (benchmark::kMicrosecond);
BENCHMARK (BM_Delay128)->Unit (benchmark::kMicrosecond);
BENCHMARK (BM_BiquadCascade4x128)->Unit (benchmark::kMicrosecond);
BENCHMARK (BM_LookaheadLimiterLimiting128)->Unit (benchmark::kMicrosecond);
BENCHMARK (BM_DriftResamplerPerStereoFrame)->Unit (benchmark::kMicrosecond);
