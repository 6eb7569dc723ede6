#include "ServiceProcess.h"

#include <arpa/inet.h>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <netinet/in.h>
#include <sstream>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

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
    std::vector<std::string> args { KALVOR_HIZMET, "konsol", "--port", std::to_string (listenPort) };
    if (! pidCheck)
        args.push_back ("--pid-denetimsiz");
    // The console's output is kept by the process object; its stdin is a pipe
    // that stays open until stop.
    platform::ChildProcess::Options options;
    options.inputPipe = true;
    if (! process.start (args, options).empty())
        return;
    pid = process.processId();

    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds (15);
    while (std::chrono::steady_clock::now() < deadline)
    {
        if (waitForLog ("USB/IP dinleyici", 50))
        {
            memory =
                platform::SharedMemory::open (ortak::cableMemoryName, platform::SharedMemory::Access::readWrite).memory;
            ready = memory != nullptr;
            return;
        }
        if (! process.isRunning())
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
        if (process.isRunning())
            ::kill (pid, SIGTERM);
        if (! process.wait (5000))
        {
            process.kill();
            process.wait (platform::ChildProcess::infinite);
        }
        pid = -1;
    }
    process.closeInput();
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
