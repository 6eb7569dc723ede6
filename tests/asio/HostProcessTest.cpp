// The mixer's bridge in this process and a DAW stand-in as a second process,
// meeting over the real memory and tick event.

#include "AsioTestSupport.h"

#include <gtest/gtest.h>

using namespace asiotest;

namespace
{
// A refused host must report this text exactly. Two tests compare the whole string, so a change to
// the driver's message must be made here as well.
constexpr const char* busyText = "Kalvor Tessel ASIO su anda baska bir programda acik.";

// gtest builds a new fixture for each test, so each test starts with its own bridge. Hosts are
// locals of the test bodies and are therefore destroyed before the bridge and the view.
struct TwoProcesses : ::testing::Test
{
    TempFolders folders;
    std::unique_ptr<bramo::AsioBridge> bridge = bramo::AsioBridge::create();
    BridgeView view;

    // The bridge already exists here because its member initializer ran first. A failed ASSERT in
    // SetUp makes gtest skip the test body, so the tests use bridge and view unchecked.
    void SetUp() override
    {
        ASSERT_TRUE (bridge->isOpen());
        ASSERT_TRUE (view.open());
    }

    // ASSERT_ macros need a void function, so a failed start is only recorded here and the caller
    // still gets the object. The name serves just to label that failure.
    std::unique_ptr<HostProcess> host (const std::string& name, std::vector<std::string> args)
    {
        auto h = std::make_unique<HostProcess> (std::move (args));
        EXPECT_TRUE (h->started()) << name;
        return h;
    }

    // This waits for the running word, not for the claim: a host started with --query sets
    // clientPid while isClientRunning stays false.
    bool waitForClient()
    {
        return waitUntil ([&] { return bridge->isClientRunning(); });
    }
};
} // namespace

TEST_F (TwoProcesses, HostGetsTracksAndBusMixesAndTheMixerGetsItsReturns)
{
    struct Case
    {
        const char* outputs;
        int soundingOutputs;
    };
    for (const auto& c : { Case { "all", 8 }, Case { "0,1", 2 } })
    {
        SCOPED_TRACE (c.outputs);
        // A fresh mixer each time, so nothing of the previous host is still unread.
        bridge.reset();
        // The old bridge is gone before this runs. Assigning without the reset would create the
        // new bridge while the old one was still alive.
        bridge = bramo::AsioBridge::create();
        bridge->setFormat (48000, 256);
        // These cover the three naming paths: Turkish letters are folded to ASCII, an empty name
        // becomes "Track 2", and a plain name passes through. Inputs come in L/R pairs, so the
        // third track is at indices 4 and 5, and the mixes start at 16.
        bridge->setTrackNames ({ "Çağrı Şölen", "", "Vokal" });

        EngineLoop engine (*bridge, 256);
        engine.run();
        auto h =
            host (std::string ("host-") + c.outputs, { "--block", "256", "--switches", "300", "--outputs", c.outputs });
        ASSERT_EQ (0, h->wait());
        // The engine has to run until the host has exited, because the host's real blocks come
        // from its ticks.
        engine.halt();
        const auto out = h->output();

        EXPECT_EQ ("1", out.at ("init"));
        EXPECT_EQ ("Hata yok", out.at ("error_after"));
        EXPECT_EQ (24, num (out, "inputs"));
        EXPECT_EQ (8, num (out, "outputs"));
        EXPECT_EQ ("Cagri Solen L", out.at ("name_in_0"));
        EXPECT_EQ ("Cagri Solen R", out.at ("name_in_1"));
        EXPECT_EQ ("Track 2 L", out.at ("name_in_2"));
        EXPECT_EQ ("Vokal R", out.at ("name_in_5"));
        EXPECT_EQ ("A1 L", out.at ("name_in_16"));
        EXPECT_EQ ("B2 R", out.at ("name_in_23"));
        EXPECT_EQ ("DAW 1 L", out.at ("name_out_0"));
        EXPECT_EQ ("DAW 4 R", out.at ("name_out_7"));
        // The input latency is one block of 256 frames and the output latency is two.
        EXPECT_EQ (256, num (out, "latency_in"));
        EXPECT_EQ (512, num (out, "latency_out"));
        EXPECT_EQ (0, num (out, "timeout"));

        // Every real block held all 24 rings in ring order, one frame run throughout.
        EXPECT_GE (num (out, "real"), 200);
        EXPECT_EQ (0, num (out, "bad"));
        EXPECT_EQ (0, num (out, "gaps"));

        // What the host played came back in order on the channels it created.
        EXPECT_GE (engine.realBlocks.load(), 100);
        EXPECT_EQ (0, engine.badBlocks.load());
        // Channels the host did not create must stay at exactly zero, so with "0,1" channels 2 to
        // 7 may not carry a single block.
        for (int k = 0; k < 8; ++k)
        {
            if (k < c.soundingOutputs)
                EXPECT_GE (engine.channelBlocks[k].load(), 100) << k;
            else
                EXPECT_EQ (0, engine.channelBlocks[k].load()) << k;
        }
        EXPECT_EQ (0u, view.mem->clientPid);
        EXPECT_FALSE (bridge->isClientRunning());
    }
}

TEST_F (TwoProcesses, BlockRatiosGiveTheBufferSwitchCounts)
{
    struct Case
    {
        int engineBlock, hostBlock;
    };
    // The pairs cover equal blocks, two host blocks per tick, one host block every second tick,
    // and 256/100, where a remainder is carried from tick to tick.
    for (const auto& c : { Case { 256, 256 }, Case { 512, 256 }, Case { 128, 256 }, Case { 256, 100 } })
    {
        SCOPED_TRACE (std::to_string (c.engineBlock) + "/" + std::to_string (c.hostBlock));
        // The folder is shared by all four cases, so each needs its own file name. The file left
        // by one case would otherwise stop the next host early.
        const auto stopFile =
            folders.path ("stop-" + std::to_string (c.engineBlock) + "-" + std::to_string (c.hostBlock));
        auto h = host (
            "ratio", { "--block", std::to_string (c.hostBlock), "--switches", "100000000", "--until-file", stopFile });
        // Ticking before the host runs would write frames that it might not count, and the exact
        // comparison below would fail.
        ASSERT_TRUE (waitForClient());
        EXPECT_EQ ((uint32_t) c.hostBlock, bridge->getClientBlockSize());

        // Lock step: after each tick the driver's real blocks must reach exactly
        // the whole host blocks written so far, and never more.
        EngineLoop engine (*bridge, c.engineBlock, false);
        // The same bridge serves every case, so the count is measured from here and not assumed to
        // start at zero.
        const auto startCount = view.get (view.mem->outputBlockCount);
        for (int tick = 1; tick <= 60; ++tick)
        {
            engine.tick();
            // Multiplying before dividing keeps the carried remainder. With 256/100, tick 1 gives
            // 2 blocks with 56 frames left over, and tick 2 gives 512 / 100 = 5 in total, not 4.
            const auto expected = startCount + (uint64_t) (tick * c.engineBlock / c.hostBlock);
            // The wait ends as soon as the count is reached, and the equality check after it
            // catches a driver that went too far.
            ASSERT_TRUE (waitUntil ([&] { return view.get (view.mem->outputBlockCount) >= expected; }, 10.0)) << tick;
            ASSERT_EQ (expected, view.get (view.mem->outputBlockCount)) << tick;
        }
        // Inside the loop, a late extra block shows up at the next tick. The last tick has no
        // successor, so this pause gives such a block time to appear.
        std::this_thread::sleep_for (std::chrono::milliseconds (30));
        EXPECT_EQ (startCount + (uint64_t) (60 * c.engineBlock / c.hostBlock), view.get (view.mem->outputBlockCount));

        touch (stopFile);
        ASSERT_EQ (0, h->wait());
        const auto out = h->output();
        // The host's own tally must agree with the shared counter, for example 60 * 256 / 100 =
        // 153 blocks.
        EXPECT_EQ (60 * c.engineBlock / c.hostBlock, num (out, "real"));
        EXPECT_EQ (0, num (out, "bad"));
        EXPECT_EQ (0, num (out, "gaps"));
    }
}

TEST_F (TwoProcesses, ClosedMixerGivesSilentBlocksAtTheNominalPeriod)
{
    EngineLoop engine (*bridge, 256);
    const auto stopFile = folders.path ("stop");
    auto h = host ("host", { "--block", "256", "--switches", "100000000", "--until-file", stopFile });
    ASSERT_TRUE (waitForClient());
    engine.run();
    ASSERT_TRUE (waitUntil ([&] { return view.get (view.mem->outputBlockCount) >= 40; }));
    // The engine works on this bridge, so it is halted before the bridge is closed.
    engine.halt();
    bridge->close();

    const auto outputPos = view.get (view.mem->outputWritePos);
    std::this_thread::sleep_for (std::chrono::milliseconds (1000));
    EXPECT_EQ (outputPos, view.get (view.mem->outputWritePos)); // silent blocks give the mixer nothing
    touch (stopFile);
    ASSERT_EQ (0, h->wait());
    const auto out = h->output();

    EXPECT_GE (num (out, "real"), 40);
    // One second holds about 187 periods of 5333 us, so 60 leaves ample room for the wait before
    // silence sets in and for a slow machine.
    EXPECT_GE (num (out, "silent"), 60);
    EXPECT_EQ (0, num (out, "bad"));
    // 256 frames at 48000 Hz: 5333 us.
    EXPECT_GT (num (out, "silent_gap_mean_us"), 4000);
    EXPECT_LT (num (out, "silent_gap_mean_us"), 8000);
    // The text lists the runs in order, separated by spaces, so index 0 is the first run and " R"
    // would be a later real one.
    EXPECT_EQ ('R', out.at ("runs")[0]);
    EXPECT_EQ (std::string::npos, out.at ("runs").find (" R")) << out.at ("runs"); // no real block after the close
}

TEST_F (TwoProcesses, StalledMixerIsAwaitedThenFreeRunsAndIsFollowedAgain)
{
    EngineLoop engine (*bridge, 256);
    const auto stopFile = folders.path ("stop");
    auto h = host ("host", { "--block", "256", "--switches", "100000000", "--until-file", stopFile });
    ASSERT_TRUE (waitForClient());
    engine.run();
    ASSERT_TRUE (waitUntil ([&] { return view.get (view.mem->outputBlockCount) >= 30; }));
    engine.halt(); // the mixer lives on but writes nothing

    // The stall limit is about 4 * 5.3 + 100 = 121 ms. That leaves some 579 ms of this pause, or
    // about 108 periods, for silent blocks, well above the 40 required below.
    std::this_thread::sleep_for (std::chrono::milliseconds (700));
    const auto countDuringStall = view.get (view.mem->outputBlockCount);
    engine.run();
    // Thirty more blocks than at the stall show that the driver has gone back to following the
    // mixer.
    ASSERT_TRUE (waitUntil ([&] { return view.get (view.mem->outputBlockCount) >= countDuringStall + 30; }));
    engine.halt();
    touch (stopFile);
    ASSERT_EQ (0, h->wait());
    const auto out = h->output();

    // Real, then silence once the stall limit (4 periods + 100 ms) has passed, then real again.
    EXPECT_GE (num (out, "real_to_silent_us"), 100000);
    EXPECT_GE (num (out, "silent"), 40);
    EXPECT_GT (num (out, "silent_gap_mean_us"), 4000);
    EXPECT_LT (num (out, "silent_gap_mean_us"), 8000);
    EXPECT_EQ (0, num (out, "bad"));
    const auto runs = out.at ("runs");
    ASSERT_EQ ('R', runs[0]) << runs;
    // The second search starts at the first silent run, so only a real run that comes after the
    // silence counts.
    const auto firstSilent = runs.find (" S");
    ASSERT_NE (std::string::npos, firstSilent) << runs;
    EXPECT_NE (std::string::npos, runs.find (" R", firstSilent)) << runs;
}

TEST_F (TwoProcesses, FreeRunMakesUpOnlyAFewPeriodsAfterTheHostStalled)
{
    // No ticks at all: after the stall limit the driver runs on its own clock;
    // one callback then hangs for 600 ms (about 112 periods).
    auto h = host ("host", { "--block", "256", "--switches", "150", "--stall-after", "20", "--stall-ms", "600" });
    ASSERT_EQ (0, h->wait());
    const auto out = h->output();
    EXPECT_GE (num (out, "silent"), 150);
    // Making up the whole hang would take about 600 / 5.33 = 112 calls in quick succession, so a
    // limit of 20 tells a capped catch-up from a full one.
    EXPECT_LE (num (out, "after_stall_fast"), 20) << "missed periods were called back to back";
}

TEST_F (TwoProcesses, SecondHostIsRefusedWhileTheFirstLivesAndTakesOverFromADeadOne)
{
    const auto stopFile = folders.path ("stop");
    auto first = host ("first", { "--block", "256", "--switches", "100000000", "--until-file", stopFile });
    ASSERT_TRUE (first->waitFor ("start"));
    ASSERT_TRUE (waitForClient());

    auto second = host ("second", { "--query" });
    ASSERT_EQ (0, second->wait());
    EXPECT_EQ ("0", second->output().at ("init"));
    EXPECT_EQ (busyText, second->output().at ("error_after"));
    // The refused host must not have overwritten the claim of the first.
    EXPECT_EQ ((uint32_t) first->id(), view.get (view.mem->clientPid));

    // Killed: its claim and its running word stay behind, and are taken over.
    first->killHard();
    // isClientRunning still says true for a dead process, so it reflects the word left in shared
    // memory and not whether the host is alive.
    EXPECT_TRUE (bridge->isClientRunning());
    // The stop file keeps the third host alive after init, so its claim can be read before a
    // normal exit clears it.
    const auto thirdStop = folders.path ("third-stop");
    auto third = host ("third", { "--query", "--until-file", thirdStop });
    ASSERT_TRUE (third->waitFor ("error_after"));
    EXPECT_EQ ("1", third->output().at ("init"));
    EXPECT_EQ ((uint32_t) third->id(), view.get (view.mem->clientPid));
    EXPECT_FALSE (bridge->isClientRunning());

    touch (thirdStop);
    ASSERT_EQ (0, third->wait());
    EXPECT_EQ (0u, view.get (view.mem->clientPid));

    // Released in order: the next host gets it at once.
    auto fourth = host ("fourth", { "--query" });
    ASSERT_EQ (0, fourth->wait());
    EXPECT_EQ ("1", fourth->output().at ("init"));
}

TEST_F (TwoProcesses, HostsStartingTogetherClaimTheBridgeOnce)
{
    // The start time lies half a second ahead, in nanoseconds, so that all six processes can be
    // launched before any of them tries to claim the bridge.
    const auto startAt = nowNs() + 500000000ull;
    const auto stopFile = folders.path ("stop");
    std::vector<std::unique_ptr<HostProcess>> hosts;
    for (int i = 0; i < 6; ++i)
        hosts.push_back (host ("h" + std::to_string (i),
                               { "--query", "--start-at", std::to_string (startAt), "--until-file", stopFile }));
    // Every host must have its answer before the stop file appears. A winner that left early would
    // free the bridge, and a second host could then win rightfully.
    for (auto& h : hosts)
        ASSERT_TRUE (h->waitFor ("error_after"));
    touch (stopFile);

    int winners = 0;
    for (auto& h : hosts)
    {
        ASSERT_EQ (0, h->wait());
        const auto out = h->output();
        if (out.at ("init") == "1")
            ++winners;
        else
            EXPECT_EQ (busyText, out.at ("error_after"));
    }
    EXPECT_EQ (1, winners);
}

TEST_F (TwoProcesses, HalvesAlternateFromStartWithAndWithoutTimeInfo)
{
    // No engine runs in this test, so the callbacks do not depend on mixer ticks. The rate set
    // here is the one expected in the time info.
    bridge->setFormat (44100, 128);
    struct Case
    {
        bool timeInfo;
    };
    for (const auto& c : { Case { true }, Case { false } })
    {
        SCOPED_TRACE (c.timeInfo);
        std::vector<std::string> args { "--block", "64", "--switches", "16" };
        if (! c.timeInfo)
            args.push_back ("--no-timeinfo");
        auto h = host ("host", args);
        ASSERT_EQ (0, h->wait());
        const auto out = h->output();
        // There is one digit per switch, 16 in all: the buffer half starts at 0 and flips on each
        // call.
        EXPECT_EQ ("0101010101010101", out.at ("halves"));
        EXPECT_EQ (c.timeInfo ? 16 : 0, num (out, "timeinfo_calls"));
        EXPECT_EQ (c.timeInfo ? 0 : 16, num (out, "plain_calls"));
        if (c.timeInfo)
        {
            EXPECT_EQ (44100, num (out, "time_info_rate"));
        }
    }
}

TEST_F (TwoProcesses, StopInsideACallbackDoesNotWaitForItself)
{
    auto h = host ("host", { "--block", "64", "--switches", "1000", "--stop-in-callback", "5" });
    // If the stop waited for the callback it was called from, the host would never exit, so the
    // wait has a limit.
    ASSERT_EQ (0, h->wait (30.0));
    const auto out = h->output();
    EXPECT_EQ (0, num (out, "timeout"));
    // Callbacks count from 0, so stopping in number 5 makes it the sixth and last.
    EXPECT_EQ (6, num (out, "switches"));
    EXPECT_EQ ("0", out.at ("release"));
    EXPECT_EQ (0u, view.get (view.mem->clientRunning));
}

TEST_F (TwoProcesses, ACarelessHostCallingBackInsideItsCallbackNeitherCrashesNorHangs)
{
    struct Case
    {
        const char* calls;
        std::map<std::string, std::string> expected;
        bool releasedInside;
    };
    // As the host prints them: stop and dispose give ASE_OK (0), a refused call
    // ASE_InvalidMode (-997), init ASIOFalse (0), the last release a count of 0
    // while the library still says S_FALSE (1) to an unload.
    const Case cases[] = {
        { "release", { { "cb_release", "0" }, { "cb_can_unload", "1" } }, true },
        { "stop,dispose,release",
          { { "cb_stop", "0" }, { "cb_dispose", "0" }, { "cb_release", "0" }, { "cb_can_unload", "1" } },
          true },
        { "dispose", { { "cb_dispose", "0" }, { "release", "0" } }, false },
        { "stop,start,create,init",
          { { "cb_stop", "0" },
            { "cb_start", "-997" },
            { "cb_create", "-997" },
            { "cb_init", "0" },
            { "release", "0" } },
          false },
        { "dispose,start", { { "cb_dispose", "0" }, { "cb_start", "-997" }, { "release", "0" } }, false },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.calls);
        // The loop variable must stay a reference, since its address minus the array start gives
        // the case index for the label.
        auto h = host (std::string ("misuse-") + std::to_string (&c - cases),
                       { "--block", "64", "--switches", "1000", "--misuse-at", "5", "--misuse", c.calls });
        ASSERT_EQ (0, h->wait (30.0));
        const auto out = h->output();
        EXPECT_EQ (6, num (out, "switches")) << "no block after the callback that stopped it";
        // A key the host did not print is compared as "(none)", so the failure names it and at()
        // does not throw.
        for (const auto& [key, value] : c.expected)
            EXPECT_EQ (value, out.count (key) != 0 ? out.at (key) : "(none)") << key;
        // Inside the callback an unload was still refused with 1. By the end it must be allowed.
        EXPECT_EQ ("0x00000000", out.at ("can_unload")) << "the driver is gone in the end";
        // The host prints "release" only for a release made after the callback, so the key is
        // missing when the last reference was dropped inside it.
        EXPECT_EQ (c.releasedInside, out.count ("release") == 0);
        EXPECT_EQ (0u, view.get (view.mem->clientRunning));
        EXPECT_EQ (0u, view.get (view.mem->clientPid)) << "the bridge is free for the next host";
    }
}
