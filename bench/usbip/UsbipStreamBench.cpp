// Ten cables streaming both ways through the USB/IP server for a while
// (KALVOR_BENCH_SECONDS, default 60): frames lost, completion pacing against the
// 1 ms-per-packet schedule, and the service's CPU share.

#include "ServiceProcess.h"
#include "UsbipTestClient.h"

#include "platform/Realtime.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <sstream>
#include <thread>
#include <unistd.h>

using Clock = std::chrono::steady_clock;

namespace
{
double cpuSeconds (int pid)
{
    std::ifstream in ("/proc/" + std::to_string (pid) + "/stat");
    std::string s ((std::istreambuf_iterator<char> (in)), {});
    const auto close = s.rfind (')');
    if (close == std::string::npos || close + 2 > s.size())
        return 0.0;
    std::istringstream f (s.substr (close + 2));
    std::string field;
    long utime = 0, stime = 0;
    for (int i = 3; i <= 15 && f >> field; ++i)
    {
        if (i == 14) utime = std::stol (field);
        if (i == 15) stime = std::stol (field);
    }
    return (double) (utime + stime) / (double) sysconf (_SC_CLK_TCK);
}

} // namespace

static void BM_TenCablesBothWays (benchmark::State& state)
{
    const char* secondsText = std::getenv ("KALVOR_BENCH_SECONDS");
    const double seconds = secondsText != nullptr ? std::atof (secondsText) : 60.0;

    for (auto _ : state)
    {
        ServiceProcess service;
        if (! service.started())
        {
            state.SkipWithError ("service did not start");
            return;
        }
        const int pid = service.processId();
        std::mutex lock;
        std::vector<double> pacingErrorsMs;
        std::atomic<std::uint64_t> outSent { 0 }, inReceived { 0 };
        std::atomic<bool> failed { false };

        auto cable = [&] (int index) {
            // The client plays the kernel's part: its own wake-ups must not
            // be what the pacing figure measures.
            platform::promoteToRealtime ("Pro Audio", 10); // below the stream threads it measures
            usbiptest::Connection c;
            usbiptest::Bytes record;
            const auto busid = "1-" + std::to_string (index + 1);
            if (! c.connect (service.port()) || c.import (busid, record) != 0u || ! c.openStream())
            {
                failed = true;
                return;
            }
            const bool in = index >= 8;
            const std::uint32_t ep = in ? 2 : 1;
            const std::vector<std::uint32_t> packets (10, 192);
            const usbiptest::Bytes data (1920, 0x10);
            std::vector<double> errors;
            const auto end = Clock::now() + std::chrono::duration<double> (seconds);
            // Three transfers in flight, as a host controller keeps its queue full.
            for (int i = 0; i < 3; ++i)
                c.submitIso (in, ep, packets, in ? usbiptest::Bytes() : data);
            auto last = Clock::time_point();
            while (Clock::now() < end)
            {
                auto r = c.readReply (in, 2000);
                if (! r)
                {
                    failed = true;
                    break;
                }
                const auto now = Clock::now();
                if (last != Clock::time_point())
                    errors.push_back (std::abs (std::chrono::duration<double, std::milli> (now - last).count() - 10.0));
                last = now;
                if (in)
                    inReceived += r->actualLength / 4;
                else
                    outSent += 480;
                c.submitIso (in, ep, packets, in ? usbiptest::Bytes() : data);
            }
            std::lock_guard<std::mutex> g (lock);
            pacingErrorsMs.insert (pacingErrorsMs.end(), errors.begin() + (std::ptrdiff_t) std::min<std::size_t> (errors.size(), 5), errors.end());
        };

        // The mixer's side: keep the two capture rings ahead of the reader.
        std::atomic<bool> mixerRun { true };
        std::thread mixer ([&] {
            while (mixerRun)
            {
                for (std::uint32_t r = 8; r < 10; ++r)
                {
                    auto& c = service.control (r);
                    const auto readPos = ortak::load (c.readPos);
                    const auto writePos = ortak::load (c.writePos);
                    if (writePos < readPos + 4800)
                        ortak::store (c.writePos, readPos + 9600);
                }
                std::this_thread::sleep_for (std::chrono::milliseconds (5));
            }
        });

        std::vector<std::uint64_t> writeBefore (8);
        for (std::uint32_t r = 0; r < 8; ++r)
            writeBefore[r] = ortak::load (service.control (r).writePos);
        const double cpuBefore = pid > 0 ? cpuSeconds (pid) : 0.0;
        const auto start = Clock::now();
        std::vector<std::thread> threads;
        for (int i = 0; i < 10; ++i)
            threads.emplace_back (cable, i);
        for (auto& t : threads)
            t.join();
        const double wall = std::chrono::duration<double> (Clock::now() - start).count();
        const double cpu = pid > 0 ? cpuSeconds (pid) - cpuBefore : 0.0;
        mixerRun = false;
        mixer.join();

        std::uint64_t written = 0;
        for (std::uint32_t r = 0; r < 8; ++r)
            written += ortak::load (service.control (r).writePos) - writeBefore[r];
        std::uint64_t underrun = 0;
        for (std::uint32_t r = 8; r < 10; ++r)
            underrun += ortak::load (service.control (r).underrunFrames);

        std::sort (pacingErrorsMs.begin(), pacingErrorsMs.end());
        const auto pct = [&] (double q) {
            return pacingErrorsMs.empty() ? 0.0 : pacingErrorsMs[(std::size_t) (q * (double) (pacingErrorsMs.size() - 1))];
        };
        state.counters["out_frames_lost"] = (double) (outSent.load() > written ? outSent.load() - written : 0);
        state.counters["in_frames_underrun"] = (double) underrun;
        state.counters["pacing_err_p50_ms"] = pct (0.5);
        state.counters["pacing_err_p99_ms"] = pct (0.99);
        state.counters["service_cpu_pct"] = wall > 0 ? 100.0 * cpu / wall : 0.0;
        state.counters["failed"] = failed ? 1 : 0;
        state.SetIterationTime (wall);
    }
}

BENCHMARK (BM_TenCablesBothWays)->Iterations (1)->Unit (benchmark::kSecond)->UseManualTime();
