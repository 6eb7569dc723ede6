#pragma once

#include "update/Durum.h"

#include <functional>

namespace bramo::guncelleme
{

// What the watcher's loop needs from the world, so tests can run it on a clock
// of their own.
struct WatcherWorld
{
    std::function<Durum (const juce::String& command)> query;
    std::function<juce::uint32()> now;
    // Waits; false when a stop was asked for (at once or during the wait).
    std::function<bool (int milliseconds)> wait;
    std::function<bool()> stopRequested;
    std::function<void (const Durum&)> report;
};

inline constexpr int watcherFirstWaitMs = 6000;
inline constexpr juce::uint32 watcherCheckIntervalMs = 1800000;
inline constexpr int watcherPollMs = 1000;
inline constexpr int watcherMaxPolls = 60;
inline constexpr int watcherDownloadWaitMs = 1500;
inline constexpr int watcherIdleWaitMs = 60000;

// The watcher thread's whole loop: "denetle" at the first pass and after 30
// minutes, "durum" otherwise, polls while the service is checking, then one report.
void runWatcherLoop (const WatcherWorld& world);

} // namespace bramo::guncelleme
