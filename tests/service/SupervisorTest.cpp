// The device supervisor in simulated time: usbip and the driver tool are
// answered in-process, and a script plays what Windows does with the devices.

#include "SimulatedService.h"

#include "hizmet_cerceve.h"
#include "protocol/CableMemoryLayout.h"

#include "platform/Folders.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

using namespace simtest;

namespace
{

class Supervisor : public ::testing::Test
{
protected:
    void SetUp() override
    {
        hizmet::PAUSED = false;
        hizmet::RESUMED = false;
    }

    // Runs the supervisor until the script's stop time.
    std::string runUntil (double stopAt)
    {
        auto play = machine.script;
        machine.script = [this, play, stopAt] (double t) {
            play (t);
            if (t >= stopAt)
                stop.set();
        };
        main::Config config;
        config.port = 0;
        return main::run_loop (config, stop, machine.environment (folders.data));
    }

    // usbip-win2 as it behaves when everything works: the attach imports the
    // device; Windows configures it and asks for descriptors unless told not to.
    void windowsAccepts (bool sendsRequests)
    {
        machine.usbip = [this, sendsRequests] (const ProgramRun& r) -> takma::RunResult {
            if (r.arguments.size() >= 8 && r.arguments[2] == "attach" && r.arguments[7] == "--once")
            {
                const int n = std::stoi (r.arguments[6].substr (2));
                auto& d = *machine.devices[(std::size_t) n - 1];
                d.imported = true;
                if (sendsRequests)
                {
                    d.controlRequests = 1;
                    std::lock_guard<platform::PiMutex> g (d.usbStateLock);
                    d.usbState.configuration = 1;
                }
                return { 0, "succesfully attached to port " + std::to_string (n) + " " };
            }
            if (! r.arguments.empty() && r.arguments[0] == "detach")
            {
                const int n = std::stoi (r.arguments[2]);
                machine.devices[(std::size_t) n - 1]->imported = false; // the link closes
                return { 0, " " };
            }
            return { 0, " " };
        };
    }

    std::vector<double> attachTimes (const std::string& busId)
    {
        std::vector<double> t;
        for (const auto& r : machine.runsWith ("-b " + busId + " --once"))
            t.push_back (r.at);
        return t;
    }

    Folders folders;
    SimulatedMachine machine;
    main::StopFlag stop;
};

TEST_F (Supervisor, WaitsForUsbipLoggingOnceAndAStopEndsTheWaitWithoutMemory)
{
    machine.usbipPresent = false;
    EXPECT_EQ (runUntil (42.0), "");
    const auto waiting = machine.linesWith ("usbip-win2 bulunamadı (");
    ASSERT_EQ (waiting.size(), 1u) << machine.log();
    EXPECT_NE (waiting[0].text.find ("); kurulmasını bekliyorum"), std::string::npos);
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
        if (t >= installAt)
            machine.usbipPresent = true;
    };
    EXPECT_EQ (runUntil (30.0), "");
    const auto ready = machine.linesWith ("hazır: ");
    ASSERT_EQ (ready.size(), 1u) << machine.log();
    EXPECT_LE (ready[0].at, installAt + 5.0);
}

TEST_F (Supervisor, AllAttachesFailingGivesReadyZeroOfTenAndARetryThirtySecondsLater)
{
    EXPECT_EQ (runUntil (70.0), "");
    const auto ready = machine.linesWith ("hazır: ");
    ASSERT_EQ (ready.size(), 1u);
    EXPECT_EQ (ready[0].text, "hazır: 0/10 aygıt takılı");
    EXPECT_EQ (machine.linesWith (" takılamadı: hata").size(), 10u);
    const auto tries = attachTimes ("1-1");
    ASSERT_EQ (tries.size(), 3u) << machine.log();
    EXPECT_NEAR (tries[1] - ready[0].at, 30.0, 0.15);
    EXPECT_NEAR (tries[2] - tries[1], 30.0, 0.15);
    // Every attach goes after its own --stop, with the Part's arguments.
    const auto stops = machine.runsWith ("-t 0 attach -r 127.0.0.1 -b 1-1 --stop");
    EXPECT_EQ (stops.size(), 3u);
}

TEST_F (Supervisor, ControllerRestartsOncePerTenMinutesThenEachDeviceAfterTwentyAndLaterSixtySeconds)
{
    windowsAccepts (false);
    EXPECT_EQ (runUntil (700.0), "");
    EXPECT_EQ (machine.linesWith ("UYARI: Kalvor Tessel Giriş 1 takılı ama Windows 15 sn içinde").size(), 1u);
    EXPECT_EQ (machine.linesWith ("adlandırma atlandı, denetleyici yeniden başlatılacak").size(), 1u);

    const auto restarts = machine.runsWith ("usbipyenile");
    ASSERT_EQ (restarts.size(), 2u) << machine.log();
    EXPECT_NEAR (restarts[0].at, 15.1, 0.25);
    EXPECT_GE (restarts[1].at - restarts[0].at, 599.99);
    EXPECT_LT (restarts[1].at - restarts[0].at, 661.0);

    // After the restart the devices come back 5 s later.
    const auto tries = attachTimes ("1-1");
    ASSERT_GE (tries.size(), 6u);
    EXPECT_NEAR (tries[1] - restarts[0].at, 5.0, 0.15);

    // Then per device: 20 s three times, then 60 s.
    const auto unknown = machine.linesWith ("Kalvor Tessel Giriş 1: Windows aygıtı tanımadı (");
    ASSERT_GE (unknown.size(), 5u) << machine.log();
    const std::string expected[] = { "(20 sn istek yok, 1. kez)", "(20 sn istek yok, 2. kez)",
                                     "(20 sn istek yok, 3. kez)", "(60 sn istek yok, 4. kez)",
                                     "(60 sn istek yok, 5. kez)" };
    for (int i = 0; i < 5; ++i)
        EXPECT_NE (unknown[(std::size_t) i].text.find (expected[i]), std::string::npos)
            << unknown[(std::size_t) i].text;
    // A detached device is attached again a second later.
    EXPECT_NEAR (tries[2] - unknown[0].at, 1.0, 0.15);
    EXPECT_EQ (machine.linesWith (": yeniden takıldı").size() % 10, 0u);
}

TEST_F (Supervisor, OneDroppedLinkIsDetachedAfterTwoSecondsAndAttachedASecondLater)
{
    windowsAccepts (true);
    const double dropAt = 40.0;
    machine.script = [&] (double t) {
        if (t >= dropAt && t < dropAt + 0.05)
            machine.devices[3]->imported = false;
    };
    EXPECT_EQ (runUntil (60.0), "");
    ASSERT_EQ (machine.linesWith ("hazır: 10/10 aygıt takılı").size(), 1u) << machine.log();
    const auto lost = machine.linesWith ("Kalvor Tessel Giriş 4: bağlantı koptu (uyku / kapat-aç?); yeniden takılacak");
    ASSERT_EQ (lost.size(), 1u) << machine.log();
    EXPECT_NEAR (lost[0].at - dropAt, 2.0, 0.25);
    const auto detaches = machine.runsWith ("detach -p 4");
    ASSERT_GE (detaches.size(), 1u);
    EXPECT_NEAR (detaches[0].at, lost[0].at, 0.01);
    const auto tries = attachTimes ("1-4");
    ASSERT_EQ (tries.size(), 2u);
    EXPECT_NEAR (tries[1] - lost[0].at, 1.0, 0.15);
    EXPECT_EQ (machine.linesWith ("Kalvor Tessel Giriş 4: yeniden takıldı").size(), 1u);
    // Nobody else was touched.
    EXPECT_EQ (attachTimes ("1-5").size(), 1u);
    // The re-attach starts one naming thread.
    EXPECT_EQ (machine.startedThreads.size(), 1u);
}

TEST_F (Supervisor, AllLinksDownGetThirtySecondsOfGrace)
{
    windowsAccepts (true);
    const double dropAt = 40.0;
    machine.script = [&] (double t) {
        if (t >= dropAt && t < dropAt + 0.05)
            for (auto& d : machine.devices)
                d->imported = false;
    };
    EXPECT_EQ (runUntil (80.0), "");
    const auto lost = machine.linesWith (": bağlantı koptu");
    ASSERT_EQ (lost.size(), 10u) << machine.log();
    for (const auto& l : lost)
        EXPECT_NEAR (l.at - dropAt, 30.0, 0.25);
}

TEST_F (Supervisor, AWallClockJumpOfTenSecondsIsAWakeAndNineIsNot)
{
    windowsAccepts (true);
    machine.script = [&] (double t) {
        if (t >= 40.0 && t < 40.05)
            machine.wallOffset += seconds (9);
        if (t >= 50.0 && t < 50.05)
        {
            machine.wallOffset += seconds (10);
            machine.devices[5]->imported = false;
        }
    };
    EXPECT_EQ (runUntil (60.0), "");
    const auto wakes = machine.linesWith ("sistem uyandı");
    ASSERT_EQ (wakes.size(), 1u) << machine.log();
    EXPECT_EQ (wakes[0].text, "sistem uyandı (uyku / kapat-aç, saat 10 sn atladı); 1 aygıtın bağlantısı kopmuş");
    EXPECT_NEAR (wakes[0].at, 50.0, 0.15);
    const auto detaches = machine.runsWith ("detach -p 6");
    ASSERT_EQ (detaches.size(), 2u) << "at the wake and at the stop";
    EXPECT_NEAR (detaches[0].at, 50.0, 0.15);
    EXPECT_TRUE (machine.linesWith ("bağlantı koptu").empty());
    EXPECT_EQ (machine.linesWith ("Kalvor Tessel Minör: yeniden takıldı").size(), 1u);
}

TEST_F (Supervisor, PausedSupervisionWaitsAndResumeWithEverythingImportedDetachesNothing)
{
    windowsAccepts (true);
    machine.script = [&] (double t) {
        if (t >= 40.0 && t < 40.05)
        {
            hizmet::PAUSED = true;
            machine.devices[2]->imported = false;
        }
        if (t >= 50.0 && t < 50.05)
        {
            machine.devices[2]->imported = true; // back before the resume
            hizmet::PAUSED = false;
            hizmet::RESUMED = true;
        }
    };
    EXPECT_EQ (runUntil (60.0), "");
    const auto wakes = machine.linesWith ("sistem uyandı");
    ASSERT_EQ (wakes.size(), 1u) << machine.log();
    EXPECT_EQ (wakes[0].text, "sistem uyandı (uyku / kapat-aç, saat 0 sn atladı); 0 aygıtın bağlantısı kopmuş");
    EXPECT_TRUE (machine.linesWith ("bağlantı koptu").empty()) << "nothing acts while paused";
    EXPECT_TRUE (machine.runsWith ("detach -p").size() == 10u) << "only the stop detaches";
}

TEST_F (Supervisor, ASecondReattachWhileNamingRunsStartsNoSecondNamingThread)
{
    windowsAccepts (true);
    machine.script = [&] (double t) {
        if (t >= 40.0 && t < 40.05)
            machine.devices[0]->imported = false;
        if (t >= 50.0 && t < 50.05)
            machine.devices[1]->imported = false;
    };
    EXPECT_EQ (runUntil (60.0), "");
    EXPECT_EQ (machine.linesWith (": yeniden takıldı").size(), 2u) << machine.log();
    EXPECT_EQ (machine.startedThreads.size(), 1u);
}

TEST_F (Supervisor, StartUpNamesTheCablesWithTheSavedDefaultsAndTheStopDetachesAndWaitsForImports)
{
    windowsAccepts (true);
    EXPECT_EQ (runUntil (30.0), "");
    const auto defaults = folders.data + "/varsayilan.txt";
    const auto save = machine.runsWith ("varsayilankaydet");
    ASSERT_EQ (save.size(), 1u);
    EXPECT_EQ (save[0].joined(), "varsayilankaydet " + defaults + " /log " + folders.data + "/bramosurucu.log");
    EXPECT_EQ (save[0].program, "/sim/kalvor/BramoSurucu");
    EXPECT_LT (save[0].at, attachTimes ("1-1").at (0) + 0.001);
    const auto naming = machine.runsWith ("kablolar " + defaults);
    ASSERT_EQ (naming.size(), 2u) << machine.log();
    EXPECT_NEAR (naming[1].at - naming[0].at, 5.0, 0.15);
    const auto ready = machine.linesWith ("hazır: 10/10 aygıt takılı");
    ASSERT_EQ (ready.size(), 1u);
    EXPECT_GE (ready[0].at, naming[1].at);

    // The detach closes every link, so the stop has nothing to wait for.
    const auto stopping = machine.linesWith ("duruyor: aygıtlar sökülüyor");
    const auto stopped = machine.linesWith ("durdu");
    ASSERT_EQ (stopping.size(), 1u);
    ASSERT_FALSE (stopped.empty());
    EXPECT_EQ (machine.runsWith ("detach -p").size(), 10u);
    EXPECT_NEAR (stopped.back().at - stopping[0].at, 0.0, 0.15) << "the detach closed every link";
}

TEST_F (Supervisor, StopWaitsAtMostThreeSecondsForImportsToEnd)
{
    windowsAccepts (true);
    auto accepts = machine.usbip;
    machine.usbip = [accepts] (const ProgramRun& r) {
        return r.arguments.at (0) == "detach" ? takma::RunResult { 0, " " } : accepts (r); // links stay up
    };
    EXPECT_EQ (runUntil (30.0), "");
    const auto stopping = machine.linesWith ("duruyor: aygıtlar sökülüyor");
    const auto stopped = machine.linesWith ("durdu");
    ASSERT_EQ (stopping.size(), 1u);
    ASSERT_FALSE (stopped.empty());
    EXPECT_NEAR (stopped.back().at - stopping[0].at, 3.0, 0.15);
}

} // namespace
