#include "ChildProcess.h"

#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

extern char** environ;

namespace platform
{

struct ChildProcess::State
{
    std::mutex lock;
    std::condition_variable changed;
    bool started = false;
    bool exited = false;
    bool outputClosed = true;
    int exitCode = -1;
    std::chrono::steady_clock::time_point exitedAt;
    std::string output;
    std::thread reader, reaper;
};

namespace
{
// After the child ends, its output may still be in flight; a descendant that
// keeps the pipe open must not hold up wait() for long.
constexpr auto outputGrace = std::chrono::milliseconds (250);

} // namespace

void ChildProcess::readAll (std::shared_ptr<State> s, int fd)
{
    char chunk[16384];
    for (;;)
    {
        auto n = read (fd, chunk, sizeof chunk);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        std::lock_guard<std::mutex> g (s->lock);
        s->output.append (chunk, (size_t) n);
    }
    close (fd);
    std::lock_guard<std::mutex> g (s->lock);
    s->outputClosed = true;
    s->changed.notify_all();
}

void ChildProcess::reap (std::shared_ptr<State> s, int pid)
{
    // Wait without reaping first: the pid stays ours until the state says ended,
    // so kill() can never hit a recycled pid.
    siginfo_t info {};
    int rc;
    do
        rc = waitid (P_PID, (id_t) pid, &info, WEXITED | WNOWAIT);
    while (rc != 0 && errno == EINTR);

    std::lock_guard<std::mutex> g (s->lock);
    if (rc == 0)
    {
        s->exitCode = info.si_code == CLD_EXITED ? info.si_status : 128 + info.si_status;
        int status;
        while (waitpid (pid, &status, 0) < 0 && errno == EINTR)
        {
        }
    }
    s->exited = true; // ECHILD: someone else reaped it; the code stays unknown (-1)
    s->exitedAt = std::chrono::steady_clock::now();
    s->changed.notify_all();
}

namespace
{
std::vector<std::string> environmentOf (const ChildProcess::Options& options)
{
    std::vector<std::string> env;
    if (options.environment)
        for (const auto& [name, value] : *options.environment)
            env.push_back (name + "=" + value);
    else
        for (char** e = environ; *e != nullptr; ++e)
            env.emplace_back (*e);
    return env;
}

std::vector<char*> pointersTo (std::vector<std::string>& texts)
{
    std::vector<char*> p;
    for (auto& t : texts)
        p.push_back (t.data());
    p.push_back (nullptr);
    return p;
}
} // namespace

ChildProcess::ChildProcess() : state (std::make_shared<State>()) {}

ChildProcess::~ChildProcess()
{
    closeInput();
    std::unique_lock<std::mutex> g (state->lock);
    const bool done = state->exited && state->outputClosed;
    g.unlock();
    // A child still running keeps its threads; they only touch the shared state.
    for (auto* t : { &state->reader, &state->reaper })
        if (t->joinable())
        {
            if (done)
                t->join();
            else
                t->detach();
        }
}

std::string ChildProcess::start (const std::vector<std::string>& arguments, const Options& options)
{
    if (state->started)
        return "program zaten baslatildi";
    if (arguments.empty() || arguments[0].empty())
        return "program belirtilmedi";
    const auto& program = arguments[0];

    if (! options.workingDirectory.empty())
    {
        struct stat st
        {};
        if (stat (options.workingDirectory.c_str(), &st) != 0 || ! S_ISDIR (st.st_mode))
            return "calisma klasoru bulunamadi: " + options.workingDirectory;
    }

    int out[2] = { -1, -1 };
    if (options.captureOutput && pipe2 (out, O_CLOEXEC) != 0)
        return "program baslatilamadi: " + program + ": " + std::strerror (errno);
    int in[2] = { -1, -1 };
    if (options.inputPipe && pipe2 (in, O_CLOEXEC) != 0)
    {
        const int err = errno;
        if (options.captureOutput)
        {
            close (out[0]);
            close (out[1]);
        }
        return "program baslatilamadi: " + program + ": " + std::strerror (err);
    }

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init (&actions);
    if (options.inputPipe)
        posix_spawn_file_actions_adddup2 (&actions, in[0], 0);
    else
        posix_spawn_file_actions_addopen (&actions, 0, "/dev/null", O_RDONLY, 0);
    if (options.captureOutput)
    {
        posix_spawn_file_actions_adddup2 (&actions, out[1], 1);
        if (options.captureErrors)
            posix_spawn_file_actions_adddup2 (&actions, out[1], 2);
    }
    if (! options.workingDirectory.empty())
        posix_spawn_file_actions_addchdir_np (&actions, options.workingDirectory.c_str());
    // Nothing of ours leaks into the child, not even descriptors opened without O_CLOEXEC.
    posix_spawn_file_actions_addclosefrom_np (&actions, 3);

    // The child starts with default signal handling and nothing blocked, whatever
    // this process has set up for itself.
    posix_spawnattr_t attr;
    posix_spawnattr_init (&attr);
    sigset_t none, all;
    sigemptyset (&none);
    sigfillset (&all);
    posix_spawnattr_setsigmask (&attr, &none);
    posix_spawnattr_setsigdefault (&attr, &all);
    posix_spawnattr_setflags (&attr, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

    auto args = arguments;
    auto env = environmentOf (options);
    auto argv = pointersTo (args);
    auto envp = pointersTo (env);
    pid_t child = -1;
    const bool lookUp = program.find ('/') == std::string::npos;
    int rc = lookUp ? posix_spawnp (&child, program.c_str(), &actions, &attr, argv.data(), envp.data())
                    : posix_spawn (&child, program.c_str(), &actions, &attr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy (&actions);
    posix_spawnattr_destroy (&attr);
    if (options.captureOutput)
        close (out[1]);
    if (options.inputPipe)
        close (in[0]);

    if (rc != 0)
    {
        if (options.captureOutput)
            close (out[0]);
        if (options.inputPipe)
            close (in[1]);
        return "program baslatilamadi: " + program + ": " + std::strerror (rc);
    }

    pid = child;
    inputFd = options.inputPipe ? in[1] : -1;
    state->started = true;
    state->outputClosed = ! options.captureOutput;
    if (options.captureOutput)
        state->reader = std::thread (readAll, state, out[0]);
    state->reaper = std::thread (reap, state, child);
    return {};
}

bool ChildProcess::wait (int timeoutMs)
{
    std::unique_lock<std::mutex> g (state->lock);
    if (! state->started)
        return false;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds (timeoutMs < 0 ? 0 : timeoutMs);
    for (;;)
    {
        if (state->exited && (state->outputClosed || std::chrono::steady_clock::now() >= state->exitedAt + outputGrace))
            return true;
        auto until = state->exited ? state->exitedAt + outputGrace : std::chrono::steady_clock::time_point::max();
        if (timeoutMs >= 0)
        {
            // Ended counts only once its output is read too, as above: a caller
            // that polls with no time-out must not miss the last lines.
            if (std::chrono::steady_clock::now() >= deadline)
                return false;
            until = std::min (until, deadline);
        }
        if (until == std::chrono::steady_clock::time_point::max())
            state->changed.wait (g);
        else
            state->changed.wait_until (g, until);
    }
}

bool ChildProcess::isRunning() const
{
    std::lock_guard<std::mutex> g (state->lock);
    return state->started && ! state->exited;
}

int ChildProcess::exitCode() const
{
    std::lock_guard<std::mutex> g (state->lock);
    return state->exited ? state->exitCode : -1;
}

bool ChildProcess::kill()
{
    std::lock_guard<std::mutex> g (state->lock);
    if (! state->started || state->exited)
        return false;
    return ::kill (pid, SIGKILL) == 0;
}

std::string ChildProcess::output() const
{
    std::lock_guard<std::mutex> g (state->lock);
    return state->output;
}

std::string ChildProcess::writeInput (const std::string& bytes)
{
    if (inputFd < 0)
        return "programin girisi acik degil";

    // A child that closed its end raises SIGPIPE in the writing thread: keep it
    // blocked for this write and take a pending one away before unblocking.
    sigset_t pipeSignal, saved;
    sigemptyset (&pipeSignal);
    sigaddset (&pipeSignal, SIGPIPE);
    pthread_sigmask (SIG_BLOCK, &pipeSignal, &saved);
    sigset_t pending;
    sigpending (&pending);
    const bool wasPending = sigismember (&pending, SIGPIPE) == 1;

    std::string error;
    size_t done = 0;
    while (done < bytes.size())
    {
        const auto n = ::write (inputFd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
        {
            error = std::string ("programa yazilamadi: ") + std::strerror (errno);
            break;
        }
        done += (size_t) n;
    }

    if (! wasPending)
    {
        const timespec none {};
        while (sigtimedwait (&pipeSignal, nullptr, &none) < 0 && errno == EINTR)
        {
        }
    }
    pthread_sigmask (SIG_SETMASK, &saved, nullptr);
    return error;
}

void ChildProcess::closeInput()
{
    if (inputFd >= 0)
    {
        close (inputFd);
        inputFd = -1;
    }
}

int ChildProcess::run (const std::vector<std::string>& arguments, int timeoutMs, std::string* output)
{
    ChildProcess child;
    if (! child.start (arguments).empty())
        return -1;
    if (! child.wait (timeoutMs))
    {
        child.kill();
        child.wait (5000);
        return -1;
    }
    if (output != nullptr)
        *output = child.output();
    return child.exitCode();
}

} // namespace platform
