#include "app/KeyboardHook.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace bramo;

namespace
{
constexpr int f10 = 121, keyA = 65;

// One key message, the modifiers held with it and what the hook must do.
struct Step
{
    int message;
    int key;
    int modifiers;
    bool swallowed;
    const char* calls; // what the callbacks saw after this step, in order
};

struct Recorder
{
    std::string calls;
    KeyboardHookState state;

    Recorder()
    {
        state.hotKeyCode = f10;
        state.hotKeyModifiers = modCtrl | modAlt;
        state.hotKey = [this] (bool pressed) { calls += pressed ? "hot+ " : "hot- "; };
    }

    void run (const std::vector<Step>& steps)
    {
        for (size_t i = 0; i < steps.size(); ++i)
        {
            const auto& s = steps[i];
            EXPECT_EQ (processKeyboardEvent (state, s.message, s.key, s.modifiers), s.swallowed) << "step " << i;
            EXPECT_EQ (calls, s.calls) << "step " << i;
        }
    }
};

TEST (KeyboardHookProcedure, HotKeyTakesOnlyItsExactModifiersAndReleasesWhateverIsHeld)
{
    Recorder r;
    r.run ({
        // F10 alone goes on to the focused program, down and up.
        { keyDownMessage, f10, 0, false, "" },
        { keyUpMessage, f10, 0, false, "" },
        // Ctrl+Alt+F10 (a system key): one press however long it is held.
        { systemKeyDownMessage, f10, modCtrl | modAlt, true, "hot+ " },
        { systemKeyDownMessage, f10, modCtrl | modAlt, true, "hot+ " },
        { systemKeyDownMessage, f10, modCtrl | modAlt, true, "hot+ " },
        // Ctrl and Alt let go first: the release still reports false.
        { keyUpMessage, f10, 0, true, "hot+ hot- " },
        // With Shift too the press is not ours, nor its release.
        { keyDownMessage, f10, modCtrl | modAlt | modShift, false, "hot+ hot- " },
        { keyUpMessage, f10, modCtrl | modAlt, false, "hot+ hot- " },
    });
}

TEST (KeyboardHookProcedure, CaptureSkipsModifierKeysAndFiresOnce)
{
    Recorder r;
    r.state.capture = [&r] (int key, int modifiers) {
        r.calls += "cap " + std::to_string (key) + "/" + std::to_string (modifiers) + " ";
    };
    r.run ({
        { keyDownMessage, vkShift, modShift, false, "" },
        { keyDownMessage, vkLeftShift, modShift, false, "" },
        { keyDownMessage, keyA, modShift, true, "cap 65/4 " },
        // The captured key's up is owed: its down never reached the program.
        { keyUpMessage, keyA, modShift, true, "cap 65/4 " },
        { keyUpMessage, vkShift, 0, false, "cap 65/4 " },
        // Disarmed: a second A goes on.
        { keyDownMessage, keyA, 0, false, "cap 65/4 " },
        { keyUpMessage, keyA, 0, false, "cap 65/4 " },
    });
    EXPECT_FALSE (r.state.capture);
}

TEST (KeyboardHookProcedure, CaptureComesBeforeTheHotKey)
{
    Recorder r;
    r.state.capture = [&r] (int key, int) { r.calls += "cap " + std::to_string (key) + " "; };
    r.run ({
        { keyDownMessage, f10, modCtrl | modAlt, true, "cap 121 " },
        { keyUpMessage, f10, modCtrl | modAlt, true, "cap 121 " },
        { keyDownMessage, f10, modCtrl | modAlt, true, "cap 121 hot+ " },
    });
}

TEST (KeyboardHookProcedure, CaptureMayArmTheNextCaptureFromItsCallback)
{
    KeyboardHookState s;
    int seen = 0;
    s.capture = [&] (int, int) {
        if (++seen == 1)
            s.capture = [&] (int, int) { ++seen; };
    };
    EXPECT_TRUE (processKeyboardEvent (s, keyDownMessage, keyA, 0));
    EXPECT_TRUE (processKeyboardEvent (s, keyDownMessage, 66, 0));
    EXPECT_EQ (seen, 2);
    EXPECT_FALSE (s.capture);
}

TEST (KeyboardHookProcedure, VolumeKeysSwallowTheUpOnlyWhenTheDownWasSwallowed)
{
    KeyboardHookState s;
    bool use = false;
    std::vector<int> steps;
    s.volume = [&] (int step) {
        steps.push_back (step);
        return use;
    };
    // A handler that declines: the program (the system volume) gets both halves.
    EXPECT_FALSE (processKeyboardEvent (s, keyDownMessage, vkVolumeDown, 0));
    EXPECT_FALSE (processKeyboardEvent (s, keyUpMessage, vkVolumeDown, 0));
    use = true;
    EXPECT_TRUE (processKeyboardEvent (s, keyDownMessage, vkVolumeMute, 0));
    EXPECT_TRUE (processKeyboardEvent (s, keyUpMessage, vkVolumeMute, 0));
    EXPECT_TRUE (processKeyboardEvent (s, keyDownMessage, vkVolumeUp, 0));
    EXPECT_TRUE (processKeyboardEvent (s, keyUpMessage, vkVolumeUp, 0));
    // The up alone never calls the handler.
    EXPECT_EQ (steps, (std::vector<int> { -1, 0, 1 }));
}

// A hook that only counts installs and removes.
struct CountingBackend : KeyboardHookBackend
{
    int installs = 0, removes = 0, mods = 0;
    bool install() override
    {
        ++installs;
        return true;
    }
    void remove() override { ++removes; }
    int modifiers() override { return mods; }
    bool isKeyDown (int) override { return false; }
};

TEST (KeyboardHook, ExistsExactlyWhileACallbackIsSet)
{
    CountingBackend backend;
    setKeyboardHookBackend (&backend);
    EXPECT_FALSE (isKeyboardHookInstalled());

    setGlobalHotkey (f10, 3, [] (bool) {});
    setVolumeKeyHandler ([] (int) { return true; });
    captureNextKey ([] (int, int) {});
    EXPECT_TRUE (isKeyboardHookInstalled());
    EXPECT_EQ (backend.installs, 1);

    // A code of 0 drops the callback whatever is passed.
    setGlobalHotkey (0, 0, [] (bool) {});
    EXPECT_FALSE (keyboardHookState().hotKey);
    setVolumeKeyHandler ({});
    EXPECT_TRUE (isKeyboardHookInstalled());
    captureNextKey ({});
    EXPECT_FALSE (isKeyboardHookInstalled());
    EXPECT_EQ (backend.removes, 1);

    // The procedure reads the backend's modifiers.
    int got = -1;
    captureNextKey ([&] (int, int m) { got = m; });
    backend.mods = modShift;
    EXPECT_EQ (currentModifiers(), modShift);
    EXPECT_TRUE (lowLevelKeyboardProc (keyDownMessage, keyA, currentModifiers()));
    EXPECT_EQ (got, modShift);
    // Disarmed by firing, removed by the next setter.
    captureNextKey ({});
    EXPECT_FALSE (isKeyboardHookInstalled());
    setKeyboardHookBackend (nullptr);
}

struct FailingBackend : CountingBackend
{
    bool install() override
    {
        ++installs;
        return installs > 1;
    }
};

TEST (KeyboardHook, AFailedInstallIsTriedAgainByTheNextSetter)
{
    FailingBackend backend;
    setKeyboardHookBackend (&backend);
    setVolumeKeyHandler ([] (int) { return false; });
    EXPECT_FALSE (isKeyboardHookInstalled());
    setGlobalHotkey (f10, 3, [] (bool) {});
    EXPECT_TRUE (isKeyboardHookInstalled());
    setGlobalHotkey (0, 0, {});
    setVolumeKeyHandler ({});
    EXPECT_FALSE (isKeyboardHookInstalled());
    setKeyboardHookBackend (nullptr);
}
} // namespace
