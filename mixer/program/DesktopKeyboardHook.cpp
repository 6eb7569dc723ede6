#include "DesktopKeyboardHook.h"

#include "app/KeyboardHook.h"
#include "platform/x11/KeyboardHook.h"

#include <juce_events/juce_events.h>

namespace bramo
{

namespace
{
class DesktopHook : public KeyboardHookBackend
{
public:
    bool install() override
    {
        // The procedure and its callbacks run on the message thread.
        return hook.start ([] (int message, int key, int modifiers) {
            juce::MessageManager::callAsync ([=] { (void) lowLevelKeyboardProc (message, key, modifiers); });
        });
    }
    void remove() override { hook.stop(); }
    int modifiers() override { return hook.modifiers(); }
    bool isKeyDown (int key) override { return hook.isKeyDown (key); }

    // Only the hot key is grabbed: the volume keys' handler decides per key
    // whether to take it, which a grab made in advance cannot follow.
    void keysToSwallowChanged() override
    {
        const auto& s = keyboardHookState();
        std::vector<std::pair<int, int>> keys;
        if (s.hotKey && s.hotKeyCode != 0)
            keys.emplace_back (s.hotKeyCode, s.hotKeyModifiers);
        hook.setGrabs (std::move (keys));
    }

private:
    platform::KeyboardHook hook;
};
} // namespace

void useDesktopKeyboardHook()
{
    static DesktopHook hook;
    defaultKeyboardHookBackend() = &hook;
}

} // namespace bramo
