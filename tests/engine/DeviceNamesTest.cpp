/*
 * Checks three groups of helpers: decoding UTF-8 text into a juce::String, shortening a device
 * type's name to a label, and the fixed, ordered lists of virtual endpoint names.
 */
#include "engine/DeviceNames.h"

#include <gtest/gtest.h>

using namespace bramo;

TEST (DeviceNames, FromUtf8DecodesTurkishAndNull)
{
    EXPECT_TRUE (fromUtf8 (nullptr).isEmpty());
    const auto s = fromUtf8 ("Çıkış");
    // The word is nine bytes in UTF-8 but five characters, so a byte-wise decode would fail here.
    // ASSERT ends the test before the indexing below can run past a shorter string.
    ASSERT_EQ (s.length(), 5);
    EXPECT_EQ (s[0], (juce::juce_wchar) 0x00C7);
    EXPECT_EQ (s[1], (juce::juce_wchar) 0x0131);
    EXPECT_EQ (s[2], (juce::juce_wchar) 'k');
    EXPECT_EQ (s[3], (juce::juce_wchar) 0x0131);
    EXPECT_EQ (s[4], (juce::juce_wchar) 0x015F);
}

TEST (DeviceNames, ShortLabelsCompareWholeNamesCaseSensitively)
{
    struct Case
    {
        const char* type;
        const char* label;
    };
    // A name differing only in case or by a trailing space is no match and comes back unchanged,
    // like the unknown "ALSA".
    const Case cases[] = {
        { "ASIO", "ASIO" },
        { "Windows Audio", "WDM" },
        { "Windows Audio (Low Latency Mode)", "WDM" },
        { "Windows Audio (Exclusive Mode)", "KS" },
        { "DirectSound", "MME" },
        { "Application", "APP" },
        { "Bramo", "KALVOR" },
        { "BramoASIO", "DAW" },
        { "windows audio", "windows audio" },
        { "Windows Audio ", "Windows Audio " },
        { "ALSA", "ALSA" },
        { "", "" },
    };
    for (const auto& c : cases)
        EXPECT_EQ (deviceTypeShortName (c.type), juce::String (c.label)) << c.type;
}

TEST (DeviceNames, VirtualEndpointNamesInEndpointOrder)
{
    const auto& in = virtualInputNames();
    ASSERT_EQ (in.size(), 8u);
    EXPECT_EQ (in[0], "Kalvor Giriş 1");
    EXPECT_EQ (in[4], "Kalvor Giriş 5");
    EXPECT_EQ (in[5], "Kalvor Minör");
    EXPECT_EQ (in[6], "Kalvor Majör");
    EXPECT_EQ (in[7], "Kalvor Diminished");
    // Equal addresses show that repeated calls return one list, not a fresh copy.
    EXPECT_EQ (&in, &virtualInputNames());
    const auto& out = virtualOutputNames();
    ASSERT_EQ (out.size(), 2u);
    EXPECT_EQ (out[0], "Kalvor Out B1");
    EXPECT_EQ (out[1], "Kalvor Out B2");
}
