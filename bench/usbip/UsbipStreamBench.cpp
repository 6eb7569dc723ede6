// Ten cables streaming both ways through the USB/IP server for a while
// (KALVOR_BENCH_SECONDS, default 60): frames lost, completion pacing against the
// 1 ms-per-packet schedule, the service's CPU share and how often its threads
// wake; beside it the floor of the loopback TCP path: ten paced senders and
// receivers at the same priorities, measured the same way in the same run.

#include "ServiceProcess.h"
#include "UsbipTestClient.h"

#include "platform/Realtime.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <sstream>
#include <thread>

#include <arpa/inet.h>
#include <dirent.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <time.h>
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
        if (i == 14)
            utime = std::stol (field);
        if (i == 15)
            stime = std::stol (field);
    }
    return (double) (utime + stime) / (double) sysconf (_SC_CLK_TCK);
}

// Times the service's threads went to sleep and were woken, all threads summed:
// the voluntary context switches of every task of the process.
double wakeCount (int pid)
{
    double total = 0;
    const auto dir = "/proc/" + std::to_string (pid) + "/task";
    if (DIR* d = ::opendir (dir.c_str()))
    {
        while (const dirent* e = ::readdir (d))
        {
            if (e->d_name[0] == '.')
                continue;
            std::ifstream in (dir + "/" + e->d_name + "/status");
            std::string line;
            while (std::getline (in, line))
                if (line.rfind ("voluntary_ctxt_switches:", 0) == 0)
                    total += std::atof (line.c_str() + 24);
        }
        ::closedir (d);
    }
    return total;
}

double benchSeconds()
{
    const char* secondsText = std::getenv ("KALVOR_BENCH_SECONDS");
    return secondsText != nullptr ? std::atof (secondsText) : 60.0;
}

double percentile (std::vector<double>& values, double q)
{
    std::sort (values.begin(), values.end());
    return values.empty() ? 0.0 : values[(std::size_t) (q * (double) (values.size() - 1))];
}

bool sendAll (int fd, const std::uint8_t* p, std::size_t n)
{
    while (n > 0)
    {
        const auto w = ::send (fd, p, n, MSG_NOSIGNAL);
        if (w <= 0)
            return false;
        p += w;
        n -= (std::size_t) w;
    }
    return true;
}

bool recvAll (int fd, std::uint8_t* p, std::size_t n)
{
    while (n > 0)
    {
        const auto r = ::recv (fd, p, n, 0);
        if (r <= 0)
            return false;
        p += r;
        n -= (std::size_t) r;
    }
    return true;
}

// One connected loopback TCP pair; false when the system gives none.
bool loopbackPair (int& a, int& b)
{
    const int listener = ::socket (AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr {};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl (INADDR_LOOPBACK);
    socklen_t len = sizeof (addr);
    if (listener < 0 || ::bind (listener, (sockaddr*) &addr, sizeof (addr)) != 0 || ::listen (listener, 1) != 0
        || ::getsockname (listener, (sockaddr*) &addr, &len) != 0)
        return false;
    a = ::socket (AF_INET, SOCK_STREAM, 0);
    if (a < 0 || ::connect (a, (sockaddr*) &addr, sizeof (addr)) != 0)
        return false;
    b = ::accept (listener, nullptr, nullptr);
    ::close (listener);
    const int one = 1;
    ::setsockopt (a, IPPROTO_TCP, TCP_NODELAY, &one, sizeof (one));
    ::setsockopt (b, IPPROTO_TCP, TCP_NODELAY, &one, sizeof (one));
    return b >= 0;
}
} // namespace

// The floor: ten pairs over loopback TCP, the sender at the connection threads'
// priority answering each 48-byte request after 10 ms with a reply the size of a
// capture completion, the receiver at the client's priority timing the replies.
// A sender takes its next request only after a reply, from the queue the
// receiver keeps full, so it wakes once a reply; the service wakes twice a URB,
// as it also takes each URB when it arrives (controls and unlinks at once, OUT
// sound into the ring).
static void BM_LoopbackTcpFloor (benchmark::State& state)
{
    const double seconds = benchSeconds();
    for (auto _ : state)
    {
        std::mutex lock;
        std::vector<double> pacingErrorsMs;
        std::atomic<bool> failed { false };
        std::atomic<long long> senderCpuMicroseconds { 0 };
        std::atomic<long long> senderWakes { 0 };
        std::vector<std::thread> threads;
        const auto start = Clock::now();
        for (int i = 0; i < 10; ++i)
        {
            int a = -1, b = -1;
            if (! loopbackPair (a, b))
            {
                state.SkipWithError ("no loopback TCP pair");
                return;
            }
            threads.emplace_back ([&, b] {
                platform::promoteToRealtime ("Pro Audio", 15);
                std::vector<std::uint8_t> request (48), reply (48 + 1920 + 160, 0x10);
                timespec due {};
                clock_gettime (CLOCK_MONOTONIC, &due);
                while (recvAll (b, request.data(), request.size()))
                {
                    due.tv_nsec += 10'000'000;
                    if (due.tv_nsec >= 1'000'000'000)
                    {
                        due.tv_nsec -= 1'000'000'000;
                        ++due.tv_sec;
                    }
                    while (clock_nanosleep (CLOCK_MONOTONIC, TIMER_ABSTIME, &due, nullptr) == EINTR)
                    {
                    }
                    if (! sendAll (b, reply.data(), reply.size()))
                        break;
                }
                ::close (b);
                rusage usage {};
                getrusage (RUSAGE_THREAD, &usage);
                senderCpuMicroseconds += (long long) (usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) * 1000000
                                         + usage.ru_utime.tv_usec + usage.ru_stime.tv_usec;
                senderWakes += usage.ru_nvcsw;
            });
            threads.emplace_back ([&, a] {
                platform::promoteToRealtime ("Pro Audio", 10);
                std::vector<std::uint8_t> request (48, 1), reply (48 + 1920 + 160);
                std::vector<double> errors;
                const auto end = Clock::now() + std::chrono::duration<double> (seconds);
                for (int k = 0; k < 3; ++k)
                    sendAll (a, request.data(), request.size());
                auto last = Clock::time_point();
                while (Clock::now() < end)
                {
                    if (! recvAll (a, reply.data(), reply.size()))
                    {
                        failed = true;
                        break;
                    }
                    const auto now = Clock::now();
                    if (last != Clock::time_point())
                        errors.push_back (
                            std::abs (std::chrono::duration<double, std::milli> (now - last).count() - 10.0));
                    last = now;
                    sendAll (a, request.data(), request.size());
                }
                ::shutdown (a, SHUT_RDWR);
                ::close (a);
                std::lock_guard<std::mutex> g (lock);
                pacingErrorsMs.insert (pacingErrorsMs.end(),
                                       errors.begin() + (std::ptrdiff_t) std::min<std::size_t> (errors.size(), 5),
                                       errors.end());
            });
        }
        for (auto& t : threads)
            t.join();
        state.counters["pacing_err_p50_ms"] = percentile (pacingErrorsMs, 0.5);
        state.counters["pacing_err_p99_ms"] = percentile (pacingErrorsMs, 0.99);
        const double wall = std::chrono::duration<double> (Clock::now() - start).count();
        // The senders' side of the floor, to set beside the service's CPU share.
        state.counters["sender_cpu_pct"] = wall > 0 ? (double) senderCpuMicroseconds.load() / 1e4 / wall : 0.0;
        // How often the senders sleep and wake: twice a reply (the request, then the due time).
        state.counters["sender_wakes_per_s"] = wall > 0 ? (double) senderWakes.load() / wall : 0.0;
        state.counters["failed"] = failed ? 1 : 0;
        state.SetIterationTime (wall);
    }
}

BENCHMARK (BM_LoopbackTcpFloor)->Iterations (1)->Unit (benchmark::kSecond)->UseManualTime();

static void BM_TenCablesBothWays (benchmark::State& state)
{
    const double seconds = benchSeconds();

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
            platform::promoteToRealtime ("Pro Audio", 10); // below the connection threads it measures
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
            pacingErrorsMs.insert (pacingErrorsMs.end(),
                                   errors.begin() + (std::ptrdiff_t) std::min<std::size_t> (errors.size(), 5),
                                   errors.end());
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
        // Wakes are counted while every cable streams: the connections' threads
        // end with their clients, and their counts with them.
        double wakesPerSecond = 0;
        std::thread wakeSampler ([&] {
            const double window = std::max (0.5, seconds - 1.0);
            const double before = wakeCount (pid);
            std::this_thread::sleep_until (start + std::chrono::duration<double> (0.5 + window));
            wakesPerSecond = (wakeCount (pid) - before) / (0.5 + window);
        });
        std::vector<std::thread> threads;
        for (int i = 0; i < 10; ++i)
            threads.emplace_back (cable, i);
        for (auto& t : threads)
            t.join();
        const double wall = std::chrono::duration<double> (Clock::now() - start).count();
        const double cpu = pid > 0 ? cpuSeconds (pid) - cpuBefore : 0.0;
        wakeSampler.join();
        mixerRun = false;
        mixer.join();

        std::uint64_t written = 0;
        for (std::uint32_t r = 0; r < 8; ++r)
            written += ortak::load (service.control (r).writePos) - writeBefore[r];
        std::uint64_t underrun = 0;
        for (std::uint32_t r = 8; r < 10; ++r)
            underrun += ortak::load (service.control (r).underrunFrames);

        const auto pct = [&] (double q) { return percentile (pacingErrorsMs, q); };
        state.counters["out_frames_lost"] = (double) (outSent.load() > written ? outSent.load() - written : 0);
        state.counters["in_frames_underrun"] = (double) underrun;
        state.counters["pacing_err_p50_ms"] = pct (0.5);
        state.counters["pacing_err_p99_ms"] = pct (0.99);
        state.counters["service_cpu_pct"] = wall > 0 ? 100.0 * cpu / wall : 0.0;
        state.counters["service_wakes_per_s"] = wakesPerSecond;
        state.counters["failed"] = failed ? 1 : 0;
        state.SetIterationTime (wall);
    }
}

BENCHMARK (BM_TenCablesBothWays)->Iterations (1)->Unit (benchmark::kSecond)->UseManualTime();
