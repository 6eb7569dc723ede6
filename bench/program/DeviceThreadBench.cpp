// The threads that pace the virtual devices and the software clock: CPU and
// wakes of one such thread running alone in this process, with a callback that
// does nothing, so the figure is the pacing's own cost; beside a bare thread
// that only sleeps to the same absolute deadlines at the same priority, the
// floor: what a wake itself costs on this machine.

#include "ThreadCpu.h"

#include "bridges/BramoDriverDevice.h"
#include "engine/KalvorSaat.h"

#include "platform/Realtime.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <functional>
#include <atomic>
#include <chrono>
#include <set>
#include <thread>

#include <cerrno>
#include <pthread.h>
#include <sched.h>
#include <ctime>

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

// CPU time of a thread of this process, to the nanosecond (the /proc figures
// come in 10 ms steps).
std::int64_t threadCpuNs (int tid)
{
    const auto clock = (clockid_t) ((~(unsigned) tid << 3) | 6u); // per-thread, scheduler clock
    timespec t {};
    if (clock_gettime (clock, &t) != 0)
        return 0;
    return (std::int64_t) t.tv_sec * 1000000000LL + t.tv_nsec;
}

// Runs start, measures the threads it added, runs stop.
void measureThreads (benchmark::State& state, const std::function<void()>& start, const std::function<void()>& stop,
                     const std::atomic<int>& blocks, double framesPerBlock)
{
    const auto before = threadIds();
    start();
    std::this_thread::sleep_for (std::chrono::milliseconds (500));
    std::vector<int> added;
    for (int tid : threadIds())
        if (before.count (tid) == 0)
            added.push_back (tid);

    const double seconds = 5.0;
    double cpu = 0, wakes = 0, cpuNs = 0, switches = 0;
    for (auto _ : state)
    {
        const auto s0 = benchsupport::sampleThreads (::getpid());
        std::int64_t ns0 = 0;
        for (int tid : added)
            ns0 += threadCpuNs (tid);
        const int blocks0 = blocks.load();
        const auto t0 = std::chrono::steady_clock::now();
        std::this_thread::sleep_for (std::chrono::duration<double> (seconds));
        std::int64_t ns1 = 0;
        for (int tid : added)
            ns1 += threadCpuNs (tid);
        const auto s1 = benchsupport::sampleThreads (::getpid());
        const double elapsed = std::chrono::duration<double> (std::chrono::steady_clock::now() - t0).count();
        for (const auto& f : benchsupport::difference (s0, s1, elapsed))
            if (std::find (added.begin(), added.end(), f.tid) != added.end())
            {
                cpu += f.cpuPercent;
                wakes += f.wakesPerSecond;
            }
        cpuNs = (double) (ns1 - ns0);
        switches = wakes * elapsed;
        state.counters["blocks_per_s"] = (blocks.load() - blocks0) / elapsed;
        state.counters["cpu_pct_exact"] = 100.0 * cpuNs / 1.0e9 / elapsed;
        state.SetIterationTime (elapsed);
    }
    stop();
    state.counters["cpu_pct"] = cpu;
    state.counters["wakes_per_s"] = wakes;
    state.counters["us_per_wake"] = switches > 0 ? cpuNs / 1000.0 / switches : 0.0;
    state.counters["due_blocks_per_s"] = 48000.0 / framesPerBlock;
}

void measure (benchmark::State& state, juce::AudioIODevice& device, double framesPerBlock)
{
    NullCallback callback;
    measureThreads (
        state,
        [&] {
        device.open ({}, 3, 48000.0, (int) framesPerBlock);
        device.start (&callback);
        },
        [&] {
        device.stop();
        device.close();
    },
        callback.blocks, framesPerBlock);
}

// The floor: threads at the devices' priority that only sleep to absolute
// deadlines one block of frames apart, on one grid, and count their wakes;
// with "shared", all on the processor the first one found itself on, as the
// virtual devices' threads are.
void BM_SleepFloor (benchmark::State& state)
{
    const auto frames = state.range (0);
    const auto count = (int) state.range (1);
    const bool shared = state.range (2) != 0;
    std::atomic<bool> running { true };
    std::atomic<int> wakes { 0 }, processor { -1 };
    std::vector<std::thread> threads;
    measureThreads (
        state,
        [&] {
        timespec start {};
        clock_gettime (CLOCK_MONOTONIC, &start);
        const auto startNs = ((std::int64_t) start.tv_sec * 1000000000LL + start.tv_nsec) / 5000000 * 5000000;
        for (int i = 0; i < count; ++i)
            threads.emplace_back ([&, startNs] {
                platform::promoteToRealtime ("Pro Audio", 15);
                if (shared)
                {
                    int cpu = -1;
                    processor.compare_exchange_strong (cpu, sched_getcpu());
                    cpu_set_t set;
                    CPU_ZERO (&set);
                    CPU_SET ((std::size_t) processor.load(), &set);
                    pthread_setaffinity_np (pthread_self(), sizeof (set), &set);
                }
                for (std::int64_t done = frames; running.load(); done += frames)
                {
                    const auto due = startNs + (done * 1000000000LL + 47999) / 48000;
                    const timespec deadline { (time_t) (due / 1000000000LL), (long) (due % 1000000000LL) };
                    while (clock_nanosleep (CLOCK_MONOTONIC, TIMER_ABSTIME, &deadline, nullptr) == EINTR)
                    {
                    }
                    wakes.fetch_add (1, std::memory_order_relaxed);
                }
            });
        },
        [&] {
        running.store (false);
        for (auto& t : threads)
            t.join();
    },
        wakes, (double) frames / count);
}

// A virtual input that only the service serves: with no service it runs with
// no transport, as the program's channels 6 to 8 do then.
void BM_VirtualDeviceThread (benchmark::State& state)
{
    bramo::BramoDriverDevice device ("Kalvor Giriş 6", true, 5);
    measure (state, device, bramo::BramoDriverDevice::blockFrames);
}

// The five virtual devices the program starts with no service: channels 6 to 8
// and B1, B2.
void BM_VirtualDeviceThreads (benchmark::State& state)
{
    std::vector<std::unique_ptr<bramo::BramoDriverDevice>> devices;
    for (int i = 5; i < 8; ++i)
        devices.push_back (std::make_unique<bramo::BramoDriverDevice> ("in", true, i));
    for (int b = 0; b < 2; ++b)
        devices.push_back (std::make_unique<bramo::BramoDriverDevice> ("out", false, b));
    NullCallback callback;
    measureThreads (
        state,
        [&] {
        for (auto& d : devices)
        {
            d->open (3, 3, 48000.0, bramo::BramoDriverDevice::blockFrames);
            d->start (&callback);
        }
        },
        [&] {
        for (auto& d : devices)
        {
            d->stop();
            d->close();
        }
    },
        callback.blocks, bramo::BramoDriverDevice::blockFrames / 5.0);
}

void BM_SoftwareClockThread (benchmark::State& state)
{
    bramo::KalvorSaat clock;
    measure (state, clock, (double) state.range (0));
}
} // namespace

BENCHMARK (BM_SleepFloor)
    ->ArgNames ({ "frames", "threads", "shared" })
    ->Args ({ 240, 1, 0 })
    ->Args ({ 128, 1, 0 })
    ->Args ({ 256, 1, 0 })
    ->Args ({ 240, 5, 0 })
    ->Args ({ 240, 5, 1 })
    ->Iterations (1)
    ->UseManualTime()
    ->Unit (benchmark::kSecond);
BENCHMARK (BM_VirtualDeviceThread)->Iterations (1)->UseManualTime()->Unit (benchmark::kSecond);
BENCHMARK (BM_VirtualDeviceThreads)->Iterations (1)->UseManualTime()->Unit (benchmark::kSecond);
BENCHMARK (BM_SoftwareClockThread)->Arg (128)->Arg (256)->Iterations (1)->UseManualTime()->Unit (benchmark::kSecond);
