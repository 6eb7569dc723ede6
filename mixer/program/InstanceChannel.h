#pragma once

#include "platform/LocalPipe.h"
#include "platform/NamedLock.h"

#include <juce_core/juce_core.h>

#include <functional>
#include <memory>
#include <thread>

namespace bramo
{

// Keeps one running copy of the program per user. The first copy holds a named
// lock and listens on a local pipe; a later start hands its command line to it
// over the pipe and ends.
class InstanceChannel
{
public:
    using Handler = std::function<void (const juce::String& commandLine)>;

    enum class Claim
    {
        firstCopy,   // this process is the running copy and now listens
        handedOver,  // another copy runs and has received the command line
        failed,      // neither: the lock is taken but its holder does not answer
        otherSession // a copy of another user or session holds the machine's lock
    };

    // The lock and pipe names carry the user id, so users never meet. With a
    // machine lock name, the first copy of a user also takes that lock, which
    // spans users and sessions: the cables can serve one mixer only.
    explicit InstanceChannel (const juce::String& baseName, const std::string& machineLockName = {});
    ~InstanceChannel();

    // The handler runs on the channel's own thread, once per later start.
    Claim claim (const juce::String& commandLine, Handler handler);

    // Ends the listener; later starts then find no running copy.
    void close();

private:
    void run();

    std::string pipeName;
    platform::NamedLock lock;
    std::unique_ptr<platform::NamedLock> machineLock;
    platform::LocalPipeServer server;
    Handler onCommandLine;
    std::thread listener;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (InstanceChannel)
};

} // namespace bramo
