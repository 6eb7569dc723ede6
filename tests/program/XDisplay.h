#pragma once

#include <juce_graphics/juce_graphics.h>

#include <optional>
#include <string>
#include <vector>

struct _XDisplay; // Xlib's Display

namespace bramo::test
{

// A connection of the test's own to the X display, for looking at the windows
// of a program under test.
class XDisplay
{
public:
    explicit XDisplay (const std::string& name = {});
    ~XDisplay();

    bool isOpen() const noexcept { return display != nullptr; }

    struct WindowInfo
    {
        unsigned long id = 0;
        juce::String name;
        juce::Rectangle<int> bounds; // on the screen
        bool viewable = false;
    };

    // Top-level windows whose _NET_WM_PID is the process.
    std::vector<WindowInfo> windowsOf (int pid);

    // The window of that process with that name, if any.
    std::optional<WindowInfo> findWindow (int pid, const juce::String& name);

    // The colour of one pixel of a window (window coordinates).
    std::optional<juce::Colour> pixel (unsigned long window, int x, int y);

    // The whole window as an image (window coordinates), if it can be read.
    std::optional<juce::Image> capture (unsigned long window);

    // Whether a tray manager owns the notification-area selection.
    bool hasTrayManager();

    // Iconifies a window as a window manager would: WM_STATE Iconic, unmapped
    // (some managers keep it mapped: mapped false leaves it as it is).
    void iconify (unsigned long window, bool unmap = true);
    // Brings an iconified window back as a window manager would: WM_STATE Normal, mapped.
    void restore (unsigned long window, bool map = true);

    // Makes the atoms a window manager brings along: JUCE looks its WM_STATE up
    // once, when it opens the display, and without it never sees a window minimised.
    void makeWindowManagerAtoms();

private:
    ::_XDisplay* display = nullptr;
};

} // namespace bramo::test
