#pragma once

#include <juce_graphics/juce_graphics.h>

#include <functional>

namespace bramo
{

// Whether the desktop has a notification area that can hold a tray icon.
bool isNotificationAreaAvailable();

// An icon docked in the notification area: a bare X window on a connection of
// its own, read when the connection has something to read. No JUCE window sits
// behind it, so nothing of it wakes the program while the icon only waits.
class NotificationAreaIcon
{
public:
    // Presses on the icon: the X button (1 left, 3 right).
    NotificationAreaIcon (const juce::Image& image, std::function<void (int button)> onPress);
    ~NotificationAreaIcon();

    bool isOpen() const noexcept { return display != nullptr; }

private:
    void readEvents();
    void paint();

    juce::Image image;
    std::function<void (int)> onPress;
    void* display = nullptr; // Xlib's Display
    unsigned long window = 0;
    int width = 0, height = 0;

    JUCE_DECLARE_NON_COPYABLE (NotificationAreaIcon)
};

} // namespace bramo
