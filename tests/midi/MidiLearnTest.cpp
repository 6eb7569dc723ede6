/*
 * Follows a control through MIDI learn: a message becomes a control, the control is bound to a
 * target in a macro list, the target is taken out again, and a control is put into words.
 * addLearnedBinding and unbindTarget edit the list in place, so the calls within a test build on
 * each other and later expectations rest on earlier ones.
 */
#include "midi/MidiLearn.h"

#include "engine/DeviceNames.h"

#include <gtest/gtest.h>

using namespace bramo;
using namespace bramo::midi;

namespace
{
using Msg = juce::MidiMessage;

Macro macroWith (const MidiControl& source, std::initializer_list<const char*> targets, const char* name = "")
{
    Macro m;
    m.ad = name;
    m.source = source;
    for (const auto* t : targets)
        m.hedefler.push_back ({ t, 0.0f, 1.0f, false });
    return m;
}

juce::StringArray namesOf (const std::vector<Macro>& list)
{
    juce::StringArray names;
    for (const auto& m : list)
        names.add (m.ad);
    return names;
}
} // namespace

TEST (MidiLearnControl, MessagesBecomeTheirControlOrNothing)
{
    struct Case
    {
        Msg msg;
        MidiControl expected;
    };
    // A controller at value 0 still names its control, but a note-on with velocity 0 is a note-off
    // by the MIDI standard and gives an empty one. Pitch bend carries no number, so the position
    // 12000 leaves numara at 0.
    const Case cases[] = {
        { Msg::controllerEvent (1, 7, 0), { "id", "Pad", 1, 1, 7 } },
        { Msg::controllerEvent (16, 127, 127), { "id", "Pad", 1, 16, 127 } },
        { Msg::noteOn (10, 60, (juce::uint8) 1), { "id", "Pad", 2, 10, 60 } },
        { Msg::pitchWheel (3, 12000), { "id", "Pad", 3, 3, 0 } },
        { Msg::programChange (2, 0), { "id", "Pad", 4, 2, 0 } },
        { Msg::noteOn (10, 60, (juce::uint8) 0), {} },
        { Msg::noteOff (10, 60), {} },
        { Msg::aftertouchChange (1, 60, 5), {} },
        { Msg::channelPressureChange (1, 5), {} },
        { Msg::midiClock(), {} },
        { Msg::songPositionPointer (3), {} },
    };
    for (const auto& c : cases)
        EXPECT_TRUE (makeMidiControl ("id", "Pad", c.msg) == c.expected) << c.msg.getDescription();
}

TEST (MidiLearnBinding, JoinsTheMacroOfTheSameControlOrMakesOne)
{
    std::vector<Macro> list;
    const MidiControl bend3 { "usb-1", "Pad", MidiControl::pitchBend, 3, 0 };
    MidiControl otherBend = bend3;
    otherBend.numara = 55; // pitch bend has no number: still the same control

    // The first call makes the macro, the second adds a target to it, and the third adds nothing
    // because its target is already there. Each returns the macro's index, and the name is used
    // just for a new macro.
    EXPECT_EQ (addLearnedBinding (list, bend3, "s1.gain", "Pad PB"), 0);
    EXPECT_EQ (addLearnedBinding (list, otherBend, "s2.gain", "ignored"), 0);
    EXPECT_EQ (addLearnedBinding (list, bend3, "s1.gain", "ignored"), 0);
    ASSERT_EQ (list.size(), 1u);
    ASSERT_EQ (list[0].hedefler.size(), 2u);
    EXPECT_EQ (list[0].hedefler[1].id, "s2.gain");
    EXPECT_EQ (list[0].ad, "Pad PB");

    // the new macro's shape
    const auto& m = list[0];
    EXPECT_TRUE (m.source == bend3);
    EXPECT_EQ (m.kip, automatic);
    EXPECT_TRUE (m.acik);
    EXPECT_TRUE ((m.hedefler[0] == MacroTarget { "s1.gain", 0.0f, 1.0f, false }));
    EXPECT_TRUE ((m.isik == MacroLight { 1, -1, 0, false }));
    EXPECT_EQ (m.lastValue, -1.0f);

    // other channel, number, kind or device identifier: a new macro
    struct Case
    {
        MidiControl control;
        int index;
    };
    // The rows build on each other. The first four each append a macro, at 1 to 4, and the last
    // one finds the macro made by the third row, so it returns 3. Together with the pitch bend
    // macro that makes five.
    const Case cases[] = {
        { { "usb-1", "Pad", MidiControl::pitchBend, 4, 0 }, 1 },
        { { "usb-1", "Pad", MidiControl::controlChange, 3, 0 }, 2 },
        { { "usb-1", "Pad", MidiControl::controlChange, 3, 1 }, 3 },
        { { "usb-2", "Pad", MidiControl::controlChange, 3, 1 }, 4 },
        { { "usb-1", "Other name", MidiControl::controlChange, 3, 1 }, 3 }, // the name does not matter
    };
    for (const auto& c : cases)
        EXPECT_EQ (addLearnedBinding (list, c.control, "s3.mute", "n"), c.index);
    EXPECT_EQ (list.size(), 5u);
}

TEST (MidiLearnBinding, RefusesEmptyControlsAndInvalidTargets)
{
    std::vector<Macro> list { macroWith ({ "usb-1", "Pad", 1, 1, 7 }, { "s1.gain" }) };
    const auto before = list;
    EXPECT_EQ (addLearnedBinding (list, {}, "s1.gain", "x"), -1);
    EXPECT_EQ (addLearnedBinding (list, { "usb-1", "Pad", 1, 1, 7 }, "s9.gain", "x"), -1);
    EXPECT_EQ (addLearnedBinding (list, { "usb-1", "Pad", 1, 1, 7 }, "", "x"), -1);
    EXPECT_TRUE (list == before);
}

TEST (MidiLearnBinding, AnyDeviceMacrosAreNotJoinedButDisabledOnesAre)
{
    const MidiControl cc7 { "usb-1", "Pad", MidiControl::controlChange, 1, 7 };
    std::vector<Macro> list;
    // Has the channel and number of cc7 but no device identifier. The binding must pass it by and
    // join index 1, which names the device, even though that macro is switched off.
    list.push_back (macroWith ({ "", "", MidiControl::controlChange, 1, 7 }, { "s1.pan" }, "any device"));
    list.push_back (macroWith (cc7, { "s2.pan" }, "disabled"));
    list[1].acik = false;
    list[1].kip = relative;

    EXPECT_EQ (addLearnedBinding (list, cc7, "s3.pan", "new"), 1);
    EXPECT_EQ (list[1].hedefler.size(), 2u);
    EXPECT_EQ (list[0].hedefler.size(), 1u);

    // Without a macro for this very device a new one is appended, at index 1.
    std::vector<Macro> onlyAny { list[0] };
    EXPECT_EQ (addLearnedBinding (onlyAny, cc7, "s3.pan", "new"), 1);
}

TEST (MidiLearnUnbind, RemovesTheTargetAndOnlyMacrosItEmptied)
{
    std::vector<Macro> list;
    list.push_back (macroWith ({ "a", "", 1, 1, 1 }, { "s1.gain" }, "only target"));
    list.push_back (macroWith ({ "a", "", 1, 1, 2 }, {}, "fresh, no targets yet"));
    list.push_back (macroWith ({ "a", "", 1, 1, 3 }, { "s2.mute", "s1.gain", "s1.gain" }, "two ids"));
    list.push_back (macroWith ({ "a", "", 1, 1, 4 }, { "s1.gain", "s1.gain" }, "twice the same"));
    list.push_back (macroWith ({ "a", "", 1, 1, 5 }, { "B1.mute" }, "untouched"));

    // Takes out each occurrence of the id, and a macro goes only if this call removed its last
    // target. The first and fourth go, so "two ids" moves from index 2 to 1, while the macro that
    // was empty beforehand stays.
    unbindTarget (list, "s1.gain");
    EXPECT_EQ (namesOf (list), juce::StringArray ({ "fresh, no targets yet", "two ids", "untouched" }));
    ASSERT_EQ (list[1].hedefler.size(), 1u);
    EXPECT_EQ (list[1].hedefler[0].id, "s2.mute");

    // an id that no macro holds changes nothing, the empty macro included
    unbindTarget (list, "s5.solo");
    EXPECT_EQ (list.size(), 3u);
    unbindTarget (list, "");
    EXPECT_EQ (list.size(), 3u);

    // "two ids" has just this target left, so now it goes as well.
    unbindTarget (list, "s2.mute");
    EXPECT_EQ (namesOf (list), juce::StringArray ({ "fresh, no targets yet", "untouched" }));
}

TEST (MidiLearnText, ControlsAreDescribedInTurkish)
{
    struct Case
    {
        MidiControl control;
        const char* text;
    };
    // Octaves start at -2: 60 / 12 = 5 gives C3, and 127 is octave 10 - 2 with remainder 7, so G8.
    // For -1 the division has to round down, to octave -3 and remainder 11, or there would be no
    // note name. Programs are shown one higher than stored, channel 0 reads as "hepsi", and a tur
    // of 0 or 9 gives the text for an unlearned control.
    const Case cases[] = {
        { { "", "", 1, 1, 7 }, "CC 7 · Kanal 1" },
        { { "", "", 4, 0, 0 }, "Program 1 · Kanal hepsi" },
        { { "", "", 4, 16, 127 }, "Program 128 · Kanal 16" },
        { { "", "", 2, 10, 60 }, "Nota C3 · Kanal 10" },
        { { "", "", 2, 1, 61 }, "Nota C#3 · Kanal 1" },
        { { "", "", 2, 1, 0 }, "Nota C-2 · Kanal 1" },
        { { "", "", 2, 1, 127 }, "Nota G8 · Kanal 1" },
        { { "", "", 2, 1, 70 }, "Nota A#3 · Kanal 1" },
        { { "", "", 2, 1, -1 }, "Nota B-3 · Kanal 1" }, // out of range numbers still name a note
        { { "", "", 3, 2, 0 }, "Pitch bend · Kanal 2" },
        { { "", "", 0, 5, 5 }, "öğrenilmedi" },
        { { "", "", 9, 5, 5 }, "öğrenilmedi" },
    };
    for (const auto& c : cases)
        EXPECT_EQ (describeMessage (c.control), fromUtf8 (c.text)) << c.text;
}
