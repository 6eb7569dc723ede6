#pragma once

#include <juce_core/juce_core.h>

namespace bramo::ui
{

// One row of the MIDI page's device list: a device's input and output port
// paired by their device key.
struct MidiDeviceEntry
{
    juce::String name; // the input's name, or the output's for an output-only device
    bool hasInput = false;
    bool hasOutput = false;
    juce::String inputIdentifier;
    juce::String inputName;
    juce::String outputIdentifier;
    juce::String outputName;
    bool inputEnabled = false; // "DİNLE"
    bool inputOpen = false;
    bool outputEnabled = false; // "IŞIK"
    bool outputOpen = false;
    double lastMessageMs = 0.0; // high-resolution milliseconds; 0 when none

    // Has a port and none of its switched-on ports is closed.
    bool isPresent() const
    {
        return (hasInput || hasOutput) && ! (inputEnabled && ! inputOpen) && ! (outputEnabled && ! outputOpen);
    }
    bool isInUse() const { return inputEnabled || outputEnabled; }
};

} // namespace bramo::ui
