#include "MessageLoop.h"

#include <juce_events/juce_events.h>
#include <juce_events/native/juce_linux_EventLoopInternal.h>

#include <atomic>
#include <poll.h>
#include <vector>

namespace bramo
{

namespace
{
// The descriptors the loop holds, read again only after one came or went.
class WatchedDescriptors : private juce::LinuxEventLoopInternal::Listener
{
public:
    WatchedDescriptors() { juce::LinuxEventLoopInternal::registerLinuxEventLoopListener (*this); }
    ~WatchedDescriptors() override { juce::LinuxEventLoopInternal::deregisterLinuxEventLoopListener (*this); }

    std::vector<pollfd>& current()
    {
        if (changed.exchange (false))
        {
            fds.clear();
            for (const int fd : juce::LinuxEventLoopInternal::getRegisteredFds())
                fds.push_back ({ fd, POLLIN, 0 });
        }
        return fds;
    }

private:
    void fdCallbacksChanged() override { changed = true; }

    std::atomic<bool> changed { true };
    std::vector<pollfd> fds;

    WatchedDescriptors (const WatchedDescriptors&) = delete;
    WatchedDescriptors& operator= (const WatchedDescriptors&) = delete;
};

constexpr int wakeAtLeastEveryMs = 2000;
} // namespace

void runMessageLoop()
{
    auto* messages = juce::MessageManager::getInstance();
    WatchedDescriptors watched;
    std::vector<int> ready;
    while (! messages->hasStopMessageBeenSent())
    {
        JUCE_TRY
        {
            auto& fds = watched.current();
            if (::poll (fds.data(), (nfds_t) fds.size(), wakeAtLeastEveryMs) <= 0)
                continue; // a time-out, or a signal (its handler writes to a pipe the loop holds)

            // A callback may add or drop descriptors: the ready ones are taken first,
            // and one dropped meanwhile finds no callback.
            ready.clear();
            for (const auto& p : fds)
                if (p.revents != 0)
                    ready.push_back (p.fd);
            for (const int fd : ready)
                juce::LinuxEventLoopInternal::invokeEventLoopCallbackForFd (fd);
        }
        JUCE_CATCH_EXCEPTION
    }
    messages->runDispatchLoop();
}

} // namespace bramo
