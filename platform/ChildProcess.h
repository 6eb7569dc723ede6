#pragma once

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace platform
{

// A program started with an argument vector, never through a shell, so each
// argument reaches it exactly as given.
//
// Output: with captureOutput the child's stdout and stderr go into one pipe that a
// thread of ours drains at once, so a chatty child never blocks; output() returns
// all of it so far, in the order the child wrote it. With separateErrors stderr
// has a pipe and a thread of its own, and errors() returns it.
//
// Input: stdin is /dev/null, or with inputPipe a pipe that writeInput feeds and
// closeInput (or destroying the object) closes, which peers take as their signal
// to stop.
//
// Destroying the object does not end the child (as closing a process handle does
// not); the child is still reaped when it ends.
class ChildProcess
{
public:
    struct Options
    {
        // Replaces the whole environment when given; otherwise the child inherits ours.
        std::optional<std::map<std::string, std::string>> environment;
        std::string workingDirectory; // empty: ours
        bool captureOutput = true;    // else the child writes to our stdout and stderr
        bool captureErrors = true;    // with captureOutput: stderr joins stdout, else it is ours
        bool separateErrors = false;  // with captureOutput and captureErrors: stderr kept apart, see errors()
        // The child leads a process group of its own, and kill() ends the whole
        // group: what the child started as well.
        bool ownProcessGroup = false;
        bool inputPipe = false; // stdin is a pipe of ours, else /dev/null
    };

    static constexpr int infinite = -1;

    ChildProcess();
    ~ChildProcess();

    // arguments[0] is the program: a path, or a bare name looked up in PATH.
    // Returns an error text, empty on success. One start per object.
    [[nodiscard]] std::string start (const std::vector<std::string>& arguments, const Options& options);
    [[nodiscard]] std::string start (const std::vector<std::string>& arguments) { return start (arguments, Options()); }

    // True once the child has ended (and its output has been read, unless
    // something it left running still holds its output open).
    bool wait (int timeoutMs);
    bool isRunning() const;

    // The exit code once ended; 128 + the signal number when a signal ended it;
    // -1 while running or when it was never started.
    int exitCode() const;
    // The signal that ended the child; 0 when it exited by itself or has not ended.
    int endingSignal() const;

    // Ends the child at once (SIGKILL), with its group under ownProcessGroup.
    // False when it was not running.
    bool kill();

    std::string output() const;
    // The child's stderr under separateErrors, else empty.
    std::string errors() const;
    // The system's error number when start failed in a system call, else 0.
    int startErrorNumber() const noexcept { return startErrno; }

    // Writes all bytes to the child's input pipe; an error text, empty on success
    // (a child that has closed its input gives a text, never a SIGPIPE).
    [[nodiscard]] std::string writeInput (const std::string& bytes);
    // Closes the input pipe: the child reads end of file. Nothing when there is none.
    void closeInput();
    int processId() const noexcept { return pid; }

    // Runs a program to its end: its exit code, or -1 when it could not start or
    // did not end within the time (it is then killed). Its output when asked.
    static int run (const std::vector<std::string>& arguments, int timeoutMs, std::string* output = nullptr);

    ChildProcess (const ChildProcess&) = delete;
    ChildProcess& operator= (const ChildProcess&) = delete;

private:
    struct State;
    static void readAll (std::shared_ptr<State> s, int fd, std::string State::*into);
    static void reap (std::shared_ptr<State> s, int pid);
    std::shared_ptr<State> state;
    int pid = -1;
    int inputFd = -1;
    bool ownGroup = false;
    int startErrno = 0;
};

} // namespace platform
