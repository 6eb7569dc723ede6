/*
 * Checks how a text id such as "s3.gain" becomes a controllable value. An id is parsed, described
 * with its kind, range and scale, and then used to turn a 0..1 position into a value written to
 * the engine, or a value back into a position. Writes report whether something changed, and the
 * tests lean on that to tell real moves from repeats. Recording, playback and scenes go through
 * callbacks in a context instead of the engine, so those tests need no engine.
 */
#include "midi/MidiTargets.h"

#include "engine/DeviceNames.h"
#include "engine/Engine.h"
#include "engine/StripParam.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <set>

using namespace bramo;
using namespace bramo::midi;

namespace
{
// The expected texts hold Turkish letters as UTF-8 bytes, and the plain juce::String constructor
// for char pointers is meant for ASCII only.
juce::String u8 (const char* s)
{
    return fromUtf8 (s);
}

// Only the engine is set, so a recording or scene id has no callback to use and the write returns
// false. True means that a value changed, not just that the id was valid.
float write (Engine& engine, const juce::String& id, float n, bool absolute = true)
{
    MidiTargetContext ctx;
    ctx.engine = &engine;
    return setTargetValue (describeTarget (id), ctx, n, absolute);
}

// Gives the 0..1 position, not the value in the target's own unit: a fader at 12 dB reads as 1.
float read (Engine& engine, const juce::String& id)
{
    MidiTargetContext ctx;
    ctx.engine = &engine;
    return getTargetValue (describeTarget (id), ctx);
}
} // namespace

TEST (MidiTargetIds, ParseSplitsIntoTheFourForms)
{
    // Indexes count from 0 while the ids count from 1, and -1 means that the part is absent:
    // "s3.gain" gives strip 2. Buses run A1, A2, B1, B2 as 0 to 3.
    struct Case
    {
        const char* id;
        int strip, bus, scene;
        const char* word;
        const char* param;
    };
    // Strips and scenes follow different rules. A strip number must be digits only and within
    // 1..8, or the whole id is refused. A scene number is read up to the first other character and
    // held to at most 4, so "sahne.3abc" gives index 2 and "sahne.9" index 3. 4294967298 is 2^32 +
    // 2, which would pass for scene 2 if it were cut to 32 bits.
    const Case cases[] = {
        { "s3.gain", 2, -1, -1, "gain", "" },
        { "s01.gain", 0, -1, -1, "gain", "" },
        { "s8.fx.eq_bas_db", 7, -1, -1, "fx", "eq_bas_db" },
        { "s1.fx", 0, -1, -1, "fx", "" },
        { "s1.pan.extra.tokens", 0, -1, -1, "pan", "" },
        { "s9.gain", -1, -1, -1, "", "" },
        { "s0.gain", -1, -1, -1, "", "" },
        { "s99999999999.gain", -1, -1, -1, "", "" }, // no wrap-around into 1..8
        { "s1x.gain", -1, -1, -1, "", "" },
        { "S1.gain", -1, -1, -1, "", "" },
        { "s1", -1, -1, -1, "", "" },
        { "s", -1, -1, -1, "", "" },
        { "B1.mute", -1, 2, -1, "mute", "" },
        { "A2.gain", -1, 1, -1, "gain", "" },
        { "A1", -1, -1, -1, "", "" },
        { "a1.gain", -1, -1, -1, "", "" },
        { "sahne.2", -1, -1, 1, "sahne", "" },
        { "sahne.9", -1, -1, 3, "sahne", "" },
        { "sahne.4294967298", -1, -1, 3, "sahne", "" },
        { "sahne.0", -1, -1, -1, "sahne", "" },
        { "sahne.-4", -1, -1, -1, "sahne", "" },
        { "sahne.x", -1, -1, -1, "sahne", "" },
        { "sahne.3abc", -1, -1, 2, "sahne", "" },
        { "sahne.sonraki", -1, -1, -1, "sahne", "sonraki" },
        { "sahne.onceki", -1, -1, -1, "sahne", "onceki" },
        { "sahne", -1, -1, -1, "", "" },
        { "kayit.x", -1, -1, -1, "kayit", "" },
        { "anlar", -1, -1, -1, "anlar", "" },
        { "Oynat", -1, -1, -1, "", "" },
        { "", -1, -1, -1, "", "" },
        { "x.y", -1, -1, -1, "", "" },
    };
    for (const auto& c : cases)
    {
        const auto p = parseTargetId (c.id);
        EXPECT_EQ (p.strip, c.strip) << c.id;
        EXPECT_EQ (p.bus, c.bus) << c.id;
        EXPECT_EQ (p.scene, c.scene) << c.id;
        EXPECT_EQ (p.word, juce::String (c.word)) << c.id;
        EXPECT_EQ (p.param, juce::String (c.param)) << c.id;
    }
}

TEST (MidiTargetIds, DescribeGivesKindRangeLawAndLabel)
{
    using K = TargetKind;
    using S = TargetScale;
    // An invalid id is expected to leave the default range 0..1, the linear scale and an empty
    // label, so those fields are checked for the bad rows too.
    struct Case
    {
        const char* id;
        bool valid;
        K kind;
        float min, max;
        S scale;
        const char* label;
    };
    // Parsing and describing are separate steps: "s1.fx" and "s1.volume" name a real strip, but no
    // target exists for them. The low cut starts at 19, a place on the scale that stands for off,
    // not a frequency.
    const Case cases[] = {
        { "s1.gain", true, K::continuous, -60, 12, S::faderLaw, "Fader" },
        { "s01.gain", true, K::continuous, -60, 12, S::faderLaw, "Fader" },
        { "s2.pan", true, K::continuous, -1, 1, S::linear, "Pan" },
        { "s3.mute", true, K::onOff, 0, 1, S::linear, "M · sessiz" },
        { "s4.solo", true, K::onOff, 0, 1, S::linear, "S · solo" },
        { "s5.mono", true, K::onOff, 0, 1, S::linear, "MONO" },
        { "s6.kalvor", true, K::onOff, 0, 1, S::linear, "KALVOR'ya gönder" },
        { "s7.B2", true, K::onOff, 0, 1, S::linear, "B2 gönder" },
        { "s1.fx.eq_acik", true, K::onOff, 0, 1, S::linear, "EQ · aç / kapa" },
        { "s1.fx.eq_bas_db", true, K::continuous, -12, 12, S::linear, "EQ · bas kazanç" },
        { "s1.fx.eq_orta_hz", true, K::continuous, 150, 8000, S::logarithmic, "EQ · orta frekans" },
        { "s1.fx.eq_orta_q", true, K::continuous, 0.3f, 8, S::logarithmic, "EQ · orta genişlik" },
        { "s1.fx.komp_oran", true, K::continuous, 1, 20, S::logarithmic, "Kompresör · oran" },
        { "s1.fx.komp_atak_ms", true, K::continuous, 0.5f, 100, S::logarithmic, "Kompresör · atak" },
        { "s1.fx.lowcut_hz", true, K::continuous, 19, 400, S::frequencyWithOff, "Low cut" },
        { "s1.fx.rev_mix", true, K::continuous, 0, 100, S::linear, "Reverb · miks" },
        { "s1.fx.dly_geri_besleme", true, K::continuous, 0, 90, S::linear, "Delay · geri besleme" },
        { "A1.gain", true, K::continuous, -60, 12, S::centredLevel, "Seviye" },
        { "B2.mute", true, K::onOff, 0, 1, S::linear, "Sessiz" },
        { "sahne.1", true, K::action, 0, 1, S::linear, "Sahne 1" },
        { "sahne.9", true, K::action, 0, 1, S::linear, "Sahne 4" },
        { "sahne.sonraki", true, K::action, 0, 1, S::linear, "Sonraki sahne" },
        { "sahne.onceki", true, K::action, 0, 1, S::linear, "Önceki sahne" },
        { "kayit", true, K::onOff, 0, 1, S::linear, "Kayıt (başlat / durdur)" },
        { "kayit.x", true, K::onOff, 0, 1, S::linear, "Kayıt (başlat / durdur)" },
        { "oynat", true, K::action, 0, 1, S::linear, "Son kaydı oynat" },
        { "durdur", true, K::action, 0, 1, S::linear, "Durdur" },
        { "anlar", true, K::action, 0, 1, S::linear, "Son anları kaydet" },
        // invalid ids: out-of-range channels, unknown effect keys and words
        { "s9.gain", false, K::continuous, 0, 1, S::linear, "" },
        { "s0.gain", false, K::continuous, 0, 1, S::linear, "" },
        { "s1x.gain", false, K::continuous, 0, 1, S::linear, "" },
        { "S1.gain", false, K::continuous, 0, 1, S::linear, "" },
        { "s1", false, K::continuous, 0, 1, S::linear, "" },
        { "s1.", false, K::continuous, 0, 1, S::linear, "" },
        { "s1.fx", false, K::continuous, 0, 1, S::linear, "" },
        { "s1.fx.yok", false, K::continuous, 0, 1, S::linear, "" },
        { "s1.fx.EQ_ACIK", false, K::continuous, 0, 1, S::linear, "" },
        { "s1.volume", false, K::continuous, 0, 1, S::linear, "" },
        { "A1.solo", false, K::continuous, 0, 1, S::linear, "" },
        { "sahne.0", false, K::continuous, 0, 1, S::linear, "" },
        { "sahne.x", false, K::continuous, 0, 1, S::linear, "" },
        { "x.y", false, K::continuous, 0, 1, S::linear, "" },
        { "", false, K::continuous, 0, 1, S::linear, "" },
    };
    for (const auto& c : cases)
    {
        const auto info = describeTarget (c.id);
        EXPECT_EQ (info.isValid(), c.valid) << c.id;
        // The id is kept as it was written: "s01.gain" is not shortened to "s1.gain", although
        // both reach the same fader.
        EXPECT_EQ (info.id, c.valid ? juce::String (c.id) : juce::String()) << c.id;
        EXPECT_EQ (info.kind, c.kind) << c.id;
        EXPECT_FLOAT_EQ (info.min, c.min) << c.id;
        EXPECT_FLOAT_EQ (info.max, c.max) << c.id;
        EXPECT_EQ (info.scale, c.scale) << c.id;
        EXPECT_EQ (info.label, u8 (c.label)) << c.id;
        // Describing leaves the group empty; only the catalogue fills it in.
        EXPECT_TRUE (info.group.isEmpty()) << c.id;
    }
}

TEST (MidiTargetIds, EveryEffectKeyIsDescribedWithItsOwnLabel)
{
    // Collects the labels so that the size check after the loop finds two keys sharing one label.
    std::set<juce::String> labels;
    for (const auto& p : getStripParams())
    {
        const auto info = describeTarget ("s4.fx." + juce::String (p.key));
        ASSERT_TRUE (info.isValid()) << p.key;
        EXPECT_EQ (info.kind, p.isFlag() ? TargetKind::onOff : TargetKind::continuous) << p.key;
        // An unknown key is given back as its own label, so a label equal to the key means that a
        // parameter has no text yet.
        EXPECT_NE (info.label, juce::String (p.key)) << p.key;
        labels.insert (info.label);
        // Both lookups must agree on the index, so the effect table here has to keep the order of
        // the strip parameters.
        EXPECT_EQ (fxParameterIndex (p.key), findStripParam (p.key));
    }
    EXPECT_EQ (labels.size(), getStripParams().size());
    EXPECT_EQ (fxParameterIndex ("yok"), -1);
    EXPECT_EQ (fxParameterIndex (""), -1);
    EXPECT_EQ (fxLabelOf ("yok"), "yok");
}

TEST (MidiTargetIds, DisplayNamesUseTheGivenNames)
{
    // These reach the function as plain pointers without a length, so the arrays must hold 8
    // tracks, 4 outputs and 4 scenes.
    const juce::String tracks[8] = { "Mik", "Gitar", "Oyun", "D", "E", "F", "G", "H" };
    const juce::String outputs[4] = { "KULAKLIK", u8 ("HOPARLÖR"), "YAYIN", "SOHBET" };
    const juce::String scenes[4] = { "Giriş", u8 ("Akşam"), "C", "D" };
    struct Case
    {
        const char* id;
        bool names;
        const char* expected;
    };
    // A track name replaces "TRACK 3", but an output keeps its code in front of the name and a
    // scene keeps its number. An unknown id is shown as written, with a note that it is not known.
    const Case cases[] = {
        { "s3.gain", false, "TRACK 3 · Fader" },          { "s3.gain", true, "Oyun · Fader" },
        { "s1.fx.rev_mix", true, "Mik · Reverb · miks" }, { "A2.mute", false, "A2 · Sessiz" },
        { "A2.mute", true, "A2 HOPARLÖR · Sessiz" },      { "sahne.2", false, "Sahne 2" },
        { "sahne.2", true, "Sahne 2 · Akşam" },           { "sahne.sonraki", true, "Sonraki sahne" },
        { "kayit", true, "Kayıt (başlat / durdur)" },     { "x.y", false, "x.y (bilinmiyor)" },
        { "s9.gain", true, "s9.gain (bilinmiyor)" },
    };
    for (const auto& c : cases)
    {
        const auto name = c.names ? targetDisplayName (c.id, tracks, outputs, scenes)
                                  : targetDisplayName (c.id, nullptr, nullptr, nullptr);
        EXPECT_EQ (name, u8 (c.expected)) << c.id;
    }
}

TEST (MidiTargetIds, CatalogueListsEveryTargetOnceInGroups)
{
    const auto cat = buildTargetCatalogue (nullptr, nullptr, nullptr);
    // 8 strips with 40 targets each make 320, 4 outputs with gain and mute add 8, and 6 scene and
    // 4 transport entries add 10. One more target per strip raises the total and the fixed indexes
    // from 320 on by 8.
    ASSERT_EQ (cat.size(), 338u);
    EXPECT_EQ (cat.front().id, "s1.gain");
    EXPECT_EQ (cat.front().group, "TRACK 1");
    EXPECT_EQ (cat.front().label, u8 ("TRACK 1 · Fader"));
    EXPECT_EQ (cat[40].id, "s2.gain");
    EXPECT_EQ (cat[320].id, "A1.gain");
    EXPECT_EQ (cat[320].group, u8 ("ÇIKIŞ A1"));
    EXPECT_EQ (cat[328].id, "sahne.1");
    EXPECT_EQ (cat[332].id, "sahne.onceki");
    EXPECT_EQ (cat.back().id, "anlar");
    EXPECT_EQ (cat.back().group, "KAYIT");

    std::set<juce::String> ids;
    for (const auto& e : cat)
    {
        ids.insert (e.id);
        // The catalogue must build its labels the same way as the display names, or a target would
        // be called one thing in the list and another elsewhere.
        EXPECT_EQ (e.label, targetDisplayName (e.id, nullptr, nullptr, nullptr));
    }
    // A repeated id would make the set smaller than the list.
    EXPECT_EQ (ids.size(), cat.size());

    const juce::String outputs[4] = { "KULAKLIK", u8 ("HOPARLÖR"), "YAYIN", "SOHBET" };
    const auto named = buildTargetCatalogue (nullptr, outputs, nullptr);
    // Index 322 is A2.gain: outputs begin at 320 and take two entries each.
    EXPECT_EQ (named[322].group, u8 ("ÇIKIŞ A2 · HOPARLÖR"));
    EXPECT_EQ (named[322].label, u8 ("A2 HOPARLÖR · Seviye"));
}

TEST (MidiTargetLaws, NormalisedValuesMapToTargetUnits)
{
    // A tolerance of 0 asks for the exact value, used where a limit, the centre or off must be hit
    // without rounding error.
    struct Case
    {
        const char* id;
        float n;
        float expected;
        float tolerance;
    };
    // The fader has 0 dB at 0.8 and moves 6 dB per 0.1 around it, so 102/127 = 0.803 gives 0.19,
    // kept as 0.2. Outputs have 0 dB at the middle instead. On the low cut, 4/127 gives 19 *
    // (400/19)^(4/127), about 20.9, kept as 21 Hz; 3/127 gives about 20.4 and counts as off. Half
    // way on a logarithmic scale is the geometric mean of the limits.
    const Case cases[] = {
        { "s1.gain", 0.0f, -60.0f, 0.0f },
        { "s1.gain", 1.0f, 12.0f, 0.0f },
        { "s1.gain", 102.0f / 127.0f, 0.2f, 1e-5f },
        { "s1.gain", 0.8f, 0.0f, 0.0f },
        { "s1.gain", 0.4f, -24.0f, 1e-5f },
        { "s1.gain", -3.0f, -60.0f, 0.0f },
        { "s1.gain", 7.0f, 12.0f, 0.0f },
        { "A1.gain", 0.5f, 0.0f, 0.0f },
        { "A1.gain", 1.0f, 12.0f, 0.0f },
        { "A1.gain", 63.0f / 127.0f, -0.4f, 1e-5f },
        { "A1.gain", 0.0f, -60.0f, 0.0f },
        { "s1.pan", 0.0f, -1.0f, 0.0f },
        { "s1.pan", 0.75f, 0.5f, 1e-6f },
        { "s1.fx.eq_orta_hz", 0.0f, 150.0f, 1e-3f },
        { "s1.fx.eq_orta_hz", 1.0f, 8000.0f, 1e-2f },
        { "s1.fx.eq_orta_hz", 0.5f, std::sqrt (150.0f * 8000.0f), 1e-2f },
        { "s1.fx.lowcut_hz", 0.0f, 0.0f, 0.0f },
        { "s1.fx.lowcut_hz", 3.0f / 127.0f, 0.0f, 0.0f },
        { "s1.fx.lowcut_hz", 4.0f / 127.0f, 21.0f, 0.0f },
        { "s1.fx.lowcut_hz", 1.0f, 400.0f, 0.0f },
    };
    for (const auto& c : cases)
        EXPECT_NEAR (valueFromNormalized (describeTarget (c.id), c.n), c.expected, c.tolerance)
            << c.id << " at " << c.n;
}

TEST (MidiTargetLaws, ValuesReadBackToTheirPosition)
{
    // Walks all 128 positions a 7-bit controller can send. The tolerance is smaller than one step,
    // which is about 0.0079, so a position cannot come back as its neighbour.
    for (const char* id : { "s1.gain", "A1.gain", "s1.pan", "s1.fx.komp_oran", "s1.fx.rev_boyut" })
    {
        const auto info = describeTarget (id);
        for (int step = 0; step <= 127; ++step)
        {
            const float n = (float) step / 127.0f;
            // fader and level values are kept to 0.1 dB, so their position moves a little
            EXPECT_NEAR (normalizedFromValue (info, valueFromNormalized (info, n)), n, 0.005f) << id << " " << step;
        }
    }

    // Tested apart from the loop, because several low positions all mean off and read back as 0:
    // position 3/127 would return 0.024 away from where it began.
    const auto lowcut = describeTarget ("s1.fx.lowcut_hz");
    EXPECT_EQ (normalizedFromValue (lowcut, 0.0f), 0.0f);
    EXPECT_EQ (normalizedFromValue (lowcut, 19.4f), 0.0f);
    EXPECT_GT (normalizedFromValue (lowcut, 21.0f), 0.0f);
    EXPECT_FLOAT_EQ (normalizedFromValue (lowcut, 400.0f), 1.0f);

    // Values beyond the range stop at the ends instead of giving a position outside 0..1.
    EXPECT_FLOAT_EQ (normalizedFromValue (describeTarget ("s1.gain"), 40.0f), 1.0f);
    EXPECT_FLOAT_EQ (normalizedFromValue (describeTarget ("s1.gain"), -200.0f), 0.0f);
    // Fader positions run the other way from the normalised values: 0 is the top at 12 dB and 1
    // the bottom at -60 dB. Not-a-number lands at the bottom, the quiet end.
    EXPECT_FLOAT_EQ (dbToFaderPos (std::nanf ("")), 1.0f);
    EXPECT_FLOAT_EQ (dbToFaderPos (12.0f), 0.0f);
    EXPECT_FLOAT_EQ (dbToFaderPos (-60.0f), 1.0f);
    // -30 dB sits at 0.7 from the top. The remaining 0.3 covers the last 30 dB, so that lower part
    // is steeper than the part above it.
    EXPECT_FLOAT_EQ (dbToFaderPos (-30.0f), 0.7f);
    EXPECT_FLOAT_EQ (faderPosToDb (0.7f), -30.0f);
    EXPECT_FLOAT_EQ (faderPosToDb (-1.0f), 12.0f);
    EXPECT_FLOAT_EQ (faderPosToDb (2.0f), -60.0f);
}

TEST (MidiTargetLaws, NotANumberTakesTheLowEndOfEveryLaw)
{
    const float nan = std::nanf ("");
    for (const char* id : { "s1.gain", "A1.gain", "s1.pan", "s1.fx.eq_orta_hz", "s1.fx.lowcut_hz" })
    {
        const auto info = describeTarget (id);
        // Equality also proves that the result is a number, because not-a-number never equals
        // anything, itself included.
        EXPECT_EQ (valueFromNormalized (info, nan), valueFromNormalized (info, 0.0f)) << id;
    }
    EXPECT_EQ (faderPosToDb (nan), -60.0f);

    auto engine = std::make_unique<Engine>();
    // True means that the level moved, so the value had to reach the engine as -60 rather than be
    // dropped.
    ASSERT_TRUE (write (*engine, "s1.gain", nan));
    EXPECT_EQ (engine->strips[0].levelDb.load(), -60.0f);
}

TEST (MidiTargetWrites, EachIdLandsInItsOwnFieldOnly)
{
    // The field is read by a plain function pointer straight from the engine, so an error shared
    // by the write and read functions cannot hide itself. Lambdas without captures convert to such
    // pointers.
    struct Case
    {
        const char* id;
        float n;
        float (*field) (Engine&);
        float expected;
    };
    // Each row must differ from the default of a fresh engine, since the first write has to report
    // a change; that is why the equaliser switch is written as 0. Switches turn on from 0.5
    // upwards. In the bus mask A2 is bit 1 and B1 bit 2, hence 2 and 4.
    const Case cases[] = {
        { "s2.gain", 1.0f, [] (Engine& e) { return e.strips[1].levelDb.load(); }, 12.0f },
        { "s2.pan", 0.0f, [] (Engine& e) { return e.strips[1].balance.load(); }, -1.0f },
        { "s3.mute", 1.0f, [] (Engine& e) { return (float) e.strips[2].mute.load(); }, 1.0f },
        { "s4.solo", 0.9f, [] (Engine& e) { return (float) e.strips[3].solo.load(); }, 1.0f },
        { "s5.mono", 0.5f, [] (Engine& e) { return (float) e.strips[4].mono.load(); }, 1.0f },
        { "s6.kalvor", 1.0f, [] (Engine& e) { return (float) e.strips[5].sendToLink.load(); }, 1.0f },
        { "s7.B1", 1.0f, [] (Engine& e) { return (float) e.strips[6].busMask.load(); }, 4.0f },
        { "s7.A2", 1.0f, [] (Engine& e) { return (float) e.strips[6].busMask.load(); }, 2.0f },
        { "s8.fx.rev_mix", 1.0f, [] (Engine& e) { return e.strips[7].rev_mix.load(); }, 100.0f },
        { "s8.fx.dly_acik", 1.0f, [] (Engine& e) { return (float) e.strips[7].dly_acik.load(); }, 1.0f },
        { "s1.fx.eq_acik", 0.0f, [] (Engine& e) { return (float) e.strips[0].eq_acik.load(); }, 0.0f },
        { "s1.fx.lowcut_hz", 1.0f, [] (Engine& e) { return e.strips[0].lowcut_hz.load(); }, 400.0f },
        { "B2.gain", 1.0f, [] (Engine& e) { return e.outputs[3].levelDb.load(); }, 12.0f },
        { "A2.mute", 1.0f, [] (Engine& e) { return (float) e.outputs[1].mute.load(); }, 1.0f },
    };
    for (const auto& c : cases)
    {
        auto engine = std::make_unique<Engine>();
        // A second engine that is never written gives the defaults to compare with, so no default
        // has to be repeated in the test.
        auto untouched = std::make_unique<Engine>();
        EXPECT_TRUE (write (*engine, c.id, c.n)) << c.id;
        EXPECT_FLOAT_EQ (c.field (*engine), c.expected) << c.id;
        EXPECT_FALSE (write (*engine, c.id, c.n)) << c.id << ": a second equal write changes nothing";
        // A switch reads back as 1 whatever position turned it on, so 0.9 returns 1; other targets
        // return the position that was written.
        EXPECT_NEAR (read (*engine, c.id), c.n >= 0.5f && describeTarget (c.id).kind == TargetKind::onOff ? 1.0f : c.n,
                     0.005f)
            << c.id;

        // every other target still reads as on a fresh engine, but for the
        // section switch that a moved effect value turns on
        const juce::String id (c.id);
        // Builds the strip's own effect prefix, "s8.fx." for "s8.fx.rev_mix", so that section
        // switches on the other seven strips are still compared.
        const auto sectionSwitches = id.upToFirstOccurrenceOf (".", true, false) + "fx.";
        for (const auto& other : buildTargetCatalogue (nullptr, nullptr, nullptr))
        {
            if (other.id == id
                || (id.contains (".fx.") && other.id.startsWith (sectionSwitches) && other.id.endsWith ("_acik")))
                continue;
            // Exact equality is fair here, as both sides read through the same calculation and
            // only a stray write could part them.
            EXPECT_EQ (read (*engine, other.id), read (*untouched, other.id)) << c.id << " touched " << other.id;
        }
    }
}

TEST (MidiTargetWrites, BusBitsChangeOneBitAndKeepTheRest)
{
    auto engine = std::make_unique<Engine>();
    // From the low bit up this is A1, A2 and B2 on, with B1 off. Setting A1 again reports no
    // change, B1 adds 4, and clearing A2 takes 2 away, which leaves 1101.
    engine->strips[0].busMask = 0b1011u;
    EXPECT_FALSE (write (*engine, "s1.A1", 1.0f));
    EXPECT_TRUE (write (*engine, "s1.B1", 1.0f));
    EXPECT_EQ (engine->strips[0].busMask.load(), 0b1111u);
    EXPECT_TRUE (write (*engine, "s1.A2", 0.0f));
    EXPECT_EQ (engine->strips[0].busMask.load(), 0b1101u);
    EXPECT_EQ (read (*engine, "s1.A2"), 0.0f);
    EXPECT_EQ (read (*engine, "s1.B2"), 1.0f);
}

TEST (MidiTargetWrites, PanSnapsToCentreOnlyForAbsoluteWrites)
{
    auto engine = std::make_unique<Engine>();
    // Starts away from the centre so that the snap itself counts as a change.
    engine->strips[0].balance = 0.5f;
    EXPECT_TRUE (write (*engine, "s1.pan", 64.0f / 127.0f, true));
    EXPECT_EQ (engine->strips[0].balance.load(), 0.0f);
    // Position 64/127 stands for 2 * 64/127 - 1 = 1/127, just right of the centre. An absolute
    // knob cannot hit the centre exactly, so it snaps; a relative move must not, or small steps
    // would stick there.
    EXPECT_TRUE (write (*engine, "s1.pan", 64.0f / 127.0f, false));
    EXPECT_NEAR (engine->strips[0].balance.load(), 1.0f / 127.0f, 1e-5f);
}

TEST (MidiTargetWrites, InvalidIdsAndMissingEngineChangeNothing)
{
    auto engine = std::make_unique<Engine>();
    // The last two ids are valid, but they act through callbacks that the helper never sets.
    for (const char* id : { "s9.gain", "s0.mute", "s1.fx.yok", "s1.fx", "A1.solo", "x.y", "", "sahne.1", "oynat" })
    {
        EXPECT_FALSE (write (*engine, id, 1.0f)) << id;
        EXPECT_EQ (read (*engine, id), 0.0f) << id;
    }
    TargetInfo forged; // a row-less key that slipped past describe
    // The target is built by hand, so it says nothing about whether the key exists; the write must
    // look the key up again and refuse it.
    forged.id = "s1.fx.yok";
    MidiTargetContext ctx;
    ctx.engine = engine.get();
    EXPECT_FALSE (setTargetValue (forged, ctx, 1.0f, true));

    // Neither an engine nor a callback is set, and both the engine targets and the recording word
    // have to cope with that.
    MidiTargetContext empty;
    EXPECT_FALSE (setTargetValue (describeTarget ("s1.gain"), empty, 1.0f, true));
    EXPECT_EQ (getTargetValue (describeTarget ("s1.mute"), empty), 0.0f);
    EXPECT_FALSE (setTargetValue (describeTarget ("kayit"), empty, 1.0f, true));
}

TEST (MidiTargetWrites, MovingAnEffectValueSwitchesItsSectionOn)
{
    // The section is a pointer to a member, so one loop can look at a different switch for each
    // row.
    struct Case
    {
        const char* key;
        float n;
        bool compressorOn;
        float ratio;
        std::atomic<std::uint8_t> Strip::*section;
        bool expectedOn;
        float expectedRatio;
    };
    // Switching the compressor on by another of its values raises a ratio of 1, which would do
    // nothing, to 3; a ratio of 2 is kept. Writing the ratio itself keeps the written value, even
    // 1. The gate threshold spans 80 dB, so 1/80 is one decibel above the bottom, the first value
    // that turns the gate on.
    const Case cases[] = {
        { "rev_mix", 1.0f, false, 1.0f, &Strip::rev_acik, true, 1.0f },
        { "dly_ms", 0.3f, false, 1.0f, &Strip::dly_acik, true, 1.0f },
        { "lim_tavan_db", 0.0f, false, 1.0f, &Strip::lim_acik, true, 1.0f },
        { "eq_bas_db", 1.0f, false, 1.0f, &Strip::eq_acik, true, 1.0f },
        { "gate_esik_db", 0.0f, false, 1.0f, &Strip::gate_acik, false, 1.0f },        // -80 dB: gate stays off
        { "gate_esik_db", 1.0f / 80.0f, false, 1.0f, &Strip::gate_acik, true, 1.0f }, // -79 dB
        { "komp_atak_ms", 0.2f, false, 1.0f, &Strip::komp_acik, true, 3.0f },
        { "komp_atak_ms", 0.2f, false, 2.0f, &Strip::komp_acik, true, 2.0f },
        { "komp_atak_ms", 0.2f, true, 1.0f, &Strip::komp_acik, true, 1.0f }, // already on: ratio kept
        { "komp_oran", 0.0f, false, 1.5f, &Strip::komp_acik, true, 1.0f },   // the written ratio stays
        { "lowcut_hz", 1.0f, false, 1.0f, &Strip::eq_acik, false, 1.0f },    // switches nothing on
    };
    for (const auto& c : cases)
    {
        auto engine = std::make_unique<Engine>();
        auto& s = engine->strips[2];
        // A fresh engine has the equaliser on, so it is cleared first; otherwise the rows could
        // not show whether the write switched it.
        s.eq_acik = 0;
        s.komp_acik = c.compressorOn ? 1 : 0;
        s.komp_oran = c.ratio;
        // -40 differs from both -80 and -79, so each threshold row is a real move.
        s.gate_esik_db = -40.0f;
        EXPECT_TRUE (write (*engine, "s3.fx." + juce::String (c.key), c.n)) << c.key;
        EXPECT_EQ ((s.*c.section).load() != 0, c.expectedOn) << c.key << " at " << c.n;
        EXPECT_FLOAT_EQ (s.komp_oran.load(), c.expectedRatio) << c.key << " at " << c.n;
        // Strip 2 is the neighbour of the written strip 3 and must keep its reverb off.
        EXPECT_EQ (engine->strips[1].rev_acik.load(), 0) << c.key;
    }

    // an unchanged value is no move: nothing is switched on
    auto engine = std::make_unique<Engine>();
    // Position 1 maps to 100, which the strip already holds, so the write stops before it reaches
    // the section switch.
    engine->strips[0].rev_mix = 100.0f;
    EXPECT_FALSE (write (*engine, "s1.fx.rev_mix", 1.0f));
    EXPECT_EQ (engine->strips[0].rev_acik.load(), 0);
}

TEST (MidiTargetWrites, RecordingWordTogglesOnlyTowardsTheWantedState)
{
    // The callback can only toggle, so the write has to compare the wanted state with the current
    // one first; a repeated "on" would otherwise stop the recording.
    struct Case
    {
        bool haveIsRecording;
        bool recording;
        float n;
        bool expectedToggle;
    };
    const Case cases[] = {
        { true, true, 1.0f, false },   { true, true, 0.0f, true },   { true, false, 1.0f, true },
        { true, false, 0.0f, false },  { false, false, 1.0f, true }, // no answer counts as not recording
        { false, false, 0.0f, false },
    };
    for (const auto& c : cases)
    {
        int toggles = 0;
        MidiTargetContext ctx;
        ctx.toggleRecording = [&] { ++toggles; };
        if (c.haveIsRecording)
            ctx.isRecording = [&] { return c.recording; };
        // The return value must follow the toggle: true only when the callback ran.
        EXPECT_EQ (setTargetValue (describeTarget ("kayit"), ctx, c.n, true), c.expectedToggle);
        EXPECT_EQ (toggles, c.expectedToggle ? 1 : 0);
    }
}

TEST (MidiTargetReads, TransportAndScenesAskTheContext)
{
    MidiTargetContext ctx;
    // With no callback set each of these reads 0, so a control surface can ask before the rest is
    // connected.
    for (const char* id : { "kayit", "oynat", "anlar", "sahne.1", "sahne.sonraki", "durdur" })
        EXPECT_EQ (getTargetValue (describeTarget (id), ctx), 0.0f) << id;

    ctx.isRecording = [] { return true; };
    ctx.isPlaying = [] { return true; };
    ctx.isRetroBufferOn = [] { return true; };
    // Scenes count from 0 here, so 1 lights "sahne.2" and leaves "sahne.1" dark.
    ctx.currentScene = [] { return 1; };
    EXPECT_EQ (getTargetValue (describeTarget ("kayit"), ctx), 1.0f);
    EXPECT_EQ (getTargetValue (describeTarget ("oynat"), ctx), 1.0f);
    EXPECT_EQ (getTargetValue (describeTarget ("anlar"), ctx), 1.0f);
    EXPECT_EQ (getTargetValue (describeTarget ("sahne.2"), ctx), 1.0f);
    EXPECT_EQ (getTargetValue (describeTarget ("sahne.1"), ctx), 0.0f);
    // Stepping to the next scene and stopping have no state of their own, so they read 0 even
    // while everything else reports on.
    EXPECT_EQ (getTargetValue (describeTarget ("sahne.sonraki"), ctx), 0.0f);
    EXPECT_EQ (getTargetValue (describeTarget ("durdur"), ctx), 0.0f);
}
