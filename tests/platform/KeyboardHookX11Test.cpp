#include "platform/ChildProcess.h"
#include "platform/x11/KeyboardHook.h"
#include "support/Wait.h"

#include <gtest/gtest.h>

#include <X11/Xlib.h>
#include <X11/keysym.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace
{
// The keys one hook saw, and a wait for them.
struct Seen
{
    std::mutex lock;
    std::condition_variable changed;
    std::vector<std::string> events;

    void add (int message, int key, int modifiers)
    {
        std::lock_guard<std::mutex> guard (lock);
        events.push_back (std::to_string (message) + ":" + std::to_string (key) + "/" + std::to_string (modifiers));
        changed.notify_all();
    }

    bool has (const std::string& event)
    {
        std::lock_guard<std::mutex> guard (lock);
        return std::find (events.begin(), events.end(), event) != events.end();
    }

    void clear()
    {
        std::lock_guard<std::mutex> guard (lock);
        events.clear();
    }

    bool waitFor (const std::string& event)
    {
        std::unique_lock<std::mutex> guard (lock);
        return changed.wait_for (guard, std::chrono::seconds (10),
                                 [&] { return std::find (events.begin(), events.end(), event) != events.end(); });
    }
};

void press (const std::string& keys)
{
    platform::ChildProcess xdotool;
    platform::ChildProcess::Options options;
    options.captureOutput = false;
    ASSERT_EQ (xdotool.start ({ "xdotool", "key", "--delay", "20", keys }, options), "");
    (void) xdotool.wait (10000);
}

// Another X client with the focus, counting the key presses it receives.
struct FocusedWindow
{
    Display* display = XOpenDisplay (nullptr);
    Window window = 0;

    FocusedWindow()
    {
        window = XCreateSimpleWindow (display, DefaultRootWindow (display), 0, 0, 200, 100, 0, 0, 0);
        XSelectInput (display, window, KeyPressMask | StructureNotifyMask);
        XMapWindow (display, window);
        for (XEvent e;;)
        {
            XNextEvent (display, &e);
            if (e.type == MapNotify)
                break;
        }
        XSetInputFocus (display, window, RevertToParent, CurrentTime);
        XSync (display, False);
    }
    ~FocusedWindow() { XCloseDisplay (display); }

    // Forgets the events received so far.
    void drain()
    {
        XSync (display, False);
        while (XPending (display) > 0)
        {
            XEvent e;
            XNextEvent (display, &e);
        }
    }

    // The key symbols of the presses received so far, waiting up to ten
    // seconds for the last one.
    std::vector<KeySym> presses (KeySym last)
    {
        std::vector<KeySym> got;
        testsupport::eventually (
            [&] {
            while (XPending (display) > 0)
            {
                XEvent e;
                XNextEvent (display, &e);
                if (e.type == KeyPress)
                    got.push_back (XLookupKeysym (&e.xkey, 0));
            }
            return ! got.empty() && got.back() == last;
            },
            10000, 10);
        return got;
    }
};
} // namespace

TEST (KeyboardHookX11, SeesKeysOfAnotherClientAndSwallowsOnlyTheGrabbedHotKey)
{
    if (std::getenv ("DISPLAY") == nullptr)
        GTEST_SKIP() << "no display";
    FocusedWindow focused;
    Seen seen;
    platform::KeyboardHook hook;
    ASSERT_TRUE (hook.start ([&] (int m, int k, int mods) { seen.add (m, k, mods); }));
    // Ctrl+Alt+K: X itself takes Ctrl+Alt+F1..F12 for switching terminals.
    hook.setGrabs ({ { 75, 3 } });
    // The recording is enabled and the grab made on the hook's own threads.
    // F9 stands apart from the keys judged below: the hook sees it once the
    // recording runs, and the focused client gets it after a Ctrl+Alt+K that
    // reached it, which it no longer does once the grab is in place.
    ASSERT_TRUE (testsupport::eventually (
        [&] {
        press ("F9");
        return seen.has ("256:120/0");
        },
        20000, 100));
    ASSERT_TRUE (testsupport::eventually (
        [&] {
        focused.drain();
        seen.clear();
        press ("ctrl+alt+k");
        press ("F9");
        const auto got = focused.presses (XK_F9);
        return ! got.empty() && got.back() == XK_F9 && std::find (got.begin(), got.end(), XK_k) == got.end();
        },
        20000, 0));
    // The recording has given everything up to that F9: start afresh.
    ASSERT_TRUE (seen.waitFor ("256:120/0"));
    seen.clear();

    press ("F10");
    press ("ctrl+alt+k");
    press ("shift+a");
    EXPECT_TRUE (seen.waitFor ("256:121/0"));
    EXPECT_TRUE (seen.waitFor ("260:75/3"));
    EXPECT_TRUE (seen.waitFor ("257:75/0")); // xdotool lets the modifiers go first
    EXPECT_TRUE (seen.waitFor ("256:65/4"));

    // The focused client got F10 alone and Shift+A, never Ctrl+Alt+K.
    const auto got = focused.presses (XK_a);
    std::vector<KeySym> keys;
    for (auto k : got)
        if (k == XK_F10 || k == XK_a || k == XK_k)
            keys.push_back (k);
    EXPECT_EQ (keys, (std::vector<KeySym> { XK_F10, XK_a }));
    hook.stop();
    EXPECT_FALSE (hook.isRunning());
}

TEST (KeyboardHookX11, KeyCodesOfKeySymbols)
{
    using H = platform::KeyboardHook;
    for (auto [sym, key] : std::vector<std::pair<unsigned long, int>> { { XK_a, 65 },
                                                                        { XK_Z, 90 },
                                                                        { XK_F10, 121 },
                                                                        { XK_F1, 112 },
                                                                        { XK_5, 53 },
                                                                        { XK_Shift_L, 160 },
                                                                        { XK_Control_R, 163 },
                                                                        { XK_Alt_L, 164 },
                                                                        { 0x1008FF11, 174 },
                                                                        { XK_space, 32 } })
    {
        EXPECT_EQ (H::keyCodeOfKeysym (sym), key) << sym;
        if (sym != XK_Z)
        {
            EXPECT_EQ (H::keysymOfKeyCode (key), sym) << key;
        }
    }
    EXPECT_EQ (H::keyCodeOfKeysym (0x12345), 0);
}

TEST (KeyboardHookX11, StopRightAfterStartEndsTheRecording)
{
    if (std::getenv ("DISPLAY") == nullptr)
        GTEST_SKIP() << "no display";
    for (int i = 0; i < 20; ++i)
    {
        platform::KeyboardHook hook;
        ASSERT_TRUE (hook.start ([] (int, int, int) {}));
        hook.stop();
        EXPECT_FALSE (hook.isRunning());
    }
}
