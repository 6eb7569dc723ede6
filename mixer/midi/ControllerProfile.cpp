/*
 * Recognises a grid controller by its port name and works out how to address and colour its pads.
 * detectControllerProfile tests the normalised name from special cases to general ones and chooses
 * the layout, which padNote then uses to turn a row and column into a note. padColour and
 * padColourName split the velocity range in the same way, so a colour and its name agree.
 */
#include "ControllerProfile.h"

#include "PortNames.h"

#include "engine/DeviceNames.h"

namespace bramo::midi
{

namespace
{
bool holdsAny (const juce::String& s, std::initializer_list<const char*> words)
{
    for (auto* w : words)
        if (s.contains (w))
            return true;
    return false;
}

struct Hue
{
    float degrees;
    const char* name; // UTF-8
};

// Velocities 4 to 63 in groups of four, one group to a hue, which needs exactly fifteen entries.
constexpr Hue hues[15] = {
    { 0, "Kırmızı" }, { 25, "Turuncu" },    { 55, "Sarı" },     { 85, "Açık yeşil" }, { 115, "Yeşil" },
    { 130, "Yeşil" }, { 150, "Su yeşili" }, { 165, "Turkuaz" }, { 185, "Camgöbeği" }, { 200, "Gök mavisi" },
    { 225, "Mavi" },  { 250, "Lacivert" },  { 275, "Mor" },     { 300, "Eflatun" },   { 330, "Pembe" },
};

struct Shade
{
    float saturation, brightness;
    const char* suffix;
};

// Indexed by the position within a hue's group, so the order matters.
constexpr Shade shades[4] = {
    { 0.45f, 1.0f, " (açık)" }, { 1.0f, 1.0f, "" }, { 1.0f, 0.5f, " (loş)" }, { 1.0f, 0.25f, " (koyu)" }
};
} // namespace

void setProgrammerModeSysEx (ControllerProfile& p, int model, const juce::String& displayName)
{
    p.name = displayName;
    p.rgb = true;
    p.layout = ControllerProfile::programmer;
    p.defaultVelocity = 21;
    const auto m = (uint8_t) model;
    // The enter and exit messages differ only in the last byte, 1 or 0; the model byte selects the
    // device.
    const uint8_t enter[] = { 0x00, 0x20, 0x29, 0x02, m, 0x0E, 0x01 };
    const uint8_t exit[] = { 0x00, 0x20, 0x29, 0x02, m, 0x0E, 0x00 };
    p.enterSysEx = juce::MemoryBlock (enter, sizeof (enter));
    p.exitSysEx = juce::MemoryBlock (exit, sizeof (exit));
}

ControllerProfile detectControllerProfile (const juce::String& portName)
{
    const auto s = comparablePortName (portName);
    ControllerProfile p;
    p.secondaryPort = holdsAny (s, { "midiin", "midiout" });

    // The excluded words mark later models. A name such as "launchpad mini" without them is
    // treated as a first-generation, two-colour device.
    const bool plain = s.contains ("launchpad") && ! holdsAny (s, { "mk2", "mk3", "pro", "launchpad x", "lpx" });

    if (holdsAny (s, { "apc mini", "apcmini" }))
    {
        const bool mk2 = s.contains ("mk2");
        p.name = mk2 ? "APC mini mk2" : "APC mini";
        p.layout = mk2 ? ControllerProfile::noGrid : ControllerProfile::apcMini;
        p.defaultVelocity = 1;
        p.rgb = false;
        return p;
    }
    if (plain)
    {
        p.name = "Launchpad";
        p.layout = ControllerProfile::twoColour;
        p.defaultVelocity = 60;
        p.rgb = false;
        return p;
    }
    // A secondary port skips this block, so its SysEx blocks stay empty, but the general branch
    // below can still name it and give it a layout.
    if (! p.secondaryPort)
    {
        // setProgrammerModeSysEx returns nothing; the comma operator makes p the returned value.
        if (holdsAny (s, { "lpx", "launchpad x" }))
            return setProgrammerModeSysEx (p, 0x0C, "Launchpad X"), p;
        if (holdsAny (s, { "lpminimk3", "launchpad mini mk3" }))
            return setProgrammerModeSysEx (p, 0x0D, "Launchpad Mini MK3"), p;
        if (holdsAny (s, { "lppromk3", "launchpad pro mk3" }))
            return setProgrammerModeSysEx (p, 0x0E, "Launchpad Pro MK3"), p;
    }
    if (holdsAny (s, { "launchpad", "lpx", "lpminimk3", "lppromk3" }))
    {
        p.name = s.contains ("mk2") ? "Launchpad MK2" : s.contains ("pro") ? "Launchpad Pro" : "Launchpad";
        p.rgb = true;
        // A Pro without "mk3" in its name gets no grid, so padNote answers -1 for it.
        p.layout = s.contains ("pro") && ! s.contains ("mk3") ? ControllerProfile::noGrid
                                                              : ControllerProfile::programmer;
        p.defaultVelocity = 21;
        return p;
    }
    p.name = "Genel";
    p.defaultVelocity = 127;
    return p;
}

juce::String deviceKey (const juce::String& portName)
{
    // Names ending in "midiin2" and "midiout2" both end in "midi2", which lets the two directions
    // of one device compare equal.
    return comparablePortName (portName).trim().replace ("midiout", "midi").replace ("midiin", "midi");
}

bool sameMidiDevice (const juce::String& a, const juce::String& b)
{
    // Two empty names do not count as the same device.
    return a.isNotEmpty() && b.isNotEmpty() && deviceKey (a) == deviceKey (b);
}

int padNote (int layout, int r, int c)
{
    switch (layout)
    {
        // Row 8, column 1 is 81 here, 0 in twoColour, which counts rows from the top, and 56 in
        // apcMini. Row and column are not range-checked.
        case ControllerProfile::programmer: return 10 * r + c;
        case ControllerProfile::twoColour: return 16 * (8 - r) + (c - 1);
        case ControllerProfile::apcMini: return 8 * (r - 1) + (c - 1);
        default: return -1;
    }
}

juce::Colour padColour (int v)
{
    v = juce::jmin (v, 127);
    if (v <= 0)
        return juce::Colour (0xFF2C2C2Cu);
    if (v <= 3)
        return juce::Colour::greyLevel (v == 1 ? 0.35f : v == 2 ? 0.7f : 1.0f);
    if (v <= 63)
    {
        // Velocity 21 gives 17 / 4 = 4 and 17 % 4 = 1: the hue at 115 degrees in full saturation
        // and brightness.
        const auto& hue = hues[(v - 4) / 4];
        const auto& shade = shades[(v - 4) % 4];
        return juce::Colour::fromHSV (hue.degrees / 360.0f, shade.saturation, shade.brightness, 1.0f);
    }
    // Steps of 37 degrees keep neighbours apart: 64 is at 0, 65 at 37, and 74 wraps from 370 to
    // 10. Odd velocities are dimmer.
    const float degrees = (float) ((37 * (v - 64)) % 360);
    return juce::Colour::fromHSV (degrees / 360.0f, 0.85f, (v % 2) != 0 ? 0.6f : 1.0f, 1.0f);
}

juce::String padColourName (int v)
{
    v = juce::jmin (v, 127);
    if (v <= 0)
        return fromUtf8 ("Sönük");
    if (v <= 3)
        return "Beyaz";
    // Uses padColour's indices, so velocity 21 is named "Yeşil" with no suffix.
    if (v <= 63)
        return fromUtf8 (hues[(v - 4) / 4].name) + fromUtf8 (shades[(v - 4) % 4].suffix);
    return "Renk " + juce::String (v);
}

} // namespace bramo::midi
