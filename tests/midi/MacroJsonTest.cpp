/*
 * Feeds good, damaged and oversized JSON to readMacros, saves with writeMacros, and checks the
 * macros and keys that come out. The helpers turn text into a var and then into macros, so several
 * tests are tables of a fragment and the values it must read as. Numbers are clamped, absent keys
 * take defaults, and run-time state is not carried over. A last test looks macros up by target id.
 */
#include "midi/Macro.h"

#include "engine/DeviceNames.h"

#include <gtest/gtest.h>

using namespace bramo;
using namespace bramo::midi;

namespace
{
std::vector<Macro> readText (const std::string& json)
{
    std::vector<Macro> list;
    readMacros (list, juce::JSON::parse (fromUtf8 (json.c_str())));
    return list;
}

// The default Macro returned for an empty result lets the caller's checks go on after the size
// check has failed, without indexing an empty list.
Macro readOne (const std::string& macroJson)
{
    const auto list = readText ("[" + macroJson + "]");
    EXPECT_EQ (list.size(), 1u);
    return list.empty() ? Macro() : list[0];
}

std::vector<Macro> sampleMacros()
{
    Macro a;
    a.ad = fromUtf8 ("Mikrofon ışığı");
    a.source = { "usb-1", "Pad A", MidiControl::note, 10, 36 };
    a.kip = toggle;
    a.acik = false;
    a.hedefler = { { "s1.mute", 0.0f, 1.0f, true }, { "s2.fx.rev_mix", 0.3f, 0.85f, false } };
    a.isik = { 3, 127, 5, true };

    Macro b; // defaults, no targets
    Macro c;
    c.source = { "", "", MidiControl::pitchBend, 0, 0 };
    c.kip = relative;
    c.hedefler = { { "A1.gain", 0.9f, 0.1f, false }, { "sahne.sonraki", 0.0f, 1.0f, false } };
    return { a, b, c };
}
} // namespace

TEST (MacroJson, SavedMacrosReadBackEqualWithFreshRunTimeState)
{
    auto macros = sampleMacros();
    // Non-default run-time values show that the trip resets them: lastValue comes back as -1, not
    // 0.5.
    macros[0].pressed = true;
    macros[0].lastValue = 0.5f;
    macros[0].lastActivityMs = 1234.0;
    macros[0].hedefler[0].toggleState = true;

    std::vector<Macro> back;
    readMacros (back, juce::JSON::parse (juce::JSON::toString (writeMacros (macros))));

    auto expected = sampleMacros();
    ASSERT_EQ (back.size(), expected.size());
    for (size_t i = 0; i < back.size(); ++i)
        EXPECT_TRUE (back[i] == expected[i]) << "macro " << i;
    EXPECT_FALSE (back[0].pressed);
    EXPECT_EQ (back[0].lastValue, -1.0f);
    EXPECT_FALSE (back[0].hedefler[0].toggleState);
    EXPECT_EQ (back[0].hedefler[1].alt, 0.3f); // the float survives the trip through a double
}

TEST (MacroJson, EveryKeyIsWrittenInItsOrder)
{
    const auto saved = writeMacros ({ sampleMacros()[0] });
    ASSERT_TRUE (saved.isArray());
    ASSERT_EQ (saved.size(), 1);

    // JUCE keeps properties in the order they were set, so the joined names show the order of
    // writing. A non-object gives an empty string.
    auto keysOf = [] (const juce::var& v) {
        juce::StringArray keys;
        if (auto* obj = v.getDynamicObject())
            for (const auto& p : obj->getProperties())
                keys.add (p.name.toString());
        return keys.joinIntoString (",");
    };
    const auto& m = saved[0];
    EXPECT_EQ (keysOf (m), "ad,acik,kip,cihaz,cihazAdi,tur,kanal,numara,hedefler,isik");
    EXPECT_EQ (keysOf (m["hedefler"][1]), "id,alt,ust,ters");
    EXPECT_EQ (keysOf (m["isik"]), "kip,acik,kapali,yanip");

    EXPECT_TRUE (m["acik"].isBool());
    EXPECT_TRUE (m["kip"].isInt());
    EXPECT_TRUE (m["numara"].isInt());
    EXPECT_TRUE (m["hedefler"][1]["alt"].isDouble());
    // 0.3f widened to double is about 0.30000001, not 0.3, so the expected value takes the same
    // path through float.
    EXPECT_EQ ((double) m["hedefler"][1]["alt"], (double) 0.3f);
    EXPECT_TRUE (m["hedefler"][0]["ters"].isBool());
    EXPECT_TRUE (m["isik"]["yanip"].isBool());
    EXPECT_EQ ((int) m["isik"]["acik"], 127);
}

TEST (MacroJson, MissingAndDamagedKeysReadAsDefaultsAndClamps)
{
    struct Case
    {
        const char* json;
        int kip, tur, kanal, numara;
        bool acik;
    };
    // The ranges are 0 to 4 for kip and tur, 0 to 16 for kanal and 0 to 127 for numara. Fractions
    // are cut off and numeric text counts. A null acik reads as false, a missing one as true.
    // 4294967297 is 2^32 + 1, so narrowing it to 32 bits before the clamp would give 1 instead of
    // 127.
    const Case cases[] = {
        { R"({})", 0, 0, 0, 0, true },
        { R"({"acik": false})", 0, 0, 0, 0, false },
        { R"({"acik": null})", 0, 0, 0, 0, false },
        { R"({"kip": 7, "tur": 9, "kanal": 20, "numara": 300})", 4, 4, 16, 127, true },
        { R"({"kip": -2, "tur": -1, "kanal": -3, "numara": -300})", 0, 0, 0, 0, true },
        { R"({"kip": 2.9, "numara": 64.5})", 2, 0, 0, 64, true },
        { R"({"kip": 1e30, "kanal": -1e30, "numara": 4294967297})", 4, 0, 0, 127, true }, // no wrap-around
        { R"({"kip": "3", "kanal": true, "numara": "abc"})", 3, 0, 1, 0, true },
        { R"({"kip": [1, 2], "tur": {"x": 1}, "kanal": "", "acik": "nein"})", 0, 0, 0, 0, false },
    };
    for (const auto& c : cases)
    {
        const auto m = readOne (c.json);
        EXPECT_EQ (m.kip, c.kip) << c.json;
        EXPECT_EQ (m.source.tur, c.tur) << c.json;
        EXPECT_EQ (m.source.kanal, c.kanal) << c.json;
        EXPECT_EQ (m.source.numara, c.numara) << c.json;
        EXPECT_EQ (m.acik, c.acik) << c.json;
    }
}

// Unlike null, a container does not count as a value: acik holding [false] falls back to true. The
// second target goes because its id reads as missing. The light's kip is 0, the default inside an
// isik object, not the 1 of a macro without one.
TEST (MacroJson, AListOrObjectWhereAPlainValueBelongsReadsAsMissing)
{
    const auto m = readOne (R"({"ad": {"x": 1}, "cihaz": [1], "cihazAdi": {}, "acik": [false],
        "hedefler": [{"id": "s1.gain", "alt": [0.5], "ust": {"v": 0}, "ters": [true]}, {"id": ["s1.mute"]}],
        "isik": {"kip": [2], "acik": [5], "kapali": {"v": 3}, "yanip": {}}})");
    EXPECT_TRUE (m.ad.isEmpty()) << m.ad;
    EXPECT_TRUE (m.source.cihaz.isEmpty()) << m.source.cihaz;
    EXPECT_TRUE (m.source.cihazAdi.isEmpty()) << m.source.cihazAdi;
    EXPECT_TRUE (m.acik);
    EXPECT_TRUE (m.hedefler == (std::vector<MacroTarget> { { "s1.gain", 0.0f, 1.0f, false } }));
    EXPECT_TRUE (m.isik == (MacroLight { 0, -1, 0, false }));
}

TEST (MacroJson, TargetsAreClampedAndUnknownIdsDropped)
{
    struct Case
    {
        const char* hedefler;
        std::vector<MacroTarget> expected;
    };
    // Each end is clamped by itself and the two are not sorted, so 0.8 to 0.2 stays a downward
    // range. A null ust reads as 0, a missing one as 1. Elements without a known id are skipped,
    // repeated ids are kept, and a lone object or string in place of the list gives no targets.
    const Case cases[] = {
        { R"([{"id": "s1.gain", "alt": -0.5, "ust": 2}])", { { "s1.gain", 0.0f, 1.0f, false } } },
        { R"([{"id": "s1.gain"}])", { { "s1.gain", 0.0f, 1.0f, false } } },
        { R"([{"id": "s1.gain", "alt": 0.8, "ust": 0.2, "ters": true}])", { { "s1.gain", 0.8f, 0.2f, true } } },
        { R"([{"id": "s1.gain", "alt": "0.25", "ust": null}])", { { "s1.gain", 0.25f, 0.0f, false } } },
        { R"([{"id": "s9.gain"}])", {} },
        { R"([{"id": "s9.gain"}, {"id": "B1.mute"}, 5, "s1.gain", null, {"alt": 1}])",
          { { "B1.mute", 0.0f, 1.0f, false } } },
        { R"([{"id": "s1.mute"}, {"id": "s1.mute"}])",
          { { "s1.mute", 0.0f, 1.0f, false }, { "s1.mute", 0.0f, 1.0f, false } } },
        { R"({"id": "s1.gain"})", {} },
        { R"("s1.gain")", {} },
    };
    for (const auto& c : cases)
    {
        const auto m = readOne (std::string (R"({"ad": "x", "hedefler": )") + c.hedefler + "}");
        EXPECT_TRUE (m.hedefler == c.expected) << c.hedefler;
        EXPECT_EQ (m.ad, "x") << "a macro without valid targets is still kept";
    }
}

TEST (MacroJson, LightReadsOnlyFromAnObject)
{
    struct Case
    {
        const char* isik;
        MacroLight expected;
    };
    // A missing or non-object isik leaves the macro's default light with kip 1, but an empty
    // object already gives kip 0. Out of range values move to the nearest limit: kip 9 becomes 3,
    // acik -5 becomes -1 and kapali 400 becomes 127.
    const Case cases[] = {
        { nullptr, { 1, -1, 0, false } },
        { "{}", { 0, -1, 0, false } },
        { "[]", { 1, -1, 0, false } },
        { "3", { 1, -1, 0, false } },
        { R"({"kip": 9, "acik": -5, "kapali": 400, "yanip": 1})", { 3, -1, 127, true } },
        { R"({"kip": 2, "acik": 200, "kapali": -7})", { 2, 127, 0, false } },
        { R"({"kip": 1, "acik": 12, "kapali": 3, "yanip": false})", { 1, 12, 3, false } },
    };
    for (const auto& c : cases)
    {
        const auto m = readOne (c.isik == nullptr ? std::string ("{}") : std::string (R"({"isik": )") + c.isik + "}");
        EXPECT_TRUE (m.isik == c.expected) << (c.isik != nullptr ? c.isik : "absent");
    }
}

TEST (MacroJson, NonArraysAndNonObjectsReadAsEmptyOrDefaults)
{
    std::vector<Macro> list = sampleMacros();
    readMacros (list, juce::JSON::parse (R"({"ad": "x"})"));
    EXPECT_TRUE (list.empty()) << "an object instead of an array gives no macros";

    list = sampleMacros();
    readMacros (list, juce::var());
    EXPECT_TRUE (list.empty());

    // Unlike damaged targets, damaged macros keep their place, so five bad elements give five
    // default macros.
    const auto odd = readText (R"([5, "text", null, [1], true])");
    ASSERT_EQ (odd.size(), 5u);
    for (const auto& m : odd)
        EXPECT_TRUE (m == Macro());
}

TEST (MacroJson, HugeListsReadWhole)
{
    std::string targets;
    // The ids cycle through s1 to s9. As s9 is unknown, 50000 / 9 = 5555 entries are dropped and
    // 44445 remain.
    for (int i = 0; i < 50000; ++i)
        targets += (i > 0 ? "," : "") + std::string (R"({"id": "s)") + std::to_string (1 + i % 9) + R"(.mute"})";
    const auto one = readOne (R"({"hedefler": [)" + targets + "]}");
    EXPECT_EQ (one.hedefler.size(), 50000u - 50000u / 9u); // every ninth id names channel 9

    std::string macros;
    for (int i = 0; i < 20000; ++i)
        macros += (i > 0 ? "," : "") + std::string (R"({"ad": "m)") + std::to_string (i) + R"("})";
    const auto list = readText ("[" + macros + "]");
    ASSERT_EQ (list.size(), 20000u);
    EXPECT_EQ (list.back().ad, "m19999");
}

TEST (MacroJson, FindsTheFirstMacroHoldingATarget)
{
    auto macros = sampleMacros();
    // The copy holds the same ids at index 3, so the lookup has to stop at the first match. It is
    // added before the lookups because push_back can move the elements and leave earlier pointers
    // dangling.
    macros.push_back (macros[0]);
    EXPECT_EQ (findMacroForTarget (macros, "s2.fx.rev_mix"), &macros[0]);
    EXPECT_EQ (findMacroForTarget (macros, "sahne.sonraki"), &macros[2]);
    EXPECT_EQ (findMacroForTarget (macros, "s3.gain"), nullptr);
    EXPECT_EQ (findMacroForTarget (macros, ""), nullptr);
}
