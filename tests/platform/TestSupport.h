#pragma once

// Shared by the platform tests: fresh folders per test and a peer process
// driven over its stdin and stdout.

#include "platform/ChildProcess.h"
#include "support/TempDir.h"
#include "support/Wait.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

namespace platformtest
{

// Generous: these only bound a hang, they never measure speed.
constexpr int patienceMs = 20000;

class TempFolders : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_FALSE (folder.path().empty());
        root = folder.path();
        systemFolder = root + "/system";
        userFolder = root + "/user";
        setenv ("KALVOR_SYSTEM_DIR", systemFolder.c_str(), 1);
        setenv ("KALVOR_USER_DIR", userFolder.c_str(), 1);
    }

    testsupport::TempDir folder;
    std::string root, systemFolder, userFolder;
};

// The platform peer program, driven over its stdin and stdout.
class Peer
{
public:
    explicit Peer (const std::vector<std::string>& args)
    {
        std::vector<std::string> all { PEER };
        all.insert (all.end(), args.begin(), args.end());
        platform::ChildProcess::Options options;
        options.inputPipe = true;
        options.captureErrors = false;
        EXPECT_EQ (process.start (all, options), "");
    }

    ~Peer()
    {
        closeInput();
        process.kill();
        process.wait (patienceMs);
    }

    // The next line the peer printed, or "<eof>" / "<timeout>".
    std::string readLine (int timeoutMs = patienceMs)
    {
        std::string line = "<timeout>";
        testsupport::eventually (
            [&] {
            const auto text = process.output();
            if (auto nl = text.find ('\n', consumed); nl != std::string::npos)
            {
                line = text.substr (consumed, nl - consumed);
                consumed = nl + 1;
                return true;
            }
            if (! process.isRunning() && process.wait (0) && process.output().size() == text.size())
            {
                line = "<eof>";
                return true;
            }
            return false;
            },
            timeoutMs, 5);
        return line;
    }

    void closeInput() { process.closeInput(); }

    void kill (int sig = SIGKILL)
    {
        if (process.isRunning())
            ::kill (process.processId(), sig);
    }

    // The exit code after the peer ends: 128 + the signal number when a signal ended it.
    int waitExitCode()
    {
        process.wait (platform::ChildProcess::infinite);
        return process.exitCode();
    }

    // Lets the peer go and returns its exit code (-signal when killed).
    int finish()
    {
        closeInput();
        const int code = waitExitCode();
        return code > 128 ? -(code - 128) : code;
    }

    int processId() const { return process.processId(); }

private:
    platform::ChildProcess process;
    std::size_t consumed = 0;
};

} // namespace platformtest
