/*
 * Exercises the settings side of a Spatializer without sending any audio through it: the values it
 * is made with, the presets 0 to 2, the stored custom layout and the trip through JSON. Each test
 * builds its own Spatializer, changes it by field, by applyPreset or by readJson, and then reads
 * the fields back. Positions in use are in channels and read with load(), while the stored layout
 * is a separate set of plain numbers that counts only once hasCustomLayout is true. Reading and
 * applying are separate steps: readJson can select a layout number without moving the channels to
 * it.
 */
#include "engine/Spatializer.h"

#include <gtest/gtest.h>

using namespace bramo;

namespace
{
// JUCE returns a void var for malformed text instead of throwing, so a typing error in a literal
// shows up only in the expectations that follow.
juce::var parse (const char* json)
{
    return juce::JSON::parse (json);
}
} // namespace

TEST (SpatialSettings, ANewRoomIsOffWithChannelsOnAnArcInFront)
{
    Spatializer s;
    EXPECT_FALSE (s.enabled.load());
    EXPECT_EQ (s.layout.load(), 0);
    EXPECT_FLOAT_EQ (s.reflections.load(), 35.0f);
    EXPECT_EQ (s.roomSize.load(), 1);
    EXPECT_FLOAT_EQ (s.channels[0].azimuth.load(), -80.0f);
    // The eight channels share an arc of 160 degrees, so neighbours are 160 / 7 = 22.857 apart and
    // channel 3 sits at -80 + 3 × 22.857 = -11.429.
    EXPECT_NEAR (s.channels[3].azimuth.load(), -11.429f, 0.001f);
    EXPECT_NEAR (s.channels[7].azimuth.load(), 80.0f, 0.0001f);
    EXPECT_FLOAT_EQ (s.channels[5].distance.load(), 2.0f);
    EXPECT_FLOAT_EQ (s.channels[5].width.load(), 0.4f);
    for (const auto& c : s.channels)
        EXPECT_TRUE (c.included.load());
    EXPECT_FALSE (s.hasCustomLayout);
    EXPECT_FALSE (s.writeJson().getDynamicObject()->hasProperty ("benim"));
}

TEST (SpatialSettings, ReadyLayoutAroundPutsChannelFiveBehindOnTheLeftEdge)
{
    Spatializer s;
    // Switched off before the preset, so that a preset which also reset the included flag would be
    // noticed.
    s.channels[2].included = false;
    s.applyPreset (1);
    // Channel i stands at i × 45 degrees, wrapped so that 180 itself becomes -180: channel 4 gives
    // 180 and reads -180, channel 5 gives 225 and reads -135.
    const float expected[8] = { 0, 45, 90, 135, -180, -135, -90, -45 };
    for (int i = 0; i < 8; ++i)
        EXPECT_FLOAT_EQ (s.channels[(size_t) i].azimuth.load(), expected[i]) << i;
    EXPECT_FALSE (s.channels[2].included.load());
    EXPECT_EQ (s.layout.load(), 1);
}

TEST (SpatialSettings, ReadingLimitsAndWrapsValues)
{
    Spatializer s;
    // Plain numbers are clamped to the nearest end of their range, so bus 7 becomes 3 and a size
    // of -2 becomes 0. Angles wrap by whole turns instead: 270 - 360 = -90 and -190 + 360 = 170.
    s.readJson (parse (R"({"acik": true, "bus": 7, "yanki": 250, "boyut": -2,
        "kanallar": [{"aci": 270, "mesafe": 10, "genislik": -1}, {"aci": -190}, {"aci": 10, "dahil": false}],
        "hazir": 3})"));
    EXPECT_TRUE (s.enabled.load());
    EXPECT_EQ (s.bus.load(), 3);
    EXPECT_FLOAT_EQ (s.reflections.load(), 100.0f);
    EXPECT_EQ (s.roomSize.load(), 0);
    EXPECT_FLOAT_EQ (s.channels[0].azimuth.load(), -90.0f);
    EXPECT_FLOAT_EQ (s.channels[0].distance.load(), 4.0f);
    EXPECT_FLOAT_EQ (s.channels[0].width.load(), 0.0f);
    EXPECT_FLOAT_EQ (s.channels[1].azimuth.load(), 170.0f);
    EXPECT_FLOAT_EQ (s.channels[1].distance.load(), 0.5f); // a missing number reads as 0
    EXPECT_TRUE (s.channels[1].included.load());
    EXPECT_FALSE (s.channels[2].included.load());
    EXPECT_FLOAT_EQ (s.channels[3].azimuth.load(), -11.428574f); // beyond the list: unchanged
    EXPECT_EQ (s.layout.load(), 0);                              // the custom layout without one stored
}

TEST (SpatialSettings, MissingKeysAndNonObjects)
{
    Spatializer s;
    s.enabled = true;
    s.bus = 2;
    s.reflections = 70.0f;
    // An array is valid JSON but has no keys, so the whole read is skipped and the three values
    // set above must survive.
    s.readJson (parse ("[1, 2]"));
    EXPECT_TRUE (s.enabled.load());
    EXPECT_EQ (s.bus.load(), 2);

    // An empty object is read, unlike the array: a missing switch or bus falls back to false and
    // 0, while missing reflections keep their 70.
    s.readJson (parse ("{}"));
    EXPECT_FALSE (s.enabled.load());
    EXPECT_EQ (s.bus.load(), 0);
    EXPECT_FLOAT_EQ (s.reflections.load(), 70.0f); // only when present
    EXPECT_EQ (s.roomSize.load(), 1);
}

TEST (SpatialSettings, CustomLayoutIsWrittenOnlyWhenStoredAndRoundTrips)
{
    Spatializer s;
    // An empty list counts as no stored layout, even with the custom layout's number beside it.
    s.readJson (parse (R"({"benim": [], "hazir": 3})"));
    EXPECT_FALSE (s.hasCustomLayout);
    EXPECT_FALSE (s.writeJson().getDynamicObject()->hasProperty ("benim"));

    // One entry is enough to count as a stored layout. Its angle wraps from 400 to 40 and its
    // distance of 0.1 is raised to the minimum of 0.5.
    s.readJson (parse (R"({"benim": [{"aci": 400, "mesafe": 0.1, "genislik": 0.7}], "hazir": 3, "bus": 1})"));
    EXPECT_TRUE (s.hasCustomLayout);
    EXPECT_EQ (s.layout.load(), 3);
    EXPECT_FLOAT_EQ (s.customLayout[0].azimuth, 40.0f);
    EXPECT_FLOAT_EQ (s.customLayout[0].distance, 0.5f);
    EXPECT_FLOAT_EQ (s.customLayout[1].distance, 1.5f); // unfilled slots keep their made values

    // Comparing the text of a second write covers every written value at once, including ones this
    // test never names.
    const auto text = juce::JSON::toString (s.writeJson());
    Spatializer t;
    t.readJson (juce::JSON::parse (text));
    EXPECT_EQ (juce::JSON::toString (t.writeJson()), text);

    // JUCE keeps properties in the order they were set, so the names read back from the text show
    // the order in which writeJson adds them. A key added there has to be added here in the same
    // place.
    const char* keys[] = { "acik", "bus", "yanki", "boyut", "kanallar", "hazir", "benim" };
    const auto parsed = juce::JSON::parse (text);
    const auto& props = parsed.getDynamicObject()->getProperties();
    ASSERT_EQ (props.size(), 7);
    for (int i = 0; i < 7; ++i)
        EXPECT_EQ (props.getName (i).toString(), keys[i]);
}

TEST (SpatialSettings, ReadyLayoutsSetPositionsOnly)
{
    struct Case
    {
        int layout;
        float azimuth[8];
        float distance, width;
    };
    // One distance and one width hold for all eight channels of a preset. Layout 2 puts every
    // channel straight ahead and sets them apart from the others by a width of 1.
    const Case cases[] = {
        { 0, { -80.0f, -57.142857f, -34.285713f, -11.428571f, 11.428571f, 34.285713f, 57.142857f, 80.0f }, 2.0f, 0.4f },
        { 1, { 0, 45, 90, 135, -180, -135, -90, -45 }, 1.8f, 0.3f },
        { 2, { 0, 0, 0, 0, 0, 0, 0, 0 }, 1.2f, 1.0f },
    };
    Spatializer s;
    // Excluded once before the loop, so the flag has to survive all three presets in turn.
    s.channels[6].included = false;
    for (const auto& c : cases)
    {
        s.applyPreset (c.layout);
        EXPECT_EQ (s.layout.load(), c.layout);
        for (size_t i = 0; i < 8; ++i)
        {
            EXPECT_NEAR (s.channels[i].azimuth.load(), c.azimuth[i], 1e-4f) << c.layout << "/" << i;
            EXPECT_FLOAT_EQ (s.channels[i].distance.load(), c.distance);
            EXPECT_FLOAT_EQ (s.channels[i].width.load(), c.width);
            EXPECT_EQ (s.channels[i].included.load(), i != 6);
        }
    }
}

TEST (SpatialSettings, CustomLayoutIsStoredAndAppliedBack)
{
    Spatializer s;
    EXPECT_FALSE (s.applyCustomLayout()); // none stored: nothing changes
    EXPECT_EQ (s.layout.load(), 0);
    EXPECT_FLOAT_EQ (s.channels[0].azimuth.load(), -80.0f);

    // Only channel 2 departs from preset 1, so the stored layout can be told from every preset
    // while seven channels keep known positions.
    s.applyPreset (1);
    s.channels[2].azimuth = 33.0f;
    s.channels[2].distance = 3.5f;
    s.channels[2].width = 0.9f;
    // Storing copies the current positions and also selects the custom layout, with no
    // applyCustomLayout needed.
    s.storeCustomLayout();
    EXPECT_TRUE (s.hasCustomLayout);
    EXPECT_EQ (s.layout.load(), Spatializer::customLayoutIndex);

    const auto saved = s.writeJson();
    EXPECT_EQ ((int) saved["hazir"], 3);
    ASSERT_EQ (saved["benim"].size(), 8);
    EXPECT_FLOAT_EQ ((float) saved["benim"][2]["aci"], 33.0f);
    EXPECT_FLOAT_EQ ((float) saved["benim"][4]["aci"], -180.0f);

    // Overwrites every position in use, so the values expected below can only come from the stored
    // copy.
    s.applyPreset (2);
    s.channels[3].included = false;
    EXPECT_TRUE (s.applyCustomLayout());
    EXPECT_EQ (s.layout.load(), Spatializer::customLayoutIndex);
    // Preset 1 with the 90 degrees of channel 2 replaced by the stored 33.
    const float around[8] = { 0, 45, 33, 135, -180, -135, -90, -45 };
    for (size_t i = 0; i < 8; ++i)
    {
        EXPECT_FLOAT_EQ (s.channels[i].azimuth.load(), around[i]) << i;
        EXPECT_FLOAT_EQ (s.channels[i].distance.load(), i == 2 ? 3.5f : 1.8f) << i;
        EXPECT_FLOAT_EQ (s.channels[i].width.load(), i == 2 ? 0.9f : 0.3f) << i;
    }
    EXPECT_FALSE (s.channels[3].included.load()); // not part of a layout

    // the saved form brings it back into another room
    Spatializer t;
    t.readJson (saved);
    EXPECT_EQ (t.layout.load(), 3);
    ASSERT_TRUE (t.applyCustomLayout());
    EXPECT_FLOAT_EQ (t.channels[2].distance.load(), 3.5f);
}

TEST (SpatialSettings, ReadingTakesEightChannelsAndAppliesNoLayout)
{
    // Builds nine entries at 0, 10, up to 80 degrees, one more than there are channels.
    juce::String json = R"({"hazir": 3, "kanallar": [)";
    for (int i = 0; i < 9; ++i)
        json << (i > 0 ? ", " : "") << R"({"aci": )" << (i * 10)
             << R"(, "mesafe": 3, "genislik": 0.2, "dahil": false})";
    json << "]}";

    Spatializer s;
    s.channels[0].included = true;
    s.readJson (juce::JSON::parse (json));
    EXPECT_EQ (s.layout.load(), 0); // the custom layout was named but none came
    for (size_t i = 0; i < 8; ++i)
    {
        // the positions are those of the file, not of layout 0
        EXPECT_FLOAT_EQ (s.channels[i].azimuth.load(), (float) (i * 10)) << i;
        EXPECT_FLOAT_EQ (s.channels[i].distance.load(), 3.0f);
        EXPECT_FALSE (s.channels[i].included.load());
    }
    EXPECT_EQ (s.writeJson()["kanallar"].size(), 8); // the ninth was ignored
}
