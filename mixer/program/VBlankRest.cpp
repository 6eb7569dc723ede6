#include "VBlankRest.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace bramo
{

namespace
{
juce::Displays& desktopDisplays()
{
    // The desktop owns its displays as a non-const object and hands them out
    // const; their rates are plain data that JUCE reads afresh on each use.
    return const_cast<juce::Displays&> (juce::Desktop::getInstance().getDisplays());
}
} // namespace

VBlankRest::VBlankRest() = default;

bool VBlankRest::giveUnknownRatesTheCommonRate()
{
    bool given = false;
    for (auto& d : desktopDisplays().displays)
        if (juce::roundToInt (d.verticalFrequencyHz.value_or (0.0)) == 0)
        {
            d.verticalFrequencyHz = unknownDisplayHz;
            given = true;
        }
    return given;
}

VBlankRest::~VBlankRest()
{
    putRatesBack();
    if (display != nullptr)
        XCloseDisplay (static_cast<Display*> (display));
}

bool VBlankRest::lowerTo (double hz, juce::ComponentPeer& peer)
{
    putRatesBack();
    for (auto& d : desktopDisplays().displays)
    {
        ownRates.push_back (d.verticalFrequencyHz);
        d.verticalFrequencyHz = hz;
    }
    lowered = true;
    loweredHz = hz;
    if (! askToReRead (peer))
    {
        putRatesBack();
        return false;
    }
    juce::Timer::callAfterDelay (loweredMs, [self = juce::WeakReference<VBlankRest> (this), which = ++lowering] {
        if (self != nullptr && self->lowering == which)
            self->putRatesBack();
    });
    return true;
}

bool VBlankRest::rest (juce::ComponentPeer& peer, double nowMs)
{
    if (! lowerTo (restingHz, peer))
        return false;
    resting = true;
    idling = false;
    askedMs = lastVBlankMs = nowMs;
    watchState ((unsigned long) (juce::pointer_sized_uint) peer.getNativeHandle());
    // Back already, before the watch began: no event will tell of it.
    if (! isIconic())
    {
        wake (peer);
        return false;
    }
    return true;
}

void VBlankRest::wake (juce::ComponentPeer& peer)
{
    if (! resting)
        return;
    resting = false;
    backToDisplayRate (peer);
    if (watchedWindow != 0)
    {
        XSelectInput (static_cast<Display*> (display), (Window) watchedWindow, NoEventMask);
        XFlush (static_cast<Display*> (display));
        watchedWindow = 0;
    }
    (void) stateMoved();
}

bool VBlankRest::idle (juce::ComponentPeer& peer, double nowMs)
{
    if (resting || idling || ! lowerTo (restingHz, peer))
        return false;
    idling = true;
    askedMs = lastVBlankMs = nowMs;
    return true;
}

void VBlankRest::busy (juce::ComponentPeer& peer)
{
    if (! idling)
        return;
    idling = false;
    backToDisplayRate (peer);
}

void VBlankRest::backToDisplayRate (juce::ComponentPeer& peer)
{
    putRatesBack();
    (void) askToReRead (peer);
}

bool VBlankRest::leftIconicState()
{
    return resting && stateMoved() && ! isIconic();
}

void VBlankRest::watchState (unsigned long window)
{
    auto* x = static_cast<Display*> (display);
    if (x == nullptr || window == 0)
        return;
    watchedWindow = window;
    wmState = (unsigned long) XInternAtom (x, "WM_STATE", False);
    XSelectInput (x, (Window) window, PropertyChangeMask);
    XSync (x, False);
    (void) stateMoved();
}

bool VBlankRest::stateMoved()
{
    // Reads only what has already arrived: no round trip, nothing waited for.
    auto* x = static_cast<Display*> (display);
    if (x == nullptr)
        return false;
    bool moved = false;
    while (XEventsQueued (x, QueuedAfterReading) > 0)
    {
        XEvent event {};
        XNextEvent (x, &event);
        moved = moved
                || (event.type == PropertyNotify && event.xproperty.window == (Window) watchedWindow
                    && event.xproperty.atom == (Atom) wmState);
    }
    return moved;
}

bool VBlankRest::isIconic() const
{
    auto* x = static_cast<Display*> (display);
    if (wmState == None || watchedWindow == 0)
        return false;
    Atom type = None;
    int format = 0;
    unsigned long items = 0, after = 0;
    unsigned char* data = nullptr;
    bool iconic = false;
    if (XGetWindowProperty (x, (Window) watchedWindow, (Atom) wmState, 0, 1, False, (Atom) wmState, &type, &format,
                            &items, &after, &data)
            == Success
        && data != nullptr && format == 32 && items > 0)
        iconic = *reinterpret_cast<const long*> (data) == IconicState;
    if (data != nullptr)
        XFree (data);
    return iconic;
}

bool VBlankRest::onVBlank (juce::ComponentPeer& peer, double nowMs)
{
    // JUCE reads the displays afresh when the screens change, rates unknown again.
    if (! lowered && giveUnknownRatesTheCommonRate())
        (void) askToReRead (peer);
    // An event the window's connection read inside some other X call waits
    // there unseen until X next sends it something: the ask may be missed,
    // and a real change of geometry re-reads the display's own rate.
    const double gap = nowMs - lastVBlankMs;
    lastVBlankMs = nowMs;
    if (nowMs - askedMs <= missedGapMs || gap >= missedGapMs)
        return false;
    if (resting)
        (void) rest (peer, nowMs);
    else if (idling && lowerTo (restingHz, peer))
    {
        askedMs = nowMs;
        return true;
    }
    return false;
}

void VBlankRest::putRatesBack()
{
    if (! lowered)
        return;
    lowered = false;
    auto& displays = desktopDisplays().displays;
    // Displays refreshed meanwhile already hold their own rates.
    if (displays.size() == (int) ownRates.size())
        for (int i = 0; i < displays.size(); ++i)
            if (displays.getReference (i).verticalFrequencyHz == std::optional<double> (loweredHz))
                displays.getReference (i).verticalFrequencyHz = ownRates[(size_t) i];
    ownRates.clear();
}

bool VBlankRest::askToReRead (juce::ComponentPeer& peer)
{
    // The window re-reads its geometry, and with it the rate, on a
    // ConfigureNotify. Sent under the exposure mask it reaches only the
    // window's own connection (JUCE's): a window manager watches a client's
    // structure and properties, not its exposures. The round trip puts it on
    // that connection before the message loop looks again.
    if (display == nullptr)
        display = XOpenDisplay (nullptr);
    auto* x = static_cast<Display*> (display);
    const auto window = (Window) (juce::pointer_sized_uint) peer.getNativeHandle();
    if (x == nullptr || window == 0)
        return false;
    XEvent event {};
    event.xconfigure.type = ConfigureNotify;
    event.xconfigure.send_event = True;
    event.xconfigure.display = x;
    event.xconfigure.event = window;
    event.xconfigure.window = window;
    event.xconfigure.above = None;
    const auto bounds = peer.getBounds();
    event.xconfigure.width = bounds.getWidth();
    event.xconfigure.height = bounds.getHeight();
    const bool sent = XSendEvent (x, window, False, ExposureMask, &event) != 0;
    XSync (x, False);
    return sent;
}

} // namespace bramo
