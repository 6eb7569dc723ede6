/*
 * Checks which light messages go out for the engine's levels and the macros' target values. Each
 * test plugs fake outputs, changes engine state, calls updateFeedback with a chosen time, and
 * compares the decoded bytes or the meter's key colours. Reading a fake output also empties it, so
 * each check sees only what was sent since the one before. No real clock is involved, which keeps
 * hold times and blinking exact. The last two tests call the naming, scaling and layout helpers
 * directly, without an engine or outputs.
 */
#include "MidiOutputFake.h"

#include "midi/ControlText.h"
#include "midi/LedFeedback.h"
#include "midi/MidiCikislari.h"
#include "midi/MidiTargets.h"

#include "engine/Engine.h"

#include <cmath>

using namespace bramo;
using namespace bramo::midi;
using namespace bramo::midi::test;

namespace
{
using Lines = std::vector<std::string>;
// Seconds between two ticks, one thirtieth. It is passed on each call whatever nowMs says, so a
// test about speed must space its ticks to match.
constexpr double dt = 0.033333335;

struct Feedback : ::testing::Test
{
    // Shared with the output system inside outs, so a test can read what was sent. It must be
    // declared before outs, whose initialiser uses it.
    std::shared_ptr<FakeOutputs> fake = std::make_shared<FakeOutputs>();
    std::unique_ptr<Engine> engine = std::make_unique<Engine>();
    MidiTargetContext context;
    MidiCikislari outs { std::make_unique<FakeOutputSystem> (fake) };
    std::vector<Macro> macros;
    std::vector<LedMeter> meters;

    Feedback()
    {
        context.engine = engine.get();
        // The tests compare everything that was sent, so an extra logo message would make them
        // fail.
        outs.logoEnabled = false;
        outs.clock = [] { return 0.0; };
    }

    // The device has to be present and enabled before rescan can open it. The final take throws
    // away whatever opening sent, so a test starts with an empty record.
    void plug (const juce::String& name, const juce::String& id)
    {
        fake->add (name, id);
        outs.enabled.add (juce::MidiDeviceInfo (name, id));
        outs.rescan();
        fake->take (id);
    }

    void tick (double nowMs) { updateFeedback (macros, meters, context, outs, nowMs, dt); }

    // The keys are notes 11, 21, 31 and so on, from the bottom of the bar up. Everything else
    // stays at the LedMeter defaults.
    static LedMeter barMeter (int keys, bool tepe = false)
    {
        LedMeter m;
        for (int i = 0; i < keys; ++i)
            m.noktalar.push_back ({ LedMeterKey::note, 11 + 10 * i });
        m.tepe = tepe;
        return m;
    }

    static std::vector<int> colours (const LedMeter& m)
    {
        std::vector<int> v;
        for (int i = 0; i < (int) m.noktalar.size(); ++i)
            v.push_back (meterKeyColour (m, i));
        return v;
    }
};
} // namespace

TEST_F (Feedback, BarAtMinusSixLightsSevenKeysGreenThenYellow)
{
    plug ("LPX MIDI", "x");
    meters.push_back (barMeter (8));
    // -6 dB in the default range of -48 to 0 lies at 42/48 = 0.875, and 0.875 * 8 keys lights 7.
    // The lowest five are green, the next two yellow, and the eighth keeps the unlit colour 0.
    engine->strips[0].ledPeak = std::pow (10.0f, -6.0f / 20.0f);
    tick (0.0);

    EXPECT_EQ (colours (meters[0]), (std::vector<int> { 21, 21, 21, 21, 21, 13, 13, 0 }));
    EXPECT_EQ (decodeWithMido (fake->take ("x")),
               (Lines { "note_on channel=0 note=11 velocity=21", "note_on channel=0 note=21 velocity=21",
                        "note_on channel=0 note=31 velocity=21", "note_on channel=0 note=41 velocity=21",
                        "note_on channel=0 note=51 velocity=21", "note_on channel=0 note=61 velocity=13",
                        "note_on channel=0 note=71 velocity=13", "note_on channel=0 note=81 velocity=0" }));
    EXPECT_EQ (engine->strips[0].ledPeak.load(), 0.0f);

    // A steady level sends nothing more.
    engine->strips[0].ledPeak = std::pow (10.0f, -6.0f / 20.0f);
    tick (33.0);
    EXPECT_TRUE (fake->take ("x").empty());
}

TEST_F (Feedback, PeakHoldTimeline)
{
    plug ("LPX MIDI", "x");
    meters.push_back (barMeter (8, true));
    meters.push_back (barMeter (8, false));
    // This meter has the same source and the same burst, so the two differ only in peak hold and
    // device.
    meters[1].cihazAdi = "yok"; // kept, never sent
    engine->strips[0].ledPeak = 1.0f;

    // Ticks at k × 1/30 s; the burst at tick 0, silence after it.
    std::vector<std::pair<int, int>> topKeyByTick; // tick → index of the highest lit key, -1 none
    float unheldPeakAt45 = 0.0f;
    for (int k = 0; k <= 75; ++k)
    {
        // Tick 45 falls at 1500 ms, the end of the hold time.
        tick (k * 100.0 / 3.0);
        if (k == 45)
            unheldPeakAt45 = meters[1].peak;
        const auto c = colours (meters[0]);
        int top = -1;
        // A held peak lights one key above the bar with dark keys between, so the highest lit key
        // is wanted, not the number of lit keys.
        for (int i = 0; i < 8; ++i)
            if (c[(size_t) i] != 0)
                top = i;
        topKeyByTick.emplace_back (k, top);
    }

    // Held at the top key (red) for 1.5 s while the bar falls away …
    EXPECT_EQ (topKeyByTick[45].second, 7);
    EXPECT_EQ (colours (meters[0])[7], 0);
    // … then falling 2 positions a second: 1 - (k - 45) / 15 gives floor(8 p - 0.5).
    for (int k = 46; k <= 75; ++k)
    {
        // At tick 46 p is 0.933, and floor (7.47 - 0.5) gives key 6. At tick 59 p is 0.067, which
        // still gives key 0. At tick 60 the product is just over 1, so max makes p 0 and no key is
        // expected.
        const double p = std::max (0.0, 1.0 - (k - 45) * 2.0 * dt);
        const int expected = p > 0.0 ? (int) std::floor (8.0 * p - 0.5) : -1;
        EXPECT_EQ (topKeyByTick[(size_t) k].second, expected < 0 ? -1 : expected) << "tick " << k;
    }
    // Without peak hold the same meter shows no extra key once the bar is gone.
    EXPECT_EQ (colours (meters[1]), std::vector<int> (8, 0));
    EXPECT_EQ (unheldPeakAt45, 1.0f); // tracked all the same
}

TEST_F (Feedback, MeterWordsAreTakenEvenWithoutMeters)
{
    engine->strips[2].ledPeak = 1.0f;
    engine->outputs[1].ledPeak = 1.0f;
    tick (0.0);
    EXPECT_EQ (engine->strips[2].ledPeak.load(), 0.0f);
    EXPECT_EQ (engine->outputs[1].ledPeak.load(), 0.0f);

    // A meter made now starts from silence, not from the maximum since start-up.
    auto m = barMeter (8);
    // Strip 3 is the one that peaked before this meter existed, so a word left untaken would show
    // up here as a level.
    m.kaynak = "s3";
    meters.push_back (m);
    tick (33.0);
    EXPECT_EQ (meters[0].level, 0.0f);
}

TEST_F (Feedback, MacroLightsByModeAndProfile)
{
    plug ("LPX MIDI", "x");
    plug ("Kutu", "k");

    Macro mute;
    // Channels count from 1 here and from 0 in the decoded text, so channel 1 is expected as
    // channel=0.
    mute.source = { "", "LPX MIDI", MidiControl::note, 1, 36 };
    mute.hedefler = { { "s1.mute" } };
    mute.isik.kip = 2;
    mute.isik.kapali = 7;
    macros.push_back (mute);

    Macro fader;
    fader.source = { "", "Kutu", MidiControl::controlChange, 2, 7 };
    fader.hedefler = { { "s1.gain" } };
    macros.push_back (fader); // automatic light: value mode on a non-RGB device

    Macro bend = fader;
    bend.source = { "", "Kutu", MidiControl::pitchBend, 1, 0 };
    bend.isik.kip = 3;
    macros.push_back (bend);
    Macro bendColour = bend;
    // Pitch bend has no colour to show, so this copy adds no line: the expected list has one
    // pitchwheel entry for the two macros.
    bendColour.isik.kip = 2;
    macros.push_back (bendColour);

    engine->strips[0].mute = 1;
    // The value 0.5 scales to 63.5 and is sent as 64 on the controller. On pitch bend it is the
    // middle, which the decoder shows as 0.
    ASSERT_TRUE (setTargetValue (describeTarget ("s1.gain"), context, 0.5f, true));
    tick (0.0);
    EXPECT_EQ (decodeWithMido (fake->take ("x")), (Lines { "note_on channel=0 note=36 velocity=21" }));
    EXPECT_EQ (decodeWithMido (fake->take ("k")),
               (Lines { "control_change channel=1 control=7 value=64", "pitchwheel channel=0 pitch=0" }));

    // Blinking: lit for the first 350 ms of every 700.
    macros[0].isik.yanip = true;
    // 350 ms is the first moment of the dark half and gives the off colour 7. At 700 ms the cycle
    // starts again with 21.
    tick (350.0);
    EXPECT_EQ (decodeWithMido (fake->take ("x")), (Lines { "note_on channel=0 note=36 velocity=7" }));
    tick (700.0);
    EXPECT_EQ (decodeWithMido (fake->take ("x")), (Lines { "note_on channel=0 note=36 velocity=21" }));
}

TEST (LedMeterFunctions, SourcesPositionsAndColumns)
{
    // Tracks take indexes 0 to 7 and the outputs 8 to 11. Leading zeros and trailing text are
    // tolerated, the case of the letter is not, and a number too large for an int must give -1 and
    // not wrap into the range.
    const std::pair<const char*, int> sources[] = { { "s1", 0 },  { "s8", 7 },     { "s9", -1 },
                                                    { "s", -1 },  { "s0003x", 2 }, { "A1", 8 },
                                                    { "B2", 11 }, { "b2", -1 },    { "s99999999999", -1 } };
    for (const auto& [k, index] : sources)
        EXPECT_EQ (meterSourceIndex (k), index) << k;

    // Only the first entry of each array is named. An empty track name falls back to its number,
    // and null arrays are accepted.
    const juce::String tracks[8] = { "Mikrofon" };
    const juce::String outputs[4] = { "Kulak" };
    EXPECT_EQ (meterSourceName ("s1", tracks, outputs), "Mikrofon");
    EXPECT_EQ (meterSourceName ("s2", tracks, outputs), "TRACK 2");
    EXPECT_EQ (meterSourceName ("A1", tracks, outputs), juce::String (juce::CharPointer_UTF8 ("A1 \xc2\xb7 Kulak")));
    EXPECT_EQ (meterSourceName ("A2", nullptr, nullptr), "A2");
    EXPECT_EQ (meterSourceName ("x", nullptr, nullptr), "?");

    // 0.000001 is -120 dB, far below the range, and must give exactly 0, not a negative position.
    EXPECT_EQ (levelToMeterPosition (0.000001f, -48.0f, 0.0f), 0.0f);
    LedMeter value;
    value.bicim = 1;
    value.level = 0.000001f;
    value.noktalar = { { LedMeterKey::controlChange, 7 } };
    EXPECT_EQ (meterKeyColour (value, 0), 0);

    // The number of rows is limited to 1 to 8, so 0 gives one key per meter and 12 gives eight. A
    // key is 10 * row + column, which makes the top of the eighth column 88.
    const auto one = makeColumnMeters ("LPX MIDI", 0);
    ASSERT_EQ (one.size(), 8u);
    EXPECT_EQ (one[0].noktalar, (std::vector<LedMeterKey> { { LedMeterKey::note, 11 } }));
    EXPECT_EQ (one[7].noktalar, (std::vector<LedMeterKey> { { LedMeterKey::note, 18 } }));
    const auto full = makeColumnMeters ("LPX MIDI", 12);
    EXPECT_EQ (full[7].noktalar.size(), 8u);
    EXPECT_EQ (full[7].noktalar.back().number, 88);
    EXPECT_EQ (full[2].kaynak, "s3");
}

TEST (ControlText, DescribesLearnedControls)
{
    // Note 60 is C3, so the octave is the number divided by 12, less 2, and note 0 is C-2. Note
    // 130 is past the MIDI range and gets no name. Programs are shown counting from 1. A hex
    // escape takes in every hex digit after it, so the text that follows one must not start with a
    // digit or a to f.
    const std::pair<MidiControl, const char*> cases[] = {
        { { "", "", MidiControl::controlChange, 1, 7 }, "CC 7" },
        { { "", "", MidiControl::note, 1, 60 }, "N 60 \xc2\xb7 C3" },
        { { "", "", MidiControl::note, 1, 63 }, "N 63 \xc2\xb7 D#3" },
        { { "", "", MidiControl::note, 1, 0 }, "N 0 \xc2\xb7 C-2" },
        { { "", "", MidiControl::note, 1, 130 }, "N 130 \xc2\xb7 " },
        { { "", "", MidiControl::pitchBend, 1, 0 }, "Pitch bend" },
        { { "", "", MidiControl::programChange, 1, 0 }, "Program 1" },
        { {}, "\xc3\xb6\xc4\x9frenilmedi" },
    };
    for (const auto& [control, text] : cases)
        EXPECT_EQ (describeMidiControl (control), juce::String (juce::CharPointer_UTF8 (text)));
}
