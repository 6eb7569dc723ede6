#pragma once

#include <juce_graphics/juce_graphics.h>

namespace bramo::ui
{

// The theme number kept under "theme": 0 the brand theme, 1 "Koyu", 2 "Açık".
using ThemeIndex = int;

// Every colour the interface paints, by role; widgets address them by index.
struct Palette
{
    Palette();

    static constexpr int numColours = 38;

    juce::Colour colours[numColours];
    unsigned char dark = 1;

    juce::Colour& operator[] (int index) { return colours[index]; }
    const juce::Colour& operator[] (int index) const { return colours[index]; }
};

// Role indices of the palette, for readable paint code.
namespace pal
{
enum : int
{
    windowBackground = 0,
    sidebar = 1,
    well = 2,
    raised = 3,
    alternate = 4,
    border = 5,
    strongBorder = 6,
    text = 7,
    secondaryText = 8,
    dimText = 9,
    accent = 10,
    accentTint = 11,
    textOnAccent = 12,
    topBarBottom = 13,
    topBarTop = 14,
    vuFace = 15,
    vuInk = 16,
    meterUnlit = 17,
    faderSlot = 18,
    capLow = 19,
    capHigh = 20,
    trackOff = 21,
    buttonFace = 22,
    buttonHover = 23,
    buttonText = 24,
    displayWindow = 25,
    displayText = 26,
    displayCaption = 27,
    segmentLit = 30,
    segmentUnlit = 31,
    knobAccent = 32,
    meterWell = 34,
    flowBox = 35,
    logo = 37
};
}

Palette makeBrandPalette();
Palette makePalette (ThemeIndex theme);

// The current palette; the first call fills it from the brand palette.
Palette& palette();

// Shorthand for palette()[index].
juce::Colour pc (int index);

juce::Colour accentTintedSurface();
juce::Colour wellColour();

juce::Colour successColour();
juce::Colour warningColour();
juce::Colour dangerColour();

} // namespace bramo::ui
