#pragma once

#include <juce_core/juce_core.h>

#include <vector>

namespace bramo::midi
{

// One key of an LED meter: a note or a controller number.
struct LedMeterKey
{
    enum Kind
    {
        controlChange = 1,
        note = 2
    };

    int kind = note;
    int number = 0; // 0..127

    bool operator== (const LedMeterKey&) const = default;
};

// The level of a channel or an output bus shown on a row of pads or an LED ring.
struct LedMeter
{
    juce::String ad;
    bool acik = true;
    juce::String kaynak { "s1" };      // "s1".."s8" or "A1", "A2", "B1", "B2"
    juce::String cihazAdi;             // empty: every open port
    int kanal = 1;                     // 1..16
    int bicim = 0;                     // 0 bar, 1 value
    std::vector<LedMeterKey> noktalar; // bottom to top
    int yesil = 21;
    int sari = 13;
    int kirmizi = 5;
    int bos = 0;
    float altDb = -48.0f;
    float ustDb = 0.0f;
    float dusus = 1.5f; // seconds
    bool tepe = false;

    // Run-time only, never saved.
    float level = 0.0f;
    float peak = 0.0f;
    double peakTimeMs = 0.0;
};

// Keeps the range at least 12 dB wide and within -72..6 dB.
void normaliseMeterRange (LedMeter& meter);

// Replaces the list from a saved "gostergeler" value; anything but an array
// leaves it empty, and out-of-range numbers are limited.
void readLedMeters (std::vector<LedMeter>& list, const juce::var& value);
juce::var writeLedMeters (const std::vector<LedMeter>& list);

} // namespace bramo::midi
