/*
 * Holds the colour tables of the three themes and the one current palette that paint code reads.
 * makePalette turns a theme number into a Palette by copying a table, and pc() looks up a role in
 * whatever palette() holds at that moment. A theme change therefore shows only in what is painted
 * after the new palette has been assigned through palette().
 */
#include "ui/widgets/Palette.h"

namespace bramo::ui
{

namespace
{
using Table = juce::uint32[Palette::numColours];

// The position in a table is the role's index in pal: entry 10 is what pal::accent reads.
// Positions 28, 29, 33 and 36 have no name there but must stay filled, or the later roles would
// shift. A table that is too short still compiles, and its missing entries become 0, which is
// fully transparent.
const Table brandColours = { 0xFF0B0A09, 0xFF12100D, 0xFF16130F, 0xFF1F1B15, 0xFF1A1611, 0xFF2C261D, 0xFF3D3528,
                             0xFFEDE6DA, 0xFFAEA392, 0xFF756C5E, 0xFFFBBF24, 0xFF4A3912, 0xFF0B0A09, 0xFF1B1408,
                             0xFF2A1F0C, 0xFFF4E8CF, 0xFF1C1A17, 0xFF3D3528, 0xFF080706, 0xFFDED6C7, 0xFFF7F1E6,
                             0xFF2C261D, 0xFF231E17, 0xFF2F281E, 0xFFD9D0C0, 0xFF120D04, 0xFFF0E6D2, 0xFFC9B994,
                             0xFF8A7A5C, 0xFF110C04, 0xFFFBBF24, 0xFF342709, 0xFF9A6B12, 0xFF3A2806, 0xFF13100C,
                             0xFF120F0B, 0xFF0A0807, 0xFFFBBF24 };

const Table darkColours = { 0xFF0D0D0E, 0xFF161617, 0xFF1A1A1B, 0xFF222224, 0xFF1E1E20, 0xFF2C2C2F, 0xFF3A3A3E,
                            0xFFEEEEEE, 0xFFA4A4A8, 0xFF6B6B70, 0xFFF0553A, 0xFF5A2A22, 0xFFFFFFFF, 0xFF2A0F0E,
                            0xFF3A1714, 0xFFF4E8CF, 0xFF1C1A17, 0xFF3A3A3E, 0xFF0B0B0C, 0xFFD8D8DA, 0xFFF4F4F5,
                            0xFF2B2B2E, 0xFF27272A, 0xFF333337, 0xFFD0D0D4, 0xFF120808, 0xFFE8DCD8, 0xFFCDBFBA,
                            0xFF8A7A76, 0xFF1A0807, 0xFFFF4A2A, 0xFF3A1210, 0xFF8A2020, 0xFF3A0C0C, 0xFF161618,
                            0xFF151517, 0xFF0E0E0F, 0xFFEEEEEE };

const Table lightColours = { 0xFFE9E6E0, 0xFFF4F1EC, 0xFFF3F0EA, 0xFFFBFAF7, 0xFFF7F5F1, 0xFFD9D4CB, 0xFFC9C3B8,
                             0xFF1B1A19, 0xFF57534D, 0xFF8F8A82, 0xFFEE5236, 0xFFF6C9BD, 0xFFFFFFFF, 0xFF4A1714,
                             0xFF5D1F1A, 0xFFF6ECD6, 0xFF1C1A17, 0xFFC9C4BB, 0xFF1D1C1B, 0xFFE9E7E3, 0xFFFFFFFF,
                             0xFFD8D3CA, 0xFFF1EEE8, 0xFFFFFFFF, 0xFF2A2826, 0xFF1A0A09, 0xFFE8DCD8, 0xFFCDBFBA,
                             0xFF8A7A76, 0xFF1A0807, 0xFFFF4A2A, 0xFF3A1210, 0xFF8A2020, 0xFF3A0C0C, 0xFFEFECE6,
                             0xFFECE8E1, 0xFF222222, 0xFFA86A10 };

Palette fromTable (const Table& table, bool dark)
{
    Palette p;
    for (int i = 0; i < Palette::numColours; ++i)
        p.colours[i] = juce::Colour (table[i]);
    p.dark = dark ? 1 : 0;
    return p;
}
} // namespace

Palette::Palette()
{
    for (auto& c : colours)
        c = juce::Colour();
}

Palette makeBrandPalette()
{
    return fromTable (brandColours, true);
}

// Any number other than 1 or 2 gives the brand palette, so an unknown stored theme still yields a
// full set of colours.
Palette makePalette (ThemeIndex theme)
{
    if (theme == 1)
        return fromTable (darkColours, true);

    if (theme == 2)
        return fromTable (lightColours, false);

    return makeBrandPalette();
}

Palette& palette()
{
    // A function-local static: its initialisation runs once even under a race.
    static Palette current = makeBrandPalette();
    return current;
}

// Returns a copy, so a colour kept by a caller does not follow a later theme change. The index is
// not checked and must lie from 0 to 37.
juce::Colour pc (int index)
{
    return palette()[index];
}

juce::Colour accentTintedSurface()
{
    const auto& p = palette();
    // The light theme takes more of the accent, 12% against 7%.
    return p[pal::raised].interpolatedWith (p[pal::accent], p.dark ? 0.07f : 0.12f);
}

juce::Colour wellColour()
{
    const auto& p = palette();
    // darker (0.25) divides each channel by 1.25, so 20 becomes 16; the light theme uses its entry
    // as it stands.
    return p.dark ? p[pal::meterWell].darker (0.25f) : p[pal::meterWell];
}

// This and the two colours below are fixed, the same in every theme.
juce::Colour successColour()
{
    return juce::Colour (0xFF22C55E);
}
juce::Colour warningColour()
{
    return juce::Colour (0xFFF59E0B);
}
juce::Colour dangerColour()
{
    return juce::Colour (0xFFF87171);
}

} // namespace bramo::ui
