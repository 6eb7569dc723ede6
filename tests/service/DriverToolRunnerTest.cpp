// The driver tool runner and the cable naming loop in simulated time.

#include "SimulatedService.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <set>

using namespace simtest;

namespace
{

// gtest builds a new fixture for each test, so the stop flag, the folders and the simulated
// machine with its recorded runs never carry over.
struct DriverTool : public ::testing::Test
{
    Folders folders;
    SimulatedMachine machine;
    main::StopFlag stop;
    main::Config config;
};

TEST_F (DriverTool, NamingRetriesEveryFourSecondsUntilTheToolSucceedsThenRunsOnceMoreWithTheDefaults)
{
    int calls = 0;
    // Calls 1 to 4 return 3 and later ones 0. The text claims CIKIS_KODU=0 even on the failing
    // calls, so the retries must follow the exit code and not the output.
    machine.tool = [&] (const ProgramRun&) { return takma::RunResult { ++calls <= 4 ? 3 : 0, "CIKIS_KODU=0 " }; };
    const std::string defaults = folders.data + "/varsayilan.txt";
    main::run_cable_naming (config, stop, defaults, machine.environment (folders.data));
    const auto runs = machine.runsWith ("kablolar");
    ASSERT_EQ (runs.size(), 6u) << machine.log();
    // Failures at 3, 7, 11 and 15 are each followed by a four-second wait; the success at 19 is
    // followed five seconds later by the extra run at 24, six runs in all.
    const double expected[] = { 3, 7, 11, 15, 19, 24 };
    for (std::size_t i = 0; i < runs.size(); ++i)
    {
        EXPECT_NEAR (runs[i].at, expected[i], 0.01);
        EXPECT_EQ (runs[i].joined(), "kablolar " + defaults + " /log " + folders.data + "/bramosurucu.log");
    }
    EXPECT_EQ (machine.linesWith ("BramoSurucu kablolar " + defaults + ": kod Some(3) CIKIS_KODU=0 ").size(), 4u);
}

// With no defaults there is no follow-up run: one success ends the loop.
TEST_F (DriverTool, WithoutADefaultsFileSuccessEndsAtOnceAndSixtySecondsEndRetrying)
{
    machine.tool = [] (const ProgramRun&) { return takma::RunResult { 0, " " }; };
    main::run_cable_naming (config, stop, std::nullopt, machine.environment (folders.data));
    EXPECT_EQ (machine.runsWith ("kablolar /log").size(), 1u);

    // A second machine, so its run list starts empty and its times are not offset by the first
    // loop.
    SimulatedMachine failing;
    // No exit code at all, as when the program cannot be started, counts as a failure to retry and
    // is logged as "kod None".
    failing.tool = [] (const ProgramRun&) { return takma::RunResult { std::nullopt, "çalıştırılamadı: yok " }; };
    main::run_cable_naming (config, stop, std::nullopt, failing.environment (folders.data));
    const auto runs = failing.runsWith ("kablolar");
    ASSERT_FALSE (runs.empty());
    EXPECT_LE (runs.back().at, 63.0);
    EXPECT_GT (runs.back().at, 59.0);
    // 3 + 15 * 4 = 63, which makes 16 runs.
    EXPECT_EQ (runs.size(), 16u); // 3, 7, ... 63: the run past the deadline is the last
    EXPECT_FALSE (failing.linesWith ("kod None çalıştırılamadı: yok").empty());
}

TEST_F (DriverTool, AStopDuringAWaitRunsOnceMoreAndSkipsTheFollowUp)
{
    // The run at 3 fails and starts a wait that would last until 7. Any run from 4 on succeeds, so
    // the one after the stop would normally earn a follow-up with the defaults.
    machine.tool = [&] (const ProgramRun& r) { return takma::RunResult { r.at < 4 ? 3 : 0, " " }; };
    // Called with the simulated time; it raises the flag at 5, in the middle of that wait.
    machine.script = [&] (double t) {
        if (t >= 5.0)
            stop.set();
    };
    main::run_cable_naming (config, stop, folders.data + "/varsayilan.txt", machine.environment (folders.data));
    const auto runs = machine.runsWith ("kablolar");
    // Two runs, at 3 and 5: the wait was cut short, the last attempt was still made, and its
    // success led to no third run.
    ASSERT_EQ (runs.size(), 2u) << machine.log();
    EXPECT_NEAR (runs[1].at, 5.0, 0.01);
}

TEST_F (DriverTool, TheLogLineKeepsTheLastThreeOutputLines)
{
    // Five output lines shrink to the last three, joined by " | "; outputs of one or two lines are
    // logged in full.
    struct Case
    {
        std::string output;
        std::string logged;
    } cases[] = {
        { "bir\r\niki\nuc\ndort\nCIKIS_KODU=0", "BramoSurucu usbipyenile: kod Some(0) uc | dort | CIKIS_KODU=0" },
        { "tek", "BramoSurucu usbipyenile: kod Some(0) tek" },
        { "a\nb", "BramoSurucu usbipyenile: kod Some(0) a | b" },
    };
    for (const auto& c : cases)
    {
        SimulatedMachine m;
        m.tool = [&] (const ProgramRun&) { return takma::RunResult { 0, c.output }; };
        EXPECT_EQ (main::run_driver_tool (config, { "usbipyenile" }, m.environment (folders.data)), 0);
        ASSERT_EQ (m.lines.size(), 1u);
        EXPECT_EQ (m.lines[0].text, c.logged);
    }
}

// A tool that is not there gives nullopt, which callers can tell from every real exit code.
// Nothing is started, and the one log line names the skipped arguments.
TEST_F (DriverTool, AMissingToolIsLoggedAndGivesNoExitCode)
{
    machine.toolPresent = false;
    config.bramoSurucuPath = "/yok/BramoSurucu";
    const std::string defaults = folders.data + "/varsayilan.txt";
    EXPECT_EQ (main::run_driver_tool (config, { "varsayilankaydet", defaults }, machine.environment (folders.data)),
               std::nullopt);
    ASSERT_EQ (machine.lines.size(), 1u);
    EXPECT_EQ (machine.lines[0].text, "BramoSurucu bulunamadı; 'varsayilankaydet " + defaults + "' atlandı");
    EXPECT_TRUE (machine.runs.empty());
}

TEST_F (DriverTool, TheToolIsFoundBesideTheServiceElseInTheBuildTreesDrivertoolFolder)
{
    // An empty runs field means that no tool may be found. The second case has both places filled
    // and the one beside the service wins; the third fills only nearby folders that must not be
    // searched.
    struct Case
    {
        std::set<std::string> there;
        std::string runs;
    } cases[] = {
        { { "/sim/build/drivertool/BramoSurucu" }, "/sim/build/drivertool/BramoSurucu" },
        { { "/sim/build/service/BramoSurucu", "/sim/build/drivertool/BramoSurucu" }, "/sim/build/service/BramoSurucu" },
        { { "/sim/build/BramoSurucu", "/sim/drivertool/BramoSurucu", "/sim/build/service/drivertool/BramoSurucu" },
          "" },
    };
    for (const auto& c : cases)
    {
        SimulatedMachine m;
        // The search starts from this path: its own folder first, then the drivertool folder next
        // to it.
        m.programPath = "/sim/build/service/kalvor_hizmet";
        m.toolPaths = c.there;
        const auto code = main::run_driver_tool (config, { "usbipyenile" }, m.environment (folders.data));
        if (c.runs.empty())
        {
            EXPECT_EQ (code, std::nullopt);
            EXPECT_TRUE (m.runs.empty());
            ASSERT_EQ (m.lines.size(), 1u);
            EXPECT_EQ (m.lines[0].text, "BramoSurucu bulunamadı; 'usbipyenile' atlandı");
            continue;
        }
        EXPECT_EQ (code, 0);
        ASSERT_EQ (m.runs.size(), 1u);
        EXPECT_EQ (m.runs[0].program, c.runs);
    }
}

TEST_F (DriverTool, TheNamingThreadClearsTheBusyFlagAtTheEndAndRemovesTheDefaultsItWasGiven)
{
    // Starts as true, the state the thread has to undo, so the check below cannot pass by default.
    auto busy = std::make_shared<std::atomic<bool>> (true);
    main::cable_naming_thread (config, stop, busy, machine.environment (folders.data));
    EXPECT_FALSE (busy->load());
    EXPECT_EQ (machine.runsWith ("kablolar /log").size(), 1u);

    const std::string defaults = folders.data + "/varsayilan.txt";
    std::filesystem::create_directories (folders.data);
    // The temporary stream closes at the end of this statement, so the file is complete before the
    // thread function uses it.
    std::ofstream (defaults) << "kayit\n";
    // The first call left the flag false; without setting it again the second check would prove
    // nothing.
    busy->store (true);
    SimulatedMachine withFile;
    main::cable_naming_thread (config, stop, busy, withFile.environment (folders.data), defaults);
    EXPECT_FALSE (busy->load());
    // Two runs use the file, the success and its follow-up, so it may be removed only after the
    // second.
    EXPECT_EQ (withFile.runsWith ("kablolar " + defaults + " /log").size(), 2u);
    EXPECT_FALSE (std::filesystem::exists (defaults));
}

} // namespace
