// The content's 33 ms tick: every step in one fixed order, periodic work
// counted in ticks.
#include "ui/content/Content.h"

#include "ui/widgets/Levels.h"
#include "ui/pages/midi/MidiTick.h"
#include "ui/widgets/ShownKey.h"
#include "ui/content/ContentRetro.h"
#include "ui/content/PaintNow.h"
#include "ui/content/TickSchedule.h"

#include "engine/Engine.h"
#include "midi/LedFeedback.h"

#include <cmath>

namespace bramo::ui
{

// Lists the steps due at tick n, in the order they are to run. With 33 ms ticks, 900 is about 30
// s, 30 about 1 s and 3 about 0.1 s. Tick 45 gives device retry, retro settings and link requests;
// tick 900 gives save, device retry, engine supervision and link requests.
PeriodicSteps periodicStepsAt (int n)
{
    PeriodicSteps p;
    auto add = [&p] (TickStep s) { p.steps[(size_t) p.count++] = s; };
    if (n % 900 == 0)
        add (TickStep::save);
    if (n % 15 == 0)
        add (TickStep::retryDevices);
    if (n % 30 == 0)
        add (TickStep::superviseEngine);
    // Remainder 15 puts this halfway between two engine supervisions, so the two never share a
    // tick and at most four steps fall due together.
    if (n % 30 == 15)
        add (TickStep::applyRetroSettings);
    if (n % 3 == 0)
        add (TickStep::linkRequests);
    return p;
}

// A negative press time means no key is down. Pressed at 1000, it is not due at 1799 and is due at
// 1800, until marked as handled. Both times must come from the same clock.
bool isLongPressDue (double pressMs, bool handled, double nowMs)
{
    return pressMs >= 0.0 && ! handled && nowMs - pressMs >= 800.0;
}

// Falls back to the content's own counter and state, so the tick can use the reference without a
// null test.
MidiPageTick& Content::midiPageTick()
{
    return tickViews.midiPage != nullptr ? *tickViews.midiPage : ownMidiPageTick;
}

LearnOverlayTick* Content::learnOverlayTick()
{
    return tickViews.learnOverlay;
}

// A function set in the content parts takes the place of the default start; the menu and the long
// press both come through here.
void Content::startBuffer (int seconds)
{
    if (const auto& f = contentParts().startBuffer)
        f (*this, seconds);
    else
        startRetroBuffer (*this, seconds);
}

void Content::stopBuffer()
{
    if (const auto& f = contentParts().stopBuffer)
        f (*this);
    else
        stopRetroBuffer (*this);
}

// Timer and vblank both offer their calls to the pacer, and a tick runs only when it accepts one.
void Content::timerCallback()
{
    if (tickPacer.onTimer (clock()))
        tickAndPace();
}

void Content::vBlankCallback()
{
    const double now = clock();
    // Slow mode ends only when the hold time has passed since the last slow report and two vblanks
    // came less than two ticks apart.
    if (vBlankSlow && now - slowedMs > slowHoldMs && now - lastVBlankMs < 2.0 * TickPacer::tickMs)
        vBlankSlow = false;
    // Updated after the test above, which needs the time of the previous vblank; set earlier, the
    // gap would be 0.
    lastVBlankMs = now;
    if (tickPacer.onVBlank (now))
        tickAndPace();
}

void Content::vBlankSlowed()
{
    vBlankSlow = true;
    slowedMs = clock();
    // If the tick was riding the vblanks, the timer takes over here, since waiting for the next
    // vblank could leave a gap.
    if (tickPacer.ridesVBlank())
        tickTimer.start (TickPacer::tickMs, tickPacer.leaveVBlanks (slowedMs));
}

void Content::tickAndPace()
{
    runTick();
    auto* peer = getPeer();
    // Worked out after runTick, because noteWindowShown may change vBlankResting during it.
    const bool ride = peer != nullptr && ! vBlankResting && ! vBlankSlow;
    tickPacer.afterTick (clock(), ride);
    // The timer is restarted only for a new interval, so an unchanged one keeps running
    // undisturbed.
    if (tickTimer.getIntervalMs() != tickPacer.timerIntervalMs())
        tickTimer.start (tickPacer.timerIntervalMs());
    // No vblank paints this tick's repaints soon: they are painted now.
    if (! ride && peer != nullptr && ! TickPaints::held)
        paintNow (*peer);
}

// Moves what the engine measured into the mixer page's meters. Peaks are taken by exchange with 0,
// which starts the next measurement, so a second reader of the same peaks would miss them.
void Content::tickMeters()
{
    constexpr float dt = tickSeconds;
    if (engine == nullptr)
        return;

    auto* right = tickViews.rightPanel;
    if (auto* panel = tickViews.mixerPanel)
    {
        for (int i = 0; i < panel->getNumMeterStrips(); ++i)
        {
            const int ch = panel->getStripChannel (i);
            // Checked before the channel indexes the engine's strips; a meter strip without a
            // valid channel is passed over.
            if (ch < 0 || ch >= Engine::numStrips)
                continue;
            auto& strip = engine->strips[(size_t) ch];
            auto* held = panel->getHeldMeters (i);
            const float left = strip.stripMeterLeft.exchange (0.0f), rightPeak = strip.stripMeterRight.exchange (0.0f);
            releaseMeter (held[0], left, dt);
            releaseMeter (held[1], rightPeak, dt);
            panel->showHeldMeters (i);
            // The louder side decides; 0.0001 is -80 dB relative to 1.0.
            if (right != nullptr)
                right->setChannelActive (ch, juce::jmax (left, rightPeak) > 0.0001f);
        }
    }

    if (right != nullptr)
    {
        // About 0.858 per tick: with no louder peak, 45 ticks bring a level down to a thousandth.
        // Static, so the power is computed once.
        static const float busFall = std::pow (0.001f, 0.022222223f);
        auto* levels = right->getBusLevels();
        for (size_t k = 0; k < 4; ++k)
        {
            auto& out = engine->outputs[k];
            const float r = out.peakRight.exchange (0.0f);
            const float l = out.peakLeft.exchange (0.0f);
            const float p = juce::jmax (l, r);
            // Rises at once and falls by the factor: 0.5 with a new peak of 0.2 becomes about
            // 0.43.
            levels[k] = p >= levels[k] ? p : levels[k] * busFall;
        }
        right->updateSignalFlow (dt);

        const int selected = juce::jlimit (0, 3, right->getSelectedOutput());
        auto& out = engine->outputs[(size_t) selected];
        auto* master = right->getMasterLevels();
        // The RMS values are only read, not reset. Times 1.414, a full-scale sine's 0.707 reads as
        // about 1.0.
        releaseMeter (master[0], out.rmsLeft.load() * 1.414f, dt);
        releaseMeter (master[1], out.rmsRight.load() * 1.414f, dt);
        right->repaintMasterMeter();
    }
}

// One tick on the message thread. The window check comes first because the later steps read
// TickPaints::held to decide whether to repaint.
void Content::runTick()
{
    constexpr float dt = tickSeconds;
    const auto& parts = contentParts();
    auto& midiPageState = midiPageTick();
    noteWindowShown();

    // 1. Top bar, on every page.
    if (auto* bar = tickViews.topBar)
        bar->update (dt);

    // 2.-5. The shown page's meters and repaints.
    tickShownPage (dt, midiPageState);

    // 6.-9. MIDI devices, logo shows, LED feedback, MIDI input.
    tickMidi (dt, midiPageState);

    // 10. Learn overlay.
    if (learnOverlay->isVisible() && ! TickPaints::held)
        learnOverlay->repaint();

    // 11. Periodic state work, and 13. the link's requests.
    const auto periodic = periodicStepsAt (++tickCounter);
    // The link requests are passed over here and handled after the long press below.
    runPeriodicSteps (periodic);

    // 12. Long press of the capture key.
    handleCaptureLongPress();

    // 13. Link requests.
    if (periodic.has (TickStep::linkRequests) && parts.processLinkRequests)
        parts.processLinkRequests (*this);

    // 14. Link state.
    showLinkState();
}

void Content::noteWindowShown()
{
    // A minimised or hidden window shows nothing: every step still runs, its
    // repaints wait for the window to come back (which paints it whole).
    // Hidden is seen at once; minimised takes a round trip to the X server,
    // so it is asked twice a second while the window shows.
    bool visible = getPeer() != nullptr;
    // One hidden ancestor is enough to hide the content.
    for (auto* c = static_cast<juce::Component*> (this); c != nullptr && visible; c = c->getParentComponent())
        visible = c->isVisible();
    if (visible && tickCounter % 15 == 0)
    {
        // Once found minimised, the window is no longer asked through isShowing here;
        // onLookForReturn is asked instead, and its yes lets the vblanks be used again.
        if (! windowMinimised)
        {
            windowMinimised = ! isShowing();
            if (windowMinimised && onFoundMinimised)
                vBlankResting = onFoundMinimised();
        }
        else if (vBlankResting && onLookForReturn && onLookForReturn())
            vBlankResting = false;
    }
    TickPaints::held = ! visible || windowMinimised;
    // The two flags are opposites, so being equal means the window's state has changed since it
    // was noted. The listeners are therefore told once per change.
    if (windowShownNoted == TickPaints::held)
    {
        windowShownNoted = ! TickPaints::held;
        runOverlayTimers (windowShownNoted);
        midiPageTick().windowShown (windowShownNoted);
        if (onWindowShownChanged)
            onWindowShownChanged (windowShownNoted);
    }
}

void Content::tickShownPage (float dt, MidiPageTick& midiPageState)
{
    if (currentPage == mixerPage)
        tickMeters();
    if (currentPage == effectsPage)
        if (auto* fx = tickViews.fxPage)
            fx->updateMeters (dt);
    // The counter moves only while this page is shown, and goes on counting while repaints are
    // held.
    if (currentPage == settingsPageIndex && ++settingsRepaintCounter % 15 == 0 && ! TickPaints::held)
        settingsPage->repaint();

    // The MIDI page counts its own ticks while it is shown.
    if (currentPage == midiPageIndex)
    {
        const int n = ++midiPageState.tickCount;
        // When showChanges returns false, the whole page is repainted instead.
        if (n % 3 == 0 && ! TickPaints::held && ! midiPageState.showChanges())
            midiPage->repaint();
        // About every two seconds, held repaints or not, so that devices plugged in or removed are
        // noticed.
        if (n % 60 == 0)
        {
            state.midiInputs.updateOpenInputs();
            state.midiOutputs.rescan();
            if (midiPageState.tab == 1)
                midiPageState.layoutChildren();
        }
    }
}

// The counter runs on every page, but the rescan is left to tickShownPage while the MIDI page is
// shown, so it is not done twice.
void Content::tickMidi (float dt, MidiPageTick& midiPageState)
{
    // MIDI devices while the page is hidden.
    if (++midiRescanCounter % 60 == 0 && currentPage != midiPageIndex)
    {
        state.midiInputs.updateOpenInputs();
        state.midiOutputs.rescan();
    }

    state.midiOutputs.updateLogoAnimations (clock());
    midi::updateFeedback (state.macros, state.ledMeters, targetContext, state.midiOutputs, clock(), dt);
    // The learn overlay is handed over only while visible; otherwise the step gets null.
    MidiInputStep { state,
                    targetContext,
                    midiPageState,
                    currentPage == midiPageIndex,
                    learnOverlay->isVisible() ? learnOverlayTick() : nullptr,
                    clock }
        .run();
}

// Runs the due steps in list order. The hooks in the parts are optional, and one that is not set
// is skipped.
void Content::runPeriodicSteps (const PeriodicSteps& periodic)
{
    const auto& parts = contentParts();
    for (int i = 0; i < periodic.count; ++i)
    {
        switch (periodic.steps[(size_t) i])
        {
            case TickStep::save:
                (void) state.save(); // a failure is reported through the state's own notice
                break;
            case TickStep::retryDevices:
                if (parts.retryMissingDevices)
                    parts.retryMissingDevices (*this);
                break;
            case TickStep::superviseEngine:
                if (parts.superviseEngine)
                    parts.superviseEngine (*this);
                break;
            case TickStep::applyRetroSettings:
                if (parts.applyRetroSettings)
                    parts.applyRetroSettings (*this);
                break;
            case TickStep::linkRequests: break; // after the long press
        }
    }
}

void Content::handleCaptureLongPress()
{
    if (! isLongPressDue (capturePressMs, captureLongPressHandled, clock()))
        return;
    // Marked before toggling: otherwise the next tick would toggle the buffer back while the key
    // is still down, and the release would count as a short press.
    captureLongPressHandled = true;
    if (state.retroEnabled)
        stopBuffer();
    else
        startBuffer (state.retroSeconds);
}

// Acts only when the link goes up or down. Without an isLinked hook the link counts as down.
void Content::showLinkState()
{
    const auto& parts = contentParts();
    const bool linked = parts.isLinked ? parts.isLinked (*this) : false;
    if (linked == linkStateShown)
        return;
    linkStateShown = linked;
    if (auto* panel = tickViews.mixerPanel)
        for (int i = 0; i < panel->getNumMeterStrips(); ++i)
            panel->setSendButtonShown (i, linked);
    if (linked)
        state.midiOutputs.onCompanionLinked (clock());
}

} // namespace bramo::ui
