#pragma once

#include <juce_graphics/juce_graphics.h>

namespace bramo::midi
{

// What the program knows of a grid controller by the name of its port.
struct ControllerProfile
{
    enum Layout
    {
        noGrid = 0,     // no pad addressing, no logo
        programmer = 1, // note 10 × row + column, RGB palette
        twoColour = 2,  // first Launchpads: note 16 × (8 − row) + column − 1
        apcMini = 3     // note 8 × (row − 1) + column − 1
    };

    juce::String name;
    bool rgb = false;
    int layout = noGrid;
    bool secondaryPort = false;
    juce::MemoryBlock enterSysEx; // without F0 and F7
    juce::MemoryBlock exitSysEx;
    int defaultVelocity = 127;
};

ControllerProfile detectControllerProfile (const juce::String& portName);

// The profile of a Launchpad that has a programmer mode, by its model byte.
void setProgrammerModeSysEx (ControllerProfile& profile, int modelByte, const juce::String& displayName);

// Equal for the input and the output port of one device.
juce::String deviceKey (const juce::String& portName);
bool sameMidiDevice (const juce::String& a, const juce::String& b);

// The note of pad (row 1 bottom … 8, column 1 left … 8) for a layout; -1 for a
// layout without a grid.
int padNote (int layout, int row, int column);

// The program's on-screen approximation of a palette velocity, and its name.
juce::Colour padColour (int velocity);
juce::String padColourName (int velocity);

} // namespace bramo::midi
