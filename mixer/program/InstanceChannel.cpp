#include "InstanceChannel.h"

#include "platform/Process.h"

#include <fstream>
#include <unistd.h>
#include <vector>

namespace bramo
{

namespace
{
constexpr size_t maxMessageBytes = 65536;
constexpr char acknowledgement = 'K';
constexpr char messageMarker = 'M';

std::string firstLineOf (const std::string& path)
{
    std::ifstream in (path);
    std::string line;
    std::getline (in, line);
    return line;
}

// A running copy of this program. A process of this account, or of any when
// we are root, names its program file; another account's hides it, and its
// kernel name is all there is to go by.
bool isMixerProcess (int pid)
{
    if (pid <= 0 || pid == (int) ::getpid())
        return false;
    if (const auto program = platform::Process::executablePath (pid); ! program.empty())
        return program == platform::Process::executablePath();
    const auto name = firstLineOf ("/proc/" + std::to_string (pid) + "/comm");
    return ! name.empty() && name == firstLineOf ("/proc/self/comm");
}

// Any account may open the machine's lock, so holding it proves nothing: only
// a mixer holding it keeps this start from running.
bool aMixerHolds (const std::vector<int>& holders)
{
    for (const int pid : holders)
        if (isMixerProcess (pid))
            return true;
    return false;
}
} // namespace

InstanceChannel::InstanceChannel (const juce::String& baseName, const std::string& machineLockName)
    : pipeName (("Local\\" + baseName + "-" + juce::String ((int) getuid())).toStdString()), // the user's own folder
      lock (pipeName)
{
    if (! machineLockName.empty())
        machineLock = std::make_unique<platform::NamedLock> (machineLockName);
}

InstanceChannel::~InstanceChannel()
{
    close();
}

InstanceChannel::Claim InstanceChannel::claim (const juce::String& commandLine, Handler handler)
{
    if (lock.tryEnter())
    {
        // Without the service's lock file there are no cables to share.
        if (machineLock != nullptr && ! machineLock->tryEnter() && machineLock->heldElsewhere()
            && aMixerHolds (machineLock->holders()))
        {
            lock.exit();
            return Claim::otherSession;
        }
        onCommandLine = std::move (handler);
        // Only this user may connect; a stale socket of a copy that died is replaced.
        if (! server.open (pipeName, 0600).empty())
            return Claim::firstCopy; // runs on without hearing later starts
        listener = std::thread ([this] { run(); });
        return Claim::firstCopy;
    }

    // The running copy may still be starting up: give its listener a few seconds.
    for (int attempt = 0; attempt < 50; ++attempt)
    {
        int error = 0;
        if (auto connection = platform::connectLocalPipe (pipeName, 5, 20, error))
        {
            const auto text = messageMarker + commandLine.toStdString();
            if (! connection->write (text.data(), text.size()).empty())
                return Claim::failed;
            connection->setReadTimeout (5000);
            char reply = 0;
            return connection->read (&reply, 1) == 1 && reply == acknowledgement ? Claim::handedOver : Claim::failed;
        }
        std::this_thread::sleep_for (std::chrono::milliseconds (100));
    }
    return Claim::failed;
}

void InstanceChannel::run()
{
    while (auto connection = server.accept())
    {
        // Only the same user's starts count, whatever the socket's mode says.
        if (connection->peerUid() != getuid())
            continue;

        connection->setReadTimeout (2000);
        // One write is one message, and a read hands out the whole of it.
        std::vector<char> buffer (maxMessageBytes + 1);
        const long n = connection->read (buffer.data(), buffer.size());
        if (n <= 0 || (size_t) n > maxMessageBytes)
            continue;
        // A plain start has an empty command line: every message leads with a marker byte.
        if (buffer[0] != messageMarker)
            continue;
        const std::string message (buffer.data() + 1, (size_t) n - 1);

        if (onCommandLine)
            onCommandLine (juce::String::fromUTF8 (message.data(), (int) message.size()));
        (void) connection->write (&acknowledgement, 1); // a sender that left needs no answer
    }
}

void InstanceChannel::close()
{
    server.shutdown();
    if (listener.joinable())
        listener.join();
    server.close();
    if (machineLock != nullptr)
        machineLock->exit();
    lock.exit();
}

} // namespace bramo
