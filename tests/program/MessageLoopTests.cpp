#include "MessageLoop.h"

#include <gtest/gtest.h>
#include <juce_events/juce_events.h>

#include <algorithm>
#include <fcntl.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

namespace
{
// The loop ends the message manager's life, so each run is a child of its own;
// the child writes what happened to a pipe, and a loop that hangs is killed.
std::string runInChild (void (*body) (std::string& record))
{
    int out[2];
    if (::pipe (out) != 0)
        return "no pipe";
    const pid_t child = ::fork();
    if (child == 0)
    {
        ::close (out[0]);
        ::alarm (20);
        std::string record;
        {
            const juce::ScopedJuceInitialiser_GUI juce;
            body (record);
        }
        const auto written = ::write (out[1], record.data(), record.size());
        ::_exit (written == (ssize_t) record.size() ? 0 : 1);
    }
    ::close (out[1]);
    std::string record;
    char buffer[256];
    for (ssize_t n; (n = ::read (out[0], buffer, sizeof (buffer))) > 0;)
        record.append (buffer, (size_t) n);
    ::close (out[0]);
    int status = 0;
    ::waitpid (child, &status, 0);
    if (! WIFEXITED (status) || WEXITSTATUS (status) != 0)
        record += " [child did not finish]";
    return record;
}

struct Pipe
{
    int fds[2] { -1, -1 };
    Pipe() { (void) ::pipe2 (fds, O_NONBLOCK | O_CLOEXEC); }
    ~Pipe()
    {
        ::close (fds[0]);
        ::close (fds[1]);
    }
    void poke() const { (void) ::write (fds[1], "x", 1); }
    void drain() const
    {
        char c[16];
        while (::read (fds[0], c, sizeof (c)) > 0)
        {
        }
    }
};

class Ticks : public juce::Timer
{
public:
    explicit Ticks (std::string& r) : record (r) {}
    void timerCallback() override
    {
        if (++count == 2)
        {
            record += "timer ";
            stopTimer();
        }
    }

private:
    std::string& record;
    int count = 0;
};
} // namespace

// Posted messages, JUCE's timers and the descriptors' callbacks all run, a
// descriptor added while the loop runs is watched from then on, and the loop
// ends once the quit is posted, after what was posted before it and before
// what came after.
TEST (MessageLoop, RunsEveryCallbackAndEndsAtTheQuitAfterWhatCameBeforeIt)
{
    const auto record = runInChild ([] (std::string& r) {
        Pipe first, later;
        Ticks ticks (r);
        juce::LinuxEventLoop::registerFdCallback (first.fds[0], [&] (int) {
            first.drain();
            r += "first ";
            // Registered while the loop runs: seen on a later wake.
            juce::LinuxEventLoop::registerFdCallback (later.fds[0], [&] (int) {
                later.drain();
                r += "later ";
                juce::MessageManager::callAsync ([&] { r += "before-quit "; });
                juce::MessageManager::getInstance()->stopDispatchLoop();
                juce::MessageManager::callAsync ([&] { r += "after-quit "; });
            });
            later.poke();
        });
        juce::MessageManager::callAsync ([&] {
            r += "posted ";
            ticks.startTimer (5);
        });
        juce::Timer::callAfterDelay (100, [&] { first.poke(); });
        bramo::runMessageLoop();
        r += "ended";
        juce::LinuxEventLoop::unregisterFdCallback (later.fds[0]);
        juce::LinuxEventLoop::unregisterFdCallback (first.fds[0]);
    });
    EXPECT_EQ (record, "posted timer first later before-quit ended");
}

// Descriptors ready in one wake: one whose callback was dropped by an earlier
// callback of that wake is not called.
TEST (MessageLoop, ADescriptorDroppedInTheSameWakeIsNotCalled)
{
    const auto record = runInChild ([] (std::string& r) {
        Pipe a, b;
        const int lowFd = std::min (a.fds[0], b.fds[0]), highFd = std::max (a.fds[0], b.fds[0]);
        bool highRegistered = true;
        juce::LinuxEventLoop::registerFdCallback (lowFd, [&] (int) {
            a.drain();
            b.drain();
            r += "low ";
            juce::LinuxEventLoop::unregisterFdCallback (highFd);
            highRegistered = false;
            juce::MessageManager::getInstance()->stopDispatchLoop();
        });
        juce::LinuxEventLoop::registerFdCallback (highFd, [&] (int) { r += "high "; });
        a.poke();
        b.poke();
        bramo::runMessageLoop();
        r += "ended";
        if (highRegistered)
            juce::LinuxEventLoop::unregisterFdCallback (highFd);
        juce::LinuxEventLoop::unregisterFdCallback (lowFd);
    });
    EXPECT_EQ (record, "low ended");
}
