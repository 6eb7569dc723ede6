/*
 * Checks that a mix survives the trip between the live desk and JSON. captureMix turns the
 * engine's strips and outputs into an object, applyMix writes such an object back, and selectScene
 * does both when the scene changes. The tests set engine fields directly, send a mix through the
 * state object and read the fields back. A key missing from a listed channel gives that field a
 * fresh channel's value, while a channel the mix does not list keeps what it had, so many tests
 * first move fields off their defaults to tell the two outcomes apart.
 */
#include "AppTestSupport.h"

using namespace bramo;
using bramo::test::StateRig;

namespace
{
// Sets every mix field of a channel to a value of its own, off the defaults.
void scramble (Strip& s, float k)
{
    // Level and bass gain move with k, so strips scrambled with different k differ from each other
    // and a mix applied to the wrong strip shows up. With k = 2.59 the level is -6.09.
    s.levelDb = -3.5f - k;
    s.balance = 0.25f;
    s.eq_bas_db = 1.1f + k;
    s.eq_orta_db = -2.2f;
    s.eq_tiz_db = 3.3f;
    s.gate_esik_db = -41.7f;
    s.komp_esik_db = -22.9f;
    s.komp_oran = 3.3f;
    s.komp_kazanc_db = 4.4f;
    s.eq_bas_hz = 123.4f;
    s.eq_orta_hz = 2345.6f;
    s.eq_tiz_hz = 8765.4f;
    s.eq_orta_q = 1.9f;
    s.lowcut_hz = 77.7f;
    s.komp_atak_ms = 3.3f;
    s.komp_birakma_ms = 333.0f;
    s.eq_acik = 0;
    s.gate_acik = 0; // off although the threshold acts: the switch is kept
    s.komp_acik = 1;
    s.rev_acik = 1;
    s.rev_boyut = 61.0f;
    s.rev_sonum = 62.0f;
    s.rev_genislik = 63.0f;
    s.rev_mix = 64.0f;
    s.dly_acik = 1;
    s.dly_ms = 420.5f;
    s.dly_geri_besleme = 44.0f;
    s.dly_ton_hz = 4321.0f;
    s.dly_mix = 12.0f;
    s.lim_acik = 1;
    s.lim_tavan_db = -3.0f;
    s.lim_birakma_ms = 99.0f;
    s.mute = 1;
    s.solo = 1;
    // Binary 1010, bits 1 and 3: not a palindrome within four bits, so a reversed or shifted mask
    // would not compare equal.
    s.busMask = 10;
    s.sendToLink = 1;
    s.listen = 1;
    // The highest mode applyMix lets through; a larger number is brought down to 2, as the
    // girisKipi cases below show.
    s.inputMode = 2;
    s.mono = 1;
}

// Compares the fields scramble sets, so a field added to the mix belongs in both functions.
// fxBypass is left out on purpose, being no part of a mix.
void expectSameMixFields (const Strip& a, const Strip& b)
{
// Exact equality, not EXPECT_FLOAT_EQ: a float must come back from JSON text without losing a bit.
// The stringised field name tells which of the many comparisons failed.
#define KALVOR_SAME(f) EXPECT_EQ (a.f.load(), b.f.load()) << #f
    KALVOR_SAME (levelDb);
    KALVOR_SAME (balance);
    KALVOR_SAME (eq_bas_db);
    KALVOR_SAME (eq_orta_db);
    KALVOR_SAME (eq_tiz_db);
    KALVOR_SAME (gate_esik_db);
    KALVOR_SAME (komp_esik_db);
    KALVOR_SAME (komp_oran);
    KALVOR_SAME (komp_kazanc_db);
    KALVOR_SAME (eq_bas_hz);
    KALVOR_SAME (eq_orta_hz);
    KALVOR_SAME (eq_tiz_hz);
    KALVOR_SAME (eq_orta_q);
    KALVOR_SAME (lowcut_hz);
    KALVOR_SAME (komp_atak_ms);
    KALVOR_SAME (komp_birakma_ms);
    KALVOR_SAME (eq_acik);
    KALVOR_SAME (gate_acik);
    KALVOR_SAME (komp_acik);
    KALVOR_SAME (rev_acik);
    KALVOR_SAME (rev_boyut);
    KALVOR_SAME (rev_sonum);
    KALVOR_SAME (rev_genislik);
    KALVOR_SAME (rev_mix);
    KALVOR_SAME (dly_acik);
    KALVOR_SAME (dly_ms);
    KALVOR_SAME (dly_geri_besleme);
    KALVOR_SAME (dly_ton_hz);
    KALVOR_SAME (dly_mix);
    KALVOR_SAME (lim_acik);
    KALVOR_SAME (lim_tavan_db);
    KALVOR_SAME (lim_birakma_ms);
    KALVOR_SAME (mute);
    KALVOR_SAME (solo);
    KALVOR_SAME (busMask);
    KALVOR_SAME (sendToLink);
    KALVOR_SAME (listen);
    KALVOR_SAME (inputMode);
    KALVOR_SAME (mono);
#undef KALVOR_SAME
}

juce::var parse (const char* json)
{
    // Text that is no valid JSON gives a void var here instead of an error, so a typo in a test's
    // literal would look like a mix that names nothing.
    return juce::JSON::parse (fromUtf8 (json));
}
} // namespace

TEST (Mix, CaptureHasAllKeysInOrder)
{
    StateRig rig;
    const auto mix = rig.state->captureMix();
    ASSERT_TRUE (mix.isObject());
    const auto& props = mix.getDynamicObject()->getProperties();
    // ASSERT, because the lookups by position below make sense only when both entries are there.
    ASSERT_EQ (props.size(), 2);
    EXPECT_EQ (props.getName (0).toString(), "strips");
    EXPECT_EQ (props.getName (1).toString(), "buses");
    ASSERT_EQ (mix["strips"].size(), 8);
    ASSERT_EQ (mix["buses"].size(), 4);

    // The expected order is part of the check: entry i of a captured strip must bear keys[i]. A
    // new key needs its place in this list and a new count in the two 39s below.
    const char* keys[] = { "gain",   "pan",    "low",    "mid",     "high",    "gate",      "compThr",  "ratio",
                           "makeup", "lowHz",  "midHz",  "highHz",  "midQ",    "lowCut",    "att",      "rel",
                           "eqOn",   "gateOn", "compOn", "revOn",   "revSize", "revDamp",   "revWidth", "revMix",
                           "dlyOn",  "dlyMs",  "dlyFb",  "dlyTone", "dlyMix",  "limOn",     "limCeil",  "limRel",
                           "mute",   "solo",   "routes", "kalvor",  "dinle",   "girisKipi", "mono" };
    const auto& strip = mix["strips"][0].getDynamicObject()->getProperties();
    ASSERT_EQ (strip.size(), 39);
    for (int i = 0; i < 39; ++i)
        EXPECT_EQ (strip.getName (i).toString(), keys[i]);
    // The types matter as well as the names: eq_acik is set as 0 or 1 in the engine but must be
    // written as a JSON true or false, routes as an integer and gain as a floating-point number.
    EXPECT_TRUE (strip["eqOn"].isBool());
    EXPECT_TRUE (strip["routes"].isInt());
    EXPECT_TRUE (strip["gain"].isDouble());
}

TEST (Mix, CapturedMixAppliedBackGivesIdenticalFieldsThroughText)
{
    StateRig source;
    // Steps of 0.37 give the eight strips levels from -3.5 down to -6.09, none of them alike.
    for (int i = 0; i < 8; ++i)
        scramble (source.engine->strips[(size_t) i], (float) i * 0.37f);
    // One bus gets a new level and another a mute, so the loop at the end compares changed values
    // on buses 2 and 3 and defaults on 0 and 1.
    source.engine->outputs[2].levelDb = -6.2f;
    source.engine->outputs[3].mute = 1;

    // Going through text, rather than handing the var straight over, brings number formatting and
    // parsing into the check.
    const auto text = juce::JSON::toString (source.state->captureMix());

    StateRig target;
    target.state->applyMix (juce::JSON::parse (text));
    for (int i = 0; i < 8; ++i)
        expectSameMixFields (source.engine->strips[(size_t) i], target.engine->strips[(size_t) i]);
    for (int b = 0; b < 4; ++b)
    {
        EXPECT_EQ (source.engine->outputs[(size_t) b].levelDb.load(),
                   target.engine->outputs[(size_t) b].levelDb.load());
        EXPECT_EQ (source.engine->outputs[(size_t) b].mute.load(), target.engine->outputs[(size_t) b].mute.load());
    }
}

TEST (Mix, MissingKeysGiveStripDefaultsAndSwitchesFollowTheirSettings)
{
    struct Case
    {
        const char* strip;
        bool gateOn, compOn;
        int inputMode;
    };
    // Without gateOn the gate threshold decides: -80 means off, -79.4 already means on. Without
    // compOn the ratio decides: 1.0 is off, 1.02 is on. An explicit switch wins over both, as gate
    // -40 with gateOn false stays off. girisKipi is clamped to 0..2, so 5 becomes 2 and -1 becomes
    // 0, and a number in quotes still counts.
    const Case cases[] = {
        { R"({"gate": -40})", true, false, 0 },
        { R"({"gate": -80})", false, false, 0 },
        { R"({"gate": -79.4, "ratio": 1.02})", true, true, 0 },
        { R"({"ratio": 1.0})", false, false, 0 },
        { R"({"ratio": 1.5})", false, true, 0 },
        { R"({"gate": -40, "gateOn": false, "ratio": 4, "compOn": false})", false, false, 0 },
        { R"({"girisKipi": 5})", false, false, 2 },
        { R"({"girisKipi": -1})", false, false, 0 },
        { R"({"girisKipi": "1"})", false, false, 1 },
    };

    for (const auto& c : cases)
    {
        StateRig rig;
        // Without this a field that applyMix forgot to reset would already hold its default and
        // pass unseen. Here eq_acik starts at 0 and must come back as 1.
        scramble (rig.engine->strips[0], 0.0f);
        // The joined string is a temporary that lives until the end of this full expression, so
        // parse has finished with its pointer before it goes.
        rig.state->applyMix (parse ((juce::String (R"({"strips": [)") + c.strip + "]}").toRawUTF8()));

        const auto& s = rig.engine->strips[0];
        EXPECT_EQ (s.gate_acik.load() != 0, c.gateOn) << c.strip;
        EXPECT_EQ (s.komp_acik.load() != 0, c.compOn) << c.strip;
        EXPECT_EQ (s.inputMode.load(), c.inputMode) << c.strip;
        // Everything else the object does not name falls back to a fresh channel's value.
        EXPECT_FLOAT_EQ (s.levelDb.load(), 0.0f);
        EXPECT_FLOAT_EQ (s.eq_orta_q.load(), 0.707f);
        EXPECT_FLOAT_EQ (s.dly_ton_hz.load(), 6000.0f);
        EXPECT_EQ (s.eq_acik.load(), 1);
        EXPECT_EQ (s.mute.load(), 0);
        EXPECT_EQ (s.busMask.load(), 0u);
    }
}

TEST (Mix, PartialOrBrokenMixesTouchOnlyWhatTheyName)
{
    StateRig rig;
    auto& e = *rig.engine;
    // -1 is neither the default of 0 nor a level in the first mix, so a strip still at -1 was not
    // touched.
    for (auto& s : e.strips)
        s.levelDb = -1.0f;
    e.outputs[1].levelDb = -4.0f;
    e.strips[1].fxBypass = 1;

    // Three elements for eight strips and no buses at all: strips 3 to 7 and the outputs must keep
    // their values.
    rig.state->applyMix (parse (R"({"strips": [{"gain": -10}, {"gain": -11}, {"gain": -12}]})"));
    EXPECT_FLOAT_EQ (e.strips[2].levelDb.load(), -12.0f);
    EXPECT_FLOAT_EQ (e.strips[3].levelDb.load(), -1.0f);
    EXPECT_FLOAT_EQ (e.outputs[1].levelDb.load(), -4.0f);
    EXPECT_EQ (e.strips[1].fxBypass.load(), 1); // never part of a mix

    // A non-object element resets its channel; extra elements are ignored.
    rig.state->applyMix (
        parse (R"({"strips": [5, {"gain": -3}], "buses": [{"gain": -1}, "x", {}, {}, {"gain": -9}]})"));
    // Strip 0 goes from -10 to 0 because of the 5, and strip 1 from -11 to -3. Output 1 goes from
    // -4 to 0 because "x" resets a bus just as 5 resets a strip, and the fifth bus has nowhere to
    // go.
    EXPECT_FLOAT_EQ (e.strips[0].levelDb.load(), 0.0f);
    EXPECT_FLOAT_EQ (e.strips[1].levelDb.load(), -3.0f);
    EXPECT_FLOAT_EQ (e.outputs[0].levelDb.load(), -1.0f);
    EXPECT_FLOAT_EQ (e.outputs[1].levelDb.load(), 0.0f);

    const float before = e.strips[4].levelDb.load();
    // The last entry is an object with the right keys, but holding an object and a number where
    // arrays belong; it must do as little as the values that are no object.
    for (const char* junk : { "null", "3", "\"mix\"", "[1, 2]", R"({"strips": {"gain": 1}, "buses": 4})" })
    {
        rig.state->applyMix (parse (junk));
        EXPECT_FLOAT_EQ (e.strips[4].levelDb.load(), before) << junk;
        EXPECT_FLOAT_EQ (e.outputs[0].levelDb.load(), -1.0f) << junk;
    }
}

TEST (Mix, NumbersThatAreNoFiniteLevelReadAsMissing)
{
    struct Case
    {
        const char* gain;
        float expected;
    };
    // Both 1e300 and -1e39 are finite doubles but lie beyond the largest float, about 3.4e38, so
    // the check has to hold after narrowing too. Text with a leading number is read up to where
    // the number ends, hence -7.5 from "-7.5 dB".
    const Case cases[] = {
        { R"("nan")", 0.0f }, { R"("inf")", 0.0f },      { R"("-Infinity")", 0.0f }, { "1e300", 0.0f },
        { "-1e39", 0.0f },    { R"("-7.5 dB")", -7.5f }, { "-12", -12.0f },
    };
    for (const auto& c : cases)
    {
        StateRig rig;
        // Starting values off zero, so an expected 0 proves that the field was reset and not just
        // skipped.
        rig.engine->strips[0].lowcut_hz = 55.0f;
        rig.engine->outputs[0].levelDb = -3.0f;
        // The same gain text goes in three times, which puts two strip fields and a bus level
        // through the same rule. lowCut takes -12 as it stands: applying a mix does not limit the
        // range.
        const auto json = juce::String (R"({"strips": [{"gain": )") + c.gain + R"(, "lowCut": )" + c.gain
                          + R"(}], "buses": [{"gain": )" + c.gain + "}]}";
        rig.state->applyMix (juce::JSON::parse (json));
        EXPECT_EQ (rig.engine->strips[0].levelDb.load(), c.expected) << c.gain;
        EXPECT_EQ (rig.engine->strips[0].lowcut_hz.load(), c.expected) << c.gain;
        EXPECT_EQ (rig.engine->outputs[0].levelDb.load(), c.expected) << c.gain;
    }
}

TEST (Mix, RoutesKeepTheLowBitsOfAnyInteger)
{
    // 4294967301 is 2^32 + 5, so it must be read as a 64-bit integer and then cut to its low 32
    // bits, which leaves 5.
    const std::pair<const char*, std::uint32_t> cases[] = { { "5", 5u }, { "4294967301", 5u }, { "\"12\"", 12u } };
    for (const auto& [routes, expected] : cases)
    {
        StateRig rig;
        rig.state->applyMix (juce::JSON::parse (juce::String (R"({"strips": [{"routes": )") + routes + "}]}"));
        // Four buses use the low four bits; what the higher bits hold is left open.
        EXPECT_EQ (rig.engine->strips[0].busMask.load() & 15u, expected) << routes;
    }
}

//==============================================================================
TEST (Scenes, SwitchStoresTheSceneLeftAndRecallsTheChosenOne)
{
    StateRig rig;
    auto& e = *rig.engine;
    auto& s = *rig.state;
    int published = 0;
    // Counts the announcements: one for the first switch, and none for choosing the scene that is
    // already current.
    s.onTrackNamesChanged = [&] { ++published; };

    s.applyDefaultMix();
    e.strips[0].levelDb = -20.0f; // the live desk of scene 0
    s.selectScene (1);
    EXPECT_EQ (s.currentScene, 1);
    EXPECT_FLOAT_EQ ((float) (double) s.sceneMixes[0]["strips"][0]["gain"], -20.0f);
    EXPECT_FLOAT_EQ (e.strips[0].levelDb.load(), -6.2f); // scene 1 still holds the default mix
    EXPECT_EQ (published, 1);

    e.strips[0].levelDb = -30.0f;
    s.selectScene (1); // the current one: nothing stored, nothing recalled
    EXPECT_FLOAT_EQ ((float) (double) s.sceneMixes[1]["strips"][0]["gain"], -6.2f);
    EXPECT_FLOAT_EQ (e.strips[0].levelDb.load(), -30.0f);
    EXPECT_EQ (published, 1);

    // Leaving scene 1 stores the -30 that the call before did not, and scene 0 returns with the
    // -20 stored when it was left.
    s.selectScene (0);
    EXPECT_FLOAT_EQ (e.strips[0].levelDb.load(), -20.0f);
    EXPECT_FLOAT_EQ ((float) (double) s.sceneMixes[1]["strips"][0]["gain"], -30.0f);
}

TEST (Scenes, AnyIndexSelectsAScene)
{
    struct Case
    {
        int from, index, expected;
    };
    // The index wraps modulo 4 and never ends up negative: -5 gives 3 and -1000002 gives 2. The
    // smallest int is a multiple of 4 and gives 0, but cannot be negated without overflow, so a
    // wrap built on the absolute value would break there. Each expected scene differs from the one
    // started in, so a call that did nothing would fail.
    const Case cases[] = {
        { 0, -1, 3 },
        { 3, 4, 0 },
        { 0, 1, 1 },
        { 2, -4, 0 },
        { 0, -5, 3 },
        { 0, -7, 1 },
        { 1, 10, 2 },
        { 0, 1001, 1 },
        { 1, -1000002, 2 },
        { 1, std::numeric_limits<int>::min(), 0 },
        { 0, std::numeric_limits<int>::max(), 3 },
    };
    for (const auto& c : cases)
    {
        StateRig rig;
        rig.state->currentScene = c.from;
        rig.state->selectScene (c.index);
        EXPECT_EQ (rig.state->currentScene, c.expected) << c.from << " " << c.index;
    }
}

TEST (Scenes, AVoidSlotKeepsTheDeskAndReceivesItOnTheNextSwitch)
{
    StateRig rig;
    auto& e = *rig.engine;
    auto& s = *rig.state;
    e.strips[3].levelDb = -13.0f;
    s.sceneMixes[2] = juce::var (42); // not a mix: never applied

    s.selectScene (2);
    EXPECT_FLOAT_EQ (e.strips[3].levelDb.load(), -13.0f);
    // Leaving scene 2 overwrites the 42 with the desk as it stands. Recalling scene 3 moves
    // nothing either, in a rig where applyDefaultMix was not called.
    s.selectScene (3);
    EXPECT_FLOAT_EQ (e.strips[3].levelDb.load(), -13.0f);
    ASSERT_TRUE (s.sceneMixes[2].isObject());
    EXPECT_FLOAT_EQ ((float) (double) s.sceneMixes[2]["strips"][3]["gain"], -13.0f);
}
