// The threads that pace the virtual devices and the software clock: CPU and
// wakes of one such thread running alone in this process, with a callback that
// does nothing, so the figure is the pacing's own cost.

#include "ThreadCpu.h"

#include "bridges/BramoDriverDevice.h"
#include "engine/KalvorSaat.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <set>
#include <thread>

namespace
{
class NullCallback : public juce::AudioIODeviceCallback
{
public:
    void audioDeviceIOCallbackWithContext (const float* const*, int, float* const*, int, int,
                                           const juce::AudioIODeviceCallbackContext&) override
    {
        blocks.fetch_add (1);
    }
    void audioDeviceAboutToStart (juce::AudioIODevice*) override {}
    void audioDeviceStopped() override {}

    std::atomic<int> blocks { 0 };
};

std::set<int> threadIds()
{
    std::set<int> ids;
    for (const auto& [tid, s] : benchsupport::sampleThreads (::getpid()))
        ids.insert (tid);
    return ids;
}

// Starts the device, measures the threads it added, stops it.
void measure (benchmark::State& state, juce::AudioIODevice& device, double framesPerBlock)
{
    NullCallback callback;
    const auto before = threadIds();
    device.open ({}, 3, 48000.0, (int) framesPerBlock);
    device.start (&callback);
    std::this_thread::sleep_for (std::chrono::milliseconds (500));
    std::vector<int> added;
    for (int tid : threadIds())
        if (before.count (tid) == 0)
            added.push_back (tid);

    const double seconds = 5.0;
    double cpu = 0, wakes = 0;
    for (auto _ : state)
    {
        const auto s0 = benchsupport::sampleThreads (::getpid());
        const int blocks0 = callback.blocks.load();
        const auto t0 = std::chrono::steady_clock::now();
        std::this_thread::sleep_for (std::chrono::duration<double> (seconds));
        const auto s1 = benchsupport::sampleThreads (::getpid());
        const double elapsed = std::chrono::duration<double> (std::chrono::steady_clock::now() - t0).count();
        for (const auto& f : benchsupport::difference (s0, s1, elapsed))
            if (std::find (added.begin(), added.end(), f.tid) != added.end())
            {
                cpu += f.cpuPercent;
                wakes += f.wakesPerSecond;
            }
        state.counters["blocks_per_s"] = (callback.blocks.load() - blocks0) / elapsed;
        state.SetIterationTime (elapsed);
    }
    device.stop();
    device.close();
    state.counters["cpu_pct"] = cpu;
    state.counters["wakes_per_s"] = wakes;
    state.counters["due_blocks_per_s"] = 48000.0 / framesPerBlock;
}

// A virtual input that only the service serves: with no service it runs with
// no transport, as the program's channels 6 to 8 do then.
void BM_VirtualDeviceThread (benchmark::State& state)
{
    bramo::BramoDriverDevice device ("Kalvor Giriş 6", true, 5);
    measure (state, device, bramo::BramoDriverDevice::blockFrames);
}

void BM_SoftwareClockThread (benchmark::State& state)
{
    bramo::KalvorSaat clock;
    measure (state, clock, (double) state.range (0));
}
} // namespace

BENCHMARK (BM_VirtualDeviceThread)->Iterations (1)->UseManualTime()->Unit (benchmark::kSecond);
BENCHMARK (BM_SoftwareClockThread)->Arg (128)->Arg (256)->Iterations (1)->UseManualTime()->Unit (benchmark::kSecond);
