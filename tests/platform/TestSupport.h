#pragma once

// Shared by the platform tests: fresh folders per test and a peer process
// driven over its stdin and stdout.

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <poll.h>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace platformtest
{

// Generous: these only bound a hang, they never measure speed.
constexpr int patienceMs = 20000;

class TempFolders : public ::testing::Test
{
protected:
    void SetUp() override
    {
        char pattern[] = "/tmp/kalvor-platform-test-XXXXXX";
        ASSERT_NE (mkdtemp (pattern), nullptr);
        root = pattern;
        systemFolder = root + "/system";
        userFolder = root + "/user";
        setenv ("KALVOR_SYSTEM_DIR", systemFolder.c_str(), 1);
        setenv ("KALVOR_USER_DIR", userFolder.c_str(), 1);
    }

    void TearDown() override
    {
        std::error_code ec;
        std::filesystem::remove_all (root, ec);
    }

    std::string root, systemFolder, userFolder;
};

class Peer
{
public:
    explicit Peer (const std::vector<std::string>& args)
    {
        int in[2], out[2];
        if (pipe2 (in, O_CLOEXEC) != 0 || pipe2 (out, O_CLOEXEC) != 0)
            return;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init (&actions);
        posix_spawn_file_actions_adddup2 (&actions, in[0], 0);
        posix_spawn_file_actions_adddup2 (&actions, out[1], 1);
        std::vector<std::string> all { PEER };
        all.insert (all.end(), args.begin(), args.end());
        std::vector<char*> argv;
        for (auto& a : all)
            argv.push_back (a.data());
        argv.push_back (nullptr);
        if (posix_spawn (&pid, PEER, &actions, nullptr, argv.data(), environ) != 0)
            pid = -1;
        posix_spawn_file_actions_destroy (&actions);
        close (in[0]);
        close (out[1]);
        toPeer = in[1];
        fromPeer = out[0];
    }

    ~Peer()
    {
        closeInput();
        if (pid > 0 && ! reaped)
        {
            ::kill (pid, SIGKILL);
            waitpid (pid, nullptr, 0);
        }
        if (fromPeer >= 0)
            close (fromPeer);
    }

    // The next line the peer printed, or "<eof>" / "<timeout>".
    std::string readLine (int timeoutMs = patienceMs)
    {
        const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds (timeoutMs);
        for (;;)
        {
            if (auto nl = buffer.find ('\n'); nl != std::string::npos)
            {
                auto line = buffer.substr (0, nl);
                buffer.erase (0, nl + 1);
                return line;
            }
            auto left = std::chrono::duration_cast<std::chrono::milliseconds> (until - std::chrono::steady_clock::now());
            if (left.count() <= 0)
                return "<timeout>";
            pollfd p { fromPeer, POLLIN, 0 };
            if (poll (&p, 1, (int) left.count()) <= 0)
                continue;
            char chunk[512];
            auto n = read (fromPeer, chunk, sizeof chunk);
            if (n <= 0)
                return "<eof>";
            buffer.append (chunk, (size_t) n);
        }
    }

    void closeInput()
    {
        if (toPeer >= 0)
            close (toPeer);
        toPeer = -1;
    }

    void kill (int sig = SIGKILL) { ::kill (pid, sig); }

    // The raw wait status after the peer ends.
    int waitStatus()
    {
        int status = 0;
        while (waitpid (pid, &status, 0) < 0 && errno == EINTR)
        {
        }
        reaped = true;
        return status;
    }

    // Lets the peer go and returns its exit code (-signal when killed).
    int finish()
    {
        closeInput();
        int s = waitStatus();
        return WIFEXITED (s) ? WEXITSTATUS (s) : -WTERMSIG (s);
    }

    pid_t processId() const { return pid; }

private:
    pid_t pid = -1;
    int toPeer = -1, fromPeer = -1;
    bool reaped = false;
    std::string buffer;
};

} // namespace platformtest
