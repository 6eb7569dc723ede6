/*
 * Builds a process list from the numeric folders of /proc, looks up the parent of a single
 * process, and watches a process through a pidfd. The list and the parent lookup share one parser
 * of the stat line, so both read the parent id the same way. Nothing is cached: a process that
 * ends between the listing and the read of its stat file just drops out. A watch is independent of
 * the list and holds its descriptor until it is destroyed.
 */
#include "ProcessSnapshot.h"

#include "Process.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <dirent.h>
#include <fstream>
#include <poll.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace platform
{

namespace
{
struct StatLine
{
    bool valid = false;
    char state = '?';
    std::uint32_t parent = 0;
    std::string comm;
};

StatLine readStat (std::uint32_t pid)
{
    StatLine s;
    std::ifstream stat ("/proc/" + std::to_string (pid) + "/stat");
    std::string line;
    if (! std::getline (stat, line))
        return s;
    // "pid (comm) S ppid ...": the name may hold spaces and parentheses.
    const auto open = line.find ('(');
    // The last ')' ends the name, as the later fields hold none: "7 (a) b) S 1" gives comm "a) b",
    // state 'S' and parent 1.
    const auto close = line.rfind (')');
    if (open == std::string::npos || close == std::string::npos || close < open || close + 4 > line.size())
        return s;
    s.comm = line.substr (open + 1, close - open - 1);
    s.state = line[close + 2];
    s.parent = (std::uint32_t) std::strtoul (line.c_str() + close + 4, nullptr, 10);
    s.valid = true;
    return s;
}

std::string fileNameOf (std::uint32_t pid, const std::string& comm)
{
    // The program file's own name; a process we may not look into keeps the
    // kernel's (shortened) name.
    const auto path = Process::executablePath ((int) pid);
    if (path.empty())
        return comm;
    const auto slash = path.rfind ('/');
    return slash == std::string::npos ? path : path.substr (slash + 1);
}

class PidfdWatch : public ProcessWatch
{
public:
    explicit PidfdWatch (int f) : fd (f) {}
    ~PidfdWatch() override { ::close (fd); }

    bool hasExited() override
    {
        pollfd p { fd, POLLIN, 0 };
        // The zero timeout makes this a query that does not block; a pidfd turns readable once its
        // process has ended.
        return ::poll (&p, 1, 0) > 0 && (p.revents & (POLLIN | POLLHUP | POLLERR)) != 0;
    }

private:
    const int fd;
};
} // namespace

std::vector<ProcessEntry> processSnapshot()
{
    std::vector<ProcessEntry> list;
    DIR* proc = ::opendir ("/proc");
    if (proc == nullptr)
        return list;
    while (auto* entry = ::readdir (proc))
    {
        char* end = nullptr;
        const auto pid = std::strtoul (entry->d_name, &end, 10);
        // The whole name must be a nonzero number, which skips entries such as "self".
        if (end == entry->d_name || *end != '\0' || pid == 0)
            continue;
        const auto stat = readStat ((std::uint32_t) pid);
        if (! stat.valid || stat.state == 'Z' || stat.state == 'X')
            continue;
        list.push_back ({ (std::uint32_t) pid, stat.parent, fileNameOf ((std::uint32_t) pid, stat.comm) });
    }
    ::closedir (proc);
    std::sort (list.begin(), list.end(),
               [] (const ProcessEntry& a, const ProcessEntry& b) { return a.processId < b.processId; });
    return list;
}

std::uint32_t parentProcessId (std::uint32_t processId)
{
    const auto stat = readStat (processId);
    return stat.valid ? stat.parent : 0;
}

std::unique_ptr<ProcessWatch> ProcessWatch::open (std::uint32_t processId)
{
    if (processId == 0)
        return nullptr;
    // The descriptor stays tied to this one process, so a later reuse of the id cannot mislead the
    // watch.
    const int fd = (int) ::syscall (SYS_pidfd_open, (pid_t) processId, 0);
    if (fd < 0)
        return nullptr;
    return std::make_unique<PidfdWatch> (fd);
}

} // namespace platform
