#pragma once

#include "ui/pages/TickViews.h"

#include "midi/LedMeter.h"
#include "midi/MidiControl.h"
#include "midi/MidiEvent.h"
#include "midi/MidiTargetContext.h"

#include <functional>

namespace bramo::ui
{

class AppState;

// The live monitor's line for one incoming message.
MidiMonitorLine makeMonitorLine (const midi::MidiEvent& event);

// The tick's MIDI input step: every queued event becomes a monitor line and
// then goes to the first route that takes it: macro learn, LED-meter key
// learn, the learn overlay, else the macros. overlay is null while the learn
// overlay is hidden.
struct MidiInputStep
{
    AppState& state;
    midi::MidiTargetContext& context;
    MidiPageTick& page;
    bool pageShown = false;
    LearnOverlayTick* overlay = nullptr;
    std::function<double()> clock;

    void run();

private:
    void showOnMonitor (const midi::MidiEvent&);
    // The routes, each saying whether it took the event.
    bool learnMacroSource (const midi::MidiControl&);
    // Key learn takes every event; this says whether the meter changed.
    bool learnMeterKey (const midi::MidiEvent&);
    void takeMeterDevice (midi::LedMeter&, const midi::MidiEvent&);
    bool bindInOverlay (const midi::MidiEvent&, const midi::MidiControl&);
};

} // namespace bramo::ui
