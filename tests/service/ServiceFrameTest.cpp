// The service frame and its control handler against a recording host, and the
// mixer launch against recording sessions; once for real as root.

#include "SimulatedService.h"

#include "service_frame.h"

#include "platform/Autostart.h"
#include "platform/ChildProcess.h"
#include "support/Logons.h"
#include "support/OtherUser.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <condition_variable>
#include <cstring>
#include <netinet/in.h>
#include <sys/socket.h>
#include <filesystem>
#include <fstream>
#include <sys/stat.h>
#include <thread>

namespace fs = std::filesystem;
namespace codes = platform::ServiceCodes;
using testsupport::eventually;

namespace
{

// Stands in for the system's service manager: it keeps the handler so that a test can send
// controls, and records each status in order. The lock covers only the reports, so tests that run
// the service on another thread wait for a sign of progress before they use handler.
struct RecordingHost : platform::ServiceHost
{
    std::mutex lock;
    std::vector<platform::ServiceStatus> reports;
    Handler handler;
    // The result of registration, where 0 accepts. Another value is expected in the log, so 22
    // gives "hizmet işleyicisi kaydedilemedi (22)".
    int refuse = 0;

    int registerHandler (const std::string& name, Handler h) override
    {
        EXPECT_EQ (name, "KalvorTessel");
        handler = std::move (h);
        return refuse;
    }
    void setStatus (const platform::ServiceStatus& s) override
    {
        std::lock_guard<std::mutex> g (lock);
        reports.push_back (s);
    }
    // Returns a copy made under the lock, so a test can look through it while the service thread
    // adds further reports.
    std::vector<platform::ServiceStatus> all()
    {
        std::lock_guard<std::mutex> g (lock);
        return reports;
    }
};

// The defaults describe a launch that succeeds, and a test changes one field to make one step
// fail. There is no lock here: a test that launches on other threads must join them before it
// reads the records.
struct RecordingSessions : platform::Sessions
{
    // The session a launch at service start uses. A launch at logon is given its session number
    // instead.
    std::uint32_t console = 2;
    // Non-zero makes the token query fail with this code. The launch table expects silence for
    // 1008 and a log line for 5.
    int tokenError = 0;
    bool idReadable = true;
    bool autostart = true;
    bool environmentBuilt = true;
    int launchError = 0;
    std::vector<std::uint32_t> asked;
    std::vector<std::vector<std::string>> launched;
    std::string launchedIn;
    std::map<std::string, std::string> launchedWith;

    std::uint32_t activeConsoleSession() override { return console; }
    std::optional<platform::UserToken> queryUserToken (std::uint32_t id, int& error) override
    {
        // Recorded before the failure check, so refused queries count as asked too.
        asked.push_back (id);
        if (tokenError != 0)
        {
            error = tokenError;
            return std::nullopt;
        }
        platform::UserToken t;
        t.uid = 1234;
        t.name = "ayse";
        t.home = "/home/ayse";
        return t;
    }
    std::optional<std::string> userIdText (const platform::UserToken& t) override
    {
        return idReadable ? std::optional<std::string> (std::to_string (t.uid)) : std::nullopt;
    }
    bool autostartEntryExists (const platform::UserToken&, const std::string& name) override
    {
        EXPECT_EQ (name, "Kalvor Tessel");
        return autostart;
    }
    std::optional<std::map<std::string, std::string>> userEnvironment (const platform::UserToken&,
                                                                       std::string& error) override
    {
        if (! environmentBuilt)
        {
            error = "kullanıcı 1234 bulunamadı";
            return std::nullopt;
        }
        return std::map<std::string, std::string> { { "HOME", "/home/ayse" }, { "USER", "ayse" } };
    }
    int launchAsUser (const platform::UserToken&, const std::vector<std::string>& argv, const std::string& cwd,
                      const std::map<std::string, std::string>& env, int& error) override
    {
        // Recorded before the failure check, so a refused start still counts as an attempt. That
        // is why the "start refused" row expects both error 13 in the log and one launch.
        launched.push_back (argv);
        launchedIn = cwd;
        launchedWith = env;
        if (launchError != 0)
        {
            error = launchError;
            return -1;
        }
        // A made-up process id, which the success lines must repeat as "pid 4242".
        return 4242;
    }
};

// A service folder with a mixer program beside the service.
struct ServiceFolder
{
    testsupport::TempDir temp;
    std::string program;
    std::string mixer;
    // Without the mixer only its path is set, which serves the "mixer missing" row and the test
    // that writes its own script. The file made here gets no execute permission; the recording
    // sessions never run it.
    ServiceFolder (bool withMixer = true)
    {
        program = temp.path() + "/kalvor_hizmet";
        mixer = temp.path() + "/Kalvor Tessel";
        if (withMixer)
            std::ofstream (mixer) << "#!/bin/sh\n";
    }
};

struct Logged
{
    std::mutex lock;
    std::vector<std::string> lines;
    // The returned function keeps a pointer to this object, so the object must outlive every
    // context or frame that was given the logger. The lock is needed because lines can come from
    // several threads.
    takma::Logger logger()
    {
        return [this] (const std::string& l) {
            std::lock_guard<std::mutex> g (lock);
            lines.push_back (l);
        };
    }
    std::vector<std::string> all()
    {
        std::lock_guard<std::mutex> g (lock);
        return lines;
    }
};

TEST (MixerLaunch, OnlyAUserWithAutostartOnGetsTheMixerAndEveryOtherCaseIsLoggedOrSilent)
{
    // A row with a session goes through launch_at_logon, one without through
    // launch_at_service_start. expected is the complete log in order, so an empty list demands
    // silence, and launches tells whether a start is attempted, not whether it succeeds.
    struct Case
    {
        const char* what;
        std::function<void (RecordingSessions&)> set;
        bool mixerThere;
        std::optional<std::uint32_t> session;
        std::vector<std::string> expected;
        bool launches;
    } cases[] = {
        { "no console session",
          [] (RecordingSessions& s) { s.console = platform::Sessions::noSession; },
          true,
          std::nullopt,
          {},
          false },
        { "the services' session", [] (RecordingSessions& s) { s.console = 0; }, true, std::nullopt, {}, false },
        { "nobody logged on", [] (RecordingSessions& s) { s.tokenError = 1008; }, true, 7u, {}, false },
        { "another token error",
          [] (RecordingSessions& s) { s.tokenError = 5; },
          true,
          7u,
          { "oturum 7: kullanıcı jetonu alınamadı (5)" },
          false },
        { "mixer missing",
          [] (RecordingSessions&) {},
          false,
          7u,
          { "oturum: uygulama bulunamadı, başlatılmadı" },
          false },
        { "identity unreadable",
          [] (RecordingSessions& s) { s.idReadable = false; },
          true,
          7u,
          { "oturum 7: kullanıcı kimliği okunamadı" },
          false },
        { "autostart off",
          [] (RecordingSessions& s) { s.autostart = false; },
          true,
          7u,
          { "oturum 7: 'Oturumla başlat' kapalı, uygulama başlatılmadı" },
          false },
        { "no user environment",
          [] (RecordingSessions& s) { s.environmentBuilt = false; },
          true,
          7u,
          { "oturum 7: kullanıcı ortamı oluşturulamadı (kullanıcı 1234 bulunamadı), uygulama başlatılmadı" },
          false },
        { "start refused",
          [] (RecordingSessions& s) { s.launchError = 13; },
          true,
          7u,
          { "oturum 7: uygulama başlatılamadı (13)" },
          true },
        { "logon",
          [] (RecordingSessions&) {},
          true,
          7u,
          { "oturum 7: uygulama başlatıldı (oturum açıldı, pid 4242)" },
          true },
        { "boot",
          [] (RecordingSessions&) {},
          true,
          std::nullopt,
          { "oturum 2: uygulama başlatıldı (hizmet açılışta başladı, pid 4242)" },
          true },
    };
    for (const auto& c : cases)
    {
        ServiceFolder folder (c.mixerThere);
        RecordingSessions sessions;
        c.set (sessions);
        Logged log;
        // The context points at sessions and its logger at log. Both are made anew for each row,
        // so nothing recorded in one row reaches the next.
        hizmet::LaunchContext context { &sessions, folder.program, log.logger() };
        if (c.session)
            hizmet::launch_at_logon (*c.session, context);
        else
            hizmet::launch_at_service_start (context);
        EXPECT_EQ (log.all(), c.expected) << c.what;
        // An assertion rather than an expectation, because launched[0] is read next and must
        // exist.
        ASSERT_EQ (sessions.launched.size(), c.launches ? 1u : 0u) << c.what;
        if (c.launches)
        {
            // The mixer is looked for beside the service program: from "<temp>/kalvor_hizmet" the
            // launch must arrive at "<temp>/Kalvor Tessel", with "<temp>" as its working
            // directory.
            EXPECT_EQ (sessions.launched[0], (std::vector<std::string> { folder.mixer, "--tray" })) << c.what;
            EXPECT_EQ (sessions.launchedIn, folder.temp.path());
            EXPECT_EQ (sessions.launchedWith.at ("HOME"), "/home/ayse") << "the user's own environment";
        }
    }
}

// Uses the real sessions object, with a token whose home is a temporary folder, so the autostart
// settings of the user running the test play no part.
TEST (MixerLaunch, AnEmptyAutostartEntryCountsAsPresent)
{
    testsupport::TempDir home;
    platform::UserToken token;
    token.uid = ::getuid();
    token.home = home.path();
    auto& sessions = platform::Sessions::system();
    // Checked before the entry exists, so that the later positive answer can only come from the
    // file made in between.
    EXPECT_FALSE (sessions.autostartEntryExists (token, "Kalvor Tessel"));
    const auto entry = platform::Autostart::entryPathIn (home.path() + "/.config", "Kalvor Tessel");
    fs::create_directories (fs::path (entry).parent_path());
    std::ofstream (entry).close(); // zero bytes
    EXPECT_TRUE (sessions.autostartEntryExists (token, "Kalvor Tessel"));
}

// Runs hizmet::service_main with its surroundings replaced: host, sessions, uptime, supervisor
// loop and thread starter all belong to the fixture. A test sets runLoop and the values it needs,
// takes a frame from frame(), runs it and then reads the records.
struct Frame : public ::testing::Test
{
    simtest::Folders folders;
    RecordingHost host;
    RecordingSessions sessions;
    ServiceFolder folder;
    Logged log;
    std::mutex threadsLock;
    std::vector<std::string> threadNames;
    std::vector<std::thread> threads;
    // The same flag is set by the control handler and handed to the supervisor loop, so it shows
    // whether a control asked for a stop.
    main::StopFlag stop;
    // 300000 ms, which is too long after boot for a mixer launch. The boot test lowers it to
    // 239999, where one is expected.
    std::uint64_t uptime = 5 * 60 * 1000;
    // Must be set before service_main reaches the loop, since calling an empty std::function
    // throws.
    std::function<std::string (const main::Config&, main::StopFlag&)> runLoop;

    void SetUp() override
    {
        // These two flags are global and would carry over from one test to the next, so each test
        // starts with both cleared.
        hizmet::PAUSED = false;
        hizmet::RESUMED = false;
    }
    void TearDown() override
    {
        // A std::thread destroyed while still joinable ends the program. launches() empties the
        // list after joining, so no thread is joined twice.
        for (auto& t : threads)
            t.join();
    }

    // The frame holds pointers into the fixture and functions that capture it, so it must not be
    // used after the test ends. Its config keeps the defaults unless the test changes it.
    hizmet::Frame frame()
    {
        hizmet::Frame f;
        f.host = &host;
        f.launch = { &sessions, folder.program, log.logger() };
        f.uptimeMs = [this] { return uptime; };
        // Looks up runLoop when it is called, so a test may assign another loop even after it has
        // taken the frame.
        f.runLoop = [this] (const main::Config& c, main::StopFlag& s) { return runLoop (c, s); };
        // Starts a real thread and notes its name. The lock covers both lists, since the frame may
        // start threads from the service's thread or from the one that sends a control.
        f.startThread = [this] (const std::string& name, std::function<void()> body) {
            std::lock_guard<std::mutex> g (threadsLock);
            threadNames.push_back (name);
            threads.emplace_back (std::move (body));
            return true;
        };
        f.log = log.logger();
        f.stop = &stop;
        return f;
    }

    // Joins the started threads first, so a launch still under way is counted and sessions can be
    // read without a lock. The count covers the whole test, not the time since the last call.
    // threadsLock is held during the joins, so a thread's body must not start another through the
    // frame, or both would wait forever.
    std::size_t launches()
    {
        std::lock_guard<std::mutex> g (threadsLock);
        for (auto& t : threads)
            t.join();
        threads.clear();
        return sessions.launched.size();
    }
};

TEST_F (Frame, ReportsStartRunningAndStoppedAroundTheSupervisor)
{
    main::Config seen;
    runLoop = [&] (const main::Config& c, main::StopFlag&) {
        seen = c;
        // Start pending and running must both be reported before the supervisor is entered.
        EXPECT_EQ (host.all().size(), 2u);
        return std::string();
    };
    auto f = frame();
    EXPECT_EQ (hizmet::service_main (f), 0u);
    const auto r = host.all();
    ASSERT_EQ (r.size(), 3u);
    EXPECT_EQ (r[0].state, codes::startPending);
    EXPECT_EQ (r[0].waitHintMs, 10000u);
    EXPECT_EQ (r[1].state, codes::running);
    EXPECT_EQ (r[1].controlsAccepted, 0xC5u);
    EXPECT_EQ (r[2].state, codes::stopped);
    EXPECT_EQ (r[2].win32ExitCode, 0u);
    EXPECT_EQ (seen.port, 3242);
    EXPECT_TRUE (seen.pidCheck);
    EXPECT_FALSE (seen.bramoSurucuPath);
    EXPECT_TRUE (threadNames.empty()) << "five minutes after boot no mixer is started";

    // The port the unit gives reaches the supervisor.
    runLoop = [&] (const main::Config& c, main::StopFlag&) {
        seen = c;
        return std::string();
    };
    // A second run on the same host and log, whose records simply grow. Only the port seen by the
    // loop is checked here.
    auto g = frame();
    g.config.port = 3300;
    EXPECT_EQ (hizmet::service_main (g), 0u);
    EXPECT_EQ (seen.port, 3300);
}

TEST_F (Frame, ABootStartLaunchesTheMixerOnAnOturumThread)
{
    uptime = 239999;
    runLoop = [] (const main::Config&, main::StopFlag&) { return std::string(); };
    auto f = frame();
    hizmet::service_main (f);
    // The name is recorded before service_main returns, but the launch itself may still be
    // running; the call to launches() below waits for it.
    EXPECT_EQ (threadNames, (std::vector<std::string> { "oturum" }));
    EXPECT_EQ (launches(), 1u);
    // Session 2 is the recording sessions' active console session, as no logon gave a number.
    EXPECT_EQ (sessions.asked, (std::vector<std::uint32_t> { 2 }));
}

TEST_F (Frame, ARefusedHandlerReportsNothing)
{
    host.refuse = 22;
    runLoop = [] (const main::Config&, main::StopFlag&) {
        // Without a registered handler the supervisor must not run at all, so reaching this loop
        // is a failure in itself.
        ADD_FAILURE();
        return std::string();
    };
    auto f = frame();
    EXPECT_EQ (hizmet::service_main (f), 1u);
    EXPECT_TRUE (host.all().empty());
    EXPECT_EQ (log.all(), (std::vector<std::string> { "hizmet işleyicisi kaydedilemedi (22)" }));
}

TEST_F (Frame, ASupervisorErrorIsLoggedAndStopsWithExitCodeOne)
{
    // A real supervisor whose port is taken.
    const int blocker = ::socket (AF_INET, SOCK_STREAM, 0);
    // The port stays zero, so bind lets the kernel pick a free one, and getsockname reads back
    // which one it was. The socket stays open until service_main has returned, which keeps the
    // port taken.
    sockaddr_in a {};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl (INADDR_LOOPBACK);
    ASSERT_EQ (::bind (blocker, (sockaddr*) &a, sizeof a), 0);
    ASSERT_EQ (::listen (blocker, 1), 0);
    socklen_t len = sizeof a;
    ::getsockname (blocker, (sockaddr*) &a, &len);
    const auto taken = ntohs (a.sin_port);
    simtest::SimulatedMachine machine;
    // The configuration arrives as const, so a copy carries the taken port to the real supervisor
    // in place of the default 3242.
    runLoop = [&] (const main::Config& c, main::StopFlag& s) {
        auto moved = c;
        moved.port = taken;
        return main::run_loop (moved, s, machine.environment (folders.data));
    };
    auto f = frame();
    EXPECT_EQ (hizmet::service_main (f), 1u);
    ::close (blocker);
    const auto r = host.all();
    // Start pending, running and stopped: stop pending is absent because no control asked for a
    // stop.
    ASSERT_EQ (r.size(), 3u);
    EXPECT_EQ (r[2].state, codes::stopped);
    EXPECT_EQ (r[2].win32ExitCode, 1u);
    const auto lines = log.all();
    ASSERT_EQ (lines.size(), 1u);
    // rfind from position 0 compares only the beginning. The system's own error text after the
    // colon is left open.
    EXPECT_EQ (lines[0].rfind ("hizmet hatayla durdu: 127.0.0.1:" + std::to_string (taken) + " açılamadı: ", 0), 0u)
        << lines[0];
}

TEST_F (Frame, AStopWhileWaitingForUsbipStopsWithExitCodeZero)
{
    auto env = main::Environment::system();
    // A path that doesn't exist, so the real supervisor stays in its wait for usbip until it is
    // stopped.
    env.usbipPath = folders.temp.path() + "/yok/usbip";
    env.log = log.logger();
    runLoop = [&] (const main::Config& c, main::StopFlag& s) { return main::run_loop (c, s, env); };
    auto f = frame();
    // Starts at a value that neither outcome uses, so a 0 can only come from service_main. It is
    // written on the service thread and read after the join.
    std::uint32_t code = 99;
    std::thread service ([&] { code = hizmet::service_main (f); });
    // The waiting message shows that the loop has been entered and so that the handler is
    // registered. Sending the stop earlier could call an empty handler.
    ASSERT_TRUE (eventually (
        [&] { return ! log.all().empty() && log.all().back().find ("bekliyorum") != std::string::npos; }, 20000));
    EXPECT_EQ (host.handler (codes::controlStop, 0, nullptr), 0u);
    service.join();
    EXPECT_EQ (code, 0u);
    const auto r = host.all();
    // One more report than in a run that ends by itself: the handler adds stop pending between
    // running and stopped.
    ASSERT_EQ (r.size(), 4u);
    EXPECT_EQ (r[2].state, codes::stopPending);
    EXPECT_EQ (r[2].waitHintMs, 15000u);
    EXPECT_EQ (r[3].state, codes::stopped);
    EXPECT_EQ (r[3].win32ExitCode, 0u);
}

TEST_F (Frame, TheControlHandlerAnswersEveryCodeAsTheTableSays)
{
    std::mutex m;
    std::condition_variable cv;
    bool release = false;
    // This loop ignores the stop flag and waits for release, which keeps the service running
    // through the whole table and holds back the final report after the shutdown control.
    runLoop = [&] (const main::Config&, main::StopFlag&) {
        std::unique_lock<std::mutex> g (m);
        cv.wait (g, [&] { return release; });
        return std::string();
    };
    auto f = frame();
    std::thread service ([&] { hizmet::service_main (f); });
    // Two reports mean that running was reported, so the handler is in place before the first
    // control is sent.
    ASSERT_TRUE (eventually ([&] { return host.all().size() == 2; }, 10000));

    platform::SessionNotification logon { 9 };
    // The rows build on each other, so their order matters: paused and resumed are the flags as
    // they stand after the row. A suspend sets paused, a resume-suspend clears it and sets
    // resumed, and the same resume before any suspend changes nothing. A logon without data is
    // accepted but launches nothing.
    struct Case
    {
        const char* what;
        std::uint32_t control, event;
        const void* data;
        std::uint32_t returns;
        bool paused, resumed;
        // The total so far, not the row's own launches: the logon makes it 1, and it stays 1 in
        // the row after it.
        std::size_t launches;
    } cases[] = {
        { "interrogate", codes::controlInterrogate, 0, nullptr, 0, false, false, 0 },
        { "resume-suspend without a suspend", codes::controlPowerEvent, codes::powerResumeSuspend, nullptr, 0, false,
          false, 0 },
        { "suspend", codes::controlPowerEvent, codes::powerSuspend, nullptr, 0, true, false, 0 },
        { "another power event", codes::controlPowerEvent, 10, nullptr, 0, true, false, 0 },
        { "resume-suspend", codes::controlPowerEvent, codes::powerResumeSuspend, nullptr, 0, false, true, 0 },
        { "resume-automatic without a suspend", codes::controlPowerEvent, codes::powerResumeAutomatic, nullptr, 0,
          false, true, 0 },
        { "logoff", codes::controlSessionChange, codes::sessionLogoff, &logon, 0, false, true, 0 },
        { "lock", codes::controlSessionChange, codes::sessionLock, &logon, 0, false, true, 0 },
        { "logon without data", codes::controlSessionChange, codes::sessionLogon, nullptr, 0, false, true, 0 },
        { "logon", codes::controlSessionChange, codes::sessionLogon, &logon, 0, false, true, 1 },
        { "pause control", 2, 0, nullptr, 120, false, true, 1 },
    };
    for (const auto& c : cases)
    {
        // The row before left RESUMED set. Clearing it here makes the row prove that an automatic
        // resume sets the flag by itself, even with nothing paused.
        if (std::string (c.what) == "resume-automatic without a suspend")
            hizmet::RESUMED = false;
        EXPECT_EQ (host.handler (c.control, c.event, c.data), c.returns) << c.what;
        EXPECT_EQ (hizmet::PAUSED.load(), c.paused) << c.what;
        EXPECT_EQ (hizmet::RESUMED.load(), c.resumed) << c.what;
        EXPECT_EQ (launches(), c.launches) << c.what;
        EXPECT_FALSE (stop.isSet()) << c.what;
    }
    // The number comes from the logon notification, not from the console session 2. A single entry
    // also shows that logoff, lock and the logon without data asked for no token.
    EXPECT_EQ (sessions.asked, (std::vector<std::uint32_t> { 9 }));
    // The suspend is the first control that logs anything; the two rows before it leave the log
    // empty.
    EXPECT_EQ (log.all().front(), "Linux uykuya / kapanışa geçiyor: aygıt takma durduruldu");

    EXPECT_EQ (host.handler (codes::controlShutdown, 0, nullptr), 0u);
    EXPECT_TRUE (stop.isSet());
    // Certain at this point because the loop is still held, so the service thread can't have
    // reported stopped yet.
    EXPECT_EQ (host.all().back().state, codes::stopPending);
    {
        std::lock_guard<std::mutex> g (m);
        // Set under the mutex the loop waits with, so the change can't fall between its check and
        // its sleep and leave the join below waiting forever.
        release = true;
    }
    cv.notify_all();
    service.join();
    EXPECT_EQ (host.all().back().state, codes::stopped);
}

// A user of this machine made for the test, removed afterwards.
struct MadeUser
{
    std::string name;
    testsupport::TempDir place;
    std::string home;
    bool made = false;
    MadeUser()
    {
        // At most eight characters: process id 123456 gives "kt23456x".
        name = "kt" + std::to_string (::getpid() % 100000) + "x";
        home = place.path() + "/home";
        ::chmod (place.path().c_str(), 0755);
        // The -M option creates no home folder, so it is made and handed to the user by the next
        // command. If useradd fails, made stays false and the test skips.
        made = std::system (("useradd -M -d '" + home + "' -s /bin/sh " + name + " 2>/dev/null").c_str()) == 0;
        if (made)
            std::system (("mkdir -p '" + home + "' && chown " + name + " '" + home + "'").c_str());
    }
    ~MadeUser()
    {
        // Only an account this object created is removed. If the name already existed, useradd
        // failed and that account is left alone.
        if (made)
            std::system (("userdel " + name + " 2>/dev/null").c_str());
    }
};

TEST (MixerLaunchForReal, AUserWithAutostartGetsTheMixerAsThemselvesAndOneWithoutDoesNot)
{
    KALVOR_SKIP_UNLESS_ROOT();
    if (fs::exists ("/run/systemd/system"))
        GTEST_SKIP() << "with systemd the mixer starts under the user's own manager, which a made user lacks";
    MadeUser user;
    if (! user.made)
        GTEST_SKIP() << "useradd is not usable here";

    // Two logged-on sessions, each led by a live process.
    platform::ChildProcess leaderA, leaderB;
    // The sleeps only have to stay alive as session leaders while the launches run; their process
    // ids serve as the session numbers.
    ASSERT_EQ (leaderA.start ({ "/bin/sleep", "60" }), "");
    ASSERT_EQ (leaderB.start ({ "/bin/sleep", "60" }), "");
    const auto utmp = user.place.path() + "/utmp";
    testsupport::writeLogon (utmp, user.name, leaderA.processId(), ":1");
    // The second session belongs to "nobody", for whom the test makes no autostart entry. This is
    // the user who must not get the mixer.
    testsupport::writeLogon (utmp, "nobody", leaderB.processId(), "tty7");
    ::setenv ("KALVOR_UTMP", utmp.c_str(), 1);

    // The mixer stand-in writes who it runs as into its HOME.
    ServiceFolder folder (false);
    ::chmod (folder.temp.path().c_str(), 0755);
    // Writes four lines: user id, HOME, arguments and working directory. They go into the HOME the
    // script is given, so the file appears in the made user's home only if the launch set that
    // variable rightly.
    std::ofstream (folder.mixer)
        << "#!/bin/sh\n{ id -u; echo \"$HOME\"; echo \"$*\"; pwd; } > \"$HOME/baslatildi.txt\"\n";
    ::chmod (folder.mixer.c_str(), 0755);
    const auto entry = platform::Autostart::entryPathIn (user.home + "/.config", "Kalvor Tessel");
    fs::create_directories (fs::path (entry).parent_path());
    std::ofstream (entry) << "[Desktop Entry]\nExec=\"" << folder.mixer << "\" --tray\n";

    Logged log;
    hizmet::LaunchContext context { &platform::Sessions::system(), folder.program, log.logger() };
    // Both launches run one after the other on this thread, which fixes the order of the two log
    // lines checked below.
    hizmet::launch_at_logon ((std::uint32_t) leaderA.processId(), context);
    hizmet::launch_at_logon ((std::uint32_t) leaderB.processId(), context);

    const auto out = user.home + "/baslatildi.txt";
    // The launch doesn't wait for the script to finish, so the test waits until all four lines are
    // there. Reading as soon as the file exists could find it half written.
    ASSERT_TRUE (eventually (
        [&] {
        std::ifstream in (out);
        std::string l;
        int n = 0;
        while (std::getline (in, l))
            ++n;
        return n == 4;
        },
        20000))
        << ::testing::PrintToString (log.all());
    std::ifstream in (out);
    std::string uid, home, args, cwd;
    std::getline (in, uid);
    std::getline (in, home);
    std::getline (in, args);
    std::getline (in, cwd);
    struct stat st
    {};
    // The expected user id is taken from the owner of the home folder, which MadeUser handed to
    // the new user.
    ASSERT_EQ (::stat (user.home.c_str(), &st), 0);
    EXPECT_EQ (uid, std::to_string (st.st_uid));
    // If the change of owner had failed, the home would still be root's and the comparison above
    // would pass with 0 on both sides. This line catches that.
    EXPECT_NE (uid, "0");
    EXPECT_EQ (home, user.home);
    EXPECT_EQ (args, "--tray");
    EXPECT_EQ (cwd, folder.temp.path());

    const auto lines = log.all();
    ASSERT_EQ (lines.size(), 2u);
    // Only the beginning is compared, because the real process id of the mixer that follows can't
    // be known beforehand.
    EXPECT_EQ (lines[0].rfind (
                   "oturum " + std::to_string (leaderA.processId()) + ": uygulama başlatıldı (oturum açıldı, pid ", 0),
               0u)
        << lines[0];
    EXPECT_EQ (lines[1],
               "oturum " + std::to_string (leaderB.processId()) + ": 'Oturumla başlat' kapalı, uygulama başlatılmadı");
    ::unsetenv ("KALVOR_UTMP");
    // Left alone, the two sleeps could run on for up to 60 seconds.
    leaderA.kill();
    leaderB.kill();
}

} // namespace
