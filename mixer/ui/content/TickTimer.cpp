/*
 * Drives a callback from a timerfd registered with JUCE's message loop. Starting arms the
 * descriptor and registers it; an expiry makes it readable, and the loop then runs the lambda that
 * reads the count and calls onExpiry. Without a descriptor the same calls go to juce::Timer.
 */
#include "ui/content/TickTimer.h"

#include <juce_events/juce_events.h>

#include <cstdint>
#include <sys/timerfd.h>
#include <unistd.h>

namespace bramo::ui
{

TickTimer::TickTimer (std::function<void()> callback) : onExpiry (std::move (callback))
{
    fd = ::timerfd_create (CLOCK_MONOTONIC, TFD_NONBLOCK | TFD_CLOEXEC);
}

TickTimer::~TickTimer()
{
    juce::Timer::stopTimer();
    if (fd < 0)
        return;
    // Unregistered before the close, so that the loop is not left polling a closed descriptor.
    watch (false);
    ::close (fd);
}

// The loop polls every descriptor it holds on each of its wakes, so a stopped
// timer leaves it.
void TickTimer::watch (bool on)
{
    if (on == watched)
        return;
    watched = on;
    if (! on)
    {
        juce::LinuxEventLoop::unregisterFdCallback (fd);
        return;
    }
    juce::LinuxEventLoop::registerFdCallback (fd, [this] (int) {
        // The read clears the expiry count: left unread, the descriptor would stay readable and
        // wake the loop again at once.
        std::uint64_t expiries = 0;
        if (::read (fd, &expiries, sizeof (expiries)) == (ssize_t) sizeof (expiries) && expiries > 0 && onExpiry)
            onExpiry();
    });
}

void TickTimer::start (int ms)
{
    start (ms, ms);
}

void TickTimer::start (int ms, int firstMs)
{
    intervalMs = ms;
    if (fd < 0)
    {
        startTimer (ms);
        return;
    }
    const auto toSpec = [] (int v) {
        timespec t {};
        t.tv_sec = v / 1000;
        t.tv_nsec = (long) (v % 1000) * 1000000L;
        return t;
    };
    itimerspec spec {};
    spec.it_interval = toSpec (ms);
    // A first value of zero would disarm the timerfd.
    spec.it_value = toSpec (juce::jmax (1, firstMs));
    ::timerfd_settime (fd, 0, &spec, nullptr);
    watch (true);
}

void TickTimer::stop()
{
    intervalMs = 0;
    if (fd < 0)
    {
        juce::Timer::stopTimer();
        return;
    }
    const itimerspec off {};
    ::timerfd_settime (fd, 0, &off, nullptr);
    watch (false);
}

void TickTimer::timerCallback()
{
    if (onExpiry)
        onExpiry();
}

} // namespace bramo::ui
