/*
 * Starts a program with posix_spawn and follows it with up to three background threads: one for
 * each captured pipe (readAll) and one that waits for the child's end (reap). start() makes the
 * pipes, spawns the child and then starts the threads, which report through a State held by
 * shared_ptr and so may outlive the object. wait(), kill() and the getters look at that State
 * under its mutex, and wait() sleeps on the condition variable until a thread reports a change.
 * The pid, the input pipe and the start error belong to the object alone and are not covered by
 * the mutex.
 */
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
#include <utility>

extern char** environ;

namespace platform
{

// Once the threads run, lock guards the flags, codes and texts. The thread handles are touched
// only by start() and the destructor.
struct ChildProcess::State
{
    std::mutex lock;
    std::condition_variable changed;
    bool started = false;
    bool exited = false;
    // True until start() opens an output pipe, so a child whose output is not captured counts as
    // fully read.
    bool outputClosed = true;
    int openPipes = 0;
    int exitCode = -1;
    int endingSignal = 0;
    // Set together with exited and without meaning before it; wait() counts outputGrace from here.
    std::chrono::steady_clock::time_point exitedAt;
    std::string output;
    std::string errors;
    std::thread reader, errorReader, reaper;
};

namespace
{
// After the child ends, its output may still be in flight; a descendant that
// keeps the pipe open must not hold up wait() for long.
constexpr auto outputGrace = std::chrono::milliseconds (250);

} // namespace

// Drains one pipe until end of file and owns fd from then on. The member pointer selects the text
// to fill, so the same loop serves stdout and stderr. The read happens outside the lock, so a
// silent child does not block output() or wait().
void ChildProcess::readAll (std::shared_ptr<State> s, int fd, std::string State::*into)
{
    char chunk[16384];
    for (;;)
    {
        auto n = read (fd, chunk, sizeof chunk);
        if (n < 0 && errno == EINTR)
            continue;
        // Zero is end of file, which comes only when every copy of the write end is closed,
        // including copies held by the child's descendants. A read error ends the loop the same
        // way.
        if (n <= 0)
            break;
        std::lock_guard<std::mutex> g (s->lock);
        ((*s).*into).append (chunk, (size_t) n);
    }
    close (fd);
    std::lock_guard<std::mutex> g (s->lock);
    // The last reader to finish sets the flag: with two pipes the count goes 2, 1, 0 and only the
    // second closing makes it true.
    s->outputClosed = --s->openPipes == 0;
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

    // Reaping and setting exited happen under one lock, so kill() sees either an unreaped child or
    // exited, never the gap between. The waitpid below does not hold the lock for long, because
    // the child has already ended.
    std::lock_guard<std::mutex> g (s->lock);
    if (rc == 0)
    {
        // si_status is the exit code after a normal exit and the signal number otherwise: exit(3)
        // gives 3 and 0 here, SIGKILL (9) gives 137 and 9.
        s->exitCode = info.si_code == CLD_EXITED ? info.si_status : 128 + info.si_status;
        s->endingSignal = info.si_code == CLD_EXITED ? 0 : info.si_status;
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

// The pointers borrow the strings' own buffers, so texts must stay alive and unchanged until the
// spawn call has returned. The closing null marks the end of the array, as argv and envp require.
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

// Closes the input first, so that a child reading it sees end of file, then gives up the threads
// without waiting for a running child.
ChildProcess::~ChildProcess()
{
    closeInput();
    std::unique_lock<std::mutex> g (state->lock);
    // Both flags are set as the threads' last work, so joining here is brief. If either is false,
    // a join could block for as long as the child or a descendant lives.
    const bool done = state->exited && state->outputClosed;
    g.unlock();
    // A child still running keeps its threads; they only touch the shared state.
    for (auto* t : { &state->reader, &state->errorReader, &state->reaper })
        if (t->joinable())
        {
            if (done)
                t->join();
            else
                t->detach();
        }
}

namespace
{
// The pipes a child needs, closed again on every way out unless taken.
struct Pipes
{
    int out[2] = { -1, -1 };
    int err[2] = { -1, -1 };
    int in[2] = { -1, -1 };

    ~Pipes()
    {
        for (int* p : { out, err, in })
            for (int k = 0; k < 2; ++k)
                if (p[k] >= 0)
                    close (p[k]);
    }
    // 0, or the system error number.
    int open (const ChildProcess::Options& options)
    {
        // A second pipe exists only when all three options ask for it; addFileActions later tells
        // the two cases apart by whether err[1] is open.
        const bool separate = options.captureOutput && options.captureErrors && options.separateErrors;
        if ((options.captureOutput && pipe2 (out, O_CLOEXEC) != 0) || (separate && pipe2 (err, O_CLOEXEC) != 0)
            || (options.inputPipe && pipe2 (in, O_CLOEXEC) != 0))
            return errno;
        return 0;
    }
    // Moves a descriptor out and leaves -1 behind, so the destructor skips it and the new owner
    // closes it.
    static int take (int& fd) { return std::exchange (fd, -1); }
};

void addFileActions (posix_spawn_file_actions_t& actions, const Pipes& pipes, const ChildProcess::Options& options)
{
    if (options.inputPipe)
        posix_spawn_file_actions_adddup2 (&actions, pipes.in[0], 0);
    else
        posix_spawn_file_actions_addopen (&actions, 0, "/dev/null", O_RDONLY, 0);
    if (options.captureOutput)
    {
        // The duplicates at 0, 1 and 2 do not inherit O_CLOEXEC, so they survive the exec while
        // the original pipe ends close.
        posix_spawn_file_actions_adddup2 (&actions, pipes.out[1], 1);
        if (pipes.err[1] >= 0)
            posix_spawn_file_actions_adddup2 (&actions, pipes.err[1], 2);
        else if (options.captureErrors)
            posix_spawn_file_actions_adddup2 (&actions, pipes.out[1], 2);
    }
    if (! options.workingDirectory.empty())
        posix_spawn_file_actions_addchdir_np (&actions, options.workingDirectory.c_str());
    // Nothing of ours leaks into the child, not even descriptors opened without O_CLOEXEC.
    posix_spawn_file_actions_addclosefrom_np (&actions, 3);
}

// The child starts with default signal handling and nothing blocked, whatever
// this process has set up for itself.
void setAttributes (posix_spawnattr_t& attr, const ChildProcess::Options& options)
{
    sigset_t none, all;
    sigemptyset (&none);
    sigfillset (&all);
    posix_spawnattr_setsigmask (&attr, &none);
    posix_spawnattr_setsigdefault (&attr, &all);
    short flags = POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF;
    if (options.ownProcessGroup)
    {
        // Group 0 makes the child's own pid the group id, which is why kill() can address the
        // group as -pid.
        posix_spawnattr_setpgroup (&attr, 0);
        flags |= POSIX_SPAWN_SETPGROUP;
    }
    posix_spawnattr_setflags (&attr, flags);
}
} // namespace

std::string ChildProcess::start (const std::vector<std::string>& arguments, const Options& options)
{
    if (state->started)
        return "program zaten baslatildi";
    if (arguments.empty() || arguments[0].empty())
        return "program belirtilmedi";
    const auto& program = arguments[0];

    // Checked ahead of the spawn so the text can name the folder; the spawn's error number alone
    // would not tell a missing folder from a missing program.
    if (! options.workingDirectory.empty())
    {
        struct stat st
        {};
        if (stat (options.workingDirectory.c_str(), &st) != 0 || ! S_ISDIR (st.st_mode))
            return "calisma klasoru bulunamadi: " + options.workingDirectory;
    }

    // On success the destructor closes our copies of the child's ends when start() returns.
    // Without that the readers would never see end of file, since this process would still hold
    // the write ends.
    Pipes pipes;
    if (const int error = pipes.open (options); error != 0)
    {
        startErrno = error;
        return "program baslatilamadi: " + program + ": " + std::strerror (error);
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init (&actions);
    addFileActions (actions, pipes, options);
    posix_spawnattr_t attr;
    posix_spawnattr_init (&attr);
    setAttributes (attr, options);

    // Copies, because the spawn call takes pointers to non-const characters; args and env must
    // outlive argv and envp.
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
    if (rc != 0)
    {
        startErrno = rc;
        return "program baslatilamadi: " + program + ": " + std::strerror (rc);
    }

    pid = child;
    ownGroup = options.ownProcessGroup;
    inputFd = Pipes::take (pipes.in[1]);
    // These must be set before the first reader starts: a quick child can close its pipe at once,
    // and readAll then counts openPipes down.
    state->started = true;
    state->openPipes = (pipes.out[0] >= 0 ? 1 : 0) + (pipes.err[0] >= 0 ? 1 : 0);
    state->outputClosed = state->openPipes == 0;
    if (pipes.out[0] >= 0)
        state->reader = std::thread (readAll, state, Pipes::take (pipes.out[0]), &State::output);
    if (pipes.err[0] >= 0)
        state->errorReader = std::thread (readAll, state, Pipes::take (pipes.err[0]), &State::errors);
    state->reaper = std::thread (reap, state, child);
    return {};
}

// A negative time waits without limit and 0 only polls. Returns false when start() has not
// succeeded.
bool ChildProcess::wait (int timeoutMs)
{
    std::unique_lock<std::mutex> g (state->lock);
    if (! state->started)
        return false;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds (timeoutMs < 0 ? 0 : timeoutMs);
    for (;;)
    {
        // With the pipe held open by a descendant, a child that ended at 1000 ms is reported from
        // 1250 ms on, with the output read so far.
        if (state->exited && (state->outputClosed || std::chrono::steady_clock::now() >= state->exitedAt + outputGrace))
            return true;
        // Before the exit there is no time to wake for, only a notification. After it the grace
        // period needs a timed wake, since a pipe that stays open notifies nobody.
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

int ChildProcess::endingSignal() const
{
    std::lock_guard<std::mutex> g (state->lock);
    return state->exited ? state->endingSignal : 0;
}

// The lock is held across the signal, so reap() cannot release the pid between the check and the
// call. It does not wait for the end; call wait() for that.
bool ChildProcess::kill()
{
    std::lock_guard<std::mutex> g (state->lock);
    if (! state->started || state->exited)
        return false;
    // While the child is not reaped, its pid and its group's id are still ours.
    return ::kill (ownGroup ? -pid : pid, SIGKILL) == 0;
}

std::string ChildProcess::output() const
{
    std::lock_guard<std::mutex> g (state->lock);
    return state->output;
}

std::string ChildProcess::errors() const
{
    std::lock_guard<std::mutex> g (state->lock);
    return state->errors;
}

// Repeats the write until all bytes are taken, as a pipe may accept only part of them, and blocks
// while the pipe is full. After an error, the bytes already written stay written.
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
    // A SIGPIPE that was pending before this write belongs to someone else and must not be
    // swallowed below.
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
        // A zero time-out makes this a poll: it takes a pending SIGPIPE or returns at once when
        // there is none.
        const timespec none {};
        while (sigtimedwait (&pipeSignal, nullptr, &none) < 0 && errno == EINTR)
        {
        }
    }
    pthread_sigmask (SIG_SETMASK, &saved, nullptr);
    return error;
}

// The -1 makes a second call do nothing and makes writeInput() refuse from then on.
void ChildProcess::closeInput()
{
    if (inputFd >= 0)
    {
        close (inputFd);
        inputFd = -1;
    }
}

// Uses the default options, so output receives stdout and stderr together. It is left untouched
// when the result comes from a failed start or a time-out.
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
