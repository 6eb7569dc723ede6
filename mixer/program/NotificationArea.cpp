#include "BramoApplication.h"

#include <X11/Xlib.h>

namespace bramo
{

bool isNotificationAreaAvailable()
{
    // A notification area exists where a tray manager owns the screen's
    // "_NET_SYSTEM_TRAY_S<n>" selection; without one an icon would turn into a
    // stray top-level window.
    Display* display = XOpenDisplay (nullptr);
    if (display == nullptr)
        return false;

    const auto atomName = "_NET_SYSTEM_TRAY_S" + std::to_string (DefaultScreen (display));
    const Atom selection = XInternAtom (display, atomName.c_str(), False);
    const bool available = XGetSelectionOwner (display, selection) != None;
    XCloseDisplay (display);
    return available;
}

} // namespace bramo
