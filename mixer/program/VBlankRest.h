#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <optional>
#include <vector>

namespace bramo
{

// JUCE's Linux window runs its repaint ("vblank") timer at the display's
// refresh rate for as long as its X window exists, minimised or not. The
// window re-reads that rate from the desktop's displays whenever X tells it
// its geometry. Lowering the rate for one such re-read, which the window is
// asked for at once, slows the timer to restingHz: while minimised, and
// while no one touches the window (the tick then keeps its pace on its own
// timer and paints what it moved itself, with none of the timer's hand-over
// through JUCE's timer thread). Waking or a touch asks again with the
// display's own rate.
class VBlankRest
{
public:
    static constexpr double restingHz = 1.0;
    // How long after the last touch the window still paints at the display's rate.
    static constexpr double busyForMs = 1000.0;
    // What a display that tells no rate of its own (Xvfb, some remote
    // desktops) is painted at: the common refresh rate, where JUCE would fall
    // back to 100 Hz, more than such a display shows and 40 more wakes a second.
    static constexpr double unknownDisplayHz = 60.0;

    // Gives every display without a rate of its own unknownDisplayHz; true when one lacked it.
    static bool giveUnknownRatesTheCommonRate();
    // The lowered rate is there for this long; every other window reads the display's own.
    static constexpr int loweredMs = 50;
    // Vblanks this close together, this long after asking, mean the ask was missed: asked again.
    static constexpr double missedGapMs = 500.0;

    VBlankRest();
    ~VBlankRest();

    // The peer's timer to restingHz; false when it cannot be asked (no X).
    bool rest (juce::ComponentPeer& peer, double nowMs);
    // The peer's timer at the display's own rate again; nothing unless resting.
    void wake (juce::ComponentPeer& peer);
    bool isResting() const noexcept { return resting; }
    // Left alone: the peer's timer to restingHz; false when it was not lowered.
    bool idle (juce::ComponentPeer& peer, double nowMs);
    // Touched: the display's own rate again; nothing unless idle.
    void busy (juce::ComponentPeer& peer);
    bool isIdle() const noexcept { return idling; }
    // Each vblank of the peer: while resting or idle, one that comes at the
    // display's rate (a real geometry change re-read it) asks again; displays
    // read afresh without a rate get the common one. True when an idle
    // window's timer was asked to slow again.
    bool onVBlank (juce::ComponentPeer& peer, double nowMs);

    // The displays' own rates for every other window.
    void putRatesBack();

    // Resting, whether the window's WM_STATE has left the iconic state, as a
    // window manager that keeps a minimised window mapped brings it back
    // (nothing else tells of that). The connection of our own watches the
    // property: this reads what it was told, and asks X only after a change.
    bool leftIconicState();

private:
    // Every display's rate to hz for the peer's next re-read, which it is asked
    // for; the displays' own rates come back loweredMs later.
    bool lowerTo (double hz, juce::ComponentPeer& peer);
    void backToDisplayRate (juce::ComponentPeer& peer);
    bool askToReRead (juce::ComponentPeer& peer);
    void watchState (unsigned long window);
    bool stateMoved();
    bool isIconic() const;

    void* display = nullptr; // Xlib's Display: a connection of our own, read only for the watch
    unsigned long watchedWindow = 0, wmState = 0;
    std::vector<std::optional<double>> ownRates;
    bool lowered = false, resting = false, idling = false;
    double loweredHz = 0.0;
    int lowering = 0; // which lowering the delayed putting back belongs to
    double askedMs = 0.0, lastVBlankMs = 0.0;

    JUCE_DECLARE_WEAK_REFERENCEABLE (VBlankRest)
    JUCE_DECLARE_NON_COPYABLE (VBlankRest)
};

} // namespace bramo
