// A companion that sends 1000 requests a second to the link host (the mixer's
// link with an engine behind it) for KALVOR_LINK_BENCH_SECONDS (default 60):
// replies received, requests dropped by the 100-request queue, the host's CPU
// share and its resident memory over the run.

#include "support/Child.h"

#include <benchmark/benchmark.h>

#include <arpa/inet.h>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <netinet/in.h>
#include <sstream>
#include <string>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

namespace
{
// Adds user and system time from the process's stat line, both kept in clock ticks, and converts
// them to seconds, so differences smaller than one tick are lost.
double cpuSeconds (int pid)
{
    std::ifstream in ("/proc/" + std::to_string (pid) + "/stat");
    std::string text ((std::istreambuf_iterator<char> (in)), {});
    // The second field is the program name in parentheses, which may itself hold spaces or a ')'.
    // Cutting after the last ')' keeps the count of the remaining fields right.
    std::istringstream fields (text.substr (text.rfind (')') + 2));
    std::string skip;
    // Skips fields 3 to 13, from the state on, so that the next two read are 14 and 15, user and
    // system time.
    for (int i = 0; i < 11; ++i)
        fields >> skip;
    long long user = 0, system = 0;
    fields >> user >> system;
    return (double) (user + system) / (double) sysconf (_SC_CLK_TCK);
}

// Returns -1 when the process has no such line or is gone, which callers can tell from a real
// size.
long residentKb (int pid)
{
    std::ifstream in ("/proc/" + std::to_string (pid) + "/status");
    for (std::string line; std::getline (in, line);)
        if (line.rfind ("VmRSS:", 0) == 0)
            return std::atol (line.c_str() + 6);
    return -1;
}

// Minimal lookup for a string value: it does not undo escapes and does not suit numbers. A missing
// key gives an empty string.
std::string field (const std::string& json, const std::string& key)
{
    const auto at = json.find ("\"" + key + "\"");
    if (at == std::string::npos)
        return {};
    // In {"anahtar":"ab"} the colon is at 10 and the opening quote at 11, so start is 12; the
    // closing quote at 14 gives a length of 2.
    auto start = json.find ('"', json.find (':', at) + 1) + 1;
    return json.substr (start, json.find ('"', start) - start);
}

void BM_CompanionAt1000RequestsPerSecond (benchmark::State& state)
{
    const char* secondsText = std::getenv ("KALVOR_LINK_BENCH_SECONDS");
    const double seconds = secondsText != nullptr ? std::atof (secondsText) : 60.0;

    testsupport::TempDir folder;
    // Set before the host is started, so that it inherits them and keeps its files in the
    // temporary folder, where the announcement is read below.
    for (auto [name, sub] : { std::pair { "XDG_DATA_HOME", "/data" },
                              { "KALVOR_USER_DIR", "/user" },
                              { "KALVOR_SYSTEM_DIR", "/sys" },
                              { "HOME", "/home" } })
        ::setenv (name, (folder.path() + sub).c_str(), 1);

    for (auto _ : state)
    {
        testsupport::Child host ({ KALVOR_LINK_HOST });
        const auto portLine = host.waitForText ("port=", 20000);
        if (portLine.empty())
        {
            state.SkipWithError ("link host did not start");
            return;
        }
        std::ifstream announcement (folder.path() + "/data/KalvorTessel/baglanti.json");
        std::string text ((std::istreambuf_iterator<char> (announcement)), {});
        const int port = std::atoi (portLine.c_str() + 5);

        const int fd = ::socket (AF_INET, SOCK_STREAM, 0);
        sockaddr_in address {};
        address.sin_family = AF_INET;
        address.sin_port = htons ((uint16_t) port);
        address.sin_addr.s_addr = htonl (INADDR_LOOPBACK);
        if (::connect (fd, (sockaddr*) &address, sizeof (address)) != 0)
        {
            state.SkipWithError ("no connection");
            return;
        }
        const std::string hello =
            "{\"tip\":\"merhaba\",\"protokol\":1,\"anahtar\":\"" + field (text, "anahtar") + "\"}\n";
        ::send (fd, hello.data(), hello.size(), MSG_NOSIGNAL);

        std::atomic<long> replies { 0 }, pushes { 0 };
        std::atomic<bool> done { false };
        // Replies are drained on a thread of their own, so that waiting for them never holds up
        // the sending pace.
        std::thread reader ([&] {
            std::string buffer;
            char chunk[65536];
            while (! done)
            {
                const auto n = ::recv (fd, chunk, sizeof (chunk), 0);
                if (n <= 0)
                    break;
                buffer.append (chunk, (size_t) n);
                std::size_t nl;
                // A chunk from the stream can hold several lines or part of one; an unfinished
                // tail stays in the buffer for the next recv.
                while ((nl = buffer.find ('\n')) != std::string::npos)
                {
                    const auto line = buffer.substr (0, nl);
                    buffer.erase (0, nl + 1);
                    if (line.find ("\"tamam\"") != std::string::npos || line.find ("\"red\"") != std::string::npos)
                        ++replies;
                    else if (line.find ("\"degisti\"") != std::string::npos)
                        ++pushes;
                }
            }
        });

        const int pid = host.processId();
        const auto start = std::chrono::steady_clock::now();
        long sent = 0, rssStart = -1, rssMax = 0;
        double cpuStart = 0.0;
        // The first two seconds are left out of the CPU share and the starting memory figure. A
        // run shorter than that leaves rss_start_kb at -1 and cpu_percent at 0.
        auto warm = start + std::chrono::seconds (2);
        bool warmed = false;
        while (true)
        {
            const auto now = std::chrono::steady_clock::now();
            const double elapsed = std::chrono::duration<double> (now - start).count();
            if (elapsed >= seconds)
                break;
            if (! warmed && now >= warm)
            {
                warmed = true;
                rssStart = residentKb (pid);
                cpuStart = cpuSeconds (pid);
            }
            // The pace follows the total elapsed time, not the sleep below: at 0.0105 s ten
            // requests are due, and a late wake sends the missed ones in one burst.
            const long due = (long) (elapsed * 1000.0);
            while (sent < due)
            {
                ++sent;
                // The value flips with each number, so every request asks for a change from the
                // one before.
                const std::string request = "{\"tip\":\"ayarla\",\"istek\":" + std::to_string (sent)
                                            + ",\"serit\":\"s1\",\"alanlar\":{\"sessiz\":"
                                            + (sent % 2 == 0 ? "true" : "false") + "}}\n";
                ::send (fd, request.data(), request.size(), MSG_NOSIGNAL);
            }
            if (sent % 1000 == 0)
                rssMax = std::max (rssMax, residentKb (pid));
            std::this_thread::sleep_for (std::chrono::microseconds (500));
        }
        // Taken before the wait below, so the idle time after the last request does not dilute the
        // share.
        const double cpuEnd = cpuSeconds (pid);
        const auto runEnd = std::chrono::steady_clock::now();
        // Let the last step answer what is waiting.
        std::this_thread::sleep_for (std::chrono::milliseconds (400));
        const long rssEnd = residentKb (pid);
        host.writeLine ("durum");
        const auto droppedLine = host.waitForText ("dropped=", 10000);
        done = true;
        ::shutdown (fd, SHUT_RDWR);
        // The shutdown above wakes a reader blocked in recv, which the flag alone could not do;
        // the descriptor is closed only after the reader has ended.
        reader.join();
        ::close (fd);

        // The 2.0 must match the warm-up, since cpuStart was read at its end.
        const double measured = std::chrono::duration<double> (runEnd - start).count() - 2.0;
        const long dropped = std::atol (droppedLine.c_str() + 8);
        state.counters["sent"] = (double) sent;
        state.counters["replies"] = (double) replies.load();
        state.counters["dropped"] = (double) dropped;
        // With 60000 sent, 59000 answered and 1000 dropped this is 0.
        state.counters["unaccounted"] = (double) (sent - replies.load() - dropped);
        state.counters["pushes"] = (double) pushes.load();
        // A share of one processor, so several busy threads can exceed 100: 2.9 CPU seconds over
        // 58 s give 5.
        state.counters["cpu_percent"] = measured > 0 ? 100.0 * (cpuEnd - cpuStart) / measured : 0.0;
        state.counters["rss_start_kb"] = (double) rssStart;
        state.counters["rss_max_kb"] = (double) rssMax;
        state.counters["rss_end_kb"] = (double) rssEnd;
    }
}
// One iteration lasts the whole configured time. Real time is used because this process mostly
// sleeps while the host works.
BENCHMARK (BM_CompanionAt1000RequestsPerSecond)->Iterations (1)->Unit (benchmark::kSecond)->UseRealTime();
} // namespace
