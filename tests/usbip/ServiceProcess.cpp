/*
 * Runs the service executable as a child process for the lifetime of the object. The constructor
 * starts it, polls its log file for the listener line and then opens the cable memory; started()
 * is true only when all of that worked. stop() ends the child and can be called again, since it
 * clears pid, and the destructor calls it before letting go of the memory.
 */
#include "ServiceProcess.h"

#include "support/FreePort.h"
#include "support/ServiceFolders.h"
#include "support/Wait.h"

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

ServiceProcess::ServiceProcess (bool pidCheck)
{
    // The test process and the service meet in the same folders.
    testsupport::pointServiceFolders (folder);

    listenPort = testsupport::freePort();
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

    const auto listening = [this] { return log().find ("USB/IP dinleyici") != std::string::npos; };
    // An early exit also ends the wait, so a failed start does not cost the full 15 seconds.
    testsupport::eventually ([&] { return listening() || ! process.isRunning(); }, 15000);
    if (listening())
    {
        memory =
            platform::SharedMemory::open (ortak::cableMemoryName, platform::SharedMemory::Access::readWrite).memory;
        ready = memory != nullptr;
    }
    else if (! process.isRunning())
        pid = -1;
}

ServiceProcess::~ServiceProcess()
{
    stop();
    memory.reset();
}

void ServiceProcess::stop()
{
    if (pid > 0)
    {
        if (process.isRunning())
            ::kill (pid, SIGTERM);
        // SIGTERM gets five seconds; after that the child is killed and waited for without a
        // limit.
        if (! process.wait (5000))
        {
            process.kill();
            process.wait (platform::ChildProcess::infinite);
        }
        pid = -1;
    }
    process.closeInput();
}

// Reads the file anew at each call; a file that cannot be opened gives an empty string.
std::string ServiceProcess::log() const
{
    std::ifstream in (folder + "/data/hizmet.log");
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

bool ServiceProcess::waitForLog (const std::string& text, int timeoutMs) const
{
    return testsupport::eventually ([&] { return log().find (text) != std::string::npos; }, timeoutMs);
}

// Needs started() to be true: without it memory is null.
ortak::RingControl& ServiceProcess::control (std::uint32_t ring)
{
    return *ortak::control_of (memory->data(), ring);
}

float* ServiceProcess::ring (std::uint32_t ring)
{
    return ortak::ring_of (memory->data(), ring);
}
