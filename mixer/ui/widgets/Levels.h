#pragma once

#include "midi/MidiControl.h"

#include <juce_graphics/juce_graphics.h>

namespace bramo::ui
{

// Five equal segments over +12 … -60 dB; position 0 is the top (+12 dB).
float dbToFaderPos (float db);
float faderPosToDb (float position);

// The text of juce::String (v, 1), formatted without building a stream:
// meter figures are made anew on every tick.
juce::String oneDecimal (double v);

// "+3.5 dB", "0.0 dB", "-12.0 dB", "-∞ dB" at or below -59.5.
juce::String formatDb (float db);

// Peak release: instant attack, 60 dB fall in 1.5 s.
void releaseMeter (float& held, float input, float dt);

// Magnitude of a biquad normalised to a0 = 1.
double biquadMagnitudeDb (float b0, float b1, float b2, float a1, float a2, double f, double fs);

// "CC7", "N60", "PB", "PC1", "?".
juce::String midiSourceShortLabel (const bramo::midi::MidiControl& control);

// What every bar of one seven-segment digit shares.
struct SegmentContext
{
    float thickness;
    float digitTop;
    float digitHeight;
    juce::Graphics& g;
    juce::Colour lit;
    juce::Colour unlit;
};

// One slanted bar of a seven-segment digit; unlit bars are drawn too.
void addSegmentBar (SegmentContext& context, float x, float y, float length, bool horizontal, bool lit);

} // namespace bramo::ui
