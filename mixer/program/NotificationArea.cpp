/*
 * Docks an icon in the X11 system tray over a private Xlib connection and draws it without a JUCE
 * window. The constructor creates the window, offers it to the tray manager and registers the
 * connection's descriptor with JUCE's event loop. From then on readEvents() answers exposures with
 * paint(), stores each new size for the next paint and hands presses to onPress. If the display
 * can't be opened, display stays null and the destructor has nothing to undo.
 */
#include "NotificationArea.h"

#include <juce_events/juce_events.h>

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <cstdlib>
#include <string>

namespace bramo
{

namespace
{
// Screen 0 gives "_NET_SYSTEM_TRAY_S0". The False creates a missing atom, so a session that never
// had a tray still gets a valid atom, whose selection simply has no owner.
Atom trayAtom (Display* display)
{
    const auto name = "_NET_SYSTEM_TRAY_S" + std::to_string (DefaultScreen (display));
    return XInternAtom (display, name.c_str(), False);
}
} // namespace

bool isNotificationAreaAvailable()
{
    // A notification area exists where a tray manager owns the screen's
    // "_NET_SYSTEM_TRAY_S<n>" selection; without one an icon would turn into a
    // stray top-level window.
    Display* display = XOpenDisplay (nullptr);
    if (display == nullptr)
        return false;
    const bool available = XGetSelectionOwner (display, trayAtom (display)) != None;
    XCloseDisplay (display);
    return available;
}

NotificationAreaIcon::NotificationAreaIcon (const juce::Image& im, std::function<void (int)> press)
    : image (im), onPress (std::move (press))
{
    auto* x = XOpenDisplay (nullptr);
    if (x == nullptr)
        return;
    display = x;
    // A 16x16 image gets a 22x22 window, a 32x32 image keeps its size. The tray may change this
    // later through ConfigureNotify.
    width = juce::jmax (22, image.getWidth());
    height = juce::jmax (22, image.getHeight());

    const int screen = DefaultScreen (x);
    window = XCreateSimpleWindow (x, RootWindow (x, screen), 0, 0, (unsigned) width, (unsigned) height, 0, 0,
                                  BlackPixel (x, screen));
    // Selected before docking, so the first exposure and resize are not missed. readEvents()
    // relies on these three masks.
    XSelectInput (x, window, ExposureMask | ButtonPressMask | StructureNotifyMask);
    XStoreName (x, window, "Kalvor Tessel");

    // Docked by the XEMBED rules: version 0, mapped.
    const Atom xembedInfo = XInternAtom (x, "_XEMBED_INFO", False);
    // Xlib takes format 32 data as an array of long, even where long has 64 bits; an int array
    // would be misread.
    const long info[2] = { 0, 1 };
    XChangeProperty (x, window, xembedInfo, xembedInfo, 32, PropModeReplace,
                     reinterpret_cast<const unsigned char*> (info), 2);
    // A minimum size, else some notification areas give the icon a width of 1.
    if (auto* hints = XAllocSizeHints())
    {
        hints->flags = PMinSize;
        hints->min_width = 22;
        hints->min_height = 22;
        XSetWMNormalHints (x, window, hints);
        XFree (hints);
    }

    // The window is never mapped here: that is left to the tray, which reads the mapped flag set
    // above. With no manager it stays invisible, though isOpen() is still true.
    const Window manager = XGetSelectionOwner (x, trayAtom (x));
    if (manager != None)
    {
        XEvent ev {};
        ev.xclient.type = ClientMessage;
        ev.xclient.window = manager;
        ev.xclient.message_type = XInternAtom (x, "_NET_SYSTEM_TRAY_OPCODE", False);
        ev.xclient.format = 32;
        ev.xclient.data.l[0] = CurrentTime;
        ev.xclient.data.l[1] = 0; // SYSTEM_TRAY_REQUEST_DOCK
        ev.xclient.data.l[2] = (long) window;
        // With an empty event mask, X delivers the message to the client that created the
        // manager's window.
        XSendEvent (x, manager, False, NoEventMask, &ev);
    }
    XSync (x, False);

    // The callback holds this, so the icon must stay at one address and unregister before it goes.
    juce::LinuxEventLoop::registerFdCallback (ConnectionNumber (x), [this] (int) { readEvents(); });
    // XSync may already have moved events into Xlib's queue. The descriptor would not show as
    // readable for those, so they are handled now.
    readEvents();
}

NotificationAreaIcon::~NotificationAreaIcon()
{
    auto* x = static_cast<Display*> (display);
    if (x == nullptr)
        return;
    // Unregistered before closing, or the loop could call readEvents() on a closed connection.
    juce::LinuxEventLoop::unregisterFdCallback (ConnectionNumber (x));
    XDestroyWindow (x, window);
    XCloseDisplay (x);
}

void NotificationAreaIcon::readEvents()
{
    auto* x = static_cast<Display*> (display);
    // Everything already read into Xlib's queue too: a handler's own requests
    // may have brought more in.
    while (XPending (x) > 0)
    {
        XEvent ev;
        XNextEvent (x, &ev);
        if (ev.xany.window != window)
            continue;
        // One exposure may come as several rectangles counted down, such as 2, 1, 0. Painting on 0
        // draws the whole icon once.
        if (ev.type == Expose && ev.xexpose.count == 0)
            paint();
        else if (ev.type == ConfigureNotify)
        {
            width = ev.xconfigure.width;
            height = ev.xconfigure.height;
        }
        else if (ev.type == ButtonPress && onPress)
            onPress ((int) ev.xbutton.button);
    }
}

void NotificationAreaIcon::paint()
{
    auto* x = static_cast<Display*> (display);
    if (width <= 0 || height <= 0)
        return;

    // The picture as JUCE's own tray icon drew it: at the top left, only ever
    // shrunk, over black.
    juce::Image frame (juce::Image::RGB, width, height, true);
    {
        juce::Graphics g (frame);
        g.fillAll (juce::Colours::black);
        g.drawImage (image, frame.getBounds().toFloat(),
                     juce::RectanglePlacement::xLeft | juce::RectanglePlacement::yTop
                         | juce::RectanglePlacement::onlyReduceInSize);
    }

    const int screen = DefaultScreen (x);
    // Must come from malloc, because XDestroyImage releases it with free. Four bytes a pixel make
    // 1936 bytes for a 22x22 icon.
    auto* data = static_cast<char*> (std::malloc ((size_t) width * (size_t) height * 4));
    if (data == nullptr)
        return;
    XImage* xi = XCreateImage (x, DefaultVisual (x, screen), (unsigned) DefaultDepth (x, screen), ZPixmap, 0, data,
                               (unsigned) width, (unsigned) height, 32, 0);
    if (xi == nullptr)
    {
        // No image took the buffer over, so it is still ours to free.
        std::free (data);
        return;
    }
    for (int yy = 0; yy < height; ++yy)
        for (int xx = 0; xx < width; ++xx)
        {
            const auto c = frame.getPixelAt (xx, yy);
            // Packed as 0xRRGGBB: red 255, green 128, blue 0 gives 0xFF8000. XPutPixel takes care
            // of the image's byte order.
            XPutPixel (xi, xx, yy,
                       ((unsigned long) c.getRed() << 16) | ((unsigned long) c.getGreen() << 8) | c.getBlue());
        }
    XPutImage (x, window, DefaultGC (x, screen), xi, 0, 0, 0, 0, (unsigned) width, (unsigned) height);
    XDestroyImage (xi); // frees data too
    XFlush (x);
}

} // namespace bramo
