// Time from the mixer's tick to the host's buffer switch, mixer and host in two
// processes: the mixer writes real-time paced blocks, the host logs when each
// buffer switch begins and which frames it carried; both clocks are
// CLOCK_MONOTONIC, so the two logs line up by frame position.

#include "bridges/AsioBridge.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <pthread.h>
#include <sched.h>
#include <fstream>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <time.h>
#include <unistd.h>
#include <vector>

// POSIX leaves it to the program to declare this; the host inherits the environment through it.
extern char** environ;

namespace
{
uint64_t nowNs()
{
    timespec ts {};
    clock_gettime (CLOCK_MONOTONIC, &ts);
    return (uint64_t) ts.tv_sec * 1000000000ull + (uint64_t) ts.tv_nsec;
}

// One block written by the mixer: when, and the low 16 bits of its first frame's position, the
// form in which the host's log names a block.
struct Tick
{
    uint64_t t;
    uint32_t pos16;
};

// The results are the counters. The benchmark's own time covers the whole run, with starting the
// host and reading its log.
void tickToBufferSwitch (benchmark::State& state)
{
    const int block = (int) state.range (0);
    // 10000 blocks last about 53 s at 256 frames and 13 s at 64.
    constexpr long blocks = 10000;

    // mkdtemp replaces the six X's in place, so dir holds the real name afterwards.
    std::string dir = "/tmp/kalvor-asio-bench-XXXXXX";
    if (mkdtemp (dir.data()) == nullptr)
    {
        state.SkipWithError ("no temporary folder");
        return;
    }
    // Set before the bridge is created and the host is spawned, so that both processes get the
    // same folder.
    setenv ("KALVOR_USER_DIR", dir.c_str(), 1);
    const auto logFile = dir + "/switches.log";
    const auto stopFile = dir + "/stop";

    for (auto _ : state)
    {
        auto bridge = bramo::AsioBridge::create();
        bridge->setFormat (48000, (uint32_t) block);

        std::vector<std::string> args { KALVOR_ASIO_HOST,
                                        "--lib",
                                        BRAMO_ASIO_LIBRARY,
                                        "--block",
                                        std::to_string (block),
                                        "--switches",
                                        std::to_string (blocks + 100000),
                                        "--inputs",
                                        "16",
                                        "--outputs",
                                        "0,1",
                                        "--log",
                                        logFile,
                                        "--until-file",
                                        stopFile,
                                        "--seconds",
                                        "600" };
        std::vector<char*> argv;
        for (auto& a : args)
            argv.push_back (a.data());
        argv.push_back (nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init (&actions);
        // Descriptor 1, the host's standard output, is discarded; its figures come through the log
        // file.
        posix_spawn_file_actions_addopen (&actions, 1, "/dev/null", O_WRONLY, 0);
        pid_t pid = -1;
        const bool spawned = posix_spawn (&pid, argv[0], &actions, nullptr, argv.data(), environ) == 0;
        posix_spawn_file_actions_destroy (&actions);
        if (! spawned)
        {
            state.SkipWithError ("host did not start");
            return;
        }

        // Waits at most 10 s for the host to attach, so that the first blocks are not written to
        // nobody. A timeout is not reported here; if no block matches later, the run ends with an
        // error.
        const auto waitStart = nowNs();
        while (! bridge->isClientRunning() && nowNs() - waitStart < 10000000000ull)
            std::this_thread::sleep_for (std::chrono::milliseconds (1));

        std::vector<float> in[24];
        std::vector<float> out[8];
        const float* ins[24];
        float* outs[8];
        // resize fills with zeros, so the inputs other than the first stay silent throughout.
        for (int r = 0; r < 24; ++r)
        {
            in[r].resize ((std::size_t) block);
            ins[r] = in[r].data();
        }
        for (int k = 0; k < 8; ++k)
        {
            out[k].resize ((std::size_t) block);
            outs[k] = out[k].data();
        }

        // The engine's block processing runs on an audio thread; give this one the
        // same standing where the system allows it.
        sched_param param {};
        param.sched_priority = 70;
        // Needs a privilege that the process may lack. The run goes on without it, and the counter
        // tells which kind of run the figures come from.
        const bool realtime = pthread_setschedparam (pthread_self(), SCHED_FIFO, &param) == 0;
        state.counters["engine_realtime"] = realtime ? 1 : 0;

        std::vector<Tick> ticks;
        // Room for all blocks up front, so that the timed loop does not allocate while recording.
        ticks.reserve (blocks);
        // How late this thread itself wakes from its own sleep: the machine's
        // scheduling noise, for comparison with the figures across processes.
        std::vector<double> lateness;
        lateness.reserve (blocks);
        uint64_t framePos = 0;
        // Whole nanoseconds: 5333333 for 256 frames. The fraction cut off adds up to only about 3
        // microseconds over the run.
        const auto period = std::chrono::nanoseconds ((long long) block * 1000000000LL / 48000);
        auto next = std::chrono::steady_clock::now();
        for (long b = 0; b < blocks; ++b)
        {
            bridge->readOutputs (outs, block);
            // Each sample carries its own frame position: frame 131328 has the low bits 256 and
            // becomes 65792. The added 65536 keeps position 0 from looking like silence, and a
            // float holds integers of this size exactly.
            for (int i = 0; i < block; ++i)
                in[0][(std::size_t) i] = (float) (65536 + (long long) ((framePos + (uint64_t) i) & 0xFFFF));
            // Stamped before the write, so the cost of writeInputs is part of the latency.
            ticks.push_back ({ nowNs(), (uint32_t) (framePos & 0xFFFF) });
            bridge->writeInputs (ins, block);
            framePos += (uint64_t) block;
            // Deadlines are absolute: a late wake-up shortens the next sleep instead of shifting
            // all later blocks.
            next += period;
            std::this_thread::sleep_until (next);
            lateness.push_back (
                (double) std::chrono::duration_cast<std::chrono::nanoseconds> (std::chrono::steady_clock::now() - next)
                    .count()
                / 1000.0);
        }
        // Back to normal scheduling before the waiting and sorting, which need no real-time
        // standing.
        param.sched_priority = 0;
        pthread_setschedparam (pthread_self(), SCHED_OTHER, &param);
        // Gives the host time to take the last block before the stop file appears. waitpid then
        // makes sure that the host has exited before its log is read.
        std::this_thread::sleep_for (std::chrono::milliseconds (50));
        std::ofstream (stopFile) << "x";
        waitpid (pid, nullptr, 0);
        bridge->close();

        // The host's real blocks in order; the first one names the first tick it saw.
        std::vector<std::pair<uint64_t, uint32_t>> switches;
        std::ifstream log (logFile);
        unsigned long long t = 0;
        int firstPos = 0, half = 0, real = 0;
        // Four numbers a line; reading ends at the first line that does not parse. Switches whose
        // last number is 0 are left out.
        while (log >> t >> firstPos >> half >> real)
            if (real != 0)
                switches.emplace_back ((uint64_t) t, (uint32_t) firstPos);

        std::vector<double> latencies;
        std::size_t tickIndex = 0;
        long unmatched = 0;
        for (const auto& [switchTime, pos] : switches)
        {
            // Both lists are in time order, so the search only moves forward. With ticks at 0, 256
            // and 512 and switches at 0 and 512, the tick at 256 is skipped. Going forward also
            // copes with positions that repeat every 65536 frames, which is 256 blocks of 256.
            while (tickIndex < ticks.size() && ticks[tickIndex].pos16 != pos)
                ++tickIndex;
            if (tickIndex == ticks.size())
            {
                // The index never goes back, so no later switch could match either. The count is
                // therefore 0 or 1, not the number of lost blocks.
                ++unmatched;
                break;
            }
            latencies.push_back ((double) (switchTime - ticks[tickIndex].t) / 1000.0);
            ++tickIndex;
        }
        // The percentiles and back() below need at least one value.
        if (latencies.empty())
        {
            state.SkipWithError ("no buffer switch matched a tick");
            return;
        }
        std::sort (latencies.begin(), latencies.end());
        std::sort (lateness.begin(), lateness.end());
        // After sorting, the index picks the percentile: 9900 of 10000. This is the noise of one
        // thread's own sleep, to be held against p99_us.
        state.counters["own_wake_p99_us"] = lateness[(lateness.size() * 99) / 100];
        state.counters["blocks"] = (double) latencies.size();
        state.counters["unmatched"] = (double) unmatched;
        state.counters["median_us"] = latencies[latencies.size() / 2];
        state.counters["p99_us"] = latencies[(latencies.size() * 99) / 100];
        state.counters["max_us"] = latencies.back();
        state.counters["over_1ms"] =
            (double) std::count_if (latencies.begin(), latencies.end(), [] (double v) { return v > 1000.0; });
        // On request, each latency above 1 ms goes to stderr in whole microseconds, in ascending
        // order rather than in order of time.
        if (std::getenv ("KALVOR_BENCH_DUMP") != nullptr)
            for (double v : latencies)
                if (v > 1000.0)
                    std::fprintf (stderr, "%.0f\n", v);
    }

    const std::string cmd = "rm -rf '" + dir + "'";
    (void) std::system (cmd.c_str());
}
} // namespace

// 256 frames at 48 kHz is the driver's preferred block; 64 shows the shortest period.
BENCHMARK (tickToBufferSwitch)->Arg (256)->Arg (64)->Iterations (1)->Unit (benchmark::kMillisecond);
