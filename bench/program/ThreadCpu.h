#pragma once

// Per-thread CPU time and context switches of a process, read from /proc.
// CPU time comes from schedstat, in nanoseconds: the clock-tick figures of
// stat move in 10 ms steps, as coarse as the short wakes they are to count.

#include <cstdint>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include <dirent.h>
#include <unistd.h>

namespace benchsupport
{

struct ThreadSample
{
    std::string name;
    std::int64_t ticks = 0;    // utime + stime, in clock ticks
    std::int64_t runNs = -1;   // time on a CPU from schedstat; -1 where the kernel has none
    std::int64_t switches = 0; // voluntary + nonvoluntary
    int policy = 0;
};

inline std::string readAll (const std::string& path)
{
    std::ifstream in (path);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

inline bool readThread (int pid, int tid, ThreadSample& out)
{
    const auto base = "/proc/" + std::to_string (pid) + "/task/" + std::to_string (tid);
    const auto stat = readAll (base + "/stat");
    const auto close = stat.rfind (')');
    if (close == std::string::npos)
        return false;
    out.name = stat.substr (stat.find ('(') + 1, close - stat.find ('(') - 1);
    std::istringstream fields (stat.substr (close + 2));
    std::vector<std::string> f;
    for (std::string v; fields >> v;)
        f.push_back (v);
    // After the name: state is field 3; utime 14, stime 15, policy 41 (1-based).
    if (f.size() < 39)
        return false;
    out.ticks = std::stoll (f[11]) + std::stoll (f[12]);
    out.policy = std::stoi (f[38]);
    std::istringstream schedstat (readAll (base + "/schedstat"));
    if (! (schedstat >> out.runNs))
        out.runNs = -1;
    std::istringstream status (readAll (base + "/status"));
    out.switches = 0;
    for (std::string line; std::getline (status, line);)
        if (line.rfind ("voluntary_ctxt_switches:", 0) == 0 || line.rfind ("nonvoluntary_ctxt_switches:", 0) == 0)
            out.switches += std::stoll (line.substr (line.find (':') + 1));
    return true;
}

// Every thread of the process by its id.
inline std::map<int, ThreadSample> sampleThreads (int pid)
{
    std::map<int, ThreadSample> result;
    const auto dirName = "/proc/" + std::to_string (pid) + "/task";
    if (auto* dir = ::opendir (dirName.c_str()))
    {
        while (auto* e = ::readdir (dir))
        {
            const int tid = std::atoi (e->d_name);
            ThreadSample s;
            if (tid > 0 && readThread (pid, tid, s))
                result[tid] = s;
        }
        ::closedir (dir);
    }
    return result;
}

struct ThreadFigure
{
    int tid = 0;
    std::string name;
    double cpuPercent = 0; // of one core
    double wakesPerSecond = 0;
    int policy = 0;
};

// The threads alive at both samples, over seconds of wall time.
inline std::vector<ThreadFigure> difference (const std::map<int, ThreadSample>& before,
                                             const std::map<int, ThreadSample>& after, double seconds)
{
    std::vector<ThreadFigure> figures;
    const double hz = (double) ::sysconf (_SC_CLK_TCK);
    for (const auto& [tid, a] : after)
    {
        const auto b = before.find (tid);
        if (b == before.end())
            continue;
        const double cpuSeconds = a.runNs >= 0 && b->second.runNs >= 0 ? (double) (a.runNs - b->second.runNs) * 1e-9
                                                                       : (double) (a.ticks - b->second.ticks) / hz;
        figures.push_back ({ tid, a.name, 100.0 * cpuSeconds / seconds,
                             (double) (a.switches - b->second.switches) / seconds, a.policy });
    }
    return figures;
}

} // namespace benchsupport
