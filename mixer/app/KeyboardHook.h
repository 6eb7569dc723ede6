#pragma once

#include <bitset>
#include <functional>

namespace bramo
{

// Modifier bits, as in the state's "mod" setting and describeHotkey.
enum KeyModifier : int
{
    modCtrl = 1,
    modAlt = 2,
    modShift = 4
};

// Key messages and the key codes the hook knows by number.
enum KeyMessage : int
{
    keyDownMessage = 256,
    keyUpMessage = 257,
    systemKeyDownMessage = 260,
    systemKeyUpMessage = 261
};

enum KeyCode : int
{
    vkShift = 16,
    vkControl = 17,
    vkMenu = 18,
    vkLeftWindows = 91,
    vkRightWindows = 92,
    vkLeftShift = 160,
    vkRightAlt = 165,
    vkVolumeMute = 173,
    vkVolumeDown = 174,
    vkVolumeUp = 175
};

// Everything the keyboard hook remembers between keys.
struct KeyboardHookState
{
    std::function<void (int key, int modifiers)> capture; // one-shot
    std::function<void (bool pressed)> hotKey;
    int hotKeyCode = 0; // 0: no hot key
    int hotKeyModifiers = 0;
    bool hotKeyDown = false;
    std::function<bool (int step)> volume; // true when it used the key

    // Keys whose down was swallowed: their up is swallowed too, and only theirs,
    // so the focused program never sees half a key press.
    std::bitset<256> swallowedDown;

    bool anyCallback() const { return capture || hotKey || volume; }
};

// The hook procedure: one key message with the modifiers held at that moment.
// Tries the capture, then the hot key, then the volume keys; true swallows the
// key. Calls the callbacks itself.
bool processKeyboardEvent (KeyboardHookState& state, int message, int key, int modifiers);

// Where the hook lives: the platform's keyboard hook, or a test's own. The
// program's is the X one; install gives the procedure every key event.
struct KeyboardHookBackend
{
    virtual ~KeyboardHookBackend() = default;
    virtual bool install() = 0;
    virtual void remove() = 0;
    // Modifier bits held now.
    virtual int modifiers() = 0;
    virtual bool isKeyDown (int key) = 0;
    // The keys that must be swallowed changed (the X form grabs them).
    virtual void keysToSwallowChanged() {}
};

// The process-wide hook. All on the message thread.
void setGlobalHotkey (int key, int modifiers, std::function<void (bool)> callback);
void setVolumeKeyHandler (std::function<bool (int)> handler);
void captureNextKey (std::function<void (int, int)> callback);
void updateKeyboardHook();
int currentModifiers();
bool isKeyDown (int key);
bool isKeyboardHookInstalled();
// A key message from the backend, with the modifiers held then; true swallows.
bool lowLevelKeyboardProc (int message, int key, int modifiers);
KeyboardHookState& keyboardHookState();

// Replaces the backend (tests); null goes back to the program's own. Removes the
// hook from the old one first.
void setKeyboardHookBackend (KeyboardHookBackend* backend);
// The program's backend, set once at start by whoever builds it; null: none.
KeyboardHookBackend*& defaultKeyboardHookBackend();

} // namespace bramo
