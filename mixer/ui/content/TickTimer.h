#pragma once

#include <juce_events/juce_events.h>

#include <functional>

namespace bramo::ui
{

// A periodic timer read by the message thread's own event loop: an absolute
// monotonic deadline every interval (no drift), and each expiry wakes only the
// message thread, with none of juce::Timer's hand-over through its own thread.
// Expiries missed while the thread was busy give one call, as juce::Timer does.
// Where no timerfd can be made (no descriptor left), a juce::Timer stands in.
class TickTimer : private juce::Timer
{
public:
    explicit TickTimer (std::function<void()> onExpiry);
    ~TickTimer();

    // The first call one interval from now; restarting moves it.
    void start (int intervalMs);
    // The first call firstMs from now, then one every interval.
    void start (int intervalMs, int firstMs);
    void stop();
    int getIntervalMs() const noexcept { return intervalMs; }

private:
    void timerCallback() override;
    void watch (bool on);

    std::function<void()> onExpiry;
    int fd = -1;
    bool watched = false;
    int intervalMs = 0;

    TickTimer (const TickTimer&) = delete;
    TickTimer& operator= (const TickTimer&) = delete;
};

} // namespace bramo::ui
