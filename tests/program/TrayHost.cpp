// A minimal notification area for tests: owns the tray selection of screen 0,
// docks the icons that ask for it and prints "docked <window>" for each.
#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <cstdio>

int main()
{
    Display* display = XOpenDisplay (nullptr);
    if (display == nullptr)
        return 1;

    const int screen = DefaultScreen (display);
    const Window root = RootWindow (display, screen);
    const Window host = XCreateSimpleWindow (display, root, 0, 0, 200, 40, 0, 0, 0);
    XMapWindow (display, host);

    char selectionName[32];
    std::snprintf (selectionName, sizeof (selectionName), "_NET_SYSTEM_TRAY_S%d", screen);
    const Atom selection = XInternAtom (display, selectionName, False);
    const Atom opcode = XInternAtom (display, "_NET_SYSTEM_TRAY_OPCODE", False);
    XSetSelectionOwner (display, selection, host, CurrentTime);
    if (XGetSelectionOwner (display, selection) != host)
        return 2;

    XEvent manager {};
    manager.xclient.type = ClientMessage;
    manager.xclient.window = root;
    manager.xclient.message_type = XInternAtom (display, "MANAGER", False);
    manager.xclient.format = 32;
    manager.xclient.data.l[0] = CurrentTime;
    manager.xclient.data.l[1] = (long) selection;
    manager.xclient.data.l[2] = (long) host;
    XSendEvent (display, root, False, StructureNotifyMask, &manager);
    XSync (display, False);

    std::printf ("ready\n");
    std::fflush (stdout);

    int x = 0;
    for (;;)
    {
        XEvent event;
        XNextEvent (display, &event);
        if (event.type == ClientMessage && event.xclient.message_type == opcode && event.xclient.data.l[1] == 0)
        {
            const Window icon = (Window) event.xclient.data.l[2];
            XReparentWindow (display, icon, host, x, 0);
            XResizeWindow (display, icon, 32, 32);
            XMapWindow (display, icon);
            XSync (display, False);
            x += 40;
            std::printf ("docked %lu\n", (unsigned long) icon);
            std::fflush (stdout);
        }
    }
}
