/*
 * Checks how an engine setup is read from and written to JSON, without opening a device. Most
 * tests hand a parsed literal or a hand-built var to the static reader and compare fields of the
 * setup that comes back. The round-trip test starts from a filled setup instead, writes it, turns
 * it into text and reads that again. No state is shared between tests, so they can run in any
 * order.
 */
#include "engine/DeviceNames.h"
#include "engine/Engine.h"

#include <gtest/gtest.h>

using namespace bramo;

namespace
{
// Malformed text makes juce::JSON::parse return a void var, not an error, so a typo in a literal
// shows up as a setup full of defaults.
juce::var parse (const char* json)
{
    return juce::JSON::parse (fromUtf8 (json));
}

void expectDefaultSetup (const EngineSetup& s)
{
    EXPECT_DOUBLE_EQ (s.sampleRate, 48000.0);
    EXPECT_EQ (s.bufferSize, 128);
    EXPECT_TRUE (s.masterType.isEmpty());
    EXPECT_TRUE (s.secondaryType.isEmpty());
    for (const auto& src : s.sources)
    {
        EXPECT_TRUE (src.type.isEmpty());
        EXPECT_TRUE (src.device.isEmpty()); // not normalised
        EXPECT_EQ (src.channel, 0);
        EXPECT_TRUE (src.stereo);
        EXPECT_EQ (src.dawMix, -1);
    }
}
} // namespace

// Covers a void var, a number, an array and a string as the root. Normalising would fill in the
// sources tied to virtual inputs, and the helper's check that every source is empty would then
// fail.
TEST (EngineSetupJson, NonObjectsReadAsDefaultsWithoutNormalising)
{
    expectDefaultSetup (Engine::readSetupJson (juce::var()));
    expectDefaultSetup (Engine::readSetupJson (juce::var (12)));
    expectDefaultSetup (Engine::readSetupJson (parse ("[1,2,3]")));
    expectDefaultSetup (Engine::readSetupJson (juce::var ("engine")));
}

// Nine sources are given for eight slots and five bus devices for four, so the surplus entries are
// dropped. Two bus types leave the remaining slots empty.
TEST (EngineSetupJson, ArraysAreReadUpToTheirLimits)
{
    auto s = Engine::readSetupJson (parse (R"({
        "sources": [ {"type":"T","device":"d0","channel":2,"stereo":true},
                     {"type":"T","device":"d1"}, {}, {}, {}, {}, {}, {}, {"type":"T","device":"d8"} ],
        "busDevices": ["a","b","c","d","e"],
        "busTypes": ["w","x"] })"));
    EXPECT_EQ (s.sources[0].device, "d0");
    EXPECT_EQ (s.sources[0].channel, 2);
    EXPECT_TRUE (s.sources[0].stereo);
    EXPECT_FALSE (s.sources[1].stereo); // missing "stereo" reads as mono
    EXPECT_EQ (s.busDevices[3], "d");
    EXPECT_EQ (s.busTypes[1], "x");
    EXPECT_TRUE (s.busTypes[2].isEmpty());
    // channel 8's element of the array was d8's predecessor; channel 8 is tied to its virtual input
    EXPECT_EQ (s.sources[7].type, "Bramo");
    EXPECT_EQ (s.sources[7].device, fromUtf8 ("Kalvor Diminished"));

    // A source with no array element keeps the default stereo of true, while an element that
    // merely lacks the key reads as false, as sources[1] did above.
    auto shortList = Engine::readSetupJson (parse (R"({"sources":[{"type":"X","device":"y","stereo":true}]})"));
    EXPECT_EQ (shortList.sources[0].device, "y");
    EXPECT_TRUE (shortList.sources[1].device.isEmpty());
    EXPECT_TRUE (shortList.sources[1].stereo);
}

// The accepted range is -1 to 6: 9 comes down to 6, -5 comes up to -1, and a missing key gives -1.
TEST (EngineSetupJson, DawMixClampsAndDefaults)
{
    struct Case
    {
        const char* json;
        int expected;
    };
    const Case cases[] = {
        { R"({"sources":[{"dawMix":9}]})", 6 },
        { R"({"sources":[{"dawMix":-5}]})", -1 },
        { R"({"sources":[{}]})", -1 },
        { R"({"sources":[{"dawMix":3}]})", 3 },
    };
    for (const auto& c : cases)
        EXPECT_EQ (Engine::readSetupJson (parse (c.json)).sources[0].dawMix, c.expected) << c.json;
}

// For a BramoASIO source without a mix, channel 3 becomes mix 2 and the source itself goes back to
// defaults, even its stereo flag, which the JSON set to false. The seventh source gets its virtual
// input instead of an empty one but keeps the derived mix, so the mix must be taken before the old
// channel is overwritten.
TEST (EngineSetupJson, LegacyDawTrackBecomesADawMix)
{
    auto s = Engine::readSetupJson (parse (R"({"sources":[
        {}, {"type":"BramoASIO","device":"Track","channel":3,"stereo":false},
        {"type":"BramoASIO","channel":5,"dawMix":1}, {}, {"type":"BramoASIO","channel":40},
        {}, {"type":"BramoASIO","device":"Track","channel":3}, {} ]})"));
    const auto& ch2 = s.sources[1];
    EXPECT_TRUE (ch2.type.isEmpty());
    EXPECT_TRUE (ch2.device.isEmpty());
    EXPECT_EQ (ch2.channel, 0);
    EXPECT_TRUE (ch2.stereo);
    EXPECT_EQ (ch2.dawMix, 2);
    EXPECT_EQ (s.sources[2].dawMix, 1); // an existing mix is kept
    EXPECT_EQ (s.sources[4].dawMix, 6); // from the channel, clamped
    const auto& ch7 = s.sources[6];
    EXPECT_EQ (ch7.type, "Bramo");
    EXPECT_EQ (ch7.device, fromUtf8 ("Kalvor Majör"));
    EXPECT_EQ (ch7.dawMix, 2);
    EXPECT_EQ (ch7.channel, 0);
}

TEST (EngineSetupJson, OldVirtualDeviceNamesAreMappedOnlyUnderTheirType)
{
    struct Case
    {
        const char* type;
        const char* device;
        const char* expected;
    };
    // Matching is case-sensitive, so "bramo Giriş 3" stays as it is. Input names change only under
    // type Bramo, whereas the whole-system label changes under both Application and Bramo.
    const Case cases[] = {
        { "Bramo", "Bramo Tarayıcı", "Kalvor Giriş 1" },
        { "Bramo", "Bramo Müzik", "Kalvor Giriş 2" },
        { "Bramo", "Bramo Discord", "Kalvor Giriş 3" },
        { "Bramo", "Bramo DAW", "Kalvor Giriş 4" },
        { "Bramo", "Bramo Sistem", "Kalvor Giriş 5" },
        { "Bramo", "Bramo Giriş 3", "Kalvor Giriş 3" },
        { "Bramo", "bramo Giriş 3", "bramo Giriş 3" },
        { "Windows Audio", "Bramo DAW", "Bramo DAW" },
        { "Windows Audio", "Bramo Giriş 3", "Bramo Giriş 3" },
        { "Application", "Tüm sistem sesi (Bramo hariç)", "Tüm sistem sesi (Kalvor Tessel hariç)" },
        { "Bramo", "Tüm sistem sesi (Bramo hariç)", "Tüm sistem sesi (Kalvor Tessel hariç)" },
    };
    for (const auto& c : cases)
    {
        // DynamicObject is reference counted: the var wrapped round the raw pointer below takes
        // ownership and frees it.
        auto src = new juce::DynamicObject();
        src->setProperty ("type", fromUtf8 (c.type));
        src->setProperty ("device", fromUtf8 (c.device));
        auto root = new juce::DynamicObject();
        root->setProperty ("sources", juce::Array<juce::var> { juce::var (src) });
        EXPECT_EQ (Engine::readSetupJson (juce::var (root)).sources[0].device, fromUtf8 (c.expected)) << c.device;
    }

    // Bus names are mapped even though no bus types are given here, again only on an exact-case
    // match.
    auto buses = Engine::readSetupJson (parse (R"({"busDevices":["","Bramo Out B1","Bramo Out B2","bramo Out B2"]})"));
    EXPECT_EQ (buses.busDevices[1], "Kalvor Out B1");
    EXPECT_EQ (buses.busDevices[2], "Kalvor Out B2");
    EXPECT_EQ (buses.busDevices[3], "bramo Out B2");
}

TEST (EngineSetupJson, WriteThenReadGivesTheSameSetupAndKeyOrder)
{
    EngineSetup s;
    s.masterType = "ASIO";
    s.masterOutput = fromUtf8 ("Çıkış aygıtı");
    s.masterInput = "In";
    s.sampleRate = 44100.0;
    s.bufferSize = 256;
    s.secondaryType = "Windows Audio";
    // Channel, stereo and mix vary with the index (mixes run from -1 to 3), so swapped or shifted
    // sources would be noticed.
    for (int i = 0; i < 5; ++i)
        s.sources[(size_t) i] = { "Windows Audio", "Mic " + juce::String (i), i, (i % 2) == 0, i - 1 };
    // Reading normalises as well, so without this call the tied sources would come back different
    // from what was written.
    s.normaliseSources();
    s.sources[5].dawMix = 4;
    // These are the current bus names; old ones would be renamed on reading and break the
    // comparison.
    s.busDevices = { "", "Speakers", "Kalvor Out B1", "Kalvor Out B2" };
    s.busTypes = { "", "DirectSound", "Bramo", "Bramo" };

    const auto json = Engine::writeSetupJson (s);
    // A reference into the object held by json, which must therefore stay alive while props is
    // used.
    const auto& props = json.getDynamicObject()->getProperties();
    const char* order[] = { "masterType",    "masterOutput", "masterInput", "sampleRate", "bufferSize",
                            "secondaryType", "sources",      "busDevices",  "busTypes" };
    // Stops the test on a wrong count, before the loop below indexes by position.
    ASSERT_EQ (props.size(), 9);
    for (int i = 0; i < 9; ++i)
        EXPECT_EQ (props.getName (i).toString(), order[i]);
    // All eight sources are written, including those left empty.
    EXPECT_EQ (json["sources"].size(), 8);
    EXPECT_EQ (json["busDevices"].size(), 4);

    // through the text form, as the state file stores it
    const auto back = Engine::readSetupJson (juce::JSON::parse (juce::JSON::toString (json)));
    EXPECT_EQ (back.masterType, s.masterType);
    EXPECT_EQ (back.masterOutput, s.masterOutput);
    EXPECT_EQ (back.masterInput, s.masterInput);
    EXPECT_DOUBLE_EQ (back.sampleRate, s.sampleRate);
    EXPECT_EQ (back.bufferSize, s.bufferSize);
    EXPECT_EQ (back.secondaryType, s.secondaryType);
    for (size_t i = 0; i < 8; ++i)
    {
        EXPECT_EQ (back.sources[i].type, s.sources[i].type) << i;
        EXPECT_EQ (back.sources[i].device, s.sources[i].device) << i;
        EXPECT_EQ (back.sources[i].channel, s.sources[i].channel) << i;
        EXPECT_EQ (back.sources[i].stereo, s.sources[i].stereo) << i;
        EXPECT_EQ (back.sources[i].dawMix, s.sources[i].dawMix) << i;
    }
    EXPECT_EQ (back.busDevices, s.busDevices);
    EXPECT_EQ (back.busTypes, s.busTypes);
}

// A value that is present but of the wrong type is converted, not replaced by the default: 5
// becomes "5", and "x" gives a buffer size of 0 where a missing key would leave 128. An object in
// place of the busDevices array supplies no entries.
TEST (EngineSetupJson, WrongTypesConvertWithoutFailing)
{
    auto s = Engine::readSetupJson (parse (R"({"masterType":5,"sampleRate":"44100","bufferSize":"x",
        "sources":"none","busDevices":{"a":1},"busTypes":[1,true]})"));
    EXPECT_EQ (s.masterType, "5");
    EXPECT_DOUBLE_EQ (s.sampleRate, 44100.0);
    EXPECT_EQ (s.bufferSize, 0); // not clamped here; the engine bounds it on open
    EXPECT_EQ (s.busTypes[0], "1");
    EXPECT_TRUE (s.busDevices[0].isEmpty());
}
