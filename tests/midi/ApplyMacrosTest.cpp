/*
 * Feeds MIDI messages to macros and checks what reaches the Engine, the callbacks and the macro's
 * own run-time state. The fixture owns the engine and a context pointing at it, and the context's
 * callbacks log into a list, so engine writes and actions can both be observed. A test typically
 * builds a macro from a sample message, applies more messages in a set order and reads the target
 * back on a 0 to 1 scale. Press state stays in the macro between calls, so that order matters. The
 * last tests check source matching alone and then the whole path over a list of macros.
 */
#include "midi/ApplyMacros.h"
#include "midi/MidiTargets.h"

#include "engine/Engine.h"

#include <gtest/gtest.h>

#include <memory>

using namespace bramo;
using namespace bramo::midi;

namespace
{
using Msg = juce::MidiMessage;

// The value comes first here, while controllerEvent takes the number first: cc (0, 8) is
// controller 8 at value 0.
Msg cc (int value, int number = 7, int channel = 1)
{
    return Msg::controllerEvent (channel, number, value);
}
Msg noteOn (int velocity, int note = 36, int channel = 1)
{
    // The cast picks JUCE's byte overload; a plain int would be ambiguous with the float one,
    // whose velocity runs from 0 to 1. Velocity 0 gives a message that JUCE reports as a note off.
    return Msg::noteOn (channel, note, (juce::uint8) velocity);
}
Msg noteOff (int note = 36, int channel = 1)
{
    return Msg::noteOff (channel, note);
}
Msg bend (int value, int channel = 1)
{
    return Msg::pitchWheel (channel, value);
}
Msg program (int number = 0, int channel = 1)
{
    return Msg::programChange (channel, number);
}

// Takes only the kind and number from a sample message. The device fields stay empty and the
// channel is 0, which sourceMatches accepts as any device and any channel. The last return expects
// a program change, so a sample must be one of the four kinds built above.
MidiControl sourceOf (const Msg& m)
{
    if (m.isController())
        return { "", "", MidiControl::controlChange, 0, m.getControllerNumber() };
    if (m.isNoteOnOrOff())
        return { "", "", MidiControl::note, 0, m.getNoteNumber() };
    if (m.isPitchWheel())
        return { "", "", MidiControl::pitchBend, 0, 0 };
    return { "", "", MidiControl::programChange, 0, m.getProgramChangeNumber() };
}

struct Macros : ::testing::Test
{
    // googletest builds a new fixture for each test, so no engine state carries over. The context
    // holds a raw pointer to this engine, which is declared first and so outlives it.
    std::unique_ptr<Engine> engine = std::make_unique<Engine>();
    MidiTargetContext ctx;
    std::vector<juce::String> actions;
    int scene = 0;

    Macros()
    {
        ctx.engine = engine.get();
        // The scene is stored as well as logged, because currentScene reads it back: two "next"
        // actions in a row must count on from each other.
        ctx.selectScene = [this] (int s) {
            actions.push_back ("scene " + juce::String (s));
            scene = s;
        };
        ctx.currentScene = [this] { return scene; };
        ctx.play = [this] { actions.push_back ("play"); };
        ctx.stop = [this] { actions.push_back ("stop"); };
        ctx.saveRecentMoments = [this] { actions.push_back ("save"); };
    }

    // Builds a macro with one target. Only the kind and number of kindOf count, so the value
    // inside the sample message has no effect on the result.
    static Macro make (int kip, const Msg& kindOf, const char* target, float alt = 0.0f, float ust = 1.0f,
                       bool ters = false)
    {
        Macro m;
        m.kip = kip;
        m.source = sourceOf (kindOf);
        m.hedefler = { { target, alt, ust, ters } };
        return m;
    }

    float value (const char* id) { return getTargetValue (describeTarget (id), ctx); }
    void set (const char* id, float n) { setTargetValue (describeTarget (id), ctx, n, false); }
    // Goes straight to one macro without comparing the message with its source, which lets a test
    // send a note or a program change to a macro made for a control change. The result tells
    // whether something changed or fired.
    bool apply (Macro& m, const Msg& msg) { return applyMessageToMacro (m, msg, ctx); }
};
} // namespace

TEST_F (Macros, RelativeControlChangesStepByTheirOffset)
{
    struct Case
    {
        int value;
        bool ters;
        float alt, ust, start, expected;
    };
    // Values 1 to 63 step up by that many 127ths, and 65 to 127 step down by 128 minus the value,
    // so 65 moves by -63/127; 0 and 64 stand still. ters swaps the direction. The sum is then
    // limited to the span between alt and ust in either order: 0.1 less one step ends at 0.2 in
    // the range 0.2 to 0.6.
    const Case cases[] = {
        { 64, false, 0, 1, 0.5f, 0.5f },
        { 0, false, 0, 1, 0.5f, 0.5f },
        { 1, false, 0, 1, 0.5f, 0.5f + 1.0f / 127.0f },
        { 63, false, 0, 1, 0.5f, 0.5f + 63.0f / 127.0f },
        { 65, false, 0, 1, 0.5f, 0.5f - 63.0f / 127.0f },
        { 127, false, 0, 1, 0.5f, 0.5f - 1.0f / 127.0f },
        { 1, true, 0, 1, 0.5f, 0.5f - 1.0f / 127.0f },
        { 127, true, 0, 1, 0.5f, 0.5f + 1.0f / 127.0f },
        { 63, false, 0.2f, 0.6f, 0.5f, 0.6f }, // stops at the range's end
        { 63, false, 0.6f, 0.2f, 0.5f, 0.6f }, // a downward range limits the same way
        { 1, false, 0.2f, 0.6f, 0.9f, 0.6f },  // a value outside the range is pulled in
        { 127, false, 0.2f, 0.6f, 0.1f, 0.2f },
    };
    for (const auto& c : cases)
    {
        // The start value must be written for each case, since a relative step builds on what the
        // engine holds.
        set ("s1.pan", c.start);
        auto m = make (relative, cc (0), "s1.pan", c.alt, c.ust, c.ters);
        const bool changed = apply (m, cc (c.value));
        EXPECT_NEAR (value ("s1.pan"), c.expected, 1e-5f) << "value " << c.value;
        // The result must be false when the value stays put, as with 0 and 64, and true when
        // limiting alone moves it.
        EXPECT_EQ (changed, std::abs (c.expected - c.start) > 1e-6f) << "value " << c.value;
    }
    // relative writes are not snapped to the centre
    set ("s1.pan", 0.5f);
    auto m = make (relative, cc (0), "s1.pan");
    apply (m, cc (1));
    // Balance runs from -1 to 1, twice the width of the 0 to 1 scale, so one step of 1/127 shows
    // up as 2/127. A snap to the centre would leave 0.
    EXPECT_NEAR (engine->strips[0].balance.load(), 2.0f / 127.0f, 1e-5f);
}

TEST_F (Macros, RelativeModeIgnoresStepLessSourcesOnContinuousTargets)
{
    for (const auto& msg : { noteOn (100), bend (16383), program (0) })
    {
        set ("s1.pan", 0.5f);
        auto m = make (relative, msg, "s1.pan");
        EXPECT_FALSE (apply (m, msg));
        EXPECT_NEAR (value ("s1.pan"), 0.5f, 1e-6f);
    }
    // an on/off target follows the value as in absolute mode
    auto m = make (relative, noteOn (1), "s1.mute");
    // 100/127 is above one half and switches on, 10/127 is below and switches off. No note off
    // lies between the two, so the value decides here and not a press edge.
    EXPECT_TRUE (apply (m, noteOn (100)));
    EXPECT_EQ (engine->strips[0].mute.load(), 1);
    EXPECT_TRUE (apply (m, noteOn (10)));
    EXPECT_EQ (engine->strips[0].mute.load(), 0);
}

TEST_F (Macros, AbsoluteMapsTheControlIntoTheRange)
{
    struct Case
    {
        Msg msg;
        float alt, ust;
        bool ters;
        float expected;
    };
    // The control is read as 0 to 1, turned into 1 minus itself when ters is set, then placed at
    // alt + reading * (ust - alt). Bend 4096 reads as about 0.25, so 0.2 to 0.6 gives 0.3.
    // Controller 0 with ters reads as 1, so 0.8 to 0.2 gives 0.2. A program change reads as 1
    // whatever its number.
    const Case cases[] = {
        { cc (0), 0, 1, false, 0.0f },
        { cc (127), 0, 1, false, 1.0f },
        { cc (127), 0.25f, 0.75f, false, 0.75f },
        { cc (0), 0.25f, 0.75f, false, 0.25f },
        { cc (0), 0.8f, 0.2f, false, 0.8f }, // downward range
        { cc (127), 0.8f, 0.2f, false, 0.2f },
        { cc (0), 0.8f, 0.2f, true, 0.2f }, // inverted downward range runs upward again
        { cc (127), 0.8f, 0.2f, true, 0.8f },
        { cc (127), 0, 1, true, 0.0f },
        { noteOn (127), 0, 1, false, 1.0f },
        { noteOn (64), 0, 1, false, 64.0f / 127.0f },
        { bend (0), 0, 1, false, 0.0f }, // 14-bit source
        { bend (16383), 0, 1, false, 1.0f },
        { bend (8192), 0, 1, false, 8192.0f / 16383.0f },
        { bend (4096), 0.2f, 0.6f, false, 0.2f + 0.4f * 4096.0f / 16383.0f },
        { program (5), 0, 1, false, 1.0f },
    };
    for (const auto& c : cases)
    {
        // Each expected value lies further from 0.5 than the tolerance, so a message that wrote
        // nothing would fail. Bend 8192 is the closest, about 0.00003 away.
        set ("s2.fx.rev_mix", 0.5f);
        auto m = make (absolute, c.msg, "s2.fx.rev_mix", c.alt, c.ust, c.ters);
        apply (m, c.msg);
        EXPECT_NEAR (value ("s2.fx.rev_mix"), c.expected, 1e-5f) << c.msg.getDescription() << " alt " << c.alt;
    }

    // a note off has no value: the target stays where the note put it
    auto m = make (absolute, noteOn (1), "s2.fx.rev_mix");
    apply (m, noteOn (90));
    EXPECT_FALSE (apply (m, noteOff()));
    EXPECT_NEAR (value ("s2.fx.rev_mix"), 90.0f / 127.0f, 1e-5f);
    EXPECT_FALSE (apply (m, noteOn (0))); // velocity 0 is a note off too
    EXPECT_NEAR (value ("s2.fx.rev_mix"), 90.0f / 127.0f, 1e-5f);
}

TEST_F (Macros, AbsoluteOnOffFollowsTheHalfwayMark)
{
    struct Case
    {
        int value;
        bool ters;
        std::uint8_t mute;
    };
    // 63/127 is 0.496 and 64/127 is 0.504, so the switch point lies between these two neighbours.
    // ters swaps the outcome but not the point.
    const Case cases[] = {
        { 0, false, 0 }, { 63, false, 0 }, { 64, false, 1 }, { 127, false, 1 },
        { 0, true, 1 },  { 63, true, 1 },  { 64, true, 0 },  { 127, true, 0 },
    };
    for (const auto& c : cases)
    {
        // Starts from the opposite state, so that each case has to write and return true.
        engine->strips[0].mute = c.mute ? 0 : 1;
        auto m = make (absolute, cc (0), "s1.mute", 0, 1, c.ters);
        EXPECT_TRUE (apply (m, cc (c.value)));
        EXPECT_EQ (engine->strips[0].mute.load(), c.mute) << "value " << c.value << " ters " << c.ters;
    }
}

TEST_F (Macros, AutomaticModeResolvesByTargetAndSource)
{
    // a note on a fader: toggle between the range's ends
    auto gain = make (automatic, noteOn (1), "s1.gain");
    // The first press goes to the ust end, which is 12 dB on this fader, and the next one to the
    // alt end at -60 dB. The note off between them only ends the press; without it the second note
    // on would be no new edge.
    apply (gain, noteOn (100));
    EXPECT_FLOAT_EQ (engine->strips[0].levelDb.load(), 12.0f);
    apply (gain, noteOff());
    EXPECT_FLOAT_EQ (engine->strips[0].levelDb.load(), 12.0f);
    apply (gain, noteOn (100));
    EXPECT_FLOAT_EQ (engine->strips[0].levelDb.load(), -60.0f);

    // a control change on a switch: each rise across 64 flips it
    auto mute = make (automatic, cc (0), "s1.mute");
    // 70 rises past 64 and switches on, 100 is still held, 30 releases without a change, 90 rises
    // again and switches off. 127 and 0 then hold and release.
    const int values[] = { 10, 70, 100, 30, 90, 127, 0 };
    const std::uint8_t expected[] = { 0, 1, 1, 1, 0, 0, 0 };
    for (size_t i = 0; i < std::size (values); ++i)
    {
        apply (mute, cc (values[i]));
        EXPECT_EQ (engine->strips[0].mute.load(), expected[i]) << "after value " << values[i];
    }

    // a control change or a pitch bend on a continuous target: absolute
    auto pan = make (automatic, cc (0), "s1.pan");
    apply (pan, cc (127));
    EXPECT_FLOAT_EQ (engine->strips[0].balance.load(), 1.0f);
    auto wheel = make (automatic, bend (0), "s1.pan");
    apply (wheel, bend (0));
    EXPECT_FLOAT_EQ (engine->strips[0].balance.load(), -1.0f);

    // a program change on a continuous target: toggle
    auto prog = make (automatic, program (3), "s2.pan", 0.0f, 1.0f);
    // Strip names count from 1 and the array from 0, so s2 is strips[1]. A program change has no
    // release, so the second one is a new press by itself.
    apply (prog, program (3));
    EXPECT_FLOAT_EQ (engine->strips[1].balance.load(), 1.0f);
    apply (prog, program (3));
    EXPECT_FLOAT_EQ (engine->strips[1].balance.load(), -1.0f);
}

TEST_F (Macros, ToggleFlipsOnEveryPressOnly)
{
    // continuous: the target's own toggle state picks the end
    auto m = make (toggle, cc (0), "s3.pan", 0.25f, 0.75f);
    // The inverted second target swaps its ends: the press that sends s3 to 0.75 sends s4 to 0,
    // and the next sends them to 0.25 and 1.
    m.hedefler.push_back ({ "s4.pan", 0.0f, 1.0f, true });
    const struct
    {
        int value;
        float s3, s4;
    } steps[] = {
        { 127, 0.75f, 0.0f }, { 100, 0.75f, 0.0f }, { 0, 0.75f, 0.0f },
        { 64, 0.25f, 1.0f },  { 10, 0.25f, 1.0f },  { 70, 0.75f, 0.0f },
    };
    for (const auto& s : steps)
    {
        // The same macro runs through all steps, so each row depends on the press state left by
        // the row before. 100 after 127 is no new press, while 64 after 0 is.
        apply (m, cc (s.value));
        EXPECT_NEAR (value ("s3.pan"), s.s3, 1e-5f) << s.value;
        EXPECT_NEAR (value ("s4.pan"), s.s4, 1e-5f) << s.value;
    }

    // on/off: the current engine value decides, so a change from elsewhere is respected
    auto solo = make (toggle, noteOn (1), "s1.solo");
    // Written behind the macro's back. A toggle that kept its own on/off state would switch on at
    // the first press and change nothing; reading the engine gives 0.
    engine->strips[0].solo = 1;
    EXPECT_TRUE (apply (solo, noteOn (127)));
    EXPECT_EQ (engine->strips[0].solo.load(), 0);
    EXPECT_FALSE (apply (solo, noteOff()));
    EXPECT_TRUE (apply (solo, noteOn (127)));
    EXPECT_EQ (engine->strips[0].solo.load(), 1);
}

TEST_F (Macros, MomentaryHoldsWhilePressed)
{
    auto m = make (momentary, noteOn (1), "s1.mute", 0, 1, true);
    // Set beforehand so that both edges change something: the inverted press writes 0 and the
    // release writes 1.
    engine->strips[0].mute = 1;
    EXPECT_TRUE (apply (m, noteOn (100)));
    EXPECT_EQ (engine->strips[0].mute.load(), 0) << "an inverted switch is off while held";
    EXPECT_TRUE (apply (m, noteOff()));
    EXPECT_EQ (engine->strips[0].mute.load(), 1);

    auto plain = make (momentary, cc (0), "s2.mono");
    apply (plain, cc (127));
    EXPECT_EQ (engine->strips[1].mono.load(), 1);
    EXPECT_FALSE (apply (plain, cc (90))) << "still held: nothing new";
    apply (plain, cc (20));
    EXPECT_EQ (engine->strips[1].mono.load(), 0);

    auto level = make (momentary, noteOn (1), "s3.fx.dly_mix", 0.2f, 0.9f);
    // Velocity 1 is far below the halfway mark but is still a press, since for a note the note on
    // itself counts. The level goes to the full 0.9 and is not scaled by velocity.
    apply (level, noteOn (1));
    EXPECT_NEAR (value ("s3.fx.dly_mix"), 0.9f, 1e-5f);
    apply (level, noteOff());
    EXPECT_NEAR (value ("s3.fx.dly_mix"), 0.2f, 1e-5f);
    auto inverted = make (momentary, noteOn (1), "s4.fx.dly_mix", 0.2f, 0.9f, true);
    apply (inverted, noteOn (1));
    EXPECT_NEAR (value ("s4.fx.dly_mix"), 0.2f, 1e-5f);
}

TEST_F (Macros, SceneActionsFireOnPressEdges)
{
    auto m = make (automatic, program (1), "sahne.sonraki");
    EXPECT_TRUE (apply (m, program (1)));
    EXPECT_TRUE (apply (m, program (1))) << "each program change is a new press";
    EXPECT_EQ (scene, 2);

    auto held = make (absolute, noteOn (1), "oynat");
    // The action fires on the press edge even in absolute mode. The note on at 80 comes while the
    // key is held and is ignored; only after the note off does the same message fire again, which
    // makes two.
    apply (held, noteOn (100));
    EXPECT_FALSE (apply (held, noteOn (80)));
    apply (held, noteOff());
    apply (held, noteOn (80));
    EXPECT_EQ (std::count (actions.begin(), actions.end(), "play"), 2);
}

TEST_F (Macros, RecentMomentsFollowPressAndRelease)
{
    std::vector<bool> keys;
    // This callback takes the place of saveRecentMoments: the test ends with a single "save",
    // logged after the callback is removed. It captures a local by reference, so it must not be
    // called once this test has returned.
    ctx.recentMomentsKey = [&] (bool down) { keys.push_back (down); };

    auto note = make (automatic, noteOn (1), "anlar");
    EXPECT_TRUE (apply (note, noteOn (100)));
    EXPECT_FALSE (apply (note, noteOn (90)));
    EXPECT_TRUE (apply (note, noteOff()));
    EXPECT_EQ (keys, (std::vector<bool> { true, false }));

    keys.clear();
    auto prog = make (automatic, program (0), "anlar");
    // One program change must report both down and up, because no release message will follow it.
    EXPECT_TRUE (apply (prog, program (0)));
    EXPECT_EQ (keys, (std::vector<bool> { true, false }));

    // without the key callback a press saves at once
    ctx.recentMomentsKey = nullptr;
    auto plain = make (automatic, noteOn (1), "anlar");
    apply (plain, noteOn (100));
    // Without the key callback the release has nothing to do, so the log holds one "save" and not
    // two.
    apply (plain, noteOff());
    EXPECT_EQ (actions, (std::vector<juce::String> { "save" }));
}

TEST_F (Macros, SceneAndTransportActions)
{
    struct Case
    {
        int current;
        const char* id;
        const char* action;
    };
    // Next and previous wrap round four scenes, so 3 goes to 0 and 0 goes to 3. Numbered ids count
    // from 1 while scenes count from 0: "sahne.2" selects scene 1. A number past the end is
    // limited, so "sahne.9" selects scene 3.
    const Case cases[] = {
        { 3, "sahne.sonraki", "scene 0" }, { 0, "sahne.onceki", "scene 3" }, { 1, "sahne.sonraki", "scene 2" },
        { 2, "sahne.2", "scene 1" },       { 2, "sahne.9", "scene 3" },      { 0, "oynat", "play" },
        { 0, "durdur", "stop" },           { 0, "anlar", "save" },
    };
    for (const auto& c : cases)
    {
        actions.clear();
        scene = c.current;
        applySceneTarget (c.id, ctx);
        EXPECT_EQ (actions, (std::vector<juce::String> { c.action })) << c.id;
    }
    actions.clear();
    // 0 is below the first scene number and is dropped, not raised to 1. "s1.gain" is a valid
    // target elsewhere but no action here.
    for (const char* id : { "sahne.0", "kayit", "s1.gain", "x" })
        applySceneTarget (id, ctx);
    EXPECT_TRUE (actions.empty());

    MidiTargetContext bare; // every callback missing: nothing happens
    for (const char* id : { "sahne.sonraki", "sahne.1", "oynat", "durdur", "anlar" })
        applySceneTarget (id, bare);

    ctx.currentScene = nullptr; // without the current scene, counting starts at 0
    actions.clear();
    applySceneTarget ("sahne.onceki", ctx);
    EXPECT_EQ (actions, (std::vector<juce::String> { "scene 3" }));
}

TEST_F (Macros, RunTimeStateFollowsTheReading)
{
    auto m = make (absolute, cc (0), "s1.pan");
    apply (m, cc (100));
    // 100 lies above the mark of 64 and 10 below it, so pressed follows the value in absolute mode
    // too.
    EXPECT_TRUE (m.pressed);
    EXPECT_NEAR (m.lastValue, 100.0f / 127.0f, 1e-6f);
    apply (m, cc (10));
    EXPECT_FALSE (m.pressed);

    // Velocity 0 is a note off, which carries no reading. lastValue must keep 10/127 and not fall
    // to 0.
    apply (m, noteOn (0));
    EXPECT_NEAR (m.lastValue, 10.0f / 127.0f, 1e-6f) << "no value, no change";

    apply (m, program (0));
    EXPECT_FALSE (m.pressed) << "a program change never stays pressed";
    EXPECT_EQ (m.lastValue, 1.0f);

    // other messages are ignored without touching the state
    m.pressed = true;
    for (const auto& other : { Msg::aftertouchChange (1, 36, 90), Msg::channelPressureChange (1, 50), Msg::midiClock(),
                               Msg::songPositionPointer (5) })
    {
        EXPECT_FALSE (apply (m, other));
        EXPECT_TRUE (m.pressed);
        EXPECT_EQ (m.lastValue, 1.0f);
    }
}

TEST_F (Macros, InvalidTargetsAreSkippedAndTheRestApplied)
{
    // The two unusable targets come before the good one, so stopping at the first failure would
    // leave s2.mute untouched. One target that changes is enough for a true result.
    auto m = make (absolute, cc (0), "s9.gain");
    m.hedefler.push_back ({ "s1.fx.yok", 0, 1, false });
    m.hedefler.push_back ({ "s2.mute", 0, 1, false });
    EXPECT_TRUE (apply (m, cc (127)));
    EXPECT_EQ (engine->strips[1].mute.load(), 1);
    EXPECT_FALSE (apply (m, cc (127))) << "nothing left to change";
}

TEST (MacroSources, MatchDeviceChannelKindAndNumber)
{
    struct Case
    {
        // The fields are device id, device name, kind, channel and number. The kinds are written
        // as plain numbers here: 1 control change, 2 note, 3 pitch bend, 4 program change, while 0
        // and 5 match nothing.
        MidiControl source;
        const char* id;
        const char* name;
        juce::MidiMessage msg;
        bool matches;
    };
    // An empty id and name accept any device, and channel 0 accepts any channel. When a stored id
    // differs from the sender's, an equal and non-empty name still matches. Note offs match a note
    // source as well, which is how a release reaches its macro.
    const Case cases[] = {
        { { "", "", 0, 0, 0 }, "a", "A", cc (0, 0), false },   // no control
        { { "", "", 1, 0, 7 }, "a", "A", cc (5, 7, 9), true }, // any device, any channel
        { { "", "", 1, 0, 7 }, "a", "A", cc (5, 8), false },
        { { "", "", 1, 3, 7 }, "a", "A", cc (5, 7, 3), true },
        { { "", "", 1, 3, 7 }, "a", "A", cc (5, 7, 4), false },
        { { "a", "", 1, 0, 7 }, "a", "A", cc (5, 7), true },
        { { "a", "", 1, 0, 7 }, "b", "A", cc (5, 7), false },
        { { "old", "A", 1, 0, 7 }, "b", "A", cc (5, 7), true }, // known by its name
        { { "old", "A", 1, 0, 7 }, "b", "B", cc (5, 7), false },
        { { "old", "", 1, 0, 7 }, "b", "", cc (5, 7), false }, // an empty name is no match
        { { "", "", 2, 0, 36 }, "a", "A", noteOn (100), true },
        { { "", "", 2, 0, 36 }, "a", "A", noteOff(), true },
        { { "", "", 2, 0, 36 }, "a", "A", noteOn (0), true },
        { { "", "", 2, 0, 36 }, "a", "A", noteOn (100, 37), false },
        { { "", "", 2, 0, 36 }, "a", "A", cc (100, 36), false },
        { { "", "", 3, 0, 99 }, "a", "A", bend (100), true }, // no number for pitch bend
        { { "", "", 3, 2, 0 }, "a", "A", bend (100, 3), false },
        { { "", "", 4, 0, 5 }, "a", "A", program (5), true },
        { { "", "", 4, 0, 5 }, "a", "A", program (6), false },
        { { "", "", 1, 1, 7 }, "a", "A", Msg::midiClock(), false }, // system messages have no channel
        { { "", "", 5, 0, 7 }, "a", "A", cc (5, 7), false },
    };
    for (size_t i = 0; i < std::size (cases); ++i)
    {
        const auto& c = cases[i];
        EXPECT_EQ (sourceMatches (c.source, c.id, c.name, c.msg), c.matches) << "case " << i;
    }
}

TEST_F (Macros, AllEnabledMatchingMacrosApplyInOrder)
{
    std::vector<Macro> list;
    list.push_back (make (absolute, cc (0), "s1.pan"));
    list.push_back (make (absolute, cc (0), "s2.pan"));
    list[1].acik = false;
    list.push_back (make (absolute, cc (0, 8), "s3.pan"));
    list.push_back (make (relative, cc (0), "s1.pan")); // runs after the first on the same target

    // Only the first and last macros run: the second is disabled and the third listens to
    // controller 8. Both that run get the time passed in, and the other two keep 0.
    EXPECT_TRUE (applyToMacros (list, "dev", "Dev", cc (127), ctx, 500.0));
    EXPECT_NEAR (value ("s1.pan"), 1.0f - 1.0f / 127.0f, 1e-6f); // 127 is one step down after the jump to 1
    EXPECT_NEAR (value ("s2.pan"), 0.5f, 1e-6f);
    EXPECT_NEAR (value ("s3.pan"), 0.5f, 1e-6f);
    EXPECT_EQ (list[0].lastActivityMs, 500.0);
    EXPECT_EQ (list[1].lastActivityMs, 0.0);
    EXPECT_EQ (list[2].lastActivityMs, 0.0);
    EXPECT_EQ (list[3].lastActivityMs, 500.0);

    set ("s1.pan", 0.5f);
    applyToMacros (list, "dev", "Dev", cc (80), ctx, 600.0);
    // The absolute macro writes 80/127, then the relative one reads 80 as 80 - 128 = -48 steps,
    // which leaves 32/127. In the reverse order the absolute write would hide the step.
    EXPECT_NEAR (value ("s1.pan"), 80.0f / 127.0f - 48.0f / 127.0f, 1e-5f);

    EXPECT_FALSE (applyToMacros (list, "dev", "Dev", cc (80, 9), ctx, 700.0)) << "no macro matches";
    EXPECT_EQ (list[0].lastActivityMs, 600.0);
    EXPECT_TRUE (applyToMacros (list, "dev", "Dev", cc (90), ctx, 800.0));
    // 64/127 is about 0.504, which an absolute write to a pan treats as the centre where s3.pan
    // already stands. The activity time is still updated, since it records the match and not the
    // change.
    EXPECT_FALSE (applyToMacros (list, "dev", "Dev", cc (64, 8), ctx, 900.0)) << "matched, but no change";
    EXPECT_EQ (list[2].lastActivityMs, 900.0);
}
