// The device supervisor in simulated time: usbip and the driver tool are
// answered in-process, and a script plays what the host does with the devices.

#include "SimulatedService.h"

#include "service_frame.h"
#include "protocol/CableMemoryLayout.h"

#include "platform/Folders.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <map>

using namespace simtest;
namespace fs = std::filesystem;

namespace
{

// Each test describes the host in machine, runs the loop up to a simulated stop time, and then
// checks the recorded log lines and program runs.
class Supervisor : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // These flags are globals that outlive a test, and the pause test changes both, so they
        // are put back before each one.
        hizmet::PAUSED = false;
        hizmet::RESUMED = false;
    }

    // Runs the supervisor until the script's stop time.
    std::string runUntil (double stopAt)
    {
        // The script is copied here, so a test has to set its own before calling runUntil. It
        // plays first on each sleep, then the stop time is checked, so a change due at the stop
        // time is in place before the flag is set. The wrapper stays installed afterwards and goes
        // on running during the sleeps of the shutdown.
        auto play = machine.script;
        machine.script = [this, play, stopAt] (double t) {
            play (t);
            if (t >= stopAt)
                stop.set();
        };
        main::Config config;
        // This number comes back in the attach arguments as "--tcp-port 0", which the tests below
        // search for.
        config.port = 0;
        return main::run_loop (config, stop, machine.environment (folders.data));
    }

    // usbip as it behaves when everything works: the attach imports the device
    // on port N for bus id 1-N, and "usbip port" lists it; the host configures
    // it and asks for descriptors unless told not to. importsOn says which
    // devices' links come up.
    void hostAccepts (
        bool sendsRequests, std::function<bool (int)> importsOn = [] (int) { return true; })
    {
        machine.usbip = [this, sendsRequests, importsOn] (const ProgramRun& r) -> takma::RunResult {
            if (r.arguments.size() == 7 && r.arguments[2] == "attach")
            {
                const int n = std::stoi (r.arguments[6].substr (2));
                auto& d = *machine.devices[(std::size_t) n - 1];
                // Entered before importsOn is asked: a device whose link stays down is still
                // listed by "usbip port", so its attach looks successful and the supervisor has to
                // notice the dead link itself.
                imports[n] = r.arguments[1];
                if (! importsOn (n))
                    return { 0, " " };
                d.imported = true;
                if (sendsRequests)
                {
                    // One control request and configuration 1 make the device look set up by the
                    // host. Without them the link is up, but the supervisor reports the device as
                    // not recognised.
                    d.controlRequests = 1;
                    std::lock_guard<platform::PiMutex> g (d.usbStateLock);
                    d.usbState.configuration = 1;
                }
                return { 0, " " };
            }
            if (r.arguments == std::vector<std::string> { "port" })
            {
                std::string listing = "Imported USB devices\n====================\n";
                for (const auto& [n, tcpPort] : imports)
                    listing += "Port " + std::to_string (n)
                               + ": <Port in Use> at Full Speed(12Mbps)\n       3-1 -> usbip://127.0.0.1:" + tcpPort
                               + "/1-" + std::to_string (n) + "\n";
                return { 0, listing + " " };
            }
            if (! r.arguments.empty() && r.arguments[0] == "detach")
            {
                // From "detach -p 4" this takes the 4. Port N belongs to device N here, so the
                // same number frees the list entry and closes the link.
                const int n = std::stoi (r.arguments[2]);
                imports.erase (n);
                machine.devices[(std::size_t) n - 1]->imported = false; // the link closes
                return { 0, " " };
            }
            // A command this host does not know fails with a text of its own, so it shows up in
            // the log and does not pass for success.
            return { 1, "beklenmeyen komut" };
        };
    }

    std::vector<double> attachTimes (const std::string& busId)
    {
        // The substring search for "1-1" also finds "1-10", so the last argument is compared as a
        // whole.
        std::vector<double> t;
        for (const auto& r : machine.runsWith (" attach -r 127.0.0.1 -b " + busId))
            if (r.arguments.back() == busId)
                t.push_back (r.at);
        return t;
    }

    std::map<int, std::string> imports; // usbip port -> the TCP port it was attached from

    Folders folders;
    SimulatedMachine machine;
    main::StopFlag stop;
};

TEST_F (Supervisor, WaitsForUsbipLoggingOnceAndAStopEndsTheWaitWithoutMemory)
{
    // With usbip absent, start-up never gets past its wait, and the stop at 42 s arrives during
    // it. The empty result means the loop ended without an error.
    machine.usbipPresent = false;
    EXPECT_EQ (runUntil (42.0), "");
    const auto waiting = machine.linesWith ("usbip bulunamadı (");
    ASSERT_EQ (waiting.size(), 1u) << machine.log();
    EXPECT_NE (waiting[0].text.find ("); kurulmasını bekliyorum"), std::string::npos);
    // This line belongs to the shutdown of a started supervisor, and a stop during the wait skips
    // it.
    EXPECT_TRUE (machine.linesWith ("durdu").empty());
    struct stat st
    {};
    EXPECT_NE (::stat (platform::objectPath (ortak::cableMemoryName).c_str(), &st), 0) << "no cable memory";
    EXPECT_TRUE (machine.runs.empty());
}

TEST_F (Supervisor, UsbipInstalledLaterLetsStartUpGoOnWithinFiveSeconds)
{
    machine.usbipPresent = false;
    auto installAt = 12.0;
    machine.script = [&] (double t) {
        // The script answers from 12 s on, so the wait has to look again by 17 s at the latest to
        // pass the check below.
        if (t >= installAt)
            machine.usbipPresent = true;
    };
    EXPECT_EQ (runUntil (30.0), "");
    // The default usbip answer fails every attach, yet the supervisor still reports ready; being
    // ready does not depend on a device being attached.
    const auto ready = machine.linesWith ("hazır: ");
    ASSERT_EQ (ready.size(), 1u) << machine.log();
    EXPECT_LE (ready[0].at, installAt + 5.0);
}

TEST_F (Supervisor, AllAttachesFailingGivesReadyZeroOfTenAndARetryThirtySecondsLater)
{
    // In 70 s there is room for three passes: one at the start and two more, each 30 s after the
    // one before.
    EXPECT_EQ (runUntil (70.0), "");
    const auto ready = machine.linesWith ("hazır: ");
    ASSERT_EQ (ready.size(), 1u);
    EXPECT_EQ (ready[0].text, "hazır: 0/10 aygıt takılı");
    // One line for each of the ten devices over the whole run, although each of them is tried
    // three times.
    EXPECT_EQ (machine.linesWith (" takılamadı: hata").size(), 10u);
    const auto tries = attachTimes ("1-1");
    ASSERT_EQ (tries.size(), 3u) << machine.log();
    EXPECT_NEAR (tries[1] - ready[0].at, 30.0, 0.15);
    EXPECT_NEAR (tries[2] - tries[1], 30.0, 0.15);
    // Every attach goes after its own look at the imports, with Debian's usbip's arguments.
    for (const auto& run : machine.runsWith ("--tcp-port 0 attach -r 127.0.0.1 -b 1-1"))
    {
        // runsWith returned a copy and has released the lock, so it can be taken again here. The
        // pattern "1-1" matches "1-10" too, so the tenth device is checked as well.
        std::lock_guard<std::mutex> g (machine.lock);
        std::size_t i = 0;
        // Finds the run in the full list by time and arguments together, because the same
        // arguments come back on every pass. The search ends because each copy came from this
        // list.
        while (machine.runs[i].at != run.at || machine.runs[i].joined() != run.joined())
            ++i;
        ASSERT_GT (i, 0u);
        EXPECT_EQ (machine.runs[i - 1].joined(), "port");
    }
    // The same failure is said once, not on every pass.
    EXPECT_EQ (machine.linesWith ("usbip attach 1-1: kod Some(1) hata ").size(), 1u) << machine.log();
    EXPECT_EQ (machine.linesWith ("usbip attach --stop 1-1: kod Some(1) hata ").size(), 1u);
}

TEST_F (Supervisor, ControllerRestartsOncePerTenMinutesThenEachDeviceAfterTwentyAndLaterSixtySeconds)
{
    // Links come up but no request arrives, so every device looks attached and unrecognised, which
    // is the case that leads to a controller restart.
    hostAccepts (false);
    EXPECT_EQ (runUntil (700.0), "");
    EXPECT_EQ (machine.linesWith ("UYARI: Kalvor Tessel Giriş 1 takılı ama Linux 15 sn içinde").size(), 1u);
    EXPECT_EQ (machine.linesWith ("adlandırma atlandı, denetleyici yeniden başlatılacak").size(), 1u);

    const auto restarts = machine.runsWith ("usbipyenile");
    ASSERT_EQ (restarts.size(), 2u) << machine.log();
    // The supervisor gives Linux 15 s to recognise a device; the tolerance covers the steps in
    // which the loop sleeps.
    EXPECT_NEAR (restarts[0].at, 15.1, 0.25);
    // Ten minutes is the least distance between two restarts. The bound is 599.99 and not 600
    // because the times are sums held in doubles, and the upper bound leaves about a minute for
    // the wait under way when the ten minutes are over.
    EXPECT_GE (restarts[1].at - restarts[0].at, 599.99);
    EXPECT_LT (restarts[1].at - restarts[0].at, 661.0);

    // After the restart the devices come back 5 s later.
    const auto tries = attachTimes ("1-1");
    // Entry 0 is the attach at start-up, entry 1 follows the restart, and entry 2 follows the
    // first detach of this device alone.
    ASSERT_GE (tries.size(), 6u);
    EXPECT_NEAR (tries[1] - restarts[0].at, 5.0, 0.15);

    // Then per device: 20 s three times, then 60 s.
    const auto unknown = machine.linesWith ("Kalvor Tessel Giriş 1: Linux aygıtı tanımadı (");
    ASSERT_GE (unknown.size(), 5u) << machine.log();
    // The count in the text goes on rising while the wait changes from 20 s to 60 s at the fourth
    // time.
    const std::string expected[] = { "(20 sn istek yok, 1. kez)", "(20 sn istek yok, 2. kez)",
                                     "(20 sn istek yok, 3. kez)", "(60 sn istek yok, 4. kez)",
                                     "(60 sn istek yok, 5. kez)" };
    for (int i = 0; i < 5; ++i)
        EXPECT_NE (unknown[(std::size_t) i].text.find (expected[i]), std::string::npos)
            << unknown[(std::size_t) i].text;
    // A detached device is attached again a second later.
    EXPECT_NEAR (tries[2] - unknown[0].at, 1.0, 0.15);
    // All ten devices fail alike and come back together, so the total has to be a multiple of ten,
    // however many rounds fit into the run.
    EXPECT_EQ (machine.linesWith (": yeniden takıldı").size() % 10, 0u);
    // No requests, no naming at start; the first re-attach starts it (and it
    // never ends here, so no second one).
    EXPECT_EQ (machine.startedThreads.size(), 1u);
}

TEST_F (Supervisor, OneDroppedLinkIsDetachedAfterTwoSecondsAndAttachedASecondLater)
{
    hostAccepts (true);
    const double dropAt = 40.0;
    machine.script = [&] (double t) {
        // The short window makes the drop a single event. If the condition stayed true after 40 s,
        // the device would be dropped again right after its re-attach at about 43 s.
        if (t >= dropAt && t < dropAt + 0.05)
            machine.devices[3]->imported = false;
    };
    EXPECT_EQ (runUntil (60.0), "");
    ASSERT_EQ (machine.linesWith ("hazır: 10/10 aygıt takılı").size(), 1u) << machine.log();
    // Entry 3 of the table is device 4, with bus id 1-4 and usbip port 4.
    const auto lost = machine.linesWith ("Kalvor Tessel Giriş 4: bağlantı koptu (uyku / kapat-aç?); yeniden takılacak");
    ASSERT_EQ (lost.size(), 1u) << machine.log();
    EXPECT_NEAR (lost[0].at - dropAt, 2.0, 0.25);
    const auto detaches = machine.runsWith ("detach -p 4");
    // The stop detaches port 4 as well, so there can be more than one; the first one belongs to
    // the drop.
    ASSERT_GE (detaches.size(), 1u);
    EXPECT_NEAR (detaches[0].at, lost[0].at, 0.01);
    const auto tries = attachTimes ("1-4");
    // One attach at start-up and one after the drop. With the 2 s wait and the 1 s pause, the
    // second comes at about 43 s.
    ASSERT_EQ (tries.size(), 2u);
    EXPECT_NEAR (tries[1] - lost[0].at, 1.0, 0.15);
    EXPECT_EQ (machine.linesWith ("Kalvor Tessel Giriş 4: yeniden takıldı").size(), 1u);
    // Nobody else was touched.
    EXPECT_EQ (attachTimes ("1-5").size(), 1u);
    // The start-up naming has not ended here, so the re-attach starts none.
    EXPECT_EQ (machine.startedThreads.size(), 1u);
}

TEST_F (Supervisor, AllLinksDownGetThirtySecondsOfGrace)
{
    hostAccepts (true);
    const double dropAt = 40.0;
    machine.script = [&] (double t) {
        // All ten links go at once, which the supervisor treats unlike a single drop: it waits 30
        // s and not 2 s before it calls them lost.
        if (t >= dropAt && t < dropAt + 0.05)
            for (auto& d : machine.devices)
                d->imported = false;
    };
    // The lost lines are due at about 70 s, so the stop at 80 s leaves time for them to appear.
    EXPECT_EQ (runUntil (80.0), "");
    const auto lost = machine.linesWith (": bağlantı koptu");
    ASSERT_EQ (lost.size(), 10u) << machine.log();
    for (const auto& l : lost)
        EXPECT_NEAR (l.at - dropAt, 30.0, 0.25);
}

TEST_F (Supervisor, AWallClockJumpOfTenSecondsIsAWakeAndNineIsNot)
{
    hostAccepts (true);
    machine.script = [&] (double t) {
        // The jump is added on each script run inside the window, so two runs in it would give 18
        // s and pass the limit of ten.
        if (t >= 40.0 && t < 40.05)
            machine.wallOffset += seconds (9);
        if (t >= 50.0 && t < 50.05)
        {
            machine.wallOffset += seconds (10);
            // The link drops in the same step as the jump, so the wake has to find it at once.
            // Entry 5 is bus id 1-6, which is why port 6 is detached below.
            machine.devices[5]->imported = false;
        }
    };
    EXPECT_EQ (runUntil (60.0), "");
    const auto wakes = machine.linesWith ("sistem uyandı");
    ASSERT_EQ (wakes.size(), 1u) << machine.log();
    // The line gives the size of the jump in whole seconds and the number of dead links. The 9 s
    // jump at 40 s has left no line of its own.
    EXPECT_EQ (wakes[0].text, "sistem uyandı (uyku / kapat-aç, saat 10 sn atladı); 1 aygıtın bağlantısı kopmuş");
    EXPECT_NEAR (wakes[0].at, 50.0, 0.15);
    const auto detaches = machine.runsWith ("detach -p 6");
    ASSERT_EQ (detaches.size(), 2u) << "at the wake and at the stop";
    // No 2 s wait here: the detach comes in the same step as the wake. The usual lost-link line
    // must stay away too, or one drop would be reported twice.
    EXPECT_NEAR (detaches[0].at, 50.0, 0.15);
    EXPECT_TRUE (machine.linesWith ("bağlantı koptu").empty());
    EXPECT_EQ (machine.linesWith ("Kalvor Tessel Minör: yeniden takıldı").size(), 1u);
}

TEST_F (Supervisor, PausedSupervisionWaitsAndResumeWithEverythingImportedDetachesNothing)
{
    hostAccepts (true);
    machine.script = [&] (double t) {
        if (t >= 40.0 && t < 40.05)
        {
            // The link stays down for 10 s, far longer than the 2 s that would count as lost
            // without the pause.
            hizmet::PAUSED = true;
            machine.devices[2]->imported = false;
        }
        if (t >= 50.0 && t < 50.05)
        {
            // All three changes happen within one sleep, so the loop sees them together: when it
            // handles the resume, every link is already up.
            machine.devices[2]->imported = true; // back before the resume
            hizmet::PAUSED = false;
            hizmet::RESUMED = true;
        }
    };
    EXPECT_EQ (runUntil (60.0), "");
    const auto wakes = machine.linesWith ("sistem uyandı");
    ASSERT_EQ (wakes.size(), 1u) << machine.log();
    // The clock was not moved, so the jump is 0 s; the RESUMED flag alone brings about the wake
    // check.
    EXPECT_EQ (wakes[0].text, "sistem uyandı (uyku / kapat-aç, saat 0 sn atladı); 0 aygıtın bağlantısı kopmuş");
    EXPECT_TRUE (machine.linesWith ("bağlantı koptu").empty()) << "nothing acts while paused";
    // The stop makes ten detaches, one per device, so an eleventh would come from the pause or the
    // resume.
    EXPECT_TRUE (machine.runsWith ("detach -p").size() == 10u) << "only the stop detaches";
}

TEST_F (Supervisor, ASecondReattachWhileNamingRunsStartsNoSecondNamingThread)
{
    hostAccepts (true);
    machine.script = [&] (double t) {
        // The two drops are ten seconds apart, so the first device is back at about 43 s before
        // the second one goes, and there are two separate re-attaches.
        if (t >= 40.0 && t < 40.05)
            machine.devices[0]->imported = false;
        if (t >= 50.0 && t < 50.05)
            machine.devices[1]->imported = false;
    };
    EXPECT_EQ (runUntil (60.0), "");
    EXPECT_EQ (machine.linesWith (": yeniden takıldı").size(), 2u) << machine.log();
    // The simulated machine keeps thread bodies without running them, so the naming from start-up
    // still counts as running at both re-attaches.
    EXPECT_EQ (machine.startedThreads.size(), 1u);
}

TEST_F (Supervisor, StartUpNamingRunsBesideTheReadySupervisorAndTheStopDetachesAndWaitsForImports)
{
    hostAccepts (true);
    const auto defaults = folders.data + "/varsayilan.txt";
    // Plays the driver tool: the save command writes the defaults file, which the naming later
    // reads by its path. Every command reports success.
    machine.tool = [&] (const ProgramRun& r) {
        if (r.arguments.at (0) == "varsayilankaydet")
        {
            fs::create_directories (folders.data);
            std::ofstream (defaults) << "kayit\n";
        }
        return takma::RunResult { 0, "CIKIS_KODU=0 " };
    };
    EXPECT_EQ (runUntil (30.0), "");
    const auto save = machine.runsWith ("varsayilankaydet");
    ASSERT_EQ (save.size(), 1u);
    EXPECT_EQ (save[0].joined(), "varsayilankaydet " + defaults + " /log " + folders.data + "/bramosurucu.log");
    EXPECT_EQ (save[0].program, "/sim/kalvor/BramoSurucu");
    // Programs take no simulated time, so the save and the first attach can carry the same time
    // stamp; the small margin allows that.
    EXPECT_LT (save[0].at, attachTimes ("1-1").at (0) + 0.001);

    // Ready and supervising while the naming has not even begun: it runs on its
    // own thread (held back here until the test runs it).
    ASSERT_EQ (machine.linesWith ("hazır: 10/10 aygıt takılı").size(), 1u);
    ASSERT_EQ (machine.startedThreads.size(), 1u);
    EXPECT_TRUE (machine.runsWith ("kablolar").empty()) << machine.log();
    EXPECT_TRUE (fs::exists (defaults)) << "kept for the naming";

    // The detach closes every link, so the stop has nothing to wait for.
    const auto stopping = machine.linesWith ("duruyor: aygıtlar sökülüyor");
    const auto stopped = machine.linesWith ("durdu");
    ASSERT_EQ (stopping.size(), 1u);
    // The text can be part of more than one line, so the last match is taken as the end of the
    // shutdown.
    ASSERT_FALSE (stopped.empty());
    EXPECT_EQ (machine.runsWith ("detach -p").size(), 10u);
    EXPECT_NEAR (stopped.back().at - stopping[0].at, 0.0, 0.15) << "the detach closed every link";

    // The naming thread names with the saved defaults, once more 5 s after
    // success, then removes the file.
    stop.requested = false;
    // The script left by runUntil would set the stop flag again at the first sleep, since the time
    // is already past 30 s, so an empty one replaces it.
    machine.script = [] (double) {};
    // Runs the kept body on the test's own thread, so all of its work is done when the call
    // returns.
    machine.startedThreads[0]();
    const auto naming = machine.runsWith ("kablolar " + defaults);
    ASSERT_EQ (naming.size(), 2u) << machine.log();
    EXPECT_NEAR (naming[1].at - naming[0].at, 5.0, 0.15);
    EXPECT_FALSE (fs::exists (defaults));
}

TEST_F (Supervisor, WithoutVhciTheCablesAreNotAttachedAndItIsSaidOnceOverEveryPass)
{
    // The blank in front is how run_hidden joins an empty standard output to the error text.
    const std::string noVhci = " libusbip: error: udev_device_new_from_subsystem_sysname failed\n"
                               "usbip: error: open vhci_driver\nusbip: error: list imported devices";
    machine.usbip = [&] (const ProgramRun&) { return takma::RunResult { 1, noVhci }; };
    // Passes start at about 0, 30, 60 and 90 s, and each asks "usbip port" once per device, which
    // makes the 40 runs counted below.
    EXPECT_EQ (runUntil (100.0), "");
    EXPECT_EQ (machine.linesWith ("hazır: 0/10 aygıt takılı").size(), 1u);
    const auto said = machine.linesWith ("sanal kablolar bu makinede sistem ses aygıtı olarak takılamıyor");
    ASSERT_EQ (said.size(), 1u) << machine.log();
    // The three lines of the answer are joined with " | " and the leading blank is gone, so the
    // log entry stays on one line.
    EXPECT_EQ (said[0].text, "sanal kablolar bu makinede sistem ses aygıtı olarak takılamıyor: çekirdekte vhci-hcd "
                             "modülü yok (libusbip: error: udev_device_new_from_subsystem_sysname failed | usbip: "
                             "error: open vhci_driver | usbip: error: list imported devices); mikser kablolara kablo "
                             "belleğinden ulaşıyor");
    EXPECT_EQ (machine.linesWith ("Kalvor Tessel B2 takılamadı: çekirdekte vhci-hcd modülü yok").size(), 1u);
    // Four passes looked, none connected to the listener for nothing.
    EXPECT_EQ (machine.runsWith ("port").size(), 40u) << machine.log();
    EXPECT_TRUE (machine.runsWith ("attach").empty());
    EXPECT_TRUE (machine.linesWith ("usbip ").empty()) << machine.log();
}

TEST_F (Supervisor, ALinkThatNeverComesUpIsSaidLostOnceUntilItWasUpAgain)
{
    // Giriş 4's link does not come up until 60 s; the others are imported.
    double now = 0;
    // The test's now is read here and written by the script, so the links follow simulated time.
    // Until 60 s the attach of device 4 succeeds while its link stays down.
    hostAccepts (true, [&] (int n) { return n != 4 || now >= 60.0; });
    machine.script = [&] (double t) {
        now = t;
        if (t >= 80.0 && t < 80.05)
            machine.devices[3]->imported = false;
    };
    EXPECT_EQ (runUntil (100.0), "");
    // A lap is a lost link, a detach and a new attach. Ten is a loose lower bound for the laps
    // that fit into the first 60 s.
    ASSERT_GE (attachTimes ("1-4").size(), 10u) << "it kept trying";
    const auto lost = machine.linesWith ("Kalvor Tessel Giriş 4: bağlantı koptu (uyku / kapat-aç?); yeniden takılacak");
    ASSERT_EQ (lost.size(), 2u) << machine.log();
    EXPECT_LT (lost[0].at, 60.0);
    EXPECT_GE (lost[1].at, 80.0) << "the link was up in between";
    // Counted when the link really comes up: once after 60 s and once after the drop at 80 s. The
    // failed laps before that give no such line.
    EXPECT_EQ (machine.linesWith ("Kalvor Tessel Giriş 4: yeniden takıldı").size(), 2u);
    // Detached on every lap, said once for the laps, once for the drop, once at the stop.
    EXPECT_GE (machine.runsWith ("detach -p 4").size(), 10u);
    // The two blanks at the end belong to the text: one separates the exit code, the other is the
    // answer of a program that printed nothing.
    EXPECT_EQ (machine.linesWith ("usbip detach -p 4: kod Some(0)  ").size(), 3u);
}

TEST_F (Supervisor, StopWaitsAtMostThreeSecondsForImportsToEnd)
{
    hostAccepts (true);
    // Kept as a copy, because the new answer function replaces the one it has to call for
    // everything but a detach.
    auto accepts = machine.usbip;
    machine.usbip = [accepts] (const ProgramRun& r) {
        // The detach reports success without clearing imported, so the shutdown keeps seeing ten
        // open links and has to give up by itself.
        return r.arguments.at (0) == "detach" ? takma::RunResult { 0, " " } : accepts (r); // links stay up
    };
    EXPECT_EQ (runUntil (30.0), "");
    const auto stopping = machine.linesWith ("duruyor: aygıtlar sökülüyor");
    const auto stopped = machine.linesWith ("durdu");
    ASSERT_EQ (stopping.size(), 1u);
    ASSERT_FALSE (stopped.empty());
    // With links that stay up the wait runs to its full limit of 3 s; where the detach closes
    // them, as in the naming test, it takes next to none.
    EXPECT_NEAR (stopped.back().at - stopping[0].at, 3.0, 0.15);
}

} // namespace
