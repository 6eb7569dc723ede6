#pragma once

#include "MidiControl.h"

#include <juce_core/juce_core.h>

#include <vector>

namespace bramo::midi
{

// How a macro's messages act on its targets ("kip").
enum MacroMode
{
    automatic = 0,
    absolute = 1,
    relative = 2,
    toggle = 3,
    momentary = 4
};

struct MacroTarget
{
    juce::String id;
    float alt = 0.0f; // low end, normalised; may be above ust (the range then runs downwards)
    float ust = 1.0f;
    bool ters = false;
    bool toggleState = false; // run-time only

    bool operator== (const MacroTarget&) const = default;
};

// The LED light that mirrors a macro on the controller.
struct MacroLight
{
    int kip = 1;    // 0 off, 1 automatic, 2 colour, 3 value
    int acik = -1;  // velocity for lit; -1 is the controller profile's default
    int kapali = 0; // velocity for dark
    bool yanip = false;

    bool operator== (const MacroLight&) const = default;
};

struct Macro
{
    juce::String ad;
    MidiControl source;
    int kip = automatic;
    bool acik = true;
    std::vector<MacroTarget> hedefler;
    MacroLight isik;

    // Run-time state, never saved.
    bool pressed = false;
    float lastValue = -1.0f;
    double lastActivityMs = 0.0;

    bool operator== (const Macro&) const = default;
};

// Replaces the list with the macros of a saved "makrolar" value; damaged
// entries read as defaults and numbers are limited to their ranges.
void readMacros (std::vector<Macro>& list, const juce::var& value);
juce::var writeMacros (const std::vector<Macro>& list);

// The first macro with a target of that id, or null.
Macro* findMacroForTarget (std::vector<Macro>& list, const juce::String& targetId);

} // namespace bramo::midi
