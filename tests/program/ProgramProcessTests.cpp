// The mixer program as a real process on the X display: its window, its second
// starts, its shut-down.
#include "ProgramTestSupport.h"
#include "XDisplay.h"

#include "platform/ChildProcess.h"
#include "platform/NamedLock.h"

#include <chrono>
#include <cstdlib>
#include <thread>
#include <csignal>
#include <unistd.h>

extern char** environ;

namespace bramo::test
{

namespace
{
const std::string programPath = std::string (KALVOR_BINARY_DIR) + "/mixer/program/Kalvor Tessel";

template <typename Predicate>
bool waitFor (Predicate predicate, int timeoutMs = 30000)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds (timeoutMs);
    while (std::chrono::steady_clock::now() < end)
    {
        if (predicate())
            return true;
        std::this_thread::sleep_for (std::chrono::milliseconds (50));
    }
    return predicate();
}

// An X server of the test's own, so parallel tests never share a screen or the
// mouse, and the screen size is known.
class OwnXServer
{
public:
    OwnXServer()
    {
        for (int attempt = 0; attempt < 40 && name.empty(); ++attempt)
        {
            const int number = 300 + (int) ((getpid() * 7 + attempt * 13) % 3000);
            const auto candidate = ":" + std::to_string (number);
            if (juce::File ("/tmp/.X" + juce::String (number) + "-lock").exists())
                continue;
            auto server = std::make_unique<platform::ChildProcess>();
            if (! server->start ({ "Xvfb", candidate, "-screen", "0", "1920x1080x24", "-nolisten", "tcp", "-noreset" })
                      .empty())
                return;
            const bool up = waitFor ([&] {
                if (! server->isRunning())
                    return true;
                XDisplay probe (candidate);
                return probe.isOpen();
            }, 10000);
            if (up && server->isRunning())
            {
                name = candidate;
                process = std::move (server);
            }
            else if (server->isRunning())
            {
                ::kill (server->processId(), SIGTERM);
                server->wait (5000);
            }
        }
    }

    ~OwnXServer()
    {
        if (process != nullptr)
        {
            // A terminated server removes its lock file and socket; a killed one would not.
            ::kill (process->processId(), SIGTERM);
            if (! process->wait (10000))
            {
                process->kill();
                process->wait (5000);
            }
        }
    }

    std::string name;

private:
    std::unique_ptr<platform::ChildProcess> process;
};

class Program : public IsolatedFolders
{
protected:
    void SetUp() override
    {
        if (! display.isOpen())
            GTEST_SKIP() << "no X server could be started (Xvfb)";
    }

    void TearDown() override
    {
        for (auto& p : started)
            if (p->isRunning())
            {
                ADD_FAILURE() << "a program process was left running";
                p->kill();
            }
    }

    // This process's environment with the test's folders (set by IsolatedFolders).
    std::map<std::string, std::string> environment() const
    {
        std::map<std::string, std::string> env;
        for (char** e = environ; *e != nullptr; ++e)
        {
            const std::string entry (*e);
            const auto eq = entry.find ('=');
            if (eq != std::string::npos)
                env[entry.substr (0, eq)] = entry.substr (eq + 1);
        }
        // No sound server is reachable: the program must start without one.
        env.erase ("PULSE_SERVER");
        env["JACK_NO_START_SERVER"] = "1";
        env["XDG_RUNTIME_DIR"] = env["KALVOR_USER_DIR"];
        env["DISPLAY"] = displayName;
        return env;
    }

    platform::ChildProcess& start (std::vector<std::string> arguments)
    {
        arguments.insert (arguments.begin(), programPath);
        auto p = std::make_unique<platform::ChildProcess>();
        platform::ChildProcess::Options options;
        options.environment = environment();
        const auto error = p->start (arguments, options);
        EXPECT_TRUE (error.empty()) << error;
        started.push_back (std::move (p));
        return *started.back();
    }

    // Runs a second start to its end; its exit code.
    int runToEnd (std::vector<std::string> arguments, int timeoutMs = 30000)
    {
        auto& p = start (std::move (arguments));
        if (! p.wait (timeoutMs))
        {
            ADD_FAILURE() << "a second start did not end";
            p.kill();
            return -1;
        }
        return p.exitCode();
    }

    std::optional<XDisplay::WindowInfo> mainWindow (platform::ChildProcess& p)
    {
        return display.findWindow (p.processId(), "Kalvor Tessel");
    }

    bool waitForViewable (platform::ChildProcess& p, bool viewable)
    {
        return waitFor ([&] {
            auto w = mainWindow (p);
            return w.has_value() && w->viewable == viewable;
        });
    }

    juce::String log() const { return appData().getChildFile ("acilis.log").loadFileAsString(); }

    bool waitForReady() const
    {
        return waitFor ([this] { return log().contains ("pencere ve motor hazir"); });
    }

    void xdotool (const std::vector<std::string>& arguments)
    {
        std::vector<std::string> all { "xdotool" };
        all.insert (all.end(), arguments.begin(), arguments.end());
        platform::ChildProcess tool;
        platform::ChildProcess::Options options;
        options.environment = environment();
        ASSERT_TRUE (tool.start (all, options).empty());
        ASSERT_TRUE (tool.wait (20000));
    }

    void quitCopy (platform::ChildProcess& running)
    {
        EXPECT_EQ (runToEnd ({ "--kapat" }), 0);
        EXPECT_TRUE (running.wait (30000)) << "the running copy did not end";
        EXPECT_EQ (running.exitCode(), 0);
    }

    OwnXServer server;
    std::string displayName = server.name;
    XDisplay display { server.name.empty() ? std::string ("-") : server.name };

    // Starts the test's notification area and waits until it owns the selection.
    void startTrayHost (platform::ChildProcess& trayHost)
    {
        platform::ChildProcess::Options options;
        options.environment = environment();
        ASSERT_TRUE (trayHost.start ({ KALVOR_TRAY_HOST }, options).empty());
        ASSERT_TRUE (waitFor ([&] { return trayHost.output().find ("ready") != std::string::npos; }))
            << trayHost.output();
        ASSERT_TRUE (display.hasTrayManager());
    }

    static void stopTrayHost (platform::ChildProcess& trayHost)
    {
        ::kill (trayHost.processId(), SIGTERM);
        trayHost.wait (10000);
    }

    void clickCloseButton (const XDisplay::WindowInfo& window)
    {
        xdotool ({ "mousemove", "--window", std::to_string (window.id),
                   std::to_string (juce::roundToInt ((1568 + 60) * 0.6f)),
                   std::to_string (juce::roundToInt ((6 + 13) * 0.6f)) });
        xdotool ({ "click", "1" });
    }
    std::vector<std::unique_ptr<platform::ChildProcess>> started;
};
} // namespace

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
    EXPECT_TRUE (waitFor ([&] {
        auto glyph = display.pixel (window.id, cx, cy);
        auto free = display.pixel (window.id, cx - 200, cy);
        return glyph && free && *glyph != *free;
    }, 10000)) << "the window buttons were not drawn";

    const auto text = log();
    EXPECT_TRUE (text.contains ("uygulama+0ms  uygulama basladi\n")) << text;
    EXPECT_TRUE (text.contains ("  tepsi simgesi\n")) << text;
    EXPECT_TRUE (text.contains ("  motor acildi")) << text;

    quitCopy (program);
}

TEST_F (Program, AMissingAudioDeviceIsReportedAsTextAndTheWindowStillShows)
{
    appData().createDirectory();
    appData().getChildFile ("state.json").replaceWithText (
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

    // The notification area: only where a tray manager runs (bare Xvfb has none).
    if (! display.hasTrayManager())
    {
        EXPECT_EQ (display.windowsOf (program.processId()).size(), 1u) << "no stray tray window without a tray";
    }

    quitCopy (program);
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
    auto window = mainWindow (program);
    EXPECT_TRUE (! window.has_value() || ! window->viewable) << "a tray start stays hidden";

    // A click on the icon shows the window.
    const auto output = trayHost.output();
    const auto icon = output.substr (output.find ("docked ") + 7, output.find ('\n', output.find ("docked ")) - output.find ("docked ") - 7);
    xdotool ({ "mousemove", "--window", icon, "10", "10" });
    xdotool ({ "click", "1" });
    ASSERT_TRUE (waitForViewable (program, true)) << "the tray icon did not bring the window back";

    // The close button hides it into the tray (keep-in-tray is on by default) and saves.
    clickCloseButton (*mainWindow (program));
    EXPECT_TRUE (waitForViewable (program, false)) << "the close button did not hide the window";
    EXPECT_TRUE (program.isRunning());
    EXPECT_TRUE (waitFor ([&] { return appData().getChildFile ("state.json").existsAsFile(); }));

    // The first time the notice beside the tray says so; a click sends it away.
    const auto balloon = [&] { return display.findWindow (program.processId(), "Kalvor Tessel bildirimi"); };
    ASSERT_TRUE (waitFor ([&] { auto b = balloon(); return b.has_value() && b->viewable; }))
        << "no notice after closing into the tray";
    xdotool ({ "mousemove", "--window", std::to_string (balloon()->id), "20", "20" });
    xdotool ({ "click", "1" });
    // Gone for good, not just between two map events; its own 10 s end covers a missed click.
    const auto balloonHidden = [&] { auto b = balloon(); return ! b.has_value() || ! b->viewable; };
    EXPECT_TRUE (waitFor ([&] {
        if (! balloonHidden())
            return false;
        std::this_thread::sleep_for (std::chrono::milliseconds (300));
        return balloonHidden();
    }, 15000));

    // Back and closed again: no second notice in this run.
    xdotool ({ "mousemove", "--window", icon, "10", "10" });
    xdotool ({ "click", "1" });
    ASSERT_TRUE (waitForViewable (program, true));
    clickCloseButton (*mainWindow (program));
    EXPECT_TRUE (waitForViewable (program, false));
    std::this_thread::sleep_for (std::chrono::milliseconds (1000));
    const auto again = balloon();
    EXPECT_TRUE (! again.has_value() || ! again->viewable) << "the notice came a second time";

    quitCopy (program);
    stopTrayHost (trayHost);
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
    std::this_thread::sleep_for (std::chrono::milliseconds (200));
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
    drag (juce::roundToInt ((137 + 600) * 0.6f), juce::roundToInt (40 * 0.6f));
    EXPECT_TRUE (waitFor ([&] {
        return mainWindow (program)->bounds.getPosition() == before.bounds.getPosition() + juce::Point<int> (60, 40);
    }, 10000)) << mainWindow (program)->bounds.toString() << " from " << before.bounds.toString();

    // A double click on the caption maximises, and the window undoes it at once.
    const auto moved = *mainWindow (program);
    xdotool ({ "mousemove", "--window", std::to_string (moved.id), std::to_string (juce::roundToInt ((137 + 600) * 0.6f)),
               std::to_string (juce::roundToInt (40 * 0.6f)) });
    xdotool ({ "click", "--repeat", "2", "--delay", "80", "1" });
    std::this_thread::sleep_for (std::chrono::milliseconds (500));
    EXPECT_EQ (mainWindow (program)->bounds, moved.bounds);
    EXPECT_TRUE (program.isRunning());

    quitCopy (program);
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

    // Not a second start of the mixer: it neither reaches the running copy nor shows anything.
    EXPECT_EQ (runToEnd ({ "--guncelle", "--kapat" }), 0);
    std::this_thread::sleep_for (std::chrono::milliseconds (500));
    EXPECT_TRUE (program.isRunning());

    // "--guncellex" is no update-window start: it is a plain second start that
    // reaches the running copy ("--kapat" as a substring).
    EXPECT_EQ (runToEnd ({ "--guncellex--kapat" }), 0);
    EXPECT_TRUE (program.wait (30000));
}

} // namespace bramo::test
