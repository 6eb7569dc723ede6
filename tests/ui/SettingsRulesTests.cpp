// The settings page's rules as pure functions: lists, formatters, limits.

#include "ui/pages/settings/SettingsRules.h"

#include "engine/DeviceNames.h"

#include <gtest/gtest.h>

using namespace bramo;
using namespace bramo::ui::settings;

namespace
{
// Copies into a std::vector so the expected lists can be written as braces and compared with ==.
std::vector<double> toVector (const juce::Array<double>& a)
{
    return { a.begin(), a.end() };
}

std::vector<int> toVector (const juce::Array<int>& a)
{
    // A pointer does not convert to int, so these braces pick the iterator-range constructor
    // instead of making a two-element list.
    return { a.begin(), a.end() };
}
} // namespace

TEST (SettingsRules, RateListsPreferTheCommonRatesAndKeepThePendingOne)
{
    struct Case
    {
        juce::Array<double> offered;
        // Also printed when a case fails, to tell the rows apart. Zero adds nothing to the list,
        // as the last case shows.
        double pending;
        std::vector<double> expected;
    };
    // Offered 32000 drops out once 44100 or 48000 is there, but stays when no common rate is
    // offered. A missing pending rate is put in ascending place: 22050 lands before 48000 and
    // 96000. The last case shows the fallback list stopping at four entries, so 22050 is cut.
    const Case cases[] = {
        { { 32000, 44100, 48000 }, 48000, { 44100, 48000 } },
        { { 32000, 16000 }, 16000, { 32000, 16000 } }, // the device's own order, unsorted
        { { 44100, 48000 }, 88200, { 44100, 48000, 88200 } },
        { { 96000, 48000 }, 22050, { 22050, 48000, 96000 } },
        { { 44100, 48000, 88200, 96000, 192000 }, 48000, { 44100, 48000, 88200, 96000 } },
        { { 8000, 11025, 12000, 16000, 22050 }, 0, { 8000, 11025, 12000, 16000 } },
    };
    for (const auto& c : cases)
        EXPECT_EQ (toVector (buildSampleRateChoices (c.offered, c.pending)), c.expected) << c.pending;
}

TEST (SettingsRules, BufferListTakesThePendingSizeInOrderAndFallsBackToDefaults)
{
    EXPECT_EQ (toVector (buildBufferSizeChoices ({ 64, 128, 256 }, 100)), (std::vector<int> { 64, 100, 128, 256 }));
    // With nothing offered the defaults appear, and the pending 128 is already among them, so it
    // is not listed twice.
    EXPECT_EQ (toVector (buildBufferSizeChoices ({}, 128)), (std::vector<int> { 64, 128, 256, 512, 1024 }));
    // One offered size is enough to keep the defaults out, and a pending size of 0 is not
    // inserted.
    EXPECT_EQ (toVector (buildBufferSizeChoices ({ 480 }, 0)), (std::vector<int> { 480 }));
}

TEST (SettingsRules, FormattersUseTheCommaAndThePercentSignFirst)
{
    EXPECT_EQ (sampleRateText (44100), fromUtf8 ("44,1 kHz"));
    EXPECT_EQ (sampleRateText (48000), "48 kHz");
    EXPECT_EQ (sampleRateText (96000), "96 kHz");
    EXPECT_EQ (percentText (0.37f), "%37");
    EXPECT_EQ (percentText (1.5f), "%150");
    EXPECT_EQ (percentText (0.0f), "%0");
    // 128 / 48000 s is 2.67 ms, shown with one decimal as 2,7.
    EXPECT_EQ (bufferReadout (128, 48000), fromUtf8 ("128 sample · 2,7 ms"));
    // A rate of 0 gives the same text as 48000, so no division by zero reaches the readout.
    EXPECT_EQ (bufferReadout (128, 0), fromUtf8 ("128 sample · 2,7 ms"));
    EXPECT_EQ (bufferReadout (480, 44100), fromUtf8 ("480 sample · 10,9 ms"));

    // A drift of 0.4 ppm is left out, while -0.5 on the next line is shown: the cut-off looks at
    // the magnitude. A zero count is left out too. Unlike the readouts above, these numbers keep
    // the decimal point.
    EXPECT_EQ (deviceDetail (true, 3.5, 0.4, 0), "+3.5 ms");
    EXPECT_EQ (deviceDetail (true, 3.5, -0.5, 0), fromUtf8 ("+3.5 ms · -0.5 ppm"));
    EXPECT_EQ (deviceDetail (true, 12, 1.25, 2), fromUtf8 ("+12 ms · 1.25 ppm · kopma 2"));
    // With the first argument false, the other values are ignored.
    EXPECT_EQ (deviceDetail (false, 12, 1.25, 2), "hata");
}

TEST (SettingsRules, LatencyRatingBoundariesAtTenAndFortyMilliseconds)
{
    // Each limit belongs to the slower rating: 9.99 is still the best one, exactly 10.0 is not.
    // The same holds at 20 and 40.
    EXPECT_EQ (latencyRating (true, 9.99), fromUtf8 ("çok iyi"));
    EXPECT_EQ (latencyRating (true, 10.0), "iyi");
    EXPECT_EQ (latencyRating (true, 19.9), "iyi");
    EXPECT_EQ (latencyRating (true, 20.0), "orta");
    EXPECT_EQ (latencyRating (true, 39.9), "orta");
    EXPECT_EQ (latencyRating (true, 40.0), fromUtf8 ("yüksek"));
    // The flag wins over the number; 3.0 ms would otherwise get the best rating.
    EXPECT_EQ (latencyRating (false, 3.0), fromUtf8 ("motor kapalı"));
}

TEST (SettingsRules, NavigationRowsLeaveGapsBetweenThem)
{
    // Rows start at y 64 and repeat every 48, but only the first 44 are clickable: row 0 covers 64
    // up to, not including, 108, and row 1 begins at 112.
    EXPECT_EQ (tabAt (20, 64), 0);
    EXPECT_EQ (tabAt (20, 107.9f), 0);
    EXPECT_EQ (tabAt (20, 108), -1);
    EXPECT_EQ (tabAt (20, 111.9f), -1);
    EXPECT_EQ (tabAt (20, 112), 1);
    EXPECT_EQ (tabAt (225.9f, 64 + 48 * 6), 6);
    EXPECT_EQ (tabAt (226, 64), -1);
    EXPECT_EQ (tabAt (13.9f, 64), -1);
    // 64 + 48 * 7 = 400 would be an eighth row; indices end at 6.
    EXPECT_EQ (tabAt (20, 64 + 48 * 7), -1);
}

TEST (SettingsRules, BufferSliderClampsAndRoundsHalvesToEven)
{
    // The track runs from x 676 over a width of 339, so 600 and 2000 lie outside it and clamp to
    // the first and last index.
    EXPECT_EQ (bufferSliderIndex (600, 5), 0);
    EXPECT_EQ (bufferSliderIndex (2000, 5), 4);
    // Three sizes give two steps, so a quarter of the track is 0.25 * 2 = 0.5. Plain half-up
    // rounding would return 1 here.
    EXPECT_EQ (bufferSliderIndex (676 + 0.25f * 339, 3), 0); // 0.5 rounds to 0
    EXPECT_EQ (bufferSliderIndex (676 + 0.75f * 339, 3), 2); // 1.5 rounds to 2
    EXPECT_EQ (bufferSliderIndex (676 + 0.5f * 339, 3), 1);
    // With one size there are no steps to divide the track into, and the index stays 0 wherever
    // the pointer is.
    EXPECT_EQ (bufferSliderIndex (800, 1), 0);
}

TEST (SettingsRules, TickLabelsSkipOddSizesOnlyInLongLists)
{
    // Seven entries are enough to thin the labels: 48 and 96 go, the powers of two stay. Six
    // entries, below, keep every label.
    const juce::Array<int> seven { 32, 48, 64, 96, 128, 256, 512 };
    std::vector<int> labelled;
    for (int i = 0; i < seven.size(); ++i)
        if (bufferTickLabelShown (seven, i))
            labelled.push_back (seven[i]);
    EXPECT_EQ (labelled, (std::vector<int> { 32, 64, 128, 256, 512 }));

    const juce::Array<int> six { 48, 64, 96, 128, 256, 480 };
    for (int i = 0; i < six.size(); ++i)
        EXPECT_TRUE (bufferTickLabelShown (six, i)) << six[i];

    // 48 and 480 are not powers of two but keep their labels as first and last entries; 96 in the
    // middle loses its own.
    const juce::Array<int> oddEnds { 48, 64, 96, 128, 256, 512, 480 };
    EXPECT_TRUE (bufferTickLabelShown (oddEnds, 0));
    EXPECT_TRUE (bufferTickLabelShown (oddEnds, 6));
    EXPECT_FALSE (bufferTickLabelShown (oddEnds, 2));
}

TEST (SettingsRules, RetroLengthsAndBusFallbacks)
{
    // Lengths that are not in the table, such as 45 and -5, fall back to index 2, the 300-second
    // entry. Zero is a real entry at index 6, not a fallback.
    const std::pair<int, int> lengths[] = { { 60, 0 },   { 120, 1 }, { 300, 2 }, { 600, 3 }, { 900, 4 },
                                            { 1200, 5 }, { 0, 6 },   { 45, 2 },  { -5, 2 } };
    for (auto [seconds, index] : lengths)
        EXPECT_EQ (retroLengthIndex (seconds), index) << seconds;
    EXPECT_EQ (retroLengthSeconds (6), 0);
    // Indices clamp to the ends of the table: 9 acts like 6, and -1 like 0.
    EXPECT_EQ (retroLengthSeconds (9), 0);
    EXPECT_EQ (retroLengthSeconds (-1), 60);

    // A negative first argument hands the choice to the second. Whichever is used is then clamped
    // to 0..3, so -1 becomes 0 and 7 becomes 3.
    EXPECT_EQ (retroSourceBus (-1, 2), 2);
    EXPECT_EQ (retroSourceBus (-1, -1), 0);
    EXPECT_EQ (retroSourceBus (-1, 7), 3);
    EXPECT_EQ (retroSourceBus (5, 0), 3);
    EXPECT_EQ (retroSourceBus (1, 3), 1);
    EXPECT_EQ (busName (retroSourceBus (-1, 7)), "B2");
}

TEST (SettingsRules, HotKeyNeedsCtrlOrAltExceptFunctionKeys)
{
    struct Case
    {
        int key, mods;
        HotKeyVerdict verdict;
    };
    // Modifier value 4 alone does not qualify a letter, but 5 and 2 do. Keys 112 to 135 pass
    // without a modifier, with 111 and 136 checking both edges. Key 27 cancels even when modifiers
    // are held.
    const Case cases[] = {
        { 'A', 0, HotKeyVerdict::rejected }, { 'A', 4, HotKeyVerdict::rejected }, { 'A', 5, HotKeyVerdict::accepted },
        { 'A', 2, HotKeyVerdict::accepted }, { 123, 0, HotKeyVerdict::accepted }, { 112, 0, HotKeyVerdict::accepted },
        { 135, 4, HotKeyVerdict::accepted }, { 136, 0, HotKeyVerdict::rejected }, { 111, 0, HotKeyVerdict::rejected },
        { 27, 0, HotKeyVerdict::cancelled }, { 27, 3, HotKeyVerdict::cancelled },
    };
    for (const auto& c : cases)
        EXPECT_EQ (judgeHotKey (c.key, c.mods), c.verdict) << c.key << " " << c.mods;
}

TEST (SettingsRules, SaveNowMenuEnablesWhatTheBufferHolds)
{
    const auto items = saveNowMenu (100.0);
    // Must be ASSERT, since the lines below index up to item 6 and would read past the end of a
    // shorter list.
    ASSERT_EQ (items.size(), 7u);
    // 100 seconds is more than half of the first length but not enough for the second, which opens
    // only at 150.1 below.
    const bool enabled[] = { true, false, false, false, false };
    for (int i = 0; i < 5; ++i)
    {
        EXPECT_EQ (items[(size_t) i].id, i + 1);
        EXPECT_EQ (items[(size_t) i].enabled, enabled[i]) << items[(size_t) i].text;
    }
    EXPECT_EQ (items[0].text, "Son 1 dakika");
    EXPECT_EQ (items[5].id, 0); // separator
    EXPECT_EQ (items[6].id, 10);
    EXPECT_TRUE (items[6].enabled);
    // The last entry shows the whole buffered time: 100 s is 1:40.
    EXPECT_EQ (items[6].text, fromUtf8 ("Tamamı (1:40)"));

    EXPECT_FALSE (saveNowMenu (30.0)[0].enabled); // not more than half a minute
    EXPECT_TRUE (saveNowMenu (150.1)[1].enabled);

    // Id 10 maps to 0.0, while an unknown id gives a negative value, so callers must keep the two
    // apart.
    EXPECT_EQ (saveNowSeconds (10), 0.0);
    EXPECT_EQ (saveNowSeconds (3), 900.0);
    EXPECT_EQ (saveNowSeconds (5), 3600.0);
    EXPECT_LT (saveNowSeconds (6), 0.0);
}

TEST (SettingsRules, MemoryEstimateAndItsWarning)
{
    // 300 s * 48000 * 6 bytes is 86,400,000 bytes, or 82.4 when divided by 1024 * 1024.
    EXPECT_NEAR (retroMemoryMegabytes (300, 48000), 82.4, 0.05);
    EXPECT_EQ (std::lround (retroMemoryMegabytes (300, 48000)), 82);
    // A quarter of 256 MB is 64, which 82.4 exceeds; a quarter of 8 GB is 2048.
    EXPECT_TRUE (retroMemoryWarning (82.4, physicalMemoryMegabytes (256ull << 20)));
    EXPECT_FALSE (retroMemoryWarning (82.4, physicalMemoryMegabytes (8ull << 30)));
    // An unknown size of 0 is reported as 1, never as 0.
    EXPECT_EQ (physicalMemoryMegabytes (0), 1.0);
    // A quarter exactly is still no warning.
    EXPECT_FALSE (retroMemoryWarning (25.0, 100.0));
    EXPECT_TRUE (retroMemoryWarning (25.01, 100.0));
}

TEST (SettingsRules, DiskReserveIsATenthOfTheVolumeAndAtLeastFiveGigabytes)
{
    // The ll suffix keeps the products below in 64 bits; 100 * gib would overflow an int.
    const std::int64_t gib = 1024ll * 1024 * 1024;
    // A tenth would be only 2, so the floor of 5 applies.
    EXPECT_DOUBLE_EQ (diskReserveGigabytes (20 * gib), 5.0);
    EXPECT_DOUBLE_EQ (diskReserveGigabytes (100 * gib), 10.0);
    EXPECT_DOUBLE_EQ (diskReserveGigabytes (0), 5.0);
}

TEST (SettingsRules, FlashFadesBetweenHalfASecondAndFourteenHundredMilliseconds)
{
    EXPECT_FLOAT_EQ (highlightAlpha (0), 1.0f);
    EXPECT_FLOAT_EQ (highlightAlpha (500), 1.0f);
    // Halfway down the linear fade: (1400 - 950) / 900 = 0.5.
    EXPECT_FLOAT_EQ (highlightAlpha (950), 0.5f);
    EXPECT_FLOAT_EQ (highlightAlpha (1400), 0.0f);
    EXPECT_FLOAT_EQ (highlightAlpha (2000), 0.0f);
}

TEST (SettingsRules, DeviceRowsStopEarlierWithTheSoftwareClock)
{
    // The list's first row at 230 (header at 202).
    EXPECT_EQ (deviceRowsThatFit (20, 230, false), 12);
    EXPECT_EQ (deviceRowsThatFit (20, 230, true), 11);
    EXPECT_EQ (deviceRowsThatFit (3, 230, true), 3);
    // Starting 42 lower costs one row compared with the 12 above.
    EXPECT_EQ (deviceRowsThatFit (20, 272, false), 11); // with an error text above
}

TEST (SettingsRules, WindowsModeSwapsTheTwoWindowsTypes)
{
    EXPECT_EQ (windowsModeTypes (1).first, "Windows Audio");
    EXPECT_EQ (windowsModeTypes (1).second, "Windows Audio (Low Latency Mode)");
    // Only mode 1 puts the plain type first; 0 and -1 both give the reversed pair.
    EXPECT_EQ (windowsModeTypes (0).second, "Windows Audio");
    EXPECT_EQ (windowsModeTypes (-1).first, "Windows Audio (Low Latency Mode)");
}

TEST (SettingsRules, StatusCacheAsksOncePerInterval)
{
    std::uint32_t now = 5000;
    int asked = 0;
    juce::String answer = "bir";
    CachedText cache;
    // The clock reads now by reference, so the test moves time forward without sleeping.
    cache.clock = [&] { return now; };
    const auto ask = [&] {
        ++asked;
        return answer;
    };

    EXPECT_EQ (cache.get (ask), "bir");
    now += 1000;
    answer = "iki";
    // Exactly 1000 ms later the old text still stands, although the answer has changed; the
    // interval has to be exceeded.
    EXPECT_EQ (cache.get (ask), "bir");
    EXPECT_EQ (asked, 1);
    now += 1; // 1001 ms after the first
    EXPECT_EQ (cache.get (ask), "iki");
    EXPECT_EQ (asked, 2);

    // An empty answer is asked again at once.
    answer = {};
    now += 1001;
    // The time does not move between these two calls, yet both ask, which takes the count from 2
    // to 4.
    EXPECT_EQ (cache.get (ask), "");
    EXPECT_EQ (cache.get (ask), "");
    EXPECT_EQ (asked, 4);
}
