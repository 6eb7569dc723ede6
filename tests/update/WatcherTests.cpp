/*
 * Runs the watcher's loop on a simulated clock and checks when it asks "denetle" or "durum" and
 * when it reports. Each test gives a SimulatedWorld its answers and a number of reports, calls
 * run(), and then compares the recorded commands and reports by their clock times. Only the loop's
 * waits move the clock, so a test that covers half an hour takes no real time and the expected
 * times are exact.
 */
#include "update/UpdateWatcher.h"

#include <deque>
#include <gtest/gtest.h>
#include <vector>

using namespace bramo::guncelleme;

namespace
{
Durum reply (const char* stage, const char* version = "")
{
    Durum d;
    d.yanitAlindi = true;
    d.asama = stage;
    d.yeni = version;
    return d;
}

// The watcher's world on a clock of the test's: waits move the clock, the
// service answers from a script (its last answer repeats), the run stops after
// a number of reports.
struct SimulatedWorld
{
    juce::uint32 clock = 0;
    std::deque<Durum> script;
    // What query returns once the script is empty. A test that sets it and leaves the script empty
    // gets the same answer to every command.
    Durum last;
    size_t stopAfterReports = 10;
    std::vector<std::pair<juce::uint32, juce::String>> commands;
    std::vector<std::pair<juce::uint32, Durum>> reports;
    std::vector<int> waits;

    void run()
    {
        WatcherWorld w;
        w.query = [this] (const juce::String& command) {
            commands.emplace_back (clock, command);
            if (! script.empty())
            {
                last = script.front();
                script.pop_front();
            }
            return last;
        };
        w.now = [this] { return clock; };
        w.wait = [this] (int ms) {
            waits.push_back (ms);
            clock += (juce::uint32) ms;
            // The clock has already moved when the stop is signalled. The condition mirrors
            // stopRequested, so both ways of learning of a stop agree.
            return reports.size() < stopAfterReports;
        };
        w.stopRequested = [this] { return reports.size() >= stopAfterReports; };
        w.report = [this] (const Durum& d) { reports.emplace_back (clock, d); };
        runWatcherLoop (w);
    }
};
} // namespace

TEST (UpdateWatcher, ChecksFirstThenEveryHalfHourAndAsksStatusBetween)
{
    SimulatedWorld world;
    world.last = reply ("guncel");
    world.stopAfterReports = 33;
    world.run();
    ASSERT_EQ (world.commands.size(), 33u);
    EXPECT_EQ (world.commands[0], std::make_pair (juce::uint32 (6000), juce::String ("denetle")));
    int checks = 0;
    for (size_t i = 0; i < world.commands.size(); ++i)
    {
        const auto& [at, command] = world.commands[i];
        // Pass 30 falls at 1806000 ms, exactly 1800000 after the first check, and still asks
        // "durum"; pass 31 at 1866000 is the first beyond the half hour.
        EXPECT_EQ (at, 6000u + 60000u * (juce::uint32) i);
        // More than 30 minutes after the check at 6 s: the pass at 31 min checks again.
        const bool expected = i == 0 || i == 31;
        EXPECT_EQ (command == "denetle", expected) << "pass " << i;
        checks += command == "denetle";
    }
    EXPECT_EQ (checks, 2);
}

TEST (UpdateWatcher, PollsWhileCheckingThenReportsOnce)
{
    SimulatedWorld world;
    // Asked at 6, 7, 8 and 9 s: "bos" keeps the polling going just as "denetleniyor" does, and
    // only the fourth answer is reported.
    world.script = { reply ("denetleniyor"), reply ("denetleniyor"), reply ("bos"), reply ("indiriliyor", "1.1.0") };
    world.stopAfterReports = 2;
    world.run();
    ASSERT_GE (world.commands.size(), 5u);
    EXPECT_EQ (world.commands[0].second, "denetle");
    for (size_t i = 1; i <= 3; ++i)
    {
        EXPECT_EQ (world.commands[i].second, "durum");
        EXPECT_EQ (world.commands[i].first, 6000u + 1000u * (juce::uint32) i);
    }
    ASSERT_EQ (world.reports.size(), 2u);
    EXPECT_EQ (world.reports[0].second.asama, "indiriliyor");
    EXPECT_EQ (world.reports[0].first, 9000u);
    // A running download is followed every 1.5 s.
    EXPECT_EQ (world.commands[4].first, 10500u);
}

TEST (UpdateWatcher, PollsAtMostSixtyTimesAndStopsAtASilentPoll)
{
    {
        SimulatedWorld world;
        world.last = reply ("denetleniyor");
        world.stopAfterReports = 1;
        world.run();
        // One check at 6 s plus sixty polls a second apart: 6000 + 60 * 1000 = 66000, when the
        // unfinished state is reported as it stands.
        EXPECT_EQ (world.commands.size(), 61u);
        EXPECT_EQ (world.reports.at (0).first, 66000u);
    }
    {
        SimulatedWorld world;
        world.script = { reply ("denetleniyor"), Durum {} };
        world.stopAfterReports = 2;
        world.run();
        ASSERT_EQ (world.reports.size(), 2u);
        EXPECT_FALSE (world.reports[0].second.yanitAlindi);
        EXPECT_EQ (world.commands.size(), 3u);
        // No service: the next pass comes after a minute, and asks "durum".
        EXPECT_EQ (world.commands[2], std::make_pair (juce::uint32 (67000), juce::String ("durum")));
    }
}

TEST (UpdateWatcher, AStopDuringTheFirstWaitAsksNothing)
{
    SimulatedWorld world;
    world.stopAfterReports = 0;
    world.run();
    EXPECT_TRUE (world.commands.empty());
    EXPECT_TRUE (world.reports.empty());
}
