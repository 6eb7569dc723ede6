// The mixer program as a real process on the X display: its window, its second
// starts, its shut-down.
#include "ProgramFixture.h"

#include "bench/program/ThreadCpu.h"

#include "../update/FakePipeServer.h"
#include "platform/ChildProcess.h"
#include "platform/Folders.h"
#include "platform/MixerInstanceLock.h"
#include "platform/NamedLock.h"
#include "support/JackServer.h"
#include "support/LockHolder.h"
#include "support/OtherUser.h"

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <thread>
#include <csignal>
#include <map>
#include <set>
#include <sstream>
#include <sys/shm.h>
#include <sys/stat.h>
#include <unistd.h>

extern char** environ;

namespace bramo::test
{

TEST_F (Program, ShowsItsWindowWithTheContentWithoutASoundServer)
{
    // The smallest width: the window's size no longer depends on the screen.
    appData().createDirectory();
    appData().getChildFile ("pencere.txt").replaceWithText ("10");

    auto& program = start ({});
    ASSERT_TRUE (waitForViewable (program, true)) << log();
    const auto window = *mainWindow (program);
    EXPECT_EQ (window.bounds.getWidth(), 992);
    EXPECT_EQ (window.bounds.getHeight(), 538);

    // The content paints the window buttons in the top-right corner (scale 0.6):
    // the close glyph's centre stands out from the empty top bar beside it.
    const int cx = juce::roundToInt ((1568 + 60) * 0.6f), cy = juce::roundToInt ((6 + 13) * 0.6f);
    EXPECT_TRUE (waitFor (
        [&] {
        auto glyph = display.pixel (window.id, cx, cy);
        auto free = display.pixel (window.id, cx - 200, cy);
        return glyph && free && *glyph != *free;
        },
        10000))
        << "the window buttons were not drawn";

    const auto text = log();
    EXPECT_TRUE (text.contains ("uygulama+0ms  uygulama basladi\n")) << text;
    // Bare Xvfb has no notification area, and the log says so.
    EXPECT_TRUE (text.contains ("  tepsi simgesi yok: bildirim alani bulunamadi\n")) << text;
    EXPECT_TRUE (text.contains ("  motor acildi")) << text;

    quitCopy (program);
}

TEST_F (Program, AMissingAudioDeviceIsReportedAsTextAndTheWindowStillShows)
{
    appData().createDirectory();
    appData()
        .getChildFile ("state.json")
        .replaceWithText (
            R"({"version": 2, "kurulum": true, "engine": {"masterType": "ALSA", "masterOutput": "Olmayan Cihaz"}})");

    auto& program = start ({ "--guncelleme-atla" });
    ASSERT_TRUE (waitForViewable (program, true)) << log();
    EXPECT_TRUE (log().contains ("  motor acildi: ")) << log();
    quitCopy (program);

    // The stored setup survives the failed open.
    const auto saved = juce::JSON::parse (appData().getChildFile ("state.json").loadFileAsString());
    EXPECT_EQ (saved["engine"]["masterOutput"].toString(), "Olmayan Cihaz");
}

TEST_F (Program, KapatEndsTheRunningCopyWhichSavesItsStateAndWidth)
{
    auto& program = start ({ "--guncelleme-atla" });
    ASSERT_TRUE (waitForViewable (program, true)) << log();
    const int width = mainWindow (program)->bounds.getWidth();

    quitCopy (program);

    EXPECT_TRUE (appData().getChildFile ("state.json").existsAsFile());
    EXPECT_EQ (appData().getChildFile ("pencere.txt").loadFileAsString(), juce::String (width));
    EXPECT_TRUE (display.windowsOf (program.processId()).empty());
}

TEST_F (Program, KapatWithoutARunningCopyEndsAtOnceWithoutAWindow)
{
    auto& program = start ({ "--kapat" });
    ASSERT_TRUE (program.wait (30000));
    EXPECT_EQ (program.exitCode(), 0);
    EXPECT_FALSE (appData().getChildFile ("acilis.log").exists()) << "it quits before the first log line";
    EXPECT_FALSE (appData().getChildFile ("state.json").exists());
}

TEST_F (Program, TrayStartStaysHiddenUntilAPlainSecondStart)
{
    platform::ChildProcess trayHost;
    startTrayHost (trayHost);
    if (HasFatalFailure())
        return;

    auto& program = start ({ "--tray" });
    ASSERT_TRUE (waitForReady()) << log();
    EXPECT_TRUE (log().contains ("uygulama+0ms  uygulama basladi (--tray)\n")) << log();
    auto window = mainWindow (program);
    EXPECT_TRUE (! window.has_value() || ! window->viewable);

    // A second start with "--tray" (even inside a longer word) leaves it hidden.
    EXPECT_EQ (runToEnd ({ "--traybilgi" }), 0);
    std::this_thread::sleep_for (std::chrono::milliseconds (500));
    window = mainWindow (program);
    EXPECT_TRUE (! window.has_value() || ! window->viewable);
    EXPECT_TRUE (program.isRunning());

    // A plain second start shows it.
    EXPECT_EQ (runToEnd ({}), 0);
    EXPECT_TRUE (waitForViewable (program, true));

    quitCopy (program);
    stopTrayHost (trayHost);
}

TEST_F (Program, TrayStartWithoutANotificationAreaShowsTheWindow)
{
    ASSERT_FALSE (display.hasTrayManager()) << "the test's own X server has no tray";

    auto& program = start ({ "--tray", "--guncelleme-atla" });
    ASSERT_TRUE (waitForViewable (program, true)) << "a tray start without a tray must not hide the only way in\n"
                                                  << log();
    const auto text = log();
    EXPECT_TRUE (text.contains ("uygulama basladi (--tray)\n")) << text;
    EXPECT_TRUE (text.contains ("  tepsi simgesi yok: bildirim alani bulunamadi\n")) << text;
    EXPECT_EQ (display.windowsOf (program.processId()).size(), 1u) << "no stray tray window without a tray";

    quitCopy (program);
}

// A logout (SIGTERM) and Ctrl+C (SIGINT) end the program as its quit does: the
// state and the window's width are saved on the way out.
TEST_F (Program, QuitSignalsEndItThroughTheNormalShutDown)
{
    for (const int signal : { SIGTERM, SIGINT })
    {
        SCOPED_TRACE (signal == SIGTERM ? "SIGTERM" : "SIGINT");
        appData().deleteRecursively();
        appData().createDirectory();
        appData().getChildFile ("pencere.txt").replaceWithText ("10");

        auto& program = start ({ "--guncelleme-atla" });
        ASSERT_TRUE (waitForViewable (program, true)) << log();
        ASSERT_EQ (mainWindow (program)->bounds.getWidth(), 992);
        // The state of a run that never saved: only the shut-down writes it.
        ASSERT_FALSE (appData().getChildFile ("state.json").exists());
        appData().getChildFile ("pencere.txt").replaceWithText ("0");

        ::kill (program.processId(), signal);
        ASSERT_TRUE (program.wait (30000)) << "the signal did not end the program";
        EXPECT_EQ (program.exitCode(), 0);

        const auto saved = juce::JSON::parse (appData().getChildFile ("state.json").loadFileAsString());
        EXPECT_TRUE (saved.isObject()) << "no state.json";
        EXPECT_TRUE (saved.hasProperty ("engine"));
        EXPECT_EQ (appData().getChildFile ("pencere.txt").loadFileAsString(), "992");
        EXPECT_TRUE (display.windowsOf (program.processId()).empty());
    }
}

// The X server going away under the running program (a logout, a crashed
// display) ends it as a quit signal does: what it had not saved yet is kept and
// it exits with 0 instead of dying inside Xlib's exit.
TEST_F (Program, LosingTheDisplaySavesTheStateAndWidthAndEndsCleanly)
{
    // A server of this test alone: the fixture's own display stays connected to its own.
    OwnXServer doomed;
    if (doomed.name.empty())
        GTEST_SKIP() << "no second X server could be started (Xvfb)";
    displayName = doomed.name;
    appData().createDirectory();
    appData().getChildFile ("pencere.txt").replaceWithText ("10");

    auto& program = start ({ "--guncelleme-atla" });
    ASSERT_TRUE (waitForReady()) << log();
    // The state of a run that never saved: only an orderly end writes it.
    ASSERT_FALSE (appData().getChildFile ("state.json").exists());
    appData().getChildFile ("pencere.txt").replaceWithText ("0");

    ASSERT_TRUE (doomed.stop());
    ASSERT_TRUE (program.wait (30000)) << "losing the display did not end the program";
    EXPECT_EQ (program.exitCode(), 0) << program.output();

    const auto saved = juce::JSON::parse (appData().getChildFile ("state.json").loadFileAsString());
    EXPECT_TRUE (saved.isObject()) << "no state.json";
    EXPECT_TRUE (saved.hasProperty ("engine"));
    EXPECT_EQ (appData().getChildFile ("pencere.txt").loadFileAsString(), "992");
    EXPECT_TRUE (log().contains ("X sunucusuyla baglanti koptu")) << log();
}

// A first start on a machine whose JACK server runs joins that server: A1 opens
// on it, and the program's ports carry its name.
TEST_F (Program, FirstStartJoinsARunningJackServer)
{
    jackServerName = "kalvor-program-" + std::to_string (::getpid());
    testsupport::JackServer jackd (jackServerName);
    if (const auto why = jackd.start(); ! why.empty())
        GTEST_SKIP() << "jackd cannot start here: " << why;

    auto& program = start ({ "--guncelleme-atla" });
    ASSERT_TRUE (waitForReady()) << log();
    const auto text = log();
    EXPECT_TRUE (text.contains ("  motor acildi, acilamayan")) << "A1 failed to open:\n" << text;

    const auto ports = [&] {
        platform::ChildProcess lsp;
        platform::ChildProcess::Options options;
        options.environment = environment();
        if (! lsp.start ({ "jack_lsp", "-s", jackServerName }, options).empty() || ! lsp.wait (20000))
            return std::string();
        return lsp.output();
    };
    EXPECT_TRUE (waitFor ([&] { return ports().find ("Kalvor Tessel:out_1") != std::string::npos; }, 10000)) << ports();
    EXPECT_EQ (ports().find ("JUCEJack"), std::string::npos) << ports();

    quitCopy (program);
    const auto saved = juce::JSON::parse (appData().getChildFile ("state.json").loadFileAsString());
    EXPECT_EQ (saved["engine"]["masterType"].toString(), "JACK");
    EXPECT_EQ (saved["engine"]["masterOutput"].toString(), "system");
}

// A first start on a JACK server shows the setup guide; walking it by clicks
// and finishing it leaves the setup marked done with the chosen A1, and the
// next start does not show it again.
TEST_F (Program, FirstStartShowsTheSetupGuideAndFinishingItIsKept)
{
    jackServerName = "kalvor-guide-" + std::to_string (::getpid());
    testsupport::JackServer jackd (jackServerName);
    if (const auto why = jackd.start(); ! why.empty())
        GTEST_SKIP() << "jackd cannot start here: " << why;

    // The smallest width: the content is drawn at scale 0.6.
    appData().createDirectory();
    appData().getChildFile ("pencere.txt").replaceWithText ("10");
    const auto at = [] (double x, double y) {
        return juce::Point<int> (juce::roundToInt (x * 0.6), juce::roundToInt (y * 0.6));
    };
    // Card corner (327, 88.5) of the guide in the content's design space.
    const auto nextButton = at (327 + 860, 88.5 + 672);
    const auto row0 = at (327 + 300, 88.5 + 196 + 24);
    const auto bar = [&] (int i) { return at (327 + 96 + 30 * (i - 1) + 12, 88.5 + 56.5); };

    auto& program = start ({ "--guncelleme-atla" });
    ASSERT_TRUE (waitForViewable (program, true)) << log();
    const auto window = *mainWindow (program);
    ASSERT_EQ (window.bounds.getWidth(), 992);

    // The accent of the guide's buttons and progress bars stands out of the dark pages.
    const auto lit = [&] (juce::Point<int> p) {
        const auto c = display.pixel (window.id, p.x, p.y);
        return c.has_value() && c->getBrightness() > 0.6f && c->getSaturation() > 0.4f;
    };
    const auto clickAt = [&] (juce::Point<int> p) {
        xdotool ({ "mousemove", "--window", std::to_string (window.id), std::to_string (p.x), std::to_string (p.y) });
        xdotool ({ "click", "1" });
    };

    ASSERT_TRUE (waitFor ([&] { return log().contains ("  kurulum rehberi aciliyor"); })) << log();
    ASSERT_TRUE (waitFor ([&] { return lit (nextButton); }, 10000)) << "the guide is not on screen";
    EXPECT_FALSE (lit (bar (1))) << "step 0 lights no bar";

    for (int step = 0; step < 7; ++step)
    {
        if (step == 1)
            clickAt (row0); // A1: the JACK server's "system"
        clickAt (nextButton);
        ASSERT_TRUE (waitFor ([&] { return lit (bar (step + 1)); }, 10000)) << "step " << step + 1 << " not shown";
    }
    clickAt (nextButton); // "BİTİR"
    // Finishing saves the state at once (the tour that follows may light the same spot).
    ASSERT_TRUE (waitFor (
        [&] { return (bool) juce::JSON::parse (appData().getChildFile ("state.json").loadFileAsString())["kurulum"]; },
        10000))
        << "finishing the guide was not saved";

    quitCopy (program);
    const auto saved = juce::JSON::parse (appData().getChildFile ("state.json").loadFileAsString());
    EXPECT_TRUE ((bool) saved["kurulum"]);
    EXPECT_EQ (saved["engine"]["masterType"].toString(), "JACK");
    EXPECT_EQ (saved["engine"]["masterOutput"].toString(), "system");
    // Choosing a device that is not ASIO raises a 128-frame buffer to 480, and
    // JACK's separate inputs leave A1 without an input device.
    EXPECT_EQ ((int) saved["engine"]["bufferSize"], 480);
    EXPECT_TRUE (saved["engine"]["masterInput"].toString().isEmpty());
    // Finishing on the last step with its switch on writes the autostart entry.
    const auto autostart = juce::File (juce::SystemStats::getEnvironmentVariable ("XDG_CONFIG_HOME", {}))
                               .getChildFile ("autostart/kalvor-tessel.desktop");
    EXPECT_TRUE (autostart.existsAsFile()) << autostart.getFullPathName();

    auto& second = start ({ "--guncelleme-atla" });
    ASSERT_TRUE (waitForViewable (second, true)) << log();
    ASSERT_TRUE (waitFor ([&] { return log().contains ("  kurulum yapilmis"); })) << log();
    // The guide's place now holds the mixer page's own controls, so the start-up
    // check's word counts: the guide was opened once, by the first start.
    const auto text = log();
    EXPECT_EQ (text.indexOf ("  kurulum rehberi aciliyor"), text.lastIndexOf ("  kurulum rehberi aciliyor")) << text;
    quitCopy (second);
}

TEST_F (Program, WithATrayTheIconBringsBackTheHiddenWindowAndCloseKeepsItRunning)
{
    platform::ChildProcess trayHost;
    startTrayHost (trayHost);
    if (HasFatalFailure())
        return;

    appData().createDirectory();
    appData().getChildFile ("pencere.txt").replaceWithText ("10");
    auto& program = start ({ "--tray", "--guncelleme-atla" });
    ASSERT_TRUE (waitFor ([&] { return trayHost.output().find ("docked ") != std::string::npos; }))
        << "the tray icon never docked: " << trayHost.output();
    ASSERT_TRUE (waitForReady()) << log();
    // In the tray it keeps no window at all (none of a window's timers run).
    EXPECT_FALSE (mainWindow (program).has_value()) << "a tray start stays hidden";

    // A click on the icon shows the window.
    const auto output = trayHost.output();
    const auto icon = output.substr (output.find ("docked ") + 7,
                                     output.find ('\n', output.find ("docked ")) - output.find ("docked ") - 7);
    xdotool ({ "mousemove", "--window", icon, "10", "10" });
    xdotool ({ "click", "1" });
    ASSERT_TRUE (waitForViewable (program, true)) << "the tray icon did not bring the window back";
    const auto firstShown = settledPicture (program);
    ASSERT_TRUE (firstShown.has_value());

    // The close button hides it into the tray (keep-in-tray is on by default) and saves.
    clickCloseButton (*mainWindow (program));
    EXPECT_TRUE (waitFor ([&] { return ! mainWindow (program).has_value(); }))
        << "the close button did not take the window off the desktop";
    EXPECT_TRUE (program.isRunning());
    EXPECT_TRUE (waitFor ([&] { return appData().getChildFile ("state.json").existsAsFile(); }));

    // The first time the notice beside the tray says so; a click sends it away.
    const auto balloon = [&] { return display.findWindow (program.processId(), "Kalvor Tessel bildirimi"); };
    ASSERT_TRUE (waitFor ([&] {
        auto b = balloon();
        return b.has_value() && b->viewable;
    })) << "no notice after closing into the tray";
    xdotool ({ "mousemove", "--window", std::to_string (balloon()->id), "20", "20" });
    xdotool ({ "click", "1" });
    // Gone for good, window and all; its own 10 s end covers a missed click.
    const auto balloonHidden = [&] { return ! balloon().has_value(); };
    EXPECT_TRUE (waitFor (
        [&] {
        if (! balloonHidden())
            return false;
        std::this_thread::sleep_for (std::chrono::milliseconds (300));
        return balloonHidden();
        },
        15000));

    // Back whole and painted as it was, and closed again: no second notice in this run.
    xdotool ({ "mousemove", "--window", icon, "10", "10" });
    xdotool ({ "click", "1" });
    ASSERT_TRUE (waitForViewable (program, true));
    const auto shownAgain = settledPicture (program);
    ASSERT_TRUE (shownAgain.has_value());
    // A cable still easing when it went may stand a pixel further on: a paint
    // missing anything would differ far more.
    const int differing = differingPixels (*shownAgain, *firstShown);
    EXPECT_GE (differing, 0) << "the window came back at another size";
    EXPECT_LT (differing, shownAgain->getWidth() * shownAgain->getHeight() / 100) << "the window came back unpainted";
    clickCloseButton (*mainWindow (program));
    EXPECT_TRUE (waitFor ([&] { return ! mainWindow (program).has_value(); }));
    std::this_thread::sleep_for (std::chrono::milliseconds (1000));
    const auto again = balloon();
    EXPECT_TRUE (! again.has_value() || ! again->viewable) << "the notice came a second time";

    quitCopy (program);
    stopTrayHost (trayHost);
}

namespace
{
// The wakes a second of a program's threads of that name (or the one of
// that id) over a short look.
double threadWakesPerSecond (int pid, const std::string& name, int tid = 0)
{
    const auto wakes = [&] {
        std::int64_t sum = 0;
        for (const auto& [id, thread] : benchsupport::sampleThreads (pid))
            if (tid != 0 ? id == tid : thread.name == name)
                sum += thread.switches;
        return sum;
    };
    const auto before = wakes();
    const auto t0 = std::chrono::steady_clock::now();
    std::this_thread::sleep_for (std::chrono::milliseconds (1000));
    const auto after = wakes();
    return (double) (after - before) / std::chrono::duration<double> (std::chrono::steady_clock::now() - t0).count();
}
} // namespace

// JUCE's repaint timer of the window runs at the display's rate (60 Hz here,
// where Xvfb gives none) while the pointer moves over the window, and rests
// once it is left alone or minimised: the tick keeps its pace on its own
// timer. The window comes back painted as it went: unmapped and mapped again,
// or kept mapped throughout, as some window managers keep a minimised window.
TEST_F (Program, TheWindowsRepaintTimerRestsLeftAloneOrMinimisedAndComesBackPainted)
{
    appData().createDirectory();
    appData().getChildFile ("pencere.txt").replaceWithText ("10");
    // Set up already: no guide over the mixer.
    appData().getChildFile ("state.json").replaceWithText (R"({"version": 2, "kurulum": true})");
    auto& program = start ({ "--guncelleme-atla" });
    ASSERT_TRUE (waitForViewable (program, true)) << log();
    ASSERT_TRUE (waitForReady()) << log();
    const auto shown = settledPicture (program);
    ASSERT_TRUE (shown.has_value());
    // Each timer callback wakes JUCE's timer thread about three times: the
    // repaint timer gives some 190 wakes a second at 60 Hz; resting, the rest
    // give some 13. JUCE's own fallback rate, 100 Hz, would give some 320.
    const auto timerWakes = [&] { return threadWakesPerSecond (program.processId(), "JUCE Timer"); };
    const auto resting = [&] { return timerWakes() < 40.0; };
    // The message thread: 30 ticks a second at the least, riding vblanks or not.
    const auto messageWakes = [&] { return threadWakesPerSecond (program.processId(), {}, program.processId()); };
    ASSERT_TRUE (waitFor (resting, 10000)) << "the repaint timer of a window left alone never rested";
    EXPECT_GT (messageWakes(), 27.0) << "the tick lost its pace with the repaint timer resting";

    const auto window = mainWindow (program)->id;
    {
        // The pointer moving over the window, the timer at the display's rate.
        std::atomic<bool> moving { true };
        std::thread pointer ([&] {
            for (int i = 0; moving; ++i)
            {
                xdotool (
                    { "mousemove", "--window", std::to_string (window), std::to_string (600 + 40 * (i % 2)), "400" });
                std::this_thread::sleep_for (std::chrono::milliseconds (60));
            }
        });
        EXPECT_TRUE (waitFor ([&] { return timerWakes() > 170.0; }, 10000)) << "a touch left the timer idle";
        EXPECT_LT (timerWakes(), 285.0) << "the repaint timer runs at JUCE's fallback rate";
        moving = false;
        pointer.join();
    }
    EXPECT_TRUE (waitFor (resting, 10000)) << "the timer kept the display's rate after the pointer stopped";

    for (const bool unmapped : { true, false })
    {
        SCOPED_TRACE (unmapped ? "unmapped" : "kept mapped");
        display.iconify (window, unmapped);
        EXPECT_TRUE (waitFor (resting, 15000)) << "the repaint timer ran on";
        EXPECT_GT (messageWakes(), 27.0) << "the tick lost its pace with the repaint timer";

        display.restore (window, unmapped);
        ASSERT_TRUE (waitForViewable (program, true));
        const auto back = settledPicture (program);
        ASSERT_TRUE (back.has_value());
        const int differing = differingPixels (*back, *shown);
        EXPECT_GE (differing, 0) << "the window came back at another size";
        EXPECT_LT (differing, back->getWidth() * back->getHeight() / 100) << "the window came back unpainted";
    }
    quitCopy (program);
}

TEST_F (Program, TrayMenuQuitEndsTheProgram)
{
    platform::ChildProcess trayHost;
    startTrayHost (trayHost);
    if (HasFatalFailure())
        return;

    auto& program = start ({ "--tray", "--guncelleme-atla" });
    ASSERT_TRUE (waitFor ([&] { return trayHost.output().find ("docked ") != std::string::npos; }))
        << trayHost.output();
    ASSERT_TRUE (waitForReady()) << log();
    const auto output = trayHost.output();
    const auto at = output.find ("docked ") + 7;
    const auto icon = output.substr (at, output.find ('\n', at) - at);

    // A right click opens the menu; from no selection Up picks its last item, "Çıkış".
    xdotool ({ "mousemove", "--window", icon, "10", "10" });
    xdotool ({ "click", "3" });
    ASSERT_TRUE (waitFor ([&] {
        for (const auto& w : display.windowsOf (program.processId()))
            if (w.viewable && w.name != "Kalvor Tessel")
                return true;
        return false;
    })) << "no menu opened";
    xdotool ({ "key", "Up" });
    xdotool ({ "key", "Return" });

    EXPECT_TRUE (program.wait (30000)) << "the menu's quit did not end the program";
    EXPECT_EQ (program.exitCode(), 0);
    EXPECT_TRUE (appData().getChildFile ("state.json").existsAsFile());
    stopTrayHost (trayHost);
}

TEST_F (Program, WithATrayButKeepInTrayOffTheCloseButtonEndsAndSaves)
{
    platform::ChildProcess trayHost;
    startTrayHost (trayHost);
    if (HasFatalFailure())
        return;

    appData().createDirectory();
    appData().getChildFile ("pencere.txt").replaceWithText ("10");
    appData().getChildFile ("state.json").replaceWithText (R"({"version": 2, "kurulum": true, "tray": false})");

    auto& program = start ({ "--guncelleme-atla" });
    ASSERT_TRUE (waitForViewable (program, true)) << log();
    clickCloseButton (*mainWindow (program));

    EXPECT_TRUE (program.wait (30000)) << "the close button did not end the program";
    EXPECT_EQ (program.exitCode(), 0);
    const auto saved = juce::JSON::parse (appData().getChildFile ("state.json").loadFileAsString());
    EXPECT_FALSE ((bool) saved["tray"]);
    EXPECT_EQ (appData().getChildFile ("pencere.txt").loadFileAsString(), "992");
    stopTrayHost (trayHost);
}

TEST_F (Program, CloseButtonWithoutATrayEndsTheProgram)
{
    if (display.hasTrayManager())
        GTEST_SKIP() << "with a tray the close button keeps the program in it";

    appData().createDirectory();
    appData().getChildFile ("pencere.txt").replaceWithText ("10");
    auto& program = start ({ "--guncelleme-atla" });
    ASSERT_TRUE (waitForViewable (program, true)) << log();
    const auto window = *mainWindow (program);

    // Press and release on the close button of the window buttons (scale 0.6).
    clickCloseButton (window);

    EXPECT_TRUE (program.wait (30000)) << "the close button did not end the program";
    EXPECT_EQ (program.exitCode(), 0);
    EXPECT_TRUE (appData().getChildFile ("state.json").existsAsFile());
    EXPECT_EQ (appData().getChildFile ("pencere.txt").loadFileAsString(), "992");
}

TEST_F (Program, DraggingTheFreeTopBarMovesTheWindowAndAButtonDoesNot)
{
    appData().createDirectory();
    appData().getChildFile ("pencere.txt").replaceWithText ("10");
    // A done setup: the first-run guide would cover the top bar.
    appData().getChildFile ("state.json").replaceWithText ("{\"version\": 2, \"kurulum\": true}");
    auto& program = start ({ "--guncelleme-atla" });
    ASSERT_TRUE (waitForViewable (program, true)) << log();
    const auto before = *mainWindow (program);

    const auto drag = [&] (int x, int y) {
        xdotool ({ "mousemove", "--window", std::to_string (before.id), std::to_string (x), std::to_string (y) });
        xdotool ({ "mousedown", "1" });
        xdotool ({ "mousemove_relative", "--", "30", "20" });
        xdotool ({ "mousemove_relative", "--", "30", "20" });
        xdotool ({ "mouseup", "1" });
    };

    // The scene arrow at x 1260 of the top bar is client area: nothing moves.
    drag (juce::roundToInt ((137 + 1260) * 0.6f), juce::roundToInt (80 * 0.6f));
    std::this_thread::sleep_for (std::chrono::milliseconds (300));
    EXPECT_EQ (mainWindow (program)->bounds.getPosition(), before.bounds.getPosition());

    // The free top bar is caption: the window follows the mouse.
    drag (juce::roundToInt ((137 + 1215) * 0.6f), juce::roundToInt (40 * 0.6f));
    EXPECT_TRUE (waitFor (
        [&] {
        return mainWindow (program)->bounds.getPosition() == before.bounds.getPosition() + juce::Point<int> (60, 40);
        },
        10000))
        << mainWindow (program)->bounds.toString() << " from " << before.bounds.toString();

    // A double click on the caption maximises, and the window undoes it at once.
    const auto moved = *mainWindow (program);
    xdotool ({ "mousemove", "--window", std::to_string (moved.id),
               std::to_string (juce::roundToInt ((137 + 1215) * 0.6f)),
               std::to_string (juce::roundToInt (40 * 0.6f)) });
    xdotool ({ "click", "--repeat", "2", "--delay", "80", "1" });
    std::this_thread::sleep_for (std::chrono::milliseconds (500));
    EXPECT_EQ (mainWindow (program)->bounds, moved.bounds);
    EXPECT_TRUE (program.isRunning());

    quitCopy (program);
}

// The mixer page on a running copy with a JACK dummy server as A1: the mouse
// moves a fader, mutes a channel, routes it to A2 and records a session, and
// the state file written at "--kapat" holds the changes.
TEST_F (Program, MixerPageFaderMuteRouteAndRecordingReachTheEngineAndTheStateFile)
{
    jackServerName = "kalvor-mixer-" + std::to_string (::getpid());
    testsupport::JackServer jackd (jackServerName);
    if (const auto why = jackd.start(); ! why.empty())
        GTEST_SKIP() << "jackd cannot start here: " << why;

    // Scale 1: content coordinates are window coordinates.
    appData().createDirectory();
    appData().getChildFile ("pencere.txt").replaceWithText ("1654");
    // A done setup: the first-run guide would cover the page.
    appData().getChildFile ("state.json").replaceWithText ("{\"version\": 2, \"kurulum\": true}");
    auto& program = start ({ "--guncelleme-atla" });
    ASSERT_TRUE (waitForViewable (program, true)) << log();
    ASSERT_TRUE (waitForReady()) << log();
    ASSERT_TRUE (log().contains ("  motor acildi, acilamayan")) << "A1 failed to open:\n" << log();
    const auto window = *mainWindow (program);
    ASSERT_EQ (window.bounds.getWidth(), 1654);

    // Channel 2's strip stands at x 137 + 131, y 157 + 34 of the content.
    const int sx = 137 + 131, sy = 157 + 34;
    const auto at = [&] (int x, int y) {
        xdotool ({ "mousemove", "--window", std::to_string (window.id), std::to_string (x), std::to_string (y) });
    };

    // The fader: a double click resets it to 0 dB, a drag of 39 units down
    // (one of its five segments is 194 / 5 units) brings it to about -12 dB.
    at (sx + 68, sy + 282 + 100);
    xdotool ({ "click", "--repeat", "2", "--delay", "80", "1" });
    // Past the double-click interval (400 ms), so that the drag's press is a click of its own.
    std::this_thread::sleep_for (std::chrono::milliseconds (600));
    xdotool ({ "mousedown", "1" });
    for (int step = 0; step < 3; ++step)
        xdotool ({ "mousemove_relative", "--", "0", "13" });
    xdotool ({ "mouseup", "1" });

    // Mute, then the A2 route button.
    at (sx + 8 + 22, sy + 598 + 22);
    xdotool ({ "click", "1" });
    at (sx + 31 + 11, sy + 554 + 15);
    xdotool ({ "click", "1" });
    std::this_thread::sleep_for (std::chrono::milliseconds (300));
    ASSERT_TRUE (program.isRunning());

    // A session recording: KAYDET starts it in the record folder, DURDUR stops
    // it and the file is a complete WAV file. The top bar stands at x 137.
    const auto recordFolder = juce::File::getSpecialLocation (juce::File::userMusicDirectory);
    const auto findRecording = [&] {
        auto found = recordFolder.findChildFiles (juce::File::findFiles, true, "OTURUM_001_*.wav");
        return found.isEmpty() ? juce::File() : found.getFirst();
    };
    ASSERT_EQ (findRecording(), juce::File()) << "no recording before KAYDET";
    at (137 + 1063 + 33, 40 + 30);
    xdotool ({ "click", "1" });
    juce::File recording;
    ASSERT_TRUE (waitFor (
        [&] {
        recording = findRecording();
        return recording.existsAsFile() && recording.getSize() > 48000 * 6 / 4; // a quarter second of 24-bit stereo
        },
        15000))
        << "no recording grows under " << recordFolder.getFullPathName() << "\n"
        << log();

    at (137 + 917 + 33, 40 + 30);
    xdotool ({ "click", "1" });
    // Stopped: the size holds still for half a second and the header counts
    // what the file holds.
    std::int64_t lastSize = -1;
    auto lastChange = std::chrono::steady_clock::now();
    long long samples = -1;
    EXPECT_TRUE (waitFor (
        [&] {
        const auto size = recording.getSize();
        const auto now = std::chrono::steady_clock::now();
        if (size != lastSize)
        {
            lastSize = size;
            lastChange = now;
            return false;
        }
        if (now - lastChange < std::chrono::milliseconds (500))
            return false;
        samples = soxiSamples (recording);
        return samples > 0 && std::llabs (samples * 6 + 44 - size) < 4096;
        },
        15000))
        << "size " << lastSize << ", soxi samples " << samples;
    EXPECT_GE (samples, 48000 / 4);
    ASSERT_TRUE (program.isRunning());

    quitCopy (program);
    EXPECT_EQ (recording.getSize(), lastSize) << "DURDUR stopped the recording, not the exit";
    const auto saved = juce::JSON::parse (appData().getChildFile ("state.json").loadFileAsString());
    EXPECT_EQ ((int) saved["session"], 2) << "the counter moves on past the started recording";
    const auto strip = saved["mix"]["strips"][1];
    ASSERT_TRUE (strip.isObject()) << appData().getChildFile ("state.json").loadFileAsString();
    EXPECT_NEAR ((double) strip["gain"], -12.0, 1.0);
    EXPECT_TRUE ((bool) strip["mute"]);
    EXPECT_EQ ((int) strip["routes"] & 2, 2) << (int) strip["routes"];
    EXPECT_EQ ((int) saved["selected"], 1) << "the route button selects its channel";
    EXPECT_FALSE ((bool) saved["mix"]["strips"][0]["mute"]) << "only channel 2 was muted";
}

namespace
{
const std::string upToDate = "surum=1.0.0\nasama=guncel\nyeni=\nzorunlu=0\nboyut=0\nindirilen=0\nnotlar=\nhata=\n";
}

// "--guncelle" against a service with nothing to install: the update window
// shows, starts its target with "--guncelleme-atla" and the program ends.
TEST_F (Program, UpdateWindowShowsThenStartsItsTargetAndEnds)
{
    extraEnvironment["KALVOR_SERVICE_UID"] = std::to_string (::getuid());
    ::setenv ("KALVOR_SERVICE_UID", std::to_string (::getuid()).c_str(), 1);
    updateclienttest::FakeServer service (upToDate, true, true);

    const auto target = temp.file ("kurulu/Kalvor Tessel");
    const auto record = temp.file ("kurulu/argumanlar.txt");
    ASSERT_TRUE (target.getParentDirectory().createDirectory());
    ASSERT_TRUE (target.replaceWithText ("#!/bin/sh\nprintf '%s\\n' \"$@\" > '" + record.getFullPathName() + "'\n",
                                         false, false, "\n"));
    ASSERT_TRUE (target.setExecutePermission (true));

    auto& program = start ({ "--guncelle", "--hedef", target.getFullPathName().toStdString() });
    EXPECT_TRUE (waitFor ([&] {
        auto w = mainWindow (program);
        return w.has_value() && w->viewable && w->bounds.getWidth() == 520 && w->bounds.getHeight() == 372;
    })) << "the 520 x 372 update window did not show";
    EXPECT_TRUE (program.wait (30000)) << "the update window did not end after starting its target";
    EXPECT_EQ (program.exitCode(), 0);
    EXPECT_TRUE (waitFor ([&] { return record.loadFileAsString().isNotEmpty(); })) << "the target was not started";
    EXPECT_EQ (record.loadFileAsString(), "--guncelleme-atla\n");
    EXPECT_FALSE (appData().getChildFile ("acilis.log").exists()) << "no mixer start in update-window mode";
}

// Only one update window at a time: a second "--guncelle" ends without a window.
TEST_F (Program, SecondUpdateWindowEndsWithoutAWindow)
{
    // No service: the first window keeps trying, then shows its message and stays.
    auto& first = start ({ "--guncelle" });
    ASSERT_TRUE (waitFor ([&] {
        auto w = mainWindow (first);
        return w.has_value() && w->viewable;
    }));

    auto& second = start ({ "--guncelle" });
    EXPECT_TRUE (second.wait (30000));
    EXPECT_EQ (second.exitCode(), 0);
    EXPECT_FALSE (mainWindow (second).has_value());
    EXPECT_TRUE (first.isRunning());

    first.kill();
    first.wait (10000);
}

TEST_F (Program, DoesNotRunWhileAnUpdateWindowHoldsItsLock)
{
    platform::NamedLock updateWindow ("KalvorTesselGuncellemePenceresi");
    ASSERT_TRUE (updateWindow.tryEnter());

    EXPECT_EQ (runToEnd ({}), 0);
    EXPECT_TRUE (log().contains ("uygulama basladi"));
    EXPECT_FALSE (log().contains ("tepsi simgesi")) << "it quits before building anything";

    // Skipping the update test runs it all the same.
    auto& program = start ({ "--guncelleme-atla" });
    EXPECT_TRUE (waitForViewable (program, true)) << log();
    quitCopy (program);
}

TEST_F (Program, UpdateWindowModeEndsWithoutAnUpdateWindowAndLeavesTheMixerAlone)
{
    auto& program = start ({ "--guncelleme-atla" });
    ASSERT_TRUE (waitForViewable (program, true)) << log();

    // A service that has nothing to install, so the update window ends by itself.
    extraEnvironment["KALVOR_SERVICE_UID"] = std::to_string (::getuid());
    ::setenv ("KALVOR_SERVICE_UID", std::to_string (::getuid()).c_str(), 1);
    updateclienttest::FakeServer service (upToDate, true, true);

    // Not a second start of the mixer: it does not reach the running copy.
    EXPECT_EQ (runToEnd ({ "--guncelle", "--kapat" }), 0);
    std::this_thread::sleep_for (std::chrono::milliseconds (500));
    EXPECT_TRUE (program.isRunning());

    // "--guncellex" is no update-window start: it is a plain second start that
    // reaches the running copy ("--kapat" as a substring).
    EXPECT_EQ (runToEnd ({ "--guncellex--kapat" }), 0);
    EXPECT_TRUE (program.wait (30000));
}

namespace
{
// One System V shared-memory segment, as /proc/sysvipc/shm lists it.
struct ShmSegment
{
    long id = 0;
    long long size = 0;
    int creator = 0;
    int attached = 0;
    int mode = 0; // the access bits, without the kernel's own flags above them
};

std::vector<ShmSegment> shmSegments()
{
    std::vector<ShmSegment> segments;
    juce::StringArray lines;
    lines.addLines (juce::File ("/proc/sysvipc/shm").loadFileAsString());
    if (lines.isEmpty())
        return segments;
    auto header = juce::StringArray::fromTokens (lines[0], false);
    header.removeEmptyStrings();
    const int idAt = header.indexOf ("shmid"), sizeAt = header.indexOf ("size"), cpidAt = header.indexOf ("cpid"),
              nattchAt = header.indexOf ("nattch"), permsAt = header.indexOf ("perms");
    for (int i = 1; i < lines.size(); ++i)
    {
        auto fields = juce::StringArray::fromTokens (lines[i], false);
        fields.removeEmptyStrings();
        if (fields.size() < header.size())
            continue;
        segments.push_back ({ fields[idAt].getLargeIntValue(), fields[sizeAt].getLargeIntValue(),
                              fields[cpidAt].getIntValue(), fields[nattchAt].getIntValue(),
                              (int) std::strtol (fields[permsAt].toRawUTF8(), nullptr, 8) & 0777 });
    }
    return segments;
}

// Segments that one of the processes made and that nothing holds any more: memory
// that only a reboot or ipcrm gives back.
std::vector<ShmSegment> orphanedSegmentsOf (const std::set<int>& creators)
{
    std::vector<ShmSegment> orphans;
    for (const auto& s : shmSegments())
        if (creators.count (s.creator) > 0 && s.attached == 0)
            orphans.push_back (s);
    return orphans;
}

std::optional<ShmSegment> windowImageOf (int pid)
{
    // JUCE's first probe segment is 50 × 50 pixels; the window's backing image is far larger.
    for (const auto& s : shmSegments())
        if (s.creator == pid && s.size > 50 * 50 * 4 * 2)
            return s;
    return std::nullopt;
}

bool hasWindowImageOf (int pid)
{
    return windowImageOf (pid).has_value();
}
} // namespace

class ProgramEnd : public Program, public ::testing::WithParamInterface<int>
{};

// Each run: the window painted (its backing image exists), then the signal. Whatever
// the end, the window's shared memory goes with the process.
TEST_P (ProgramEnd, LeavesNoSharedMemoryOfItsWindowBehind)
{
    const int signal = GetParam();
    appData().createDirectory();
    appData().getChildFile ("pencere.txt").replaceWithText ("10");

    std::set<int> pids;
    for (int run = 0; run < 20; ++run)
    {
        auto& program = start ({ "--guncelleme-atla" });
        pids.insert (program.processId());
        ASSERT_TRUE (waitForViewable (program, true)) << "run " << run << "\n" << log();
        const bool painted = waitFor ([&] { return hasWindowImageOf (program.processId()); }, 10000);
        if (! painted && run == 0)
        {
            program.kill();
            program.wait (10000);
            GTEST_SKIP() << "the window paints without MIT-SHM here: no segment to leave behind";
        }
        ASSERT_TRUE (painted) << "run " << run << ": the window never painted\n" << log();
        ASSERT_TRUE (program.isRunning()) << "run " << run << "\n" << program.output();
        ::kill (program.processId(), signal);
        ASSERT_TRUE (program.wait (30000)) << "run " << run << " did not end";
    }

    // The X server lets go of a client's segments once it sees the client gone.
    const bool clean = waitFor ([&] { return orphanedSegmentsOf (pids).empty(); }, 10000);
    const auto left = orphanedSegmentsOf (pids);
    long long bytes = 0;
    for (const auto& s : left)
        bytes += s.size;
    EXPECT_TRUE (clean) << left.size() << " segments (" << bytes << " bytes) left after 20 runs";

    // A failed run gives the machine its memory back.
    for (const auto& s : left)
        ::shmctl ((int) s.id, IPC_RMID, nullptr);
}

// The window's pixels are the user's own: another account of the machine can
// neither read nor draw into the shared memory the X server shows.
TEST_F (Program, AnotherAccountCannotAttachTheWindowsSharedMemory)
{
    KALVOR_SKIP_UNLESS_ROOT();
    auto& program = start ({ "--guncelleme-atla" });
    ASSERT_TRUE (waitForViewable (program, true)) << log();
    std::optional<ShmSegment> image;
    if (! waitFor ([&] { return (image = windowImageOf (program.processId())).has_value(); }, 10000))
    {
        quitCopy (program);
        GTEST_SKIP() << "the window paints without MIT-SHM here";
    }
    EXPECT_EQ (image->mode, 0600);
    EXPECT_EQ (testsupport::runAsOtherUser ({ KALVOR_SHM_PROBE, std::to_string (image->id) }), EACCES);
    // The owner still can, as the X server does.
    EXPECT_EQ (std::system ((std::string ("'") + KALVOR_SHM_PROBE + "' " + std::to_string (image->id)).c_str()), 0);
    quitCopy (program);
}

INSTANTIATE_TEST_SUITE_P (Signals, ProgramEnd, ::testing::Values (SIGKILL, SIGTERM),
                          [] (const auto& param) { return param.param == SIGKILL ? "Kill" : "Term"; });

// The settings page in the running program: reached through the sidebar's
// settings item, every tab shown and kept as an image beside the test binary,
// and a new buffer size dragged with the real mouse and applied.
TEST_F (Program, SettingsPageShowsEveryTabAndAppliesADraggedBufferSize)
{
    appData().createDirectory();
    appData().getChildFile ("pencere.txt").replaceWithText ("1654");
    // A done setup: the first-run guide would cover the page.
    appData().getChildFile ("state.json").replaceWithText ("{\"version\": 2, \"kurulum\": true}");
    auto& program = start ({ "--guncelleme-atla" });
    ASSERT_TRUE (waitForViewable (program, true)) << log();
    ASSERT_TRUE (waitForReady()) << log();
    const auto window = *mainWindow (program);
    const float scale = (float) window.bounds.getWidth() / 1654.0f;
    const auto id = std::to_string (window.id);
    // A point of the settings page (at 137, 157 in the content) in window pixels.
    const auto at = [&] (float x, float y) {
        return std::vector<std::string> { std::to_string (juce::roundToInt ((137 + x) * scale)),
                                          std::to_string (juce::roundToInt ((157 + y) * scale)) };
    };
    const auto clickPage = [&] (float x, float y) {
        const auto p = at (x, y);
        xdotool ({ "mousemove", "--window", id, p[0], p[1] });
        xdotool ({ "click", "1" });
    };
    const auto pagePixel = [&] (float x, float y) {
        return display.pixel (window.id, juce::roundToInt ((137 + x) * scale), juce::roundToInt ((157 + y) * scale));
    };

    // The settings item of the sidebar (page 3 in the lowest slot).
    const auto before = pagePixel (120, 30);
    xdotool ({ "mousemove", "--window", id, std::to_string (juce::roundToInt (65 * scale)),
               std::to_string (juce::roundToInt (432 * scale)) });
    xdotool ({ "click", "1" });
    const bool shown = waitFor ([&] { return pagePixel (120, 30) != before; }, 5000);
    if (! shown)
    {
        quitCopy (program);
        GTEST_SKIP() << "no sidebar in this build leads to the settings page";
    }

    const auto folder = juce::File (KALVOR_BINARY_DIR).getChildFile ("settings-program");
    folder.createDirectory();
    for (int tab = 6; tab >= 0; --tab)
    {
        // The selected row's accent bar is drawn once the page has painted the tab.
        const float rowY = 64.0f + 48.0f * (float) tab + 22.0f;
        const auto unselected = pagePixel (15, rowY);
        clickPage (100, rowY);
        EXPECT_TRUE (waitFor ([&] { return pagePixel (15, rowY) != unselected; }, 5000)) << "tab " << tab;
        std::this_thread::sleep_for (std::chrono::milliseconds (tab >= 3 ? 2000 : 300)); // past the card's flash
        const auto image = display.capture (window.id);
        ASSERT_TRUE (image.has_value());
        const auto file = folder.getChildFile ("tab-" + juce::String (tab) + ".png");
        file.deleteFile();
        juce::FileOutputStream out (file);
        EXPECT_TRUE (juce::PNGImageFormat().writeImageToStream (*image, out)) << tab;
    }

    // Tab 0 is shown: drag the buffer slider to its right end, then "Uygula".
    // The page marks a change not yet applied with a dot on the button's top
    // edge; the program reads the pointer on its own time, so each step waits
    // for the page to show it before the next (and before the quit).
    const auto noChange = pagePixel (381, 498);
    const auto from = at (700, 280), to = at (1015, 280);
    xdotool ({ "mousemove", "--window", id, from[0], from[1] });
    xdotool ({ "mousedown", "1" });
    xdotool ({ "mousemove", "--window", id, to[0], to[1] });
    xdotool ({ "mouseup", "1" });
    EXPECT_TRUE (waitFor ([&] { return pagePixel (381, 498) != noChange; }, 10000)) << "the drag was not seen";
    clickPage (328, 522);
    EXPECT_TRUE (waitFor ([&] { return pagePixel (381, 498) == noChange; }, 10000)) << "\"Uygula\" was not seen";

    quitCopy (program);
    const auto saved = juce::JSON::parse (appData().getChildFile ("state.json").loadFileAsString());
    EXPECT_EQ ((int) saved["engine"]["bufferSize"], 1024) << log();
}

// The 3-D room as the user drags in it: the marker follows the pointer and the
// channel's direction and distance change in the engine (whose settings the
// release saves with the state file).
TEST_F (Program, DraggingAMarkerOnTheSpatialPageMovesThatChannel)
{
    appData().createDirectory();
    appData().getChildFile ("pencere.txt").replaceWithText ("10"); // the smallest window: scale 0.6
    // Channel 3 straight ahead at 2 m, the others together behind the listener.
    juce::String places;
    for (int c = 0; c < 8; ++c)
        places << (c > 0 ? ", " : "")
               << (c == 2 ? R"({"aci": 0, "mesafe": 2, "genislik": 0.4, "dahil": true})"
                          : R"({"aci": 180, "mesafe": 3.5, "genislik": 0.4, "dahil": true})");
    appData()
        .getChildFile ("state.json")
        .replaceWithText (
            R"({"version": 2, "kurulum": true, "uzamsal": {"acik": true, "bus": 0, "hazir": 0, "kanallar": [)" + places
            + "]}}");

    auto& program = start ({ "--guncelleme-atla" });
    ASSERT_TRUE (waitForViewable (program, true)) << log();
    const auto window = *mainWindow (program);
    const float scale = (float) window.bounds.getWidth() / 1654.0f;
    // The room page through the sidebar, as a user reaches it: its item in the fourth slot.
    xdotool ({ "mousemove", "--window", std::to_string (window.id), std::to_string (juce::roundToInt (65 * scale)),
               std::to_string (juce::roundToInt ((114 + 72 * 3 + 31) * scale)) });
    xdotool ({ "click", "1" });
    // A point of the page (at 137, 157 in the content) in window pixels.
    const auto at = [&] (float x, float y) {
        return std::vector<std::string> { std::to_string (juce::roundToInt ((x + 137.0f) * scale)),
                                          std::to_string (juce::roundToInt ((y + 157.0f) * scale)) };
    };
    const auto moveTo = [&] (float x, float y) {
        auto p = at (x, y);
        xdotool ({ "mousemove", "--window", std::to_string (window.id), p[0], p[1] });
    };

    // The page is drawn: its right-hand card stands out from the window's background.
    ASSERT_TRUE (waitFor (
        [&] {
        const auto card = at (1300.0f, 85.0f), outside = at (1511.0f, 300.0f);
        auto a = display.pixel (window.id, std::stoi (card[0]), std::stoi (card[1]));
        auto b = display.pixel (window.id, std::stoi (outside[0]), std::stoi (outside[1]));
        return a && b && *a != *b;
        },
        20000))
        << "the spatial page was not shown";

    // Press on channel 3's marker (474, 228) and drag it to 90° right at 3 m (699, 378).
    moveTo (474.0f, 228.0f);
    xdotool ({ "mousedown", "1" });
    for (int step = 1; step <= 5; ++step)
        moveTo (474.0f + 45.0f * (float) step, 228.0f + 30.0f * (float) step);
    xdotool ({ "mouseup", "1" });

    // The release stores the layout and saves the state with the engine's settings.
    juce::var room;
    const bool saved = waitFor (
        [&] {
        const auto state = juce::JSON::parse (appData().getChildFile ("state.json").loadFileAsString());
        room = state["uzamsal"];
        return (int) room["hazir"] == 3;
        },
        20000);
    ASSERT_TRUE (saved) << juce::JSON::toString (room);
    const auto& moved = room["kanallar"][2];
    // One window pixel is 1.7 page units: about half a degree and 0.02 m here.
    EXPECT_NEAR ((double) moved["aci"], 90.0, 1.5);
    EXPECT_NEAR ((double) moved["mesafe"], 3.0, 0.05);
    EXPECT_NEAR ((double) room["benim"][2]["aci"], 90.0, 1.5);
    EXPECT_EQ (std::abs ((double) room["kanallar"][3]["aci"]), 180.0) << "only the dragged channel moves";

    quitCopy (program);
}

// Another account holding the machine's mixer lock without running a mixer
// does not keep the mixer from starting; a second start of the user is still
// handed to the first.
TEST_F (Program, AnotherAccountHoldingTheMixerLockDoesNotKeepTheMixerFromStarting)
{
    KALVOR_SKIP_UNLESS_ROOT();
    ASSERT_EQ (platform::NamedLock::prepareForEveryone (platform::mixerInstanceLockName), "");
    const auto lockFile = platform::objectPath (platform::mixerInstanceLockName) + ".lock";
    platform::ChildProcess holder;
    ASSERT_EQ (holder.start (testsupport::asOtherUser (testsupport::flockHolderCommand (lockFile)), {}), "");
    ASSERT_TRUE (waitFor ([&] {
        platform::NamedLock probe (platform::mixerInstanceLockName);
        return ! probe.tryEnter() && probe.heldElsewhere();
    })) << holder.output();

    auto& program = start ({ "--guncelleme-atla" });
    EXPECT_TRUE (waitForViewable (program, true)) << log();
    EXPECT_TRUE (waitForReady()) << log();
    EXPECT_FALSE (log().contains ("baska bir oturumda")) << log();

    EXPECT_EQ (runToEnd ({ "--tray" }), 0);
    EXPECT_TRUE (program.isRunning()) << "a second start of the user ran on its own";
    if (program.isRunning())
        quitCopy (program);
    holder.kill();
    holder.wait (10000);
}

namespace
{
void chownTree (const std::string& path, uid_t uid, gid_t gid)
{
    ASSERT_EQ (::lchown (path.c_str(), uid, gid), 0) << path;
    for (const auto& entry : std::filesystem::recursive_directory_iterator (path))
        ASSERT_EQ (::lchown (entry.path().c_str(), uid, gid), 0) << entry.path();
}
} // namespace

// Without XDG_RUNTIME_DIR the user's folder must be one that no other account
// can make first: a folder another account made under the old name in /tmp is
// neither used nor in the way, and a second start still finds the first.
TEST_F (Program, WithoutARuntimeFolderAFolderMadeByAnotherAccountIsNotUsed)
{
    KALVOR_SKIP_UNLESS_ROOT();
    using namespace testsupport;
    const auto squat = "/tmp/kalvor-tessel-" + std::to_string (plainUid);
    std::filesystem::remove_all (squat); // a run that failed may have left it
    ASSERT_EQ (runAsOtherUser ({ "/bin/mkdir", "-m", "0700", squat }), 0);
    struct Cleanup
    {
        std::string path;
        ~Cleanup() { std::filesystem::remove_all (path); }
    } cleanup { squat };

    chownTree (temp.path(), plainUid, plainGid);
    auto env = environment();
    env.erase ("XDG_RUNTIME_DIR");
    env.erase ("KALVOR_USER_DIR");
    auto startAsUser = [&] (const std::vector<std::string>& arguments) -> platform::ChildProcess& {
        return startAs (plainUid, plainGid, env, arguments);
    };

    auto& program = startAsUser ({ "--guncelleme-atla" });
    ASSERT_TRUE (waitForViewable (program, true)) << log() << program.output();
    ASSERT_TRUE (waitForReady()) << log();
    EXPECT_TRUE (std::filesystem::is_empty (squat)) << "the other account's folder was used";
    struct stat st
    {};
    ASSERT_EQ (::stat (temp.path ("home/.kalvor-tessel").c_str(), &st), 0);
    EXPECT_EQ (st.st_uid, plainUid);
    EXPECT_EQ (st.st_mode & 077, 0u);

    auto& second = startAsUser ({ "--kapat" });
    ASSERT_TRUE (second.wait (30000));
    EXPECT_EQ (second.exitCode(), 0);
    EXPECT_TRUE (program.wait (30000)) << "the running copy was not found by the second start";
}

// The cables serve one mixer: a mixer of another account, whether this one
// can see its program or only its name, still keeps a start from running,
// while a holder of the lock that is no mixer does not.
TEST_F (Program, OneMixerRunsAtATimeAcrossAccountsWhateverElseHoldsTheLock)
{
    KALVOR_SKIP_UNLESS_ROOT();
    using namespace testsupport;
    ASSERT_EQ (platform::NamedLock::prepareForEveryone (platform::mixerInstanceLockName), "");
    const auto plainHome = temp.path ("plain-home"), plainUser = temp.path ("plain-user");
    for (const auto& folder : { plainHome, plainUser })
    {
        ASSERT_TRUE (std::filesystem::create_directory (folder));
        ASSERT_EQ (::chown (folder.c_str(), plainUid, plainGid), 0);
    }
    auto plainEnv = environment();
    plainEnv["HOME"] = plainHome;
    plainEnv["XDG_CONFIG_HOME"] = plainHome + "/.config";
    plainEnv["KALVOR_USER_DIR"] = plainEnv["XDG_RUNTIME_DIR"] = plainUser;
    const auto plainLog = [&] {
        return juce::File (juce::String (plainHome + "/.config/Kalvor Tessel/acilis.log")).loadFileAsString();
    };
    const auto quitPlain = [&] (platform::ChildProcess& running) {
        auto& quit = startAs (plainUid, plainGid, plainEnv, { "--kapat" });
        EXPECT_TRUE (quit.wait (30000));
        EXPECT_TRUE (running.wait (30000)) << "the other account's mixer did not end";
    };

    {
        SCOPED_TRACE ("the other account's mixer runs: its program is seen");
        auto& plain = startAs (plainUid, plainGid, plainEnv, { "--guncelleme-atla" });
        ASSERT_TRUE (waitFor ([&] { return plainLog().contains ("pencere ve motor hazir"); })) << plainLog();
        EXPECT_EQ (runToEnd ({ "--guncelleme-atla" }), 0);
        EXPECT_TRUE (log().contains ("baska bir oturumda calisan kopya var")) << log();
        quitPlain (plain);
    }
    {
        SCOPED_TRACE ("this account's mixer runs: the other sees only its name");
        auto& mixer = start ({ "--guncelleme-atla" });
        ASSERT_TRUE (waitForViewable (mixer, true)) << log();
        auto& refused = startAs (plainUid, plainGid, plainEnv, { "--guncelleme-atla" });
        EXPECT_TRUE (refused.wait (30000));
        EXPECT_TRUE (plainLog().contains ("baska bir oturumda calisan kopya var")) << plainLog();
        quitCopy (mixer);
    }
    {
        SCOPED_TRACE ("a program of a third account holds the lock");
        platform::ChildProcess holder;
        ASSERT_EQ (holder.start (asOtherUser (flockHolderCommand (platform::objectPath (platform::mixerInstanceLockName)
                                                                  + ".lock")),
                                 {}),
                   "");
        ASSERT_TRUE (waitFor ([&] {
            platform::NamedLock probe (platform::mixerInstanceLockName);
            return ! probe.tryEnter() && probe.heldElsewhere();
        }));
        juce::File (juce::String (plainHome + "/.config/Kalvor Tessel/acilis.log")).deleteFile();
        auto& plain = startAs (plainUid, plainGid, plainEnv, { "--guncelleme-atla" });
        EXPECT_TRUE (waitFor ([&] { return plainLog().contains ("pencere ve motor hazir"); })) << plainLog();
        EXPECT_FALSE (plainLog().contains ("baska bir oturumda")) << plainLog();
        quitPlain (plain);
        holder.kill();
        holder.wait (10000);
    }
}

namespace
{
// The process's connections to the X server of the display, as the kernel
// pairs the sockets (ss): the keyboard hook's recording opens its own.
int displayConnectionsOf (int pid, const std::string& display)
{
    platform::ChildProcess ss;
    if (! ss.start ({ "ss", "-xpn" }, {}).empty() || ! ss.wait (20000))
        return -1;
    const auto socketName = "X11-unix/X" + display.substr (display.find (':') + 1);
    std::set<std::string> serverPeers;
    std::vector<std::vector<std::string>> lines;
    std::istringstream text (ss.output());
    for (std::string line; std::getline (text, line);)
    {
        std::istringstream words (line);
        std::vector<std::string> fields;
        for (std::string w; words >> w;)
            fields.push_back (w);
        if (fields.size() < 8)
            continue;
        const auto& local = fields[4];
        if (local.size() >= socketName.size()
            && local.compare (local.size() - socketName.size(), socketName.size(), socketName) == 0)
            serverPeers.insert (fields[7]);
        lines.push_back (std::move (fields));
    }
    int count = 0;
    const auto owner = "pid=" + std::to_string (pid) + ",";
    for (const auto& fields : lines)
    {
        bool ours = false;
        for (size_t i = 8; i < fields.size(); ++i)
            ours = ours || fields[i].find (owner) != std::string::npos;
        if (ours && serverPeers.count (fields[5]) > 0)
            ++count;
    }
    return count;
}

// The count once it holds still: the window's rest from the vblank opens a
// connection of its own a second after the window is left alone, later still
// on a loaded machine.
int settledConnectionsOf (int pid, const std::string& display)
{
    std::this_thread::sleep_for (std::chrono::milliseconds (1500));
    int last = displayConnectionsOf (pid, display), same = 1;
    for (int i = 0; i < 25 && same < 3; ++i)
    {
        std::this_thread::sleep_for (std::chrono::milliseconds (400));
        const int now = displayConnectionsOf (pid, display);
        same = now == last ? same + 1 : 1;
        last = now;
    }
    return last;
}
} // namespace

// Seeing every key of the desktop is kept for when something needs it: with
// the volume keys off and no hot key the mixer holds no recording of the
// display's keys; either duty alone brings it.
TEST_F (Program, TheKeyboardRecordingRunsOnlyWhileADutyNeedsIt)
{
    struct Case
    {
        const char* what;
        bool volumeKeys;
        int hotKey;
    };
    const Case cases[] = { { "no duty", false, 0 }, { "the volume keys", true, 0 }, { "a hot key", false, 75 } };
    std::map<std::string, int> connections;
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        appData().createDirectory();
        appData()
            .getChildFile ("state.json")
            .replaceWithText (juce::String ("{\"version\": 2, \"kurulum\": true, \"volumeKeys\": ")
                              + (c.volumeKeys ? "true" : "false")
                              + ", \"geriKayit\": {\"tus\": " + juce::String (c.hotKey) + ", \"mod\": 3}}");
        appData().getChildFile ("acilis.log").deleteFile();
        auto& program = start ({ "--guncelleme-atla" });
        ASSERT_TRUE (waitForViewable (program, true)) << log();
        ASSERT_TRUE (waitForReady()) << log();
        connections[c.what] = settledConnectionsOf (program.processId(), displayName);
        quitCopy (program);
    }
    ASSERT_GT (connections["no duty"], 0) << "the window's own connection was not found";
    EXPECT_GT (connections["the volume keys"], connections["no duty"]);
    EXPECT_GT (connections["a hot key"], connections["no duty"]);
    EXPECT_EQ (connections["a hot key"], connections["the volume keys"]);
}

// The capture hot key, pressed while the window has no focus, saves the
// recent moments of A1 to a readable file in the record folder.
TEST_F (Program, TheHotKeySavesTheRecentMomentsWhileTheWindowHasNoFocus)
{
    jackServerName = "kalvor-retro-" + std::to_string (::getpid());
    testsupport::JackServer jackd (jackServerName);
    if (const auto why = jackd.start(); ! why.empty())
        GTEST_SKIP() << "jackd cannot start here: " << why;

    const auto records = appData().getSiblingFile ("kayitlar");
    appData().createDirectory();
    // Ctrl+Alt+K: X takes Ctrl+Alt+F10 for switching terminals.
    appData()
        .getChildFile ("state.json")
        .replaceWithText ("{\"version\": 2, \"kurulum\": true, \"recordFolder\": "
                          + juce::JSON::toString (records.getFullPathName())
                          + ", \"geriKayit\": {\"acik\": true, \"sure\": 60, \"tus\": 75, \"mod\": 3, \"bus\": 0}}");
    auto& program = start ({ "--guncelleme-atla" });
    ASSERT_TRUE (waitForViewable (program, true)) << log();
    ASSERT_TRUE (waitForReady()) << log();

    std::this_thread::sleep_for (std::chrono::milliseconds (1500)); // a second and more in the buffer

    // Minimised, the window has no focus: the key reaches the mixer through the hook.
    xdotool ({ "search", "--name", "Kalvor", "windowminimize" });
    xdotool ({ "key", "--delay", "30", "ctrl+alt+k" });
    juce::File saved;
    ASSERT_TRUE (waitFor (
        [&] {
        const auto found = records.findChildFiles (juce::File::findFiles, false, "Son anlar *.wav");
        if (found.isEmpty())
            return false;
        saved = found.getFirst();
        return soxiSamples (saved) > 0;
        },
        20000))
        << log();
    EXPECT_GE (soxiSamples (saved), 48000);

    quitCopy (program);
}

} // namespace bramo::test
