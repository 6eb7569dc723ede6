/*
 * Routes system-wide key messages to a one-shot capture, a hot key and a volume key handler. The
 * setters store their callback in one shared state and then call updateKeyboardHook, which
 * installs the backend while a callback is set and removes it when none is left. The backend
 * passes key messages to lowLevelKeyboardProc, whose result says whether to swallow the key.
 * Swallowed downs are remembered so that the matching up gets the same answer.
 */
#include "KeyboardHook.h"

#include <utility>

namespace bramo
{

namespace
{
bool isModifierKey (int key)
{
    return key == vkShift || key == vkControl || key == vkMenu || key == vkLeftWindows || key == vkRightWindows
           || (key >= vkLeftShift && key <= vkRightAlt);
}

bool inRange (int key)
{
    return key >= 0 && key < 256;
}

bool decide (KeyboardHookState& s, int message, int key, int modifiers)
{
    const bool down = message == keyDownMessage || message == systemKeyDownMessage;
    const bool keyMessage = down || message == keyUpMessage || message == systemKeyUpMessage;

    // A modifier alone does not end a capture, so Ctrl can be held until the key that completes
    // the combination arrives.
    if (s.capture && down && ! isModifierKey (key))
    {
        // Out first: the callback may arm the next capture.
        auto callback = std::exchange (s.capture, {});
        callback (key, modifiers);
        return true;
    }

    if (s.hotKey && s.hotKeyCode != 0 && keyMessage && key == s.hotKeyCode)
    {
        if (down)
        {
            // A down needs exactly these modifiers, but the up below checks only the key, so
            // letting go of Ctrl first still ends the hot key.
            if (modifiers == s.hotKeyModifiers)
            {
                // Auto-repeat sends further downs; they are swallowed without a second callback.
                if (! s.hotKeyDown)
                {
                    s.hotKeyDown = true;
                    s.hotKey (true);
                }
                return true;
            }
        }
        else if (s.hotKeyDown)
        {
            s.hotKeyDown = false;
            s.hotKey (false);
            return true;
        }
    }

    if (s.volume && keyMessage && (key == vkVolumeMute || key == vkVolumeDown || key == vkVolumeUp) && down)
        return s.volume (key == vkVolumeMute ? 0 : key == vkVolumeDown ? -1 : 1);

    return false;
}
} // namespace

bool processKeyboardEvent (KeyboardHookState& s, int message, int key, int modifiers)
{
    const bool down = message == keyDownMessage || message == systemKeyDownMessage;
    const bool up = message == keyUpMessage || message == systemKeyUpMessage;
    // This must run for ups too: the result for an in-range up is not used below, but the hot
    // key's release callback is called in here.
    const bool swallow = decide (s, message, key, modifiers);

    if (! inRange (key))
        return swallow;
    if (down)
    {
        // A held key repeats its down: once swallowed, its up is owed.
        if (swallow)
            s.swallowedDown.set ((size_t) key);
        return swallow;
    }
    if (up)
    {
        // The bit decides, not the callbacks: if a key was already held when it became the hot
        // key, its down was passed on, so its up passes too.
        const bool owed = s.swallowedDown.test ((size_t) key);
        s.swallowedDown.reset ((size_t) key);
        return owed;
    }
    return swallow;
}

//==============================================================================
namespace
{
KeyboardHookBackend* activeBackend = nullptr;
bool installed = false;

KeyboardHookBackend* backendInUse()
{
    return activeBackend != nullptr ? activeBackend : defaultKeyboardHookBackend();
}
} // namespace

KeyboardHookState& keyboardHookState()
{
    static KeyboardHookState state;
    return state;
}

KeyboardHookBackend*& defaultKeyboardHookBackend()
{
    static KeyboardHookBackend* backend = nullptr;
    return backend;
}

void setKeyboardHookBackend (KeyboardHookBackend* backend)
{
    // Must come before activeBackend changes, since backendInUse would then return the new backend
    // and the old one would keep its hook.
    if (installed)
        if (auto* old = backendInUse())
            old->remove();
    installed = false;
    activeBackend = backend;
    updateKeyboardHook();
}

void setGlobalHotkey (int key, int modifiers, std::function<void (bool)> callback)
{
    auto& s = keyboardHookState();
    s.hotKeyCode = key;
    s.hotKeyModifiers = modifiers;
    s.hotKeyDown = false;
    // Dropping the callback for key 0 lets anyCallback turn false, so the hook can go when nothing
    // else needs it.
    s.hotKey = key != 0 ? std::move (callback) : std::function<void (bool)>();
    updateKeyboardHook();
}

void setVolumeKeyHandler (std::function<bool (int)> handler)
{
    keyboardHookState().volume = std::move (handler);
    updateKeyboardHook();
}

void captureNextKey (std::function<void (int, int)> callback)
{
    keyboardHookState().capture = std::move (callback);
    updateKeyboardHook();
}

void updateKeyboardHook()
{
    auto* backend = backendInUse();
    const bool wanted = keyboardHookState().anyCallback();
    if (! wanted)
    {
        if (installed && backend != nullptr)
            backend->remove();
        installed = false;
        // Without the hook the ups are not seen, and a leftover bit would later swallow an up
        // whose down had passed.
        keyboardHookState().swallowedDown.reset();
        return;
    }
    if (backend == nullptr)
        return;
    // A failed install is tried again by the next setter.
    if (! installed)
        installed = backend->install();
    // Told on each update, not just after an install, because a new hot key changes the keys to
    // grab while the hook stays in place.
    if (installed)
        backend->keysToSwallowChanged();
}

bool isKeyboardHookInstalled()
{
    return installed;
}

int currentModifiers()
{
    auto* backend = backendInUse();
    return backend != nullptr ? backend->modifiers() : 0;
}

bool isKeyDown (int key)
{
    auto* backend = backendInUse();
    return backend != nullptr && backend->isKeyDown (key);
}

bool lowLevelKeyboardProc (int message, int key, int modifiers)
{
    return processKeyboardEvent (keyboardHookState(), message, key, modifiers);
}

} // namespace bramo
