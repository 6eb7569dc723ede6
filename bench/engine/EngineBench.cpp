#include "engine/Engine.h"
#include "tests/support/Effects.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>
#include <vector>

using namespace bramo;

namespace
{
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

void BM_Callback128AllEffectsOn (benchmark::State& state) { callback (state, true); }
void BM_Callback128AllEffectsOff (benchmark::State& state) { callback (state, false); }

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

void BM_Callback128RoomOn (benchmark::State& state) { roomCallback (state, true); }
void BM_Callback128RoomOff (benchmark::State& state) { roomCallback (state, false); }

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
    state.counters["per_frame"] = benchmark::Counter (128.0, benchmark::Counter::kIsIterationInvariantRate
                                                                  | benchmark::Counter::kInvert);
}
} // namespace

BENCHMARK (BM_Callback128AllEffectsOn)->Unit (benchmark::kMicrosecond);
BENCHMARK (BM_Callback128AllEffectsOff)->Unit (benchmark::kMicrosecond);
BENCHMARK (BM_Callback128RoomOn)->Unit (benchmark::kMicrosecond);
BENCHMARK (BM_Callback128RoomOff)->Unit (benchmark::kMicrosecond);
BENCHMARK (BM_DriftResamplerPerStereoFrame)->Unit (benchmark::kMicrosecond);
