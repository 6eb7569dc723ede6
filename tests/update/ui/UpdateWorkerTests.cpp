// The update window's worker against a scripted service on a clock of the
// test's own, and once against a server on the real pipe.
#include "../FakePipeServer.h"
#include "ui/update/UpdateIndicator.h"
#include "ui/update/UpdateWindow.h"
#include "update/UpdatePipeClient.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <mutex>
#include <thread>
#include <unistd.h>

using namespace bramo::guncelleme;

namespace
{
// Turkish letters need the explicit UTF-8 decoding, since a plain const char* handed to
// juce::String is taken as ASCII.
juce::String T (const char* utf8)
{
    return juce::String::fromUTF8 (utf8);
}

// A reply as the pipe carries it ("" gives no reply).
Durum reply (const juce::String& text)
{
    // Replies go through the real parser, so the scripts below are written as the text of a reply
    // and a misspelt key or stage acts as it would from the service.
    return statusFromReply (text);
}

// Runs the message loop on the test's thread for this many real milliseconds, so that work posted
// to it gets its turn.
void pump (int ms = 20)
{
    juce::MessageManager::getInstance()->runDispatchLoopUntil (ms);
}

// The service as a script: each command gets the answer the script gives for
// it and for how many commands came before it. Also a clock that pauses move.
struct World
{
    // Called on the worker's thread. The first command has index 0, and with no function set a
    // command gets the default Durum, the same as no reply.
    std::function<Durum (const juce::String& command, int index)> answer;
    // Run at every pause with the clock after it (to make files appear).
    std::function<void (juce::uint32 now)> onPause;

    // Guards commands and pauses, which the worker fills while the test reads them through sent()
    // and paused(). The tests clear them directly, which needs a moment when no worker is running.
    std::mutex m;
    std::vector<juce::String> commands;
    std::vector<int> pauses;
    // Starts at 1000, so the tests subtract 1000 to get the time passed. Nothing but a pause moves
    // it, which lets a limit of minutes run out in a moment of real time.
    std::atomic<juce::uint32> clock { 1000 };
    // Once true, the next pause returns false, which tells the worker to give up its sequence.
    std::atomic<bool> stopping { false };

    // The three functions keep a pointer to this World, so it has to outlive the window that is
    // given them.
    Ekran::Hooks hooks()
    {
        Ekran::Hooks h;
        h.query = [this] (const juce::String& c) {
            int index = 0;
            {
                const std::lock_guard<std::mutex> g (m);
                // Taken before the command is added, so it is the number of earlier commands.
                // Clearing the list therefore also starts the script again from index 0.
                index = (int) commands.size();
                commands.push_back (c);
            }
            // Called after the lock is released, so a script may itself use sent() or paused()
            // without blocking on the mutex.
            return answer ? answer (c, index) : Durum();
        };
        h.pause = [this] (int ms) {
            {
                const std::lock_guard<std::mutex> g (m);
                // Recorded before onPause runs, so a test that sees an entry in paused() knows
                // that the worker has reached this pause, even if onPause then holds it there.
                pauses.push_back (ms);
            }
            clock += (juce::uint32) ms;
            if (onPause)
                onPause (clock);
            // Loops without a limit must leave the test room to act.
            std::this_thread::yield();
            return ! stopping.load();
        };
        h.now = [this] { return clock.load(); };
        return h;
    }

    std::vector<juce::String> sent()
    {
        const std::lock_guard<std::mutex> g (m);
        return commands;
    }
    std::vector<int> paused()
    {
        const std::lock_guard<std::mutex> g (m);
        return pauses;
    }
};

// A target program, its update folder and a scripted service for one window. The window is
// declared after the world that its hooks point to, so it would also be destroyed first.
struct WorkerFixture : ::testing::Test
{
    testsupport::TempDir home, app, systemDir;
    juce::File target, folder, argsFile;
    World world;
    std::unique_ptr<Ekran> ekran;

    // Points the home, configuration and system folders at temporary ones and names the test's own
    // user as the service's, all before a window exists that could read them.
    WorkerFixture()
    {
        ::setenv ("HOME", home.path().c_str(), 1);
        ::setenv ("XDG_CONFIG_HOME", (home.path() + "/.config").c_str(), 1);
        ::setenv ("KALVOR_SYSTEM_DIR", systemDir.path().c_str(), 1);
        ::setenv ("KALVOR_SERVICE_UID", std::to_string (::getuid()).c_str(), 1);
        const juce::File root (juce::String (app.path()));
        // The target records the arguments it was started with.
        target = root.getChildFile ("Kalvor Tessel");
        argsFile = root.getChildFile ("args.txt");
        // A shell script that writes each argument on a line of its own. The "\n" line ending
        // matters: JUCE writes "\r\n" by default, and the system would then look for an
        // interpreter named "/bin/sh\r".
        target.replaceWithText ("#!/bin/sh\nprintf '%s\\n' \"$@\" > '" + argsFile.getFullPathName() + "'\n", false,
                                false, "\n");
        target.setExecutePermission (true);
        // Lies beside the target. The status file "sonuc.txt" is written here and the log path
        // shown in messages points here.
        folder = root.getChildFile ("guncelleme");
        folder.createDirectory();
    }
    // The flag has to come before the reset, so that a worker still in a loop ends at its next
    // pause. The last pump lets messages already posted run while the fixture still exists.
    ~WorkerFixture() override
    {
        world.stopping = true;
        ekran.reset();
        pump();
    }

    void start (bool fromTray = false) { ekran = std::make_unique<Ekran> (target, fromTray, world.hooks()); }
    // Runs the worker to its end (every path ends by itself against a script).
    void runToEnd (bool fromTray = false)
    {
        start (fromTray);
        // The limit is real time, not the scripted clock. A failure here leaves only this helper,
        // so the calling test still goes on to its own checks. The pump that follows delivers what
        // the worker posted at its end.
        ASSERT_TRUE (ekran->waitForWorker (60000)) << "the worker did not end";
        pump (50);
    }
    void writeStatus (const juce::String& text)
    {
        folder.getChildFile ("sonuc.txt").replaceWithText (text, false, false, "\n");
    }
    juce::String logPath() const { return folder.getChildFile ("kurulum.log").getFullPathName(); }
};

// A finished download of 1.1.0 over an installed 1.0.0, with nothing in "notlar" or "hata".
// Scripts give it wherever the installation may be asked for.
const juce::String ready =
    "surum=1.0.0\nasama=hazir\nyeni=1.1.0\nzorunlu=0\nboyut=100\nindirilen=100\nnotlar=\nhata=\n";

std::vector<juce::String> times (int n, const juce::String& word)
{
    return std::vector<juce::String> ((size_t) n, word);
}
} // namespace

// Every way the worker gives up, with the exact message and the commands sent up to it.
TEST_F (WorkerFixture, EachFailureShowsItsTitleAndDetail)
{
    // One script with what must be seen at its end. An empty detail stands for a text with the log
    // path, which the loop below puts together from the title.
    struct Case
    {
        const char* name;
        std::function<Durum (const juce::String&, int)> answer;
        juce::String statusFile; // "" no file
        juce::String title, detail;
        std::vector<juce::String> commands;
        // -1 when the worker fails while checking, 0 while downloading and 1 while installing.
        int lastStep;
    };
    // Index 0 is "denetle", so index i is the i-th "durum". checkingThen (150, ready) says
    // "denetleniyor" up to the 150th poll and "hazir" at the 151st. Both values are captured by
    // copy because the script outlives this call.
    const auto checkingThen = [] (int polls, juce::String after) {
        return [polls, after] (const juce::String&, int i) {
            return reply (i <= polls ? juce::String ("surum=1.0.0\nasama=denetleniyor\n") : after);
        };
    };
    // One "denetle" and 152 polls, 153 commands in all.
    std::vector<juce::String> stuck { "denetle" };
    for (const auto& w : times (152, "durum"))
        stuck.push_back (w);
    // Ready at the 151st poll is still in time: the installation is asked for.
    std::vector<juce::String> inTime { "denetle" };
    for (const auto& w : times (151, "durum"))
        inTime.push_back (w);
    // No status file ever appears in this case, so after the first "guncelle" the worker asks for
    // the state, hears "hazir" again, repeats the request and then runs into the time limit.
    for (const char* w : { "guncelle", "durum", "guncelle" })
        inTime.push_back (w);

    const Case cases[] = {
        { "service never answers", [] (const juce::String&, int) { return Durum(); }, {}, T ("Hizmete ulaşılamadı"),
          ekran::serviceUnreachableDetail(), times (21, "denetle"), -1 },
        { "service goes away while checking", checkingThen (1, ""), {}, T ("Hizmete ulaşılamadı"),
          ekran::serviceUnreachableDetail(), { "denetle", "durum", "durum" }, -1 },
        { "still checking at the 152nd poll", checkingThen (1000, ""), {}, T ("Sunucuya ulaşılamadı"),
          T ("İnternet bağlantını denetleyip tekrar dene."), stuck, -1 },
        // The 152nd reply ends the wait whatever it says.
        { "ready only at the 152nd poll", checkingThen (151, ready), {}, T ("Sunucuya ulaşılamadı"),
          T ("İnternet bağlantını denetleyip tekrar dene."), stuck, -1 },
        { "ready at the 151st poll", checkingThen (150, ready), {}, T ("Kurulum çok uzun sürdü"), {}, inTime, 1 },
        { "updates switched off",
          [] (const juce::String&, int) {
              return reply (T ("surum=1.0.0\nasama=kapali\nyeni=\nhata=bu derlemede güncelleme kapalı\n"));
          },
          {}, T ("Güncelleme yapılamadı"), T ("bu derlemede güncelleme kapalı"), { "denetle" }, -1 },
        { "ready without a version", [] (const juce::String&, int) { return reply ("asama=hazir\nyeni=\n"); }, {},
          T ("Güncelleme yapılamadı"), T ("Hizmetten beklenmeyen yanıt: hazir"), { "denetle" }, -1 },
        { "a stage of no meaning", [] (const juce::String&, int) { return reply ("asama=Hazir\nyeni=1.1.0\n"); }, {},
          T ("Güncelleme yapılamadı"), T ("Hizmetten beklenmeyen yanıt: Hazir"), { "denetle" }, -1 },
        { "download fails",
          [] (const juce::String&, int i) {
              // The "denetle" and the first "durum" see a download under way; the second "durum"
              // brings the error, whose text becomes the detail.
              return reply (i < 2 ? "asama=indiriliyor\nyeni=1.1.0\nboyut=100\nindirilen=10\n"
                                  : "asama=hata\nyeni=1.1.0\nhata=imza tutmuyor\n");
          },
          {}, T ("İndirme tamamlanamadı"), "imza tutmuyor", { "denetle", "durum", "durum" }, 0 },
        { "service goes away while downloading",
          [] (const juce::String&, int i) {
              return i == 0 ? reply ("asama=indiriliyor\nyeni=1.1.0\nboyut=100\n") : Durum();
          },
          {}, T ("Hizmete ulaşılamadı"), ekran::serviceUnreachableDetail(), { "denetle", "durum" }, 0 },
        { "installer never starts and the service says why",
          [] (const juce::String& c, int) {
              // With no status file the worker turns to the service with "durum". The "hata" it
              // hears there ends the wait, where "hazir" would have led to a second "guncelle".
              return reply (c == "durum" ? "asama=hata\nyeni=1.1.0\nhata=kurucu kopyalanamadi\n" : ready);
          },
          {}, T ("Kurulum başlatılamadı"), "kurucu kopyalanamadi", { "denetle", "guncelle", "durum" }, 1 },
        { "no finish within five minutes", [] (const juce::String& c, int) {
              // The status file has a stage from the start, so the worker never sends this "durum"
              // and just waits for a finish until the limit.
              return reply (c == "durum" ? "asama=kuruluyor\nyeni=1.1.0\n" : ready);
          },
          "asama=kuruluyor\nsurum=1.1.0\n", T ("Kurulum çok uzun sürdü"), {}, { "denetle", "guncelle" }, 1 },
        { "installer exit code 2", [] (const juce::String&, int) { return reply (ready); },
          "asama=bitti\nsurum=1.1.0\nkod=2\n", T ("Kurulum tamamlanamadı"), {}, { "denetle", "guncelle" }, 1 },
        { "installer exit code -1", [] (const juce::String&, int) { return reply (ready); },
          "asama=bitti\nsurum=1.1.0\nkod=-1\n", T ("Kurulum tamamlanamadı"), {}, { "denetle", "guncelle" }, 1 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // A file left by the case before would be taken for this one's installation.
        folder.getChildFile ("sonuc.txt").deleteFile();
        if (c.statusFile.isNotEmpty())
            writeStatus (c.statusFile);
        world.answer = c.answer;
        // The previous window is gone by now, so no worker is adding to the list. The clock is not
        // set back, as the limits count from a moment within the run.
        world.commands.clear();
        runToEnd();

        auto detail = c.detail;
        if (c.title == T ("Kurulum çok uzun sürdü"))
            detail = T ("Ayrıntı: ") + logPath();
        // The code in the message is cut from the case's own status file: "...kod=-1\n" gives
        // "-1\n" after the last "kod=", and trim leaves "-1".
        if (c.title == T ("Kurulum tamamlanamadı"))
            detail = T ("Eski sürüm çalışmaya devam ediyor (kod ")
                     + c.statusFile.fromLastOccurrenceOf ("kod=", false, false).trim() + T ("). Ayrıntı: ") + logPath();

        const auto v = ekran->view();
        // Stage 4 is the message view; the other tests see 0 while checking, 1 while downloading
        // and 3 when done.
        EXPECT_EQ (v.stage, 4);
        EXPECT_EQ (v.title, c.title);
        EXPECT_EQ (v.detail, detail);
        EXPECT_EQ (world.sent(), c.commands);
        EXPECT_EQ (ekran->getLastStep(), c.lastStep);
        EXPECT_EQ (ekran->launchCount(), 0) << "a message starts nothing";
        EXPECT_TRUE (ekran->retryButton.isVisible());
        EXPECT_TRUE (ekran->openButton.isVisible());
        world.stopping = true;
        ekran.reset();
        // Cleared after the old worker is gone; left true, it would end the next case's worker at
        // its first pause.
        world.stopping = false;
    }
}

TEST_F (WorkerFixture, WithoutAServiceItTries21TimesWith400MsPauses)
{
    runToEnd();
    EXPECT_EQ (world.sent(), times (21, "denetle"));
    // 21 tries have 20 gaps, 8 seconds on the scripted clock, and no pause follows the last try.
    EXPECT_EQ (world.paused(), std::vector<int> (20, 400));
}

TEST_F (WorkerFixture, UpToDateShowsDoneAndStartsTheTargetWithoutAMessage)
{
    for (const bool tray : { false, true })
    {
        SCOPED_TRACE (tray ? "from the tray" : "plain");
        // Otherwise the arguments from the first round would satisfy the wait in the second.
        argsFile.deleteFile();
        world.answer = [] (const juce::String&, int) { return reply ("surum=1.0.0\nasama=guncel\nyeni=\n"); };
        world.commands.clear();
        runToEnd (tray);
        EXPECT_EQ (ekran->view().stage, 3);
        EXPECT_EQ (ekran->view().currentVersion, "1.0.0");
        EXPECT_EQ (world.sent(), std::vector<juce::String> { "denetle" });
        EXPECT_EQ (ekran->launchCount(), 1);
        EXPECT_FALSE (ekran->retryButton.isVisible());
        // The target runs as its own process, and its shell creates the file empty before printf
        // fills it. So the wait is for content, not just for the file.
        ASSERT_TRUE (testsupport::eventually (
            [&] {
            pump();
            return argsFile.existsAsFile() && argsFile.loadFileAsString().isNotEmpty();
            },
            20000));
        EXPECT_EQ (argsFile.loadFileAsString(), tray ? "--guncelleme-atla\n--tray\n" : "--guncelleme-atla\n");
        world.stopping = true;
        ekran.reset();
        world.stopping = false;
    }
}

// A finished installation without "kod" counts as a success: done, the notes
// file for the next start, then the target.
TEST_F (WorkerFixture, SuccessfulInstallWritesTheNotesFileAndStartsTheTarget)
{
    world.answer = [] (const juce::String& c, int) {
        if (c == "durum")
            return reply ("surum=1.1.0\nasama=guncel\nyeni=\n");
        // The C++ literal "\\n" puts a backslash and an n in the reply, which keeps the notes on
        // one line there; the notes file below has a real line break in its place. There is no
        // "indirilen" here.
        return reply (
            "surum=1.0.0\nasama=hazir\nyeni=1.1.0\nzorunlu=1\nboyut=2048\nnotlar=Yeni kanal\\nDaha az gecikme\n");
    };
    // Written before the start, so the worker's first look at the file already finds the finish.
    writeStatus ("asama=bitti\nsurum=1.1.0\n");
    runToEnd();

    const auto v = ekran->view();
    EXPECT_EQ (v.stage, 3);
    EXPECT_EQ (v.newVersion, "1.1.0");
    EXPECT_TRUE (v.mandatory);
    EXPECT_EQ (v.totalBytes, 2048);
    // The reply gave no downloaded size, yet the finished view shows the full 2048.
    EXPECT_EQ (v.downloadedBytes, 2048);
    EXPECT_EQ (world.sent(), (std::vector<juce::String> { "denetle", "guncelle", "durum" }));
    // 400 before the first look at the status file and 600 before the target starts. The first
    // "durum" already reports 1.1.0, so none of the 500 ms waits between such questions is needed.
    EXPECT_EQ (world.paused(), (std::vector<int> { 400, 600 }));
    EXPECT_EQ (ekran->launchCount(), 1);

    juce::MemoryBlock bytes;
    ASSERT_TRUE (releaseNotesFile().loadFileAsData (bytes));
    EXPECT_EQ (bytes.toString(), "1.1.0\r\nYeni kanal\r\nDaha az gecikme");
    // Written through a temporary file that is gone afterwards.
    EXPECT_EQ (
        releaseNotesFile().getParentDirectory().findChildFiles (juce::File::findFilesAndDirectories, false).size(), 1);
}

TEST_F (WorkerFixture, AServiceThatNeverReportsTheNewVersionIsAskedFortyTimes)
{
    // "denetle" hears that an installation is running, so the worker goes straight to the status
    // file. Every "durum" after the finish still names the old version.
    world.answer = [] (const juce::String& c, int) {
        return reply (c == "durum" ? "surum=1.0.0\nasama=guncel\n" : "surum=1.0.0\nasama=kuruluyor\nyeni=1.1.0\n");
    };
    writeStatus ("asama=bitti\nsurum=1.1.0\nkod=0\n");
    runToEnd();
    std::vector<juce::String> expected { "denetle" };
    for (const auto& w : times (40, "durum"))
        expected.push_back (w);
    EXPECT_EQ (world.sent(), expected) << "an installation already running gets no \"guncelle\"";
    // The 400 before the first look, then 500 for each of the 40 questions, then 600 before the
    // start: 21 seconds on the scripted clock.
    auto pauses = std::vector<int> { 400 };
    for (int i = 0; i < 40; ++i)
        pauses.push_back (500);
    pauses.push_back (600);
    EXPECT_EQ (world.paused(), pauses);
    // The finish in the status file decides: a service that still names the old version delays the
    // start but does not turn it into a failure.
    EXPECT_EQ (ekran->launchCount(), 1);
    EXPECT_EQ (parseReleaseNotes (releaseNotesFile().loadFileAsString()).version, "1.1.0");
}

TEST_F (WorkerFixture, AFinishForAnOlderVersionIsIgnoredUntilTheTimeLimit)
{
    world.answer = [] (const juce::String&, int) { return reply (ready); };
    // The worker waits for 1.1.0, so a finish for 1.0.0 does not count, even with "kod=0".
    writeStatus ("asama=bitti\nsurum=1.0.0\nkod=0\n");
    runToEnd();
    EXPECT_EQ (ekran->view().title, T ("Kurulum çok uzun sürdü"));
    EXPECT_EQ (world.sent(), (std::vector<juce::String> { "denetle", "guncelle" }))
        << "a status file with a stage is no reason to ask again";
    EXPECT_GT (world.clock.load() - 1000, ekran::installLimitMs);
    // The clock moves in whole pauses, so the limit is passed by a little; 800 allows for two
    // pauses of 400.
    EXPECT_LE (world.clock.load() - 1000, ekran::installLimitMs + 800);
}

// No status file for more than 8 s while the service still says "hazir": the
// installation is asked for a second time, and only once.
TEST_F (WorkerFixture, MissingStatusFileAsksForTheInstallationASecondTimeOnlyOnce)
{
    juce::uint32 reaskedAt = 0;
    world.answer = [&] (const juce::String& c, int) {
        // "durum" is sent once here, just before the second "guncelle", so its time marks the
        // moment the worker stopped waiting for the file. The test reads it after the worker has
        // ended.
        if (c == "durum")
            reaskedAt = world.clock.load();
        return reply (ready);
    };
    runToEnd();
    EXPECT_EQ (world.sent(), (std::vector<juce::String> { "denetle", "guncelle", "durum", "guncelle" }));
    // The pause before the first look at the file counts: the clock started with it.
    EXPECT_GT (reaskedAt - 1000, ekran::reaskAfterMs);
    // One pause of 400 is the most by which the question may come late.
    EXPECT_LE (reaskedAt - 1000, ekran::reaskAfterMs + 400);
    EXPECT_EQ (ekran->view().title, T ("Kurulum çok uzun sürdü"));
}

TEST_F (WorkerFixture, TheStatusFileAppearingLateStillFinishes)
{
    world.answer = [] (const juce::String& c, int) {
        return reply (c == "durum" ? "surum=1.1.0\nasama=guncel\n" : ready);
    };
    // Runs on the worker's thread. The file shows up after 4 seconds, inside the 8 that would
    // bring a second "guncelle", and turns to "bitti" after 20, far inside the limit.
    world.onPause = [this] (juce::uint32 now) {
        if (now > 1000 + 20000)
            writeStatus ("asama=bitti\nsurum=1.1.0\nkod=0\n");
        else if (now > 1000 + 4000)
            writeStatus ("asama=kuruluyor\nsurum=1.1.0\n");
    };
    runToEnd();
    EXPECT_EQ (ekran->view().stage, 3);
    EXPECT_EQ (world.sent(), (std::vector<juce::String> { "denetle", "guncelle", "durum" }));
    EXPECT_EQ (ekran->launchCount(), 1);
}

// "Şimdi değil" while checking or downloading: the target starts at once.
TEST_F (WorkerFixture, NotNowDuringCheckOrDownloadStartsTheTargetAtOnce)
{
    for (const juce::String stage : { "denetleniyor", "indiriliyor" })
    {
        SCOPED_TRACE (stage);
        world.answer = [stage] (const juce::String&, int) {
            return reply ("surum=1.0.0\nasama=" + stage + "\nyeni=1.1.0\nboyut=1000\nindirilen=10\n");
        };
        world.commands.clear();
        world.pauses.clear();
        // The worker waits in its pause until the click has been made.
        std::atomic<bool> clicked { false };
        // Holding the worker here keeps the view still while the test paints it, finds the link
        // and clicks. Without it the scripted clock would race through the polls before the click.
        world.onPause = [&] (juce::uint32) {
            while (! clicked && ! world.stopping)
                std::this_thread::sleep_for (std::chrono::milliseconds (1));
        };
        start();
        // The first recorded pause means that "denetle" has been answered.
        ASSERT_TRUE (testsupport::eventually ([&] { return ! world.paused().empty(); }, 20000));
        EXPECT_EQ (ekran->view().stage, stage == "indiriliyor" ? 1 : 0);
        // The link is where the view last painted it.
        ekran->setBounds (0, 0, Ekran::width, Ekran::height);
        {
            juce::Image image (juce::Image::ARGB, Ekran::width, Ekran::height, true);
            juce::Graphics g (image);
            ekran->paintEntireComponent (g, true);
        }
        const auto link = ekran->getNotNowArea();
        ASSERT_FALSE (link.isEmpty());
        // A single left-over release at the middle of the link, handed straight to mouseUp, as the
        // window is not on a desktop that could deliver a real click.
        const juce::MouseEvent click (juce::Desktop::getInstance().getMainMouseSource(), link.getCentre(), {},
                                      juce::MouseInputSource::defaultPressure, 0, 0, 0, 0, ekran.get(), ekran.get(),
                                      juce::Time::getCurrentTime(), link.getCentre(), juce::Time::getCurrentTime(), 1,
                                      false);
        ekran->mouseUp (click);
        EXPECT_TRUE (ekran->isSkipRequested());
        // Set after the click, so that the worker finds the request as soon as its pause ends.
        clicked = true;
        ASSERT_TRUE (ekran->waitForWorker (20000));
        EXPECT_EQ (ekran->launchCount(), 1);
        EXPECT_NE (ekran->view().stage, 4);
        // One poll at most follows the first check, and no "guncelle": skipping starts the old
        // version without installing.
        EXPECT_EQ (world.sent(), (std::vector<juce::String> { "denetle", "durum" }));
        world.stopping = true;
        ekran.reset();
        world.stopping = false;
        // The function refers to this round's clicked, which ends with the loop body. It is
        // replaced after the reset, when no worker can be calling it.
        world.onPause = nullptr;
    }
}

TEST_F (WorkerFixture, DownloadProgressFollowsTheService)
{
    world.answer = [&] (const juce::String&, int i) {
        // Indexes 0 to 4 report 0, 100, 200, 300 and 400 of 1000 bytes; index 5 fails with a reply
        // that has no sizes, notes or installed version.
        if (i >= 5)
            return reply ("asama=hata\nyeni=1.1.0\nhata=x\n");
        return reply ("surum=1.0.0\nasama=indiriliyor\nyeni=1.1.0\nboyut=1000\nindirilen=" + juce::String (i * 100)
                      + "\nnotlar=a\n");
    };
    runToEnd();
    // One pause of 200 before each of the five "durum" commands.
    EXPECT_EQ (world.paused(), std::vector<int> (5, 200));
    const auto v = ekran->view();
    EXPECT_EQ (v.downloadedBytes, 400) << "the last progress shown before the failure";
    // This and the two values below were missing from the failing reply, so they show that the
    // view keeps what it had.
    EXPECT_EQ (v.totalBytes, 1000);
    EXPECT_EQ (v.notes, "a");
    EXPECT_EQ (v.currentVersion, "1.0.0");
}

// "Tekrar dene" runs the whole sequence again from the first "denetle",
// keeping the installed version on view.
TEST_F (WorkerFixture, RetryStartsOverFromTheFirstCheck)
{
    // The commands are not cleared between the two runs, so the retry's "denetle" has index 1 and
    // gets the second answer.
    world.answer = [] (const juce::String&, int i) {
        return reply (i == 0 ? juce::String ("surum=1.0.0\nasama=kapali\nhata=kapali\n")
                             : juce::String ("surum=1.0.0\nasama=guncel\n"));
    };
    runToEnd();
    ASSERT_EQ (ekran->view().stage, 4);
    ekran->retry();
    // The buttons must be gone as soon as retry() returns, without the message loop running in
    // between.
    EXPECT_FALSE (ekran->retryButton.isVisible());
    EXPECT_FALSE (ekran->openButton.isVisible());
    ASSERT_TRUE (ekran->waitForWorker (20000));
    EXPECT_EQ (world.sent(), (std::vector<juce::String> { "denetle", "denetle" }));
    EXPECT_EQ (ekran->view().stage, 3);
    // The message of the failed run must not stay behind on the finished view.
    EXPECT_TRUE (ekran->view().title.isEmpty());
    EXPECT_EQ (ekran->launchCount(), 1);
}

// The worker over the real pipe: a server that says the system is up to date.
TEST_F (WorkerFixture, OverTheRealPipeAnUpToDateServiceStartsTheTarget)
{
    updateclienttest::FakeServer service (
        "surum=1.0.0\nasama=guncel\nyeni=\nzorunlu=0\nboyut=0\nindirilen=0\nnotlar=\nhata=\n", true, true);
    // No hooks are passed, so this window uses its own pipe and clock, and the limits of this test
    // are real time. The server is created first because the worker starts with the window.
    ekran = std::make_unique<Ekran> (target, false);
    ASSERT_TRUE (ekran->waitForWorker (30000));
    EXPECT_EQ (ekran->view().stage, 3);
    EXPECT_EQ (ekran->launchCount(), 1);
    ASSERT_TRUE (testsupport::eventually (
        [&] {
        pump();
        return argsFile.existsAsFile() && argsFile.loadFileAsString().isNotEmpty();
        },
        20000));
    EXPECT_EQ (argsFile.loadFileAsString(), "--guncelleme-atla\n");
}
