/*
 * Checks how meters and the list of enabled outputs are read from JSON and written back. Reading
 * never rejects a meter: a missing or unusable value becomes its default, and a number out of
 * range moves to the nearest limit. Comparisons often go through the written text, which covers
 * each saved field at once and also fixes the order of the keys.
 */
#include "midi/LedMeter.h"
#include "midi/MidiCikislari.h"

#include "engine/DeviceNames.h"

#include <gtest/gtest.h>

using namespace bramo;
using namespace bramo::midi;

namespace
{
// readLedMeters expects a list, so the object is wrapped in brackets. The size check is an EXPECT
// because ASSERT cannot be used in a function that returns a value; the fallback then avoids
// indexing an empty list.
LedMeter readOne (const char* json)
{
    std::vector<LedMeter> list;
    readLedMeters (list, juce::JSON::parse (fromUtf8 ((std::string ("[") + json + "]").c_str())));
    EXPECT_EQ (list.size(), 1u);
    return list.empty() ? LedMeter() : list[0];
}
} // namespace

TEST (LedMeterJson, AnEmptyObjectReadsAsTheDefaults)
{
    const auto m = readOne ("{}");
    EXPECT_TRUE (m.ad.isEmpty());
    EXPECT_TRUE (m.acik);
    EXPECT_EQ (m.kaynak, "s1");
    EXPECT_EQ (m.kanal, 1);
    EXPECT_EQ (m.bicim, 0);
    EXPECT_TRUE (m.noktalar.empty());
    EXPECT_EQ (m.yesil, 21);
    EXPECT_EQ (m.sari, 13);
    EXPECT_EQ (m.kirmizi, 5);
    EXPECT_EQ (m.bos, 0);
    // The bar tests for the lights build on this range and on the colours above, so changing a
    // default also moves their expected keys.
    EXPECT_FLOAT_EQ (m.altDb, -48.0f);
    EXPECT_FLOAT_EQ (m.ustDb, 0.0f);
    EXPECT_FLOAT_EQ (m.dusus, 1.5f);
    EXPECT_FALSE (m.tepe);
}

TEST (LedMeterJson, ReadingLimitsEveryValue)
{
    struct Case
    {
        const char* json;
        int kanal, bicim, yesil, bos;
        float altDb, ustDb, dusus;
    };
    // ustDb is limited first, to -60 to 6, and then altDb to between -72 and 12 below ustDb. So
    // -20 and -25 become -20 and -32. The lowest top of -60 leaves exactly -72, so that span is
    // never empty. Channels stay in 1 to 16, colours in 0 to 127 and dusus in 0.2 to 6.
    const Case cases[] = {
        { R"({"kanal": 0, "bicim": -3})", 1, 0, 21, 0, -48, 0, 1.5f },
        { R"({"kanal": 40, "bicim": 7})", 16, 1, 21, 0, -48, 0, 1.5f },
        { R"({"yesil": 300, "bos": -4})", 1, 0, 127, 0, -48, 0, 1.5f },
        { R"({"dusus": 10})", 1, 0, 21, 0, -48, 0, 6.0f },
        { R"({"dusus": 0})", 1, 0, 21, 0, -48, 0, 0.2f },
        { R"({"ustDb": 20})", 1, 0, 21, 0, -48, 6, 1.5f },
        { R"({"ustDb": 20, "altDb": 0})", 1, 0, 21, 0, -6, 6, 1.5f },
        { R"({"altDb": -100})", 1, 0, 21, 0, -72, 0, 1.5f },
        { R"({"ustDb": -90, "altDb": -80})", 1, 0, 21, 0, -72, -60, 1.5f },
        { R"({"ustDb": -90, "altDb": -70})", 1, 0, 21, 0, -72, -60, 1.5f },
        { R"({"ustDb": -20, "altDb": -25})", 1, 0, 21, 0, -32, -20, 1.5f },
        // Huge and 64-bit numbers clamp to the edge instead of wrapping into the range.
        { R"({"kanal": 1e10, "bicim": 4294967296, "yesil": 4294967297, "bos": -1e300})", 16, 1, 127, 0, -48, 0, 1.5f },
        // A text that converts to no number reads as missing.
        { R"({"altDb": "nan", "ustDb": "nan", "dusus": "nan"})", 1, 0, 21, 0, -48, 0, 1.5f },
        { R"({"dusus": "inf", "ustDb": "-inf"})", 1, 0, 21, 0, -72, -60, 6.0f },
    };
    for (const auto& c : cases)
    {
        // Values that a case leaves out must come back as defaults, which shows that limiting one
        // does not disturb another, apart from altDb following ustDb.
        const auto m = readOne (c.json);
        EXPECT_EQ (m.kanal, c.kanal) << c.json;
        EXPECT_EQ (m.bicim, c.bicim) << c.json;
        EXPECT_EQ (m.yesil, c.yesil) << c.json;
        EXPECT_EQ (m.bos, c.bos) << c.json;
        EXPECT_FLOAT_EQ (m.altDb, c.altDb) << c.json;
        EXPECT_FLOAT_EQ (m.ustDb, c.ustDb) << c.json;
        EXPECT_FLOAT_EQ (m.dusus, c.dusus) << c.json;
    }
}

TEST (LedMeterJson, AListOrObjectWhereAPlainValueBelongsReadsAsMissing)
{
    // Several of the wrapped values would be valid by themselves, such as channel 9, so unwrapping
    // a list of one would show up as a difference from the defaults.
    const auto m = readOne (R"({"ad": [1], "kaynak": {"x": "A1"}, "cihazAdi": ["Pad"], "acik": [false],
        "kanal": [9], "bicim": {"v": 1}, "yesil": [], "sari": {}, "kirmizi": [7], "bos": [3],
        "altDb": [-20], "ustDb": {"v": -3}, "dusus": [4], "tepe": {}})");
    const auto defaults = readOne ("{}");
    EXPECT_EQ (juce::JSON::toString (writeLedMeters ({ m })), juce::JSON::toString (writeLedMeters ({ defaults })));
}

TEST (LedMeterJson, KeysAreNotesOrControllersAndComeBackAsTheSameIntegers)
{
    // One integer holds both kind and number: below 1000 it is a note, from 1000 on a controller
    // after taking 1000 off. The number is then limited to 0 to 127, so 2130 becomes controller
    // 127 and 999 note 127.
    const auto m = readOne (R"({"noktalar": [36, 1007, 2130, -5, 999]})");
    ASSERT_EQ (m.noktalar.size(), 5u);
    EXPECT_EQ (m.noktalar[0], (LedMeterKey { LedMeterKey::note, 36 }));
    EXPECT_EQ (m.noktalar[1], (LedMeterKey { LedMeterKey::controlChange, 7 }));
    EXPECT_EQ (m.noktalar[2], (LedMeterKey { LedMeterKey::controlChange, 127 }));
    EXPECT_EQ (m.noktalar[3], (LedMeterKey { LedMeterKey::note, 0 }));
    EXPECT_EQ (m.noktalar[4], (LedMeterKey { LedMeterKey::note, 127 }));

    const auto two = readOne (R"({"noktalar": [36, 1007]})");
    const auto written = writeLedMeters ({ two });
    EXPECT_EQ (juce::JSON::toString (written[0]["noktalar"], true), "[36, 1007]");
}

TEST (LedMeterJson, WriteThenReadGivesTheSameMetersInKeyOrder)
{
    // Each saved field differs from its default, so one that is lost on the way shows up. The
    // untouched second meter covers the defaults.
    LedMeter a;
    a.ad = fromUtf8 ("Sütun 1");
    a.acik = false;
    a.kaynak = "B2";
    a.cihazAdi = "Launchpad X";
    a.kanal = 3;
    a.bicim = 1;
    a.noktalar = { { LedMeterKey::note, 11 }, { LedMeterKey::controlChange, 21 } };
    a.yesil = 1;
    a.sari = 2;
    a.kirmizi = 3;
    a.bos = 4;
    a.altDb = -40.0f;
    a.ustDb = -6.0f;
    a.dusus = 2.5f;
    a.tepe = true;
    a.level = 0.5f; // run-time: not saved
    LedMeter b;

    const auto text = juce::JSON::toString (writeLedMeters ({ a, b }));
    std::vector<LedMeter> back;
    readLedMeters (back, juce::JSON::parse (text));
    ASSERT_EQ (back.size(), 2u);
    EXPECT_EQ (juce::JSON::toString (writeLedMeters (back)), text);
    // level was 0.5 before writing. The text comparison cannot catch a lost or saved run-time
    // value, so it is checked by itself.
    EXPECT_FLOAT_EQ (back[0].level, 0.0f);
    EXPECT_EQ (back[0].ad, a.ad);

    const char* keys[] = { "ad",   "acik",    "kaynak", "cihazAdi", "kanal", "bicim", "noktalar", "yesil",
                           "sari", "kirmizi", "bos",    "altDb",    "ustDb", "dusus", "tepe" };
    const auto parsed = juce::JSON::parse (text);
    // The properties keep the order in which they were set, so looking them up by index checks the
    // order of writing. The reference points into parsed, which must stay alive.
    const auto& props = parsed[0].getDynamicObject()->getProperties();
    ASSERT_EQ (props.size(), 15);
    for (int i = 0; i < 15; ++i)
        EXPECT_EQ (props.getName (i).toString(), keys[i]);
}

TEST (LedMeterJson, AnythingButAListEmptiesTheMeters)
{
    for (const char* json : { "null", "5", R"("x")", R"({"ad": "a"})" })
    {
        // Starts with three meters, so a reader that merely returned early would fail.
        std::vector<LedMeter> list (3);
        readLedMeters (list, juce::JSON::parse (json));
        EXPECT_TRUE (list.empty()) << json;
    }
    std::vector<LedMeter> list;
    // Entries that are no objects still count and become default meters, which keeps the positions
    // of the others. An empty source also falls back to s1.
    readLedMeters (list, juce::JSON::parse (R"([5, "x", {"kaynak": ""}])"));
    ASSERT_EQ (list.size(), 3u);
    EXPECT_EQ (list[2].kaynak, "s1");
}

//==============================================================================
TEST (MidiOutputsJson, ReadKeepsOrderAndDropsTheBuiltInSynthesiser)
{
    MidiCikislari outputs;
    outputs.readJson (
        juce::JSON::parse (R"([{"kimlik": "a", "ad": "Pad"}, {"kimlik": "gs", "ad": "Microsoft GS Wavetable Synth"},
        {"ad": "No id"}, 7, {"kimlik": "a", "ad": "Pad"}])"));
    // Five entries go in and only the built-in synthesiser is dropped. The bare 7 stays as an
    // entry with no id and no name, and the repeated device stays too.
    ASSERT_EQ (outputs.enabled.size(), 4);
    EXPECT_EQ (outputs.enabled[0].identifier, "a");
    EXPECT_EQ (outputs.enabled[1].name, "No id");
    EXPECT_TRUE (outputs.enabled[1].identifier.isEmpty());
    EXPECT_TRUE (outputs.enabled[2].name.isEmpty());
    EXPECT_EQ (outputs.enabled[3].identifier, "a"); // no duplicate test

    EXPECT_EQ (
        juce::JSON::toString (outputs.writeJson(), true),
        R"([{"kimlik": "a", "ad": "Pad"}, {"kimlik": "", "ad": "No id"}, {"kimlik": "", "ad": ""}, {"kimlik": "a", "ad": "Pad"}])");

    // A void value clears the list that the first read filled, and the logo is on afterwards.
    outputs.readJson (juce::var());
    EXPECT_TRUE (outputs.enabled.isEmpty());
    EXPECT_TRUE (outputs.logoEnabled);
}
