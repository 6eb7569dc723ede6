#pragma once

#include <juce_core/juce_core.h>

namespace bramo::midi
{

// One row of the MIDI page's input list.
struct InputChoice
{
    juce::String identifier;
    juce::String name;
    bool enabled = false;
    bool open = false;
    double lastActivity = 0.0; // high-resolution milliseconds; 0 before the first message
};

} // namespace bramo::midi
