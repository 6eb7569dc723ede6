/*
 * Inspects and manipulates X11 windows from test code over one Xlib connection that is opened at
 * construction and closed at destruction. Windows are found by the process id they advertise, and
 * the ids returned then serve as handles for reading pixels or changing state. If the connection
 * could not be opened, the queries return empty results and the state changes do nothing. The
 * state changes write the window properties directly, a job normally done by a window manager.
 */
#include "XDisplay.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace bramo::test
{

namespace
{
// Xlib's default handler ends the process on a protocol error such as BadWindow. With this one
// installed, the failing call reports through its return value instead.
int ignoreErrors (Display*, XErrorEvent*)
{
    return 0; // windows come and go while the tests look at them
}
} // namespace

XDisplay::XDisplay (const std::string& name)
{
    // The handler is process-wide, so it also covers any other X connection in this process.
    XSetErrorHandler (ignoreErrors);
    // A null name makes Xlib use the DISPLAY environment variable.
    display = XOpenDisplay (name.empty() ? nullptr : name.c_str());
}

XDisplay::~XDisplay()
{
    if (display != nullptr)
        XCloseDisplay (display);
}

std::vector<XDisplay::WindowInfo> XDisplay::windowsOf (int pid)
{
    std::vector<WindowInfo> found;
    if (display == nullptr)
        return found;

    // True means look up without creating: None says no client has ever used this atom, so no
    // window can carry the property.
    const Atom pidAtom = XInternAtom (display, "_NET_WM_PID", True);
    if (pidAtom == None)
        return found;

    // Only direct children of the root are examined, not windows nested inside a frame.
    Window root = DefaultRootWindow (display), parent = 0, *children = nullptr;
    unsigned int count = 0;
    if (XQueryTree (display, root, &root, &parent, &children, &count) == 0)
        return found;

    for (unsigned int i = 0; i < count; ++i)
    {
        Atom type = None;
        int format = 0;
        unsigned long items = 0, after = 0;
        unsigned char* data = nullptr;
        if (XGetWindowProperty (display, children[i], pidAtom, 0, 1, False, XA_CARDINAL, &type, &format, &items, &after,
                                &data)
                == Success
            && data != nullptr)
        {
            // Xlib returns format 32 data as an array of longs, even where long is 64 bits.
            // Without exactly one item the result is -1, which matches no real process.
            const long windowPid = items == 1 ? (long) *reinterpret_cast<unsigned long*> (data) : -1;
            XFree (data);
            if (windowPid != pid)
                continue;

            WindowInfo info;
            info.id = children[i];
            // WM_NAME is UTF8_STRING here, which XFetchName does not read.
            unsigned char* name = nullptr;
            // The length counts 32-bit units, so up to 4096 bytes of the name are read.
            if (XGetWindowProperty (display, children[i], XA_WM_NAME, 0, 1024, False, AnyPropertyType, &type, &format,
                                    &items, &after, &name)
                    == Success
                && name != nullptr)
            {
                info.name = juce::String::fromUTF8 (reinterpret_cast<const char*> (name), (int) items);
                XFree (name);
            }
            XWindowAttributes attributes {};
            // This fails if the window has just vanished; the entry is still added, without
            // position or map state.
            if (XGetWindowAttributes (display, children[i], &attributes) != 0)
            {
                info.viewable = attributes.map_state == IsViewable;
                int x = 0, y = 0;
                Window child = 0;
                // The attributes give a position relative to the parent, so the window's own
                // origin is translated to root coordinates.
                XTranslateCoordinates (display, children[i], DefaultRootWindow (display), 0, 0, &x, &y, &child);
                info.bounds = { x, y, attributes.width, attributes.height };
            }
            found.push_back (info);
        }
    }
    if (children != nullptr)
        XFree (children);
    return found;
}

std::optional<XDisplay::WindowInfo> XDisplay::findWindow (int pid, const juce::String& name)
{
    // Where names repeat, the first in XQueryTree order wins, which is the lowest in the stacking
    // order.
    for (const auto& w : windowsOf (pid))
        if (w.name == name)
            return w;
    return std::nullopt;
}

std::optional<juce::Colour> XDisplay::pixel (unsigned long window, int x, int y)
{
    if (display == nullptr)
        return std::nullopt;
    // A window that is not viewable, or a point outside it, makes this return null.
    XImage* image = XGetImage (display, (Window) window, x, y, 1, 1, AllPlanes, ZPixmap);
    if (image == nullptr)
        return std::nullopt;
    XColor colour {};
    colour.pixel = XGetPixel (image, 0, 0);
    XDestroyImage (image);
    XWindowAttributes attributes {};
    XGetWindowAttributes (display, (Window) window, &attributes);
    // A pixel value only has meaning through a colormap, and the query yields 16-bit channels;
    // 0xFFFF becomes 0xFF below.
    XQueryColor (display,
                 attributes.colormap != None ? attributes.colormap : DefaultColormap (display, DefaultScreen (display)),
                 &colour);
    return juce::Colour ((juce::uint8) (colour.red >> 8), (juce::uint8) (colour.green >> 8),
                         (juce::uint8) (colour.blue >> 8));
}

std::optional<juce::Image> XDisplay::capture (unsigned long window)
{
    if (display == nullptr)
        return std::nullopt;
    XWindowAttributes attributes {};
    if (XGetWindowAttributes (display, (Window) window, &attributes) == 0)
        return std::nullopt;
    XImage* image = XGetImage (display, (Window) window, 0, 0, (unsigned) attributes.width,
                               (unsigned) attributes.height, AllPlanes, ZPixmap);
    if (image == nullptr)
        return std::nullopt;
    juce::Image result (juce::Image::RGB, attributes.width, attributes.height, false);
    // A 24-bit TrueColor visual: the masks give each channel's place.
    for (int y = 0; y < attributes.height; ++y)
        for (int x = 0; x < attributes.width; ++x)
        {
            // For example, 0x336699 splits into red 0x33, green 0x66 and blue 0x99. The shifts are
            // fixed, so red must occupy bits 16 to 23.
            const auto p = XGetPixel (image, x, y);
            result.setPixelAt (x, y,
                               juce::Colour ((juce::uint8) ((p & image->red_mask) >> 16),
                                             (juce::uint8) ((p & image->green_mask) >> 8),
                                             (juce::uint8) (p & image->blue_mask)));
        }
    XDestroyImage (image);
    return result;
}

bool XDisplay::hasTrayManager()
{
    if (display == nullptr)
        return false;
    // A tray manager announces itself by owning a per-screen selection, _NET_SYSTEM_TRAY_S0 for
    // screen 0.
    const auto atomName = "_NET_SYSTEM_TRAY_S" + std::to_string (DefaultScreen (display));
    return XGetSelectionOwner (display, XInternAtom (display, atomName.c_str(), False)) != None;
}

namespace
{
void setWindowState (Display* display, unsigned long window, long wmState)
{
    const Atom atom = XInternAtom (display, "WM_STATE", False);
    // Format 32 requires longs here too. The second element is the icon window, of which there is
    // none.
    const long state[2] = { wmState, (long) None };
    XChangeProperty (display, window, atom, atom, 32, PropModeReplace, reinterpret_cast<const unsigned char*> (state),
                     2);
}
} // namespace

// With unmap false the window is marked iconic but stays mapped.
void XDisplay::iconify (unsigned long window, bool unmap)
{
    if (display == nullptr)
        return;
    setWindowState (display, window, IconicState);
    if (unmap)
        XUnmapWindow (display, window);
    // Waits until the server has processed the requests, though not until the window's owner has
    // reacted.
    XSync (display, False);
}

void XDisplay::restore (unsigned long window, bool map)
{
    if (display == nullptr)
        return;
    setWindowState (display, window, NormalState);
    if (map)
        XMapWindow (display, window);
    XSync (display, False);
}

void XDisplay::makeWindowManagerAtoms()
{
    if (display == nullptr)
        return;
    // Interning creates the atom on the server, so a later lookup by any client that asks only for
    // existing atoms will find it.
    XInternAtom (display, "WM_STATE", False);
    XSync (display, False);
}

} // namespace bramo::test
