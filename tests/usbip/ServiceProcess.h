#pragma once

// The real service program, started in console mode on a free port with its
// own folders, for tests that talk to it as a USB/IP client.

#include "platform/ChildProcess.h"
#include "platform/SharedMemory.h"
#include "support/TempDir.h"
#include "protocol/CableMemoryLayout.h"

#include <memory>
#include <string>
#include <vector>

class ServiceProcess
{
public:
    explicit ServiceProcess (bool pidCheck = false);
    ~ServiceProcess();

    bool started() const { return ready; }
    std::uint16_t port() const { return listenPort; }
    int processId() const { return pid; }
    std::string log() const;
    // Waits until the log holds the text.
    bool waitForLog (const std::string& text, int timeoutMs = 5000) const;
    void stop();

    // The cable memory as the mixer would see it.
    ortak::RingControl& control (std::uint32_t ring);
    float* ring (std::uint32_t ring);

    testsupport::TempDir temp;
    std::string folder = temp.path();

private:
    platform::ChildProcess process;
    int pid = -1;
    std::uint16_t listenPort = 0;
    bool ready = false;
    std::unique_ptr<platform::SharedMemory> memory;
};
