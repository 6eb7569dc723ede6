#pragma once

// A program run as a real peer process: its standard input is a pipe (closing
// it is how the peers are told to stop), its standard output is collected line
// by line. Test-only helper.

#include <chrono>
#include <condition_variable>
#include <csignal>
#include <fcntl.h>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <mutex>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace testsupport
{

class Child
{
public:
    explicit Child (std::vector<std::string> args)
    {
        int in[2], out[2];
        // Close-on-exec, so that no later child inherits this one's pipe ends.
        if (::pipe2 (in, O_CLOEXEC) != 0 || ::pipe2 (out, O_CLOEXEC) != 0)
            return;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init (&actions);
        posix_spawn_file_actions_adddup2 (&actions, in[0], STDIN_FILENO);
        posix_spawn_file_actions_adddup2 (&actions, out[1], STDOUT_FILENO);
        posix_spawn_file_actions_addclose (&actions, in[1]);
        posix_spawn_file_actions_addclose (&actions, out[0]);
        std::vector<char*> argv;
        for (auto& a : args)
            argv.push_back (a.data());
        argv.push_back (nullptr);
        if (posix_spawn (&pid, argv[0], &actions, nullptr, argv.data(), environ) != 0)
            pid = -1;
        posix_spawn_file_actions_destroy (&actions);
        ::close (in[0]);
        ::close (out[1]);
        stdinFd = in[1];
        stdoutFd = out[0];
        reader = std::thread ([this] { readLoop(); });
    }

    ~Child()
    {
        closeStdin();
        if (wait (10000) == notExited && pid > 0)
        {
            ::kill (pid, SIGKILL);
            wait (10000);
        }
        if (reader.joinable())
            reader.join();
        if (stdoutFd >= 0)
            ::close (stdoutFd);
    }

    bool started() const { return pid > 0; }
    pid_t processId() const { return pid; }

    // Writes one line to the child's standard input; false when it is closed.
    bool writeLine (const std::string& line)
    {
        const std::string data = line + "\n";
        for (std::size_t done = 0; done < data.size();)
        {
            const auto n = stdinFd >= 0 ? ::write (stdinFd, data.data() + done, data.size() - done) : -1;
            if (n <= 0)
                return false;
            done += (std::size_t) n;
        }
        return true;
    }

    void closeStdin()
    {
        if (stdinFd >= 0)
        {
            ::close (stdinFd);
            stdinFd = -1;
        }
    }

    void signal (int sig)
    {
        if (pid > 0 && ! exited)
            ::kill (pid, sig);
    }

    static constexpr int notExited = -1000;

    // The exit code (128 + signal for a signal), notExited after the time-out.
    int wait (int timeoutMs)
    {
        if (exited)
            return exitCode;
        if (pid <= 0)
            return notExited;
        const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds (timeoutMs);
        while (true)
        {
            int status = 0;
            const auto r = ::waitpid (pid, &status, WNOHANG);
            if (r == pid)
            {
                exited = true;
                exitCode = WIFEXITED (status) ? WEXITSTATUS (status) : 128 + WTERMSIG (status);
                return exitCode;
            }
            if (std::chrono::steady_clock::now() >= until)
                return notExited;
            std::this_thread::sleep_for (std::chrono::milliseconds (10));
        }
    }

    // Waits until a line satisfies the test; returns it, or empty after the time-out.
    std::string waitForLine (const std::function<bool (const std::string&)>& test, int timeoutMs)
    {
        std::unique_lock<std::mutex> lock (mutex);
        std::size_t next = 0;
        const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds (timeoutMs);
        while (true)
        {
            for (; next < lines.size(); ++next)
                if (test (lines[next]))
                    return lines[next];
            if (cv.wait_until (lock, until) == std::cv_status::timeout && next == lines.size())
                return {};
        }
    }

    std::string waitForText (const std::string& part, int timeoutMs)
    {
        return waitForLine ([&] (const std::string& l) { return l.find (part) != std::string::npos; }, timeoutMs);
    }

    std::vector<std::string> allLines()
    {
        std::lock_guard<std::mutex> g (mutex);
        return lines;
    }

private:
    void readLoop()
    {
        std::string partial;
        char buffer[4096];
        while (true)
        {
            const auto n = ::read (stdoutFd, buffer, sizeof (buffer));
            if (n <= 0)
                break;
            partial.append (buffer, (std::size_t) n);
            std::size_t nl;
            while ((nl = partial.find ('\n')) != std::string::npos)
            {
                {
                    std::lock_guard<std::mutex> g (mutex);
                    lines.push_back (partial.substr (0, nl));
                }
                cv.notify_all();
                partial.erase (0, nl + 1);
            }
        }
    }

    pid_t pid = -1;
    int stdinFd = -1, stdoutFd = -1;
    bool exited = false;
    int exitCode = notExited;
    std::thread reader;
    std::mutex mutex;
    std::condition_variable cv;
    std::vector<std::string> lines;
};

// A fresh folder for one test, removed afterwards.
class TempDir
{
public:
    TempDir()
    {
        std::string pattern = (std::filesystem::temp_directory_path() / "kalvor-test-XXXXXX").string();
        if (::mkdtemp (pattern.data()) != nullptr)
            dir = pattern;
    }
    ~TempDir()
    {
        std::error_code ec;
        if (! dir.empty())
            std::filesystem::remove_all (dir, ec);
    }
    const std::string& path() const { return dir; }

private:
    std::string dir;
};

// Polls a condition until it holds or the time runs out (generous limits:
// these are not timing assertions).
inline bool eventually (const std::function<bool()>& condition, int timeoutMs)
{
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds (timeoutMs);
    while (! condition())
    {
        if (std::chrono::steady_clock::now() >= until)
            return false;
        std::this_thread::sleep_for (std::chrono::milliseconds (20));
    }
    return true;
}

} // namespace testsupport
