/*
 * Launches the mixer against a private X server and polls until the window, log or exit code shows
 * what a test expects. Both start methods put the process in one list and hand back a reference;
 * helpers such as mainWindow and quitCopy take that reference. Display name, JACK server name and
 * extra variables are read when environment() is called, so a test must set them before the start
 * that needs them. Input goes through xdotool, run to its end each time so that steps keep their
 * order. Tests must end their processes themselves.
 */
#pragma once

// The mixer program as a real process on an X server of the test's own: the
// fixture that starts it, looks at its window and drives its pointer.
#include "OwnXServer.h"
#include "ProgramTestSupport.h"
#include "XDisplay.h"

#include "platform/ChildProcess.h"
#include "support/Environment.h"
#include "support/OtherUser.h"
#include "support/Wait.h"

#include <chrono>
#include <csignal>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace bramo::test
{

inline const std::string programPath = std::string (KALVOR_BINARY_DIR) + "/mixer/program/Kalvor Tessel";

template <typename Predicate>
inline bool waitFor (Predicate predicate, int timeoutMs = 30000)
{
    // The cast lets a predicate return a type that converts to bool only explicitly, such as an
    // optional.
    return testsupport::eventually ([&] { return (bool) predicate(); }, timeoutMs, 50);
}

class Program : public IsolatedFolders
{
protected:
    void SetUp() override
    {
        // Skipping here keeps the test body from running, but TearDown still runs, with an empty
        // list.
        if (! display.isOpen())
            GTEST_SKIP() << "no X server could be started (Xvfb)";
    }

    void TearDown() override
    {
        for (auto& p : started)
            if (p->isRunning())
            {
                // A non-fatal failure, so the loop goes on and kills the other leftovers too.
                ADD_FAILURE() << "a program process was left running";
                p->kill();
            }
    }

    // This process's environment with the test's folders (set by IsolatedFolders).
    std::map<std::string, std::string> environment() const
    {
        auto env = testsupport::currentEnvironment();
        // No sound server is reachable unless the test starts one: the program
        // must start without one.
        env.erase ("PULSE_SERVER");
        env["JACK_NO_START_SERVER"] = "1";
        env["JACK_DEFAULT_SERVER"] = jackServerName;
        env["JACK_NO_AUDIO_RESERVATION"] = "1";
        env["XDG_RUNTIME_DIR"] = env["KALVOR_USER_DIR"];
        env["DISPLAY"] = displayName;
        // Applied last, so a test's own value wins over the ones set above, DISPLAY included.
        for (const auto& [name, value] : extraEnvironment)
            env[name] = value;
        return env;
    }

    platform::ChildProcess& start (std::vector<std::string> arguments)
    {
        arguments.insert (arguments.begin(), programPath);
        auto p = std::make_unique<platform::ChildProcess>();
        platform::ChildProcess::Options options;
        options.environment = environment();
        const auto error = p->start (arguments, options);
        // Not an ASSERT, which cannot be used in a function that returns a value; a process that
        // failed to start still joins the list.
        EXPECT_TRUE (error.empty()) << error;
        started.push_back (std::move (p));
        return *started.back();
    }

    // The program as another account, in the environment given.
    platform::ChildProcess& startAs (uid_t uid, gid_t gid, const std::map<std::string, std::string>& env,
                                     std::vector<std::string> arguments)
    {
        arguments.insert (arguments.begin(), programPath);
        auto p = std::make_unique<platform::ChildProcess>();
        platform::ChildProcess::Options options;
        options.environment = env;
        EXPECT_EQ (p->start (testsupport::asUser (uid, gid, arguments), options), "");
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

    // A missing window matches neither value: waiting for false needs a window that exists but is
    // not viewable.
    bool waitForViewable (platform::ChildProcess& p, bool viewable)
    {
        return waitFor ([&] {
            auto w = mainWindow (p);
            return w.has_value() && w->viewable == viewable;
        });
    }

    juce::String log() const { return appData().getChildFile ("acilis.log").loadFileAsString(); }

    // The main window's picture once two looks a moment apart agree.
    std::optional<juce::Image> settledPicture (platform::ChildProcess& p)
    {
        // At most 50 looks 200 ms apart, about ten seconds. A failed capture empties last, so the
        // two equal pictures must come from neighbouring looks. On timeout the result is the
        // latest look, which may be unsettled or empty.
        std::optional<juce::Image> last;
        for (int i = 0; i < 50; ++i)
        {
            std::this_thread::sleep_for (std::chrono::milliseconds (200));
            const auto w = mainWindow (p);
            auto now = w.has_value() ? display.capture (w->id) : std::nullopt;
            if (now.has_value() && last.has_value() && sameImage (*now, *last))
                return now;
            last = now;
        }
        return last;
    }

    // Searches the whole log, so a line left by an earlier run in the same folders passes at once;
    // delete the log first where that matters.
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

    // The sample count soxi reads from an audio file's header; -1 when it cannot read it.
    long long soxiSamples (const juce::File& file)
    {
        platform::ChildProcess soxi;
        if (! soxi.start ({ "soxi", "-s", file.getFullPathName().toStdString() }, {}).empty() || ! soxi.wait (20000)
            || soxi.exitCode() != 0)
            return -1;
        try
        {
            return std::stoll (soxi.output());
        }
        catch (const std::exception&)
        {
            return -1;
        }
    }

    // Two exits are checked: the "--kapat" start's own, then that of the copy it asked to end.
    void quitCopy (platform::ChildProcess& running)
    {
        EXPECT_EQ (runToEnd ({ "--kapat" }), 0);
        EXPECT_TRUE (running.wait (30000)) << "the running copy did not end";
        EXPECT_EQ (running.exitCode(), 0);
    }

    OwnXServer server;
    std::string displayName = server.name;
    // The process id keeps the name apart from other runs; a test with a JACK server replaces it
    // before starting the program.
    std::string jackServerName = "kalvor-none-" + std::to_string (::getpid());
    XDisplay display { server.name.empty() ? std::string ("-") : server.name };

    // Starts the test's notification area and waits until it owns the selection.
    void startTrayHost (platform::ChildProcess& trayHost)
    {
        // A failed ASSERT leaves only this function, so callers check HasFatalFailure() before
        // going on.
        platform::ChildProcess::Options options;
        options.environment = environment();
        ASSERT_TRUE (trayHost.start ({ KALVOR_TRAY_HOST }, options).empty());
        ASSERT_TRUE (waitFor ([&] { return trayHost.output().find ("ready") != std::string::npos; }))
            << trayHost.output();
        ASSERT_TRUE (display.hasTrayManager());
    }

    // The host is not in started, so TearDown does not look after it.
    static void stopTrayHost (platform::ChildProcess& trayHost)
    {
        ::kill (trayHost.processId(), SIGTERM);
        trayHost.wait (10000);
    }

    // Right only at scale 0.6, the 992-pixel width: (1568 + 60) * 0.6 = 976.8 and (6 + 13) * 0.6 =
    // 11.4, so the click lands at 977, 11.
    void clickCloseButton (const XDisplay::WindowInfo& window)
    {
        xdotool ({ "mousemove", "--window", std::to_string (window.id),
                   std::to_string (juce::roundToInt ((1568 + 60) * 0.6f)),
                   std::to_string (juce::roundToInt ((6 + 13) * 0.6f)) });
        xdotool ({ "click", "1" });
    }
    // Held by pointer so that references from start() survive the vector's growth. Declared after
    // server and display, the list is destroyed before them.
    std::vector<std::unique_ptr<platform::ChildProcess>> started;
    // Added to the environment of every process the test starts.
    std::map<std::string, std::string> extraEnvironment;
};

} // namespace bramo::test
