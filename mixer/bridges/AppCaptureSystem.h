#pragma once

#include "platform/ProcessLoopback.h"
#include "platform/ProcessSnapshot.h"

#include <juce_core/juce_core.h>

#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace bramo
{

// The whole-system entry of the "Application" list, and the name older
// settings stored for it.
extern const char* const wholeSystemName;
extern const char* const legacyWholeSystemName;

// One running process as the system snapshot gives it.
struct ProcessRecord
{
    std::uint32_t processId = 0;
    std::uint32_t parentProcessId = 0;
    juce::String fileName; // with its extension where the program has one
};

namespace appcap
{

// Set once by the layer when an activation has finished; shared with the
// layer's thread, so a completion that comes after the capture thread gave
// up lands safely.
class CompletionHandler
{
public:
    void activateCompleted();
    bool wait (int timeoutMs); // true once completed (manual reset)
    bool isCompleted();

private:
    std::mutex lock;
    std::condition_variable changed;
    bool signalled = false;
};

// What the capture needs of the system: processes, the loopback activation,
// time. The capture thread and the device type reach the system only through
// this, so that a scripted system can stand in for it.
class CaptureSystem
{
public:
    virtual ~CaptureSystem() = default;

    // Whether the process loopback exists on this system.
    virtual bool loopbackAvailable() = 0;
    virtual std::vector<ProcessRecord> listProcesses() = 0;
    virtual std::uint32_t ownProcessId() = 0;
    // The process ids owning a playback session, in the system's order; false
    // when the sessions cannot be listed.
    virtual bool listSessionProcessIds (std::vector<std::uint32_t>& processIds) = 0;
    virtual platform::loopback::Result activateAsync (std::uint32_t processId, platform::loopback::Mode mode,
                                                      std::shared_ptr<CompletionHandler> handler,
                                                      std::unique_ptr<platform::LoopbackActivation>& operation) = 0;
    virtual bool waitForCompletion (CompletionHandler& handler, int timeoutMs) = 0;
    virtual std::unique_ptr<platform::ProcessWatch> openProcess (std::uint32_t processId) = 0;
    // A steady clock in seconds, and a plain sleep.
    virtual double now() = 0;
    virtual void sleepMs (int milliseconds) = 0;
};

// This machine's system (the platform layer).
CaptureSystem& realSystem();

} // namespace appcap

std::vector<ProcessRecord> listProcesses();

// The root of the process tree of the program with this file name (case
// ignored): the first process of that name whose parent has another name;
// 0 when none runs.
std::uint32_t findProcessByName (const juce::String& fileName);
std::uint32_t findProcessByName (const juce::String& fileName, const std::vector<ProcessRecord>& processes);

// The names of the "Application" type: the whole-system entry, then the
// programs that own playback sessions (UTF-8). Empty when the sessions cannot
// be listed.
std::vector<std::string> listAudioPrograms();
std::vector<std::string> listAudioPrograms (appcap::CaptureSystem& system);

using ActivateFunction = platform::loopback::Result (*) (const char*, std::uint32_t, platform::loopback::Mode,
                                                         platform::ProcessLoopback::Completion,
                                                         std::unique_ptr<platform::LoopbackActivation>&);
// The activation entry of the process loopback; null where there is none.
ActivateFunction loadActivateAudioInterfaceAsync();
bool isAppCaptureSupported();

} // namespace bramo
