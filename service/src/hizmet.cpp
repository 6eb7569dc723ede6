#include "hizmet.h"

#include "platform/Folders.h"
#include "platform/SafeFiles.h"

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <mutex>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

namespace hizmet
{

namespace
{
std::atomic<bool> consoleMirroring { false };
std::once_flag setupOnce;
std::mutex fileLock;
int logFd = -1;

std::string log_path()
{
    return data_dir_path() + "/hizmet.log";
}

// Never through a link, never waiting on a FIFO, and only a plain file with
// one name. Other processes (a console instance beside the service) may
// append to, rename or delete the same file meanwhile: one removed under the
// open is simply made anew.
int open_log (const std::string& path, std::string& error)
{
    int fd = -1;
    for (int attempt = 0; attempt < 3 && fd < 0; ++attempt)
    {
        fd = platform::openTrustedFile (path, O_WRONLY | O_APPEND | O_CREAT, 0644, error);
        if (fd < 0 && errno != ENOENT)
            break;
    }
    return fd;
}

// A plain file with one name above the limit; a link or anything else is left
// alone (and refused by the opening).
bool grown_past_limit (const std::string& path)
{
    struct stat st
    {};
    return ::lstat (path.c_str(), &st) == 0 && S_ISREG (st.st_mode) && st.st_nlink == 1 && st.st_size > logRotateBytes;
}

void write_all (int fd, const std::string& text)
{
    const char* p = text.data();
    size_t left = text.size();
    while (left > 0)
    {
        const auto n = ::write (fd, p, left);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return; // write errors are ignored
        p += n;
        left -= (size_t) n;
    }
}

// A long-running service must not grow its log without bound: once an append
// takes the file past the limit it becomes "hizmet.log.1" and a new file begins.
// Called with fileLock held.
void rotate_if_grown()
{
    struct stat own
    {};
    if (logFd < 0 || ::fstat (logFd, &own) != 0 || own.st_size <= logRotateBytes)
        return;
    const auto path = log_path();
    struct stat named
    {};
    // Rename only the file we wrote to; when another process rotated it
    // already, just follow it to the new file.
    if (::lstat (path.c_str(), &named) == 0 && named.st_ino == own.st_ino && named.st_dev == own.st_dev)
        ::rename (path.c_str(), (path + ".1").c_str());
    std::string error;
    const int fresh = open_log (path, error);
    if (fresh >= 0)
    {
        ::close (logFd);
        logFd = fresh;
    }
}
} // namespace

std::string data_dir_path()
{
    return platform::dataDir();
}

void set_console_mirroring (bool on)
{
    consoleMirroring.store (on);
}

std::string format_log_line (long long unixNanoseconds, long processId, const std::string& message)
{
    if (unixNanoseconds < 0)
        unixNanoseconds = 0;
    const long long millis = (unixNanoseconds + 500000) / 1000000;
    char head[64];
    std::snprintf (head, sizeof (head), "%lld.%03lld [%ld] ", millis / 1000, millis % 1000, processId);
    return head + message;
}

namespace
{
// Said once, on the console: without a log file the service still runs.
void warn_no_log (const std::string& why)
{
    const auto text = "kalvor-hizmet: günlük yazılamıyor, satırlar yalnızca konsolda: " + why + "\n";
    write_all (consoleMirroring.load() ? STDOUT_FILENO : STDERR_FILENO, text);
}

void open_log_file()
{
    // The folder is checked as the system folder is: one that another account
    // owns or may write could hold anything under the log's name.
    if (auto error = platform::prepareFolder (data_dir_path()); ! error.empty())
    {
        warn_no_log (error);
        return;
    }
    const auto path = log_path();
    if (grown_past_limit (path))
        ::rename (path.c_str(), (path + ".1").c_str()); // a failed rename is ignored
    std::string error;
    const int fd = open_log (path, error);
    if (fd < 0)
        warn_no_log (error);
    std::lock_guard<std::mutex> g (fileLock);
    logFd = fd;
}
} // namespace

void log_file_setup()
{
    std::call_once (setupOnce, open_log_file); // exactly once; other threads wait for it
}

void log_line (const std::string& message)
{
    timespec ts {};
    clock_gettime (CLOCK_REALTIME, &ts);
    const long long ns = (long long) ts.tv_sec * 1000000000LL + ts.tv_nsec;
    const auto line = format_log_line (ns, (long) ::getpid(), message) + "\n";

    if (consoleMirroring.load())
        write_all (STDOUT_FILENO, line);

    log_file_setup();

    std::lock_guard<std::mutex> g (fileLock);
    if (logFd < 0)
        return;
    write_all (logFd, line);
    rotate_if_grown();
}

} // namespace hizmet
