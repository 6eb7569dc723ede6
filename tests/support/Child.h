#pragma once

// A program run as a real peer process through platform::ChildProcess: its
// standard input is a pipe (closing it is how the peers are told to stop), its
// standard output is read line by line, its standard error stays the test's.
// Test-only helper.

#include "support/TempDir.h"
#include "support/Wait.h"

#include "platform/ChildProcess.h"

#include <chrono>
#include <csignal>
#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace testsupport
{

class Child
{
public:
    explicit Child (const std::vector<std::string>& args)
    {
        platform::ChildProcess::Options options;
        options.inputPipe = true;
        options.captureErrors = false;
        startError = process.start (args, options);
    }

    ~Child()
    {
        closeStdin();
        if (wait (10000) == notExited)
        {
            process.kill();
            wait (10000);
        }
    }

    Child (const Child&) = delete;
    Child& operator= (const Child&) = delete;

    bool started() const { return startError.empty(); }
    int processId() const { return process.processId(); }

    // Writes one line to the child's standard input; false when it is closed.
    bool writeLine (const std::string& line) { return process.writeInput (line + "\n").empty(); }

    void closeStdin() { process.closeInput(); }

    void signal (int sig)
    {
        if (process.isRunning())
            ::kill (process.processId(), sig);
    }

    static constexpr int notExited = -1000;

    // The exit code (128 + signal for a signal), notExited after the time-out.
    int wait (int timeoutMs)
    {
        if (! started() || ! process.wait (timeoutMs))
            return notExited;
        return process.exitCode();
    }

    // Waits until a line satisfies the test; returns it, or empty after the time-out.
    std::string waitForLine (const std::function<bool (const std::string&)>& test, int timeoutMs)
    {
        std::string found;
        eventually (
            [&] {
            for (const auto& line : allLines())
                if (test (line))
                {
                    found = line;
                    return true;
                }
            return false;
            },
            timeoutMs);
        return found;
    }

    std::string waitForText (const std::string& part, int timeoutMs)
    {
        return waitForLine ([&] (const std::string& l) { return l.find (part) != std::string::npos; }, timeoutMs);
    }

    // The complete lines written so far.
    std::vector<std::string> allLines() const
    {
        std::vector<std::string> lines;
        const auto text = process.output();
        std::size_t start = 0, nl;
        while ((nl = text.find ('\n', start)) != std::string::npos)
        {
            lines.push_back (text.substr (start, nl - start));
            start = nl + 1;
        }
        return lines;
    }

private:
    platform::ChildProcess process;
    std::string startError;
};

} // namespace testsupport
