#include "ServiceProcess.h"

#include <arpa/inet.h>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <netinet/in.h>
#include <spawn.h>
#include <sstream>
#include <sys/socket.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

extern char** environ;

std::uint16_t freePort()
{
    const int fd = ::socket (AF_INET, SOCK_STREAM, 0);
    sockaddr_in a {};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl (INADDR_LOOPBACK);
    ::bind (fd, (sockaddr*) &a, sizeof (a));
    socklen_t len = sizeof (a);
    ::getsockname (fd, (sockaddr*) &a, &len);
    ::close (fd);
    return ntohs (a.sin_port);
}

ServiceProcess::ServiceProcess (bool pidCheck)
{
    char templ[] = "/tmp/kalvor-usbip-XXXXXX";
    folder = ::mkdtemp (templ);
    // The test process and the service meet in the same folders.
    ::setenv ("KALVOR_SYSTEM_DIR", (folder + "/sys").c_str(), 1);
    ::setenv ("KALVOR_USER_DIR", (folder + "/user").c_str(), 1);
    ::setenv ("KALVOR_DATA_DIR", (folder + "/data").c_str(), 1);

    listenPort = freePort();
    int fds[2];
    if (::pipe (fds) != 0)
        return;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init (&actions);
    posix_spawn_file_actions_adddup2 (&actions, fds[0], 0);
    posix_spawn_file_actions_addclose (&actions, fds[1]);
    const auto out = folder + "/konsol.out";
    posix_spawn_file_actions_addopen (&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_adddup2 (&actions, 1, 2);

    std::vector<std::string> args { KALVOR_HIZMET, "konsol", "--port", std::to_string (listenPort) };
    if (! pidCheck)
        args.push_back ("--pid-denetimsiz");
    std::vector<char*> argv;
    for (auto& a : args)
        argv.push_back (a.data());
    argv.push_back (nullptr);
    pid_t child = -1;
    const int rc = posix_spawn (&child, KALVOR_HIZMET, &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy (&actions);
    ::close (fds[0]);
    stdinPipe = fds[1];
    if (rc != 0)
        return;
    pid = child;

    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds (15);
    while (std::chrono::steady_clock::now() < deadline)
    {
        if (waitForLog ("USB/IP dinleyici", 50))
        {
            memory = platform::SharedMemory::open (ortak::cableMemoryName, platform::SharedMemory::Access::readWrite).memory;
            ready = memory != nullptr;
            return;
        }
        int status = 0;
        if (::waitpid (pid, &status, WNOHANG) == pid)
        {
            pid = -1;
            return;
        }
    }
}

ServiceProcess::~ServiceProcess()
{
    stop();
    memory.reset();
    std::system (("rm -rf '" + folder + "'").c_str());
}

void ServiceProcess::stop()
{
    if (pid > 0)
    {
        ::kill (pid, SIGTERM);
        int status = 0;
        for (int i = 0; i < 100 && ::waitpid (pid, &status, WNOHANG) == 0; ++i)
            std::this_thread::sleep_for (std::chrono::milliseconds (50));
        if (::waitpid (pid, &status, WNOHANG) == 0)
        {
            ::kill (pid, SIGKILL);
            ::waitpid (pid, &status, 0);
        }
        pid = -1;
    }
    if (stdinPipe >= 0)
        ::close (stdinPipe);
    stdinPipe = -1;
}

std::string ServiceProcess::log() const
{
    std::ifstream in (folder + "/data/hizmet.log");
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

bool ServiceProcess::waitForLog (const std::string& text, int timeoutMs) const
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds (timeoutMs);
    do
    {
        if (log().find (text) != std::string::npos)
            return true;
        std::this_thread::sleep_for (std::chrono::milliseconds (20));
    } while (std::chrono::steady_clock::now() < deadline);
    return false;
}

ortak::RingControl& ServiceProcess::control (std::uint32_t ring)
{
    return *ortak::control_of (memory->data(), ring);
}

float* ServiceProcess::ring (std::uint32_t ring)
{
    return ortak::ring_of (memory->data(), ring);
}
