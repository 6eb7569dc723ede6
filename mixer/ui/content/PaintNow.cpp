#include "ui/content/PaintNow.h"

#include <X11/Xlib.h>
#include <X11/Xlibint.h>

// JUCE's own X connection and its count of paints on their way: no public call
// reads them (Debian's JUCE 7.0.5).
#include <juce_gui_basics/native/x11/juce_linux_XWindowSystem.h>

namespace bramo::ui
{

namespace
{
bool hasRequestsWaiting (::Display* display)
{
    return display->bufptr != display->buffer;
}
} // namespace

void paintNow (juce::ComponentPeer& peer)
{
    auto* x = juce::XWindowSystem::getInstanceWithoutCreating();
    const auto window = (::Window) (juce::pointer_sized_uint) peer.getNativeHandle();
    if (x == nullptr || window == 0)
    {
        peer.performAnyPendingRepaintsNow();
        return;
    }
    // As the window's own vblank does: a paint the X server has taken is
    // counted off first, though its word of it was read inside another call.
    x->processPendingPaintsForWindow (window);
    peer.performAnyPendingRepaintsNow();
    // Sent only when something was painted, with or without shared memory: a
    // flush reads the connection too.
    if (auto* display = x->getDisplay())
    {
        juce::XWindowSystemUtilities::ScopedXLock lock;
        if (hasRequestsWaiting (display))
            XFlush (display);
    }
}

} // namespace bramo::ui
