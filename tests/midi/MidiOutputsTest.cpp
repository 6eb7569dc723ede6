/*
 * Checks the output side of the MIDI code through the fake system: which values are sent or
 * skipped, how ports open, close and survive rescans, and how the logo shows run on a hand-set
 * clock. The fixture tests edit the device list, call the code and compare what was captured.
 * Taking messages empties the record, so a take before the step under test throws earlier traffic
 * away. The remaining tests call the profile, port name, colour and logo frame functions directly,
 * without a port.
 */
#include "MidiOutputFake.h"

#include "midi/ControllerProfile.h"
#include "midi/LogoFrames.h"
#include "midi/MidiCikislari.h"
#include "midi/PortNames.h"

#include <clocale>
#include <iostream>

using namespace bramo::midi;
using namespace bramo::midi::test;

namespace
{
using Lines = std::vector<std::string>;

// The test and the system under test hold the same FakeOutputs, so edits made here show up at the
// next rescan.
struct Outputs : ::testing::Test
{
    std::shared_ptr<FakeOutputs> fake = std::make_shared<FakeOutputs>();
    double now = 1000.0;
    std::unique_ptr<MidiCikislari> outs;

    Outputs()
    {
        outs = std::make_unique<MidiCikislari> (std::make_unique<FakeOutputSystem> (fake));
        // Time stands still unless a test passes another value, so a logo's start time can be
        // compared exactly with now.
        outs->clock = [this] { return now; };
    }

    // Adds a device, enables it and returns its open port. The logo is switched off so that no
    // show begins, and the bytes sent on opening are dropped, so the test starts with an empty
    // record. The new port is expected to be the last one, and the reference holds only while that
    // port stays open.
    MidiOutputPort& openEnabled (const juce::String& name, const juce::String& id)
    {
        fake->add (name, id);
        outs->enabled.add (juce::MidiDeviceInfo (name, id));
        outs->logoEnabled = false;
        outs->rescan();
        auto* port = outs->ports.back().get();
        fake->take (id);
        return *port;
    }

    Lines sentTo (const juce::String& id) { return decodeWithMido (fake->take (id)); }
};

// Channels count from 1 here, so channel 2 gives status 0x91. The three-byte constructor keeps
// velocity 0 as a note-on, which is the form the dark pads are expected in.
juce::MidiMessage noteOn (int note, int velocity, int channel = 1)
{
    return juce::MidiMessage (0x90 + channel - 1, note, velocity);
}
} // namespace

TEST_F (Outputs, SendSkipsValuesAlreadyShown)
{
    auto& port = openEnabled ("Genel Kutu", "g");
    outs->send (port, noteOn (60, 21));
    outs->send (port, noteOn (60, 21));                 // shown already
    outs->send (port, noteOn (60, 5));                  // new value
    outs->send (port, juce::MidiMessage (0xB0, 60, 5)); // a CC of the same number is its own key
    outs->send (port, juce::MidiMessage::pitchWheel (1, 100));
    outs->send (port, juce::MidiMessage::pitchWheel (1, 200)); // one key per channel: a new value
    outs->send (port, juce::MidiMessage::pitchWheel (1, 200)); // the same value again
    outs->send (port, juce::MidiMessage::pitchWheel (2, 200)); // another channel
    outs->send (port, noteOn (60, 5, 2));                      // another channel

    // The decoder counts channels from 0 and centres pitch bends on 0, so a wheel value of 100
    // reads as 100 - 8192 = -8092. Seven of the nine messages remain; the two exact repeats are
    // missing.
    EXPECT_EQ (sentTo ("g"), (Lines { "note_on channel=0 note=60 velocity=21", "note_on channel=0 note=60 velocity=5",
                                      "control_change channel=0 control=60 value=5", "pitchwheel channel=0 pitch=-8092",
                                      "pitchwheel channel=0 pitch=-7992", "pitchwheel channel=1 pitch=-7992",
                                      "note_on channel=1 note=60 velocity=5" }));
}

TEST_F (Outputs, ReleaseTurnsLitKeysOffInKeyOrderThenExits)
{
    auto& port = openEnabled ("LPX MIDI", "x");
    outs->send (port, juce::MidiMessage (0xB0, 7, 90));
    outs->send (port, noteOn (64, 5));
    outs->send (port, noteOn (36, 3));
    outs->send (port, noteOn (40, 0));                         // dark already: nothing to turn off
    outs->send (port, juce::MidiMessage::pitchWheel (1, 500)); // bends are left alone
    fake->take ("x");

    // The controller was sent first but goes dark last: keys sort by status byte and then by
    // number, so 0x90 with 36 and 64 comes before 0xB0 with 7. The exit message has to follow the
    // lights.
    outs->releasePort (port);
    EXPECT_EQ (sentTo ("x"),
               (Lines { "note_on channel=0 note=36 velocity=0", "note_on channel=0 note=64 velocity=0",
                        "control_change channel=0 control=7 value=0", "sysex data=(0,32,41,2,12,14,0)" }));
    // Releasing forgot the lit keys, so a second release has only the exit message left to send.
    outs->releasePort (port);
    EXPECT_EQ (sentTo ("x"), (Lines { "sysex data=(0,32,41,2,12,14,0)" }));
}

TEST_F (Outputs, ProgrammerModeBytesOfEachProfileWhenAPortOpens)
{
    // A null expectation means that opening the port sends nothing. The secondary port of the LPX
    // is such a case, although its main port gets the message.
    const std::pair<const char*, const char*> cases[] = {
        { "LPX MIDI", "sysex data=(0,32,41,2,12,14,1)" },
        { "LPMiniMK3 MIDI", "sysex data=(0,32,41,2,13,14,1)" },
        { "LPProMK3 MIDI", "sysex data=(0,32,41,2,14,14,1)" },
        { "Launchpad Pro MK3 MIDI 1", "sysex data=(0,32,41,2,14,14,1)" },
        { "MIDIIN2 (LPX MIDI)", nullptr },
        { "Launchpad MK2", nullptr },
        { "APC MINI", nullptr },
        { "Genel Kutu", nullptr },
    };
    int n = 0;
    for (const auto& [name, expected] : cases)
    {
        // Each case has its own identifier, so its bytes are kept apart from those of the ports
        // opened earlier, which stay open.
        const auto id = juce::String (n++);
        fake->add (name, id);
        ASSERT_NE (outs->openPort (juce::MidiDeviceInfo (name, id)), nullptr);
        EXPECT_EQ (sentTo (id), expected != nullptr ? Lines { expected } : Lines {}) << name;
    }
}

TEST_F (Outputs, DarkeningKeepsProgrammerModeAndClosingLeavesIt)
{
    auto& port = openEnabled ("LPX MIDI", "x");
    outs->sendFeedback ("", noteOn (11, 21));
    outs->sendFeedback ("", noteOn (12, 0));
    fake->take ("x");

    // Note 12 already shows 0, so only note 11 needs a message. No exit message follows, because
    // the port stays open and in programmer mode.
    outs->darkenAll();
    EXPECT_EQ (sentTo ("x"), (Lines { "note_on channel=0 note=11 velocity=0" }));
    EXPECT_TRUE (port.lit.empty());

    // Forgotten values go out again on the next feedback, even dark ones.
    outs->sendFeedback ("", noteOn (12, 0));
    EXPECT_EQ (sentTo ("x"), (Lines { "note_on channel=0 note=12 velocity=0" }));

    // Switching the output off closes its port: only now programmer mode ends.
    outs->setOutputEnabled (juce::MidiDeviceInfo ("LPX MIDI", "x"), false);
    EXPECT_EQ (sentTo ("x"), (Lines { "sysex data=(0,32,41,2,12,14,0)" }));
    EXPECT_TRUE (outs->ports.empty());
    // One entry shows that the device object was destroyed, and only once.
    EXPECT_EQ (fake->closed, std::vector<juce::String> { "x" });
}

TEST_F (Outputs, RescanTransitions)
{
    fake->add ("Genel Kutu", "g");
    outs->enabled.add (juce::MidiDeviceInfo ("Genel Kutu", "g"));
    outs->rescan();
    ASSERT_EQ (outs->ports.size(), 1u);
    outs->sendFeedback ("", noteOn (1, 9));
    fake->take ("g");

    // Unplugged: the port goes without a message; plugged back, it reopens.
    fake->unplug ("g");
    outs->rescan();
    EXPECT_TRUE (outs->ports.empty());
    // No lights-off messages are sent to a device that has gone, even though note 1 was lit.
    EXPECT_TRUE (fake->sent["g"].empty());
    ASSERT_EQ (outs->listOutputs().size(), 1u);
    // The enabled list outlives the device, which is why the output is still listed without being
    // connected and why the rescan after replugging opens it with no new request.
    EXPECT_TRUE (outs->listOutputs()[0].enabled);
    EXPECT_FALSE (outs->listOutputs()[0].open);
    fake->add ("Genel Kutu", "g");
    outs->rescan();
    EXPECT_EQ (outs->ports.size(), 1u);
    EXPECT_TRUE (outs->listOutputs()[0].open);

    // Disabled: released (lights off) and closed.
    outs->sendFeedback ("", noteOn (1, 9));
    fake->take ("g");
    outs->setOutputEnabled (juce::MidiDeviceInfo ("Genel Kutu", "g"), false);
    EXPECT_EQ (sentTo ("g"), (Lines { "note_on channel=0 note=1 velocity=0" }));
    EXPECT_TRUE (outs->ports.empty());
}

TEST_F (Outputs, TemporaryLogoPortIsKeptWhilePlayingAndBecomesNormalWhenEnabled)
{
    fake->add ("LPX MIDI", "x");
    outs->rescan(); // first rescan: a new grid device gets the product logo on a temporary port
    ASSERT_EQ (outs->ports.size(), 1u);
    // This raw pointer is used again after two rescans, so the test also relies on the port object
    // being kept rather than replaced.
    auto* port = outs->ports[0].get();
    EXPECT_TRUE (port->temporary);
    EXPECT_EQ (port->logoStartMs, now);
    EXPECT_EQ (sentTo ("x"), (Lines { "sysex data=(0,32,41,2,12,14,1)" }));

    // Not enabled, but playing: a rescan keeps it; feedback leaves it alone.
    outs->rescan();
    ASSERT_EQ (outs->ports.size(), 1u);
    // The temporary port counts as an output here, yet the feedback sent next does not reach it.
    EXPECT_TRUE (outs->hasOutputFor (""));
    outs->sendFeedback ("", noteOn (11, 21));
    EXPECT_TRUE (fake->sent["x"].empty());

    // Enabled meanwhile: normal from now on, and it stays after the show.
    outs->enabled.add (juce::MidiDeviceInfo ("LPX MIDI", "x"));
    outs->rescan();
    EXPECT_FALSE (port->temporary);
    // The show ends at 5300 ms. As the port is no longer temporary it stays open, with no logo
    // running (a negative start time) and nothing recorded as lit.
    outs->updateLogoAnimations (now + 5300.0);
    ASSERT_EQ (outs->ports.size(), 1u);
    EXPECT_LT (port->logoStartMs, 0.0);
    EXPECT_TRUE (port->lit.empty());
    EXPECT_TRUE (outs->listOutputs()[0].open);
}

TEST_F (Outputs, EmptyDeviceNameMatchesEveryPortButTemporaryAndPlayingOnes)
{
    EXPECT_FALSE (outs->hasOutputFor (""));
    fake->add ("Genel Kutu", "g");
    fake->add ("APC MINI", "a");
    fake->add ("LPX MIDI", "x");
    outs->enabled.add (juce::MidiDeviceInfo ("Genel Kutu", "g"));
    outs->enabled.add (juce::MidiDeviceInfo ("APC MINI", "a"));
    outs->rescan();                     // the APC mini (enabled) and the Launchpad X (temporary) start logos
    // Ports are in device order here, so index 1 is the APC mini. Any value below zero stands for
    // no show.
    outs->ports[1]->logoStartMs = -1.0; // the APC mini's show is over
    for (auto id : { "g", "a", "x" })
        fake->take (id);

    EXPECT_TRUE (outs->hasOutputFor (""));
    EXPECT_TRUE (outs->hasOutputFor ("LPX MIDI"));
    // Two outputs get the note; the one still playing its logo on a temporary port is skipped,
    // even though an empty name addresses all.
    outs->sendFeedback ("", noteOn (5, 5));
    EXPECT_EQ (sentTo ("g").size(), 1u);
    EXPECT_EQ (sentTo ("a").size(), 1u);
    EXPECT_TRUE (sentTo ("x").empty());
}

TEST_F (Outputs, LogoFramesAtFixedTimesAndTheirEnd)
{
    fake->add ("LPX MIDI", "x");
    outs->rescan();
    fake->take ("x");

    // At 0 ms only the bar row's outer pads are lit, white (velocity 3); all
    // 64 pads go out the first time.
    outs->updateLogoAnimations (now);
    auto first = sentTo ("x");
    // Nothing is recorded as shown on a new port, so dark pads are sent as well: 2 lit pads and 62
    // at velocity 0 make 64.
    ASSERT_EQ (first.size(), 64u);
    EXPECT_EQ (std::count (first.begin(), first.end(), "note_on channel=0 note=51 velocity=3"), 1);
    EXPECT_EQ (std::count (first.begin(), first.end(), "note_on channel=0 note=58 velocity=3"), 1);
    EXPECT_EQ (
        std::count_if (first.begin(), first.end(), [] (auto& l) { return l.find ("velocity=0") != std::string::npos; }),
        62);

    // At 1000 ms the bar row is orange (own colour, intensity 3: velocity 9) at its ends.
    outs->updateLogoAnimations (now + 1000.0);
    const auto later = sentTo ("x");
    // Searched for rather than counted, because this list holds only what was sent since the first
    // frame.
    EXPECT_NE (std::find (later.begin(), later.end(), "note_on channel=0 note=51 velocity=9"), later.end());

    // The end: the lit pads go dark, then (temporary port) the exit message, and the port closes.
    outs->updateLogoAnimations (now + 5300.0);
    const auto end = sentTo ("x");
    ASSERT_FALSE (end.empty());
    EXPECT_EQ (end.back(), "sysex data=(0,32,41,2,12,14,0)");
    // Stops one short of the end, where the exit message sits. Writing i + 1 < size avoids
    // subtracting from an unsigned size.
    for (size_t i = 0; i + 1 < end.size(); ++i)
        EXPECT_NE (end[i].find ("velocity=0"), std::string::npos) << end[i];
    EXPECT_TRUE (outs->ports.empty());
    // The device is still plugged in, so it stays in the list after its temporary port has closed.
    EXPECT_FALSE (outs->listOutputs()[0].open);
}

TEST_F (Outputs, TwoColourLaunchpadEndsOnTwelveThenZero)
{
    fake->add ("Launchpad S", "s");
    outs->rescan();
    // Draws a frame from the middle of the show, so that some pads are lit and the end frame has
    // something to change to 12.
    outs->updateLogoAnimations (now + 2000.0);
    fake->take ("s");
    outs->updateLogoAnimations (now + 5300.0);
    const auto end = sentTo ("s");
    // Every pad shows 12 (dark) after the end frame; the release turns the
    // twelves off with velocity 0.
    std::map<std::string, int> last;
    int twelves = 0, zeros = 0;
    for (const auto& line : end)
    {
        // A match adds 1, otherwise 0. No line can count for both, since "velocity=12" does not
        // contain "velocity=0".
        twelves += line.find ("velocity=12") != std::string::npos;
        zeros += line.find ("velocity=0") != std::string::npos;
    }
    // The value 12 is dark to the eye but not zero, so the release treats all 64 pads as lit and
    // sends each of them a 0.
    EXPECT_EQ (zeros, 64);
    EXPECT_EQ (twelves + zeros, (int) end.size());
    EXPECT_GT (twelves, 0);
    EXPECT_NE (end.back().find ("velocity=0"), std::string::npos);
}

TEST_F (Outputs, QueuedLogoStartsWhenTheRunningOneEnds)
{
    fake->add ("LPX MIDI", "x");
    outs->enabled.add (juce::MidiDeviceInfo ("LPX MIDI", "x"));
    outs->logoEnabled = true;
    // Called before any rescan, so this call itself has to open the enabled port and start the
    // show.
    outs->onCompanionLinked (now); // kind 1 (no product logo: the first rescan has not run)
    ASSERT_EQ (outs->ports.size(), 1u);
    auto& port = *outs->ports[0];
    EXPECT_EQ (port.logoKind, 1);
    // The request comes 100 ms into another kind of show, so it waits in the queue and the running
    // show keeps its start time.
    outs->startLogo (juce::MidiDeviceInfo ("LPX MIDI", "x"), now + 100.0, productLogo);
    EXPECT_EQ (port.queuedLogoKind, 0);
    EXPECT_EQ (port.logoStartMs, now);

    outs->updateLogoAnimations (now + 4599.0);
    EXPECT_EQ (port.logoKind, 1);
    // The companion show lasts 4600 ms with the end excluded: at 4599 it still runs, at 4600 the
    // queued one takes over with that moment as its start. A queue value of -1 means empty.
    outs->updateLogoAnimations (now + 4600.0);
    EXPECT_EQ (port.logoKind, 0);
    EXPECT_EQ (port.logoStartMs, now + 4600.0);
    EXPECT_EQ (port.queuedLogoKind, -1);

    // A second link-up within 30 s plays nothing; restarting the running kind restarts it.
    outs->onCompanionLinked (now + 29999.0);
    EXPECT_EQ (port.queuedLogoKind, -1);
    // The same kind as the running one is not queued; its start time is replaced at once.
    outs->startLogo (juce::MidiDeviceInfo ("LPX MIDI", "x"), now + 5000.0, productLogo);
    EXPECT_EQ (port.logoStartMs, now + 5000.0);
}

TEST_F (Outputs, NoGridOrSecondaryPortGetsNoLogoNorTemporaryPort)
{
    // The names double as identifiers. Two are refused although their names resemble grid devices
    // that do get a logo: the profile table below gives "Launchpad Pro" and "APC mini mk2" layout
    // 0. The MIDI 2 names are secondary ports.
    for (auto name : { "Genel Kutu", "APC mini mk2", "Launchpad Pro", "MIDIIN2 (LPX MIDI)", "Launchpad X MIDI 2" })
        fake->add (name, name);
    outs->rescan();
    EXPECT_TRUE (outs->ports.empty());
}

TEST_F (Outputs, GsWavetableIsNeverOffered)
{
    fake->add ("Microsoft GS Wavetable Synth", "w");
    // The synth is both plugged in and in the saved list, so both ways in are tested. The other
    // saved entry is not plugged in, yet must survive the reading.
    outs->readJson (
        juce::JSON::parse (R"([{"kimlik":"w","ad":"Microsoft GS Wavetable Synth"},{"kimlik":"k","ad":"Kutu"}])"));
    outs->rescan();
    EXPECT_TRUE (outs->available.isEmpty());
    ASSERT_EQ (outs->listOutputs().size(), 1u);
    EXPECT_EQ (outs->listOutputs()[0].name, "Kutu");
}

//==============================================================================
namespace
{
// Compares field by field, so a field added to the profile goes unnoticed by the name pairs until
// it is added here.
bool sameProfile (const ControllerProfile& a, const ControllerProfile& b)
{
    return a.name == b.name && a.rgb == b.rgb && a.layout == b.layout && a.secondaryPort == b.secondaryPort
           && a.enterSysEx == b.enterSysEx && a.exitSysEx == b.exitSysEx && a.defaultVelocity == b.defaultVelocity;
}
} // namespace

TEST (ControllerProfiles, RulesByPortName)
{
    // The sysex flag only says whether an enter message exists; its bytes are checked where the
    // ports are opened.
    struct Case
    {
        const char* name;
        const char* profile;
        int layout;
        bool rgb, secondary, sysex;
        int velocity;
    };
    // Longer names must win over the shorter ones inside them: "Launchpad Pro MK3" must not end as
    // "Launchpad Pro". A name that fits no rule gets the "Genel" profile with velocity 127.
    const Case cases[] = {
        { "Launchpad", "Launchpad", 2, false, false, false, 60 },
        { "Launchpad S", "Launchpad", 2, false, false, false, 60 },
        { "LPX MIDI", "Launchpad X", 1, true, false, true, 21 },
        { "MIDIIN2 (LPX MIDI)", "Launchpad", 1, true, true, false, 21 },
        { "Launchpad Pro", "Launchpad Pro", 0, true, false, false, 21 },
        { "Launchpad Pro MK3", "Launchpad Pro MK3", 1, true, false, true, 21 },
        { "Launchpad MK2", "Launchpad MK2", 1, true, false, false, 21 },
        { "APC MINI", "APC mini", 3, false, false, false, 1 },
        { "APC mini mk2", "APC mini mk2", 0, false, false, false, 1 },
        { "Kutu 49", "Genel", 0, false, false, false, 127 },
    };
    for (const auto& c : cases)
    {
        const auto p = detectControllerProfile (c.name);
        EXPECT_EQ (p.name, c.profile) << c.name;
        EXPECT_EQ (p.layout, c.layout) << c.name;
        EXPECT_EQ (p.rgb, c.rgb) << c.name;
        EXPECT_EQ (p.secondaryPort, c.secondary) << c.name;
        EXPECT_EQ (! p.enterSysEx.isEmpty(), c.sysex) << c.name;
        EXPECT_EQ (p.defaultVelocity, c.velocity) << c.name;
    }
}

TEST (ControllerProfiles, AlsaNamesGiveTheSameProfilesAndPairsAsTheReferenceNames)
{
    // The right-hand names may carry a client name before a colon and an address such as 28:0 at
    // the end. Neither may change the profile, while the port number after MIDI must still mark
    // secondary ports.
    const std::pair<const char*, const char*> sameDevice[] = {
        { "LPX MIDI", "Launchpad X MIDI 1" },
        { "MIDIIN2 (LPX MIDI)", "Launchpad X MIDI 2" },
        { "LPMiniMK3 MIDI", "Launchpad Mini MK3:Launchpad Mini MK3 MIDI 1 28:0" },
        { "MIDIIN2 (LPMiniMK3 MIDI)", "Launchpad Mini MK3 MIDI 2 28:1" },
        { "LPProMK3 MIDI", "Launchpad Pro MK3 MIDI 1" },
        { "MIDIIN3 (LPProMK3 MIDI)", "Launchpad Pro MK3 MIDI 3" },
        { "Launchpad Pro", "Launchpad Pro MIDI 1" },
        { "MIDIIN2 (Launchpad Pro)", "Launchpad Pro MIDI 2" },
        { "Launchpad MK2", "Launchpad MK2 MIDI 1" },
        { "Launchpad S", "Launchpad S:Launchpad S MIDI 1 24:0" },
        { "APC MINI", "APC MINI MIDI 1" },
        { "APC mini mk2", "APC mini mk2 MIDI 1" },
    };
    for (const auto& [reference, alsa] : sameDevice)
        EXPECT_TRUE (sameProfile (detectControllerProfile (reference), detectControllerProfile (alsa)))
            << reference << " / " << alsa;

    // Input and output ports of one device pair on both; the main and the extra port never do.
    EXPECT_TRUE (sameMidiDevice ("MIDIIN2 (LPX MIDI)", "MIDIOUT2 (LPX MIDI)"));
    EXPECT_TRUE (sameMidiDevice ("Launchpad X MIDI 2", "Launchpad X:Launchpad X MIDI 2 24:1"));
    EXPECT_TRUE (sameMidiDevice ("Launchpad X MIDI 1", "Launchpad X MIDI 1"));
    EXPECT_FALSE (sameMidiDevice ("Launchpad X MIDI 1", "Launchpad X MIDI 2"));
    EXPECT_FALSE (sameMidiDevice ("LPX MIDI", "MIDIOUT2 (LPX MIDI)"));
    // Outer spaces and letter case do not count, and the in and out words are treated as equal.
    EXPECT_TRUE (sameMidiDevice ("  lpx midiin2 ", "LPX MIDIOUT2"));
    // Two empty names are equal as text but name no device.
    EXPECT_FALSE (sameMidiDevice ("", ""));
}

TEST (ControllerProfiles, LowerCaseIgnoresATurkishLocale)
{
    const char* saved = std::setlocale (LC_ALL, nullptr);
    // Copied at once, because the next setlocale call may overwrite the text that the returned
    // pointer refers to.
    const std::string before = saved != nullptr ? saved : "C";
    // If the locale is not installed the call returns null and changes nothing, so the checks
    // still run under the current one.
    const bool turkish = std::setlocale (LC_ALL, "tr_TR.UTF-8") != nullptr;

    EXPECT_EQ (lowerCaseWithoutLocale ("MIDIIN2 (LPX MIDI)"), "midiin2 (lpx midi)");
    EXPECT_TRUE (detectControllerProfile ("MIDIIN2 (LPX MIDI)").secondaryPort);
    EXPECT_TRUE (sameMidiDevice ("MIDIIN2 (LPX MIDI)", "MIDIOUT2 (LPX MIDI)"));
    EXPECT_EQ (lowerCaseWithoutLocale (juce::CharPointer_UTF8 ("\xc4\xb0STANBUL \xc3\x87")),
               juce::String (juce::CharPointer_UTF8 ("istanbul \xc3\xa7")));

    // The locale belongs to the whole process, so it is put back for the tests that follow.
    std::setlocale (LC_ALL, before.c_str());
    if (! turkish)
        std::cout << "no tr_TR.UTF-8 locale here: checked under " << before << "\n";
}

TEST (PadColours, NamesAndColours)
{
    // Values are held to 0..127, so -3 is named like 0 and 200 like 127; a value without a colour
    // name shows its number. A hex escape runs on through any hex digit, so take care when a
    // letter from a to f follows one.
    const std::pair<int, const char*> names[] = {
        { 0, "S\xc3\xb6n\xc3\xbck" },
        { -3, "S\xc3\xb6n\xc3\xbck" },
        { 3, "Beyaz" },
        { 5, "K\xc4\xb1rm\xc4\xb1z\xc4\xb1" },
        { 7, "K\xc4\xb1rm\xc4\xb1z\xc4\xb1 (koyu)" },
        { 21, "Ye\xc5\x9fil" },
        { 64, "Renk 64" },
        { 200, "Renk 127" },
    };
    for (const auto& [v, name] : names)
        EXPECT_EQ (padColourName (v), juce::String (juce::CharPointer_UTF8 (name))) << v;

    EXPECT_EQ (padColour (0), juce::Colour (0xFF2C2C2Cu));
    EXPECT_EQ (padColour (200), padColour (127));
    EXPECT_EQ (padColour (5), juce::Colour::fromHSV (0.0f, 1.0f, 1.0f, 1.0f));
    EXPECT_EQ (padColour (65), juce::Colour::fromHSV (37.0f / 360.0f, 0.85f, 0.6f, 1.0f));
}

TEST (LogoFrames, VelocityTableAndEdges)
{
    EXPECT_EQ (logoPadVelocity (1, 1, 1), 15);
    EXPECT_EQ (logoPadVelocity (1, 3, 9), 3);
    EXPECT_EQ (logoPadVelocity (1, 0, 4), 0);
    // Layout 2 has 12 as its dark value where layouts 1 and 3 use 0, so dark must not be tested by
    // comparing with zero.
    EXPECT_EQ (logoPadVelocity (2, 0, 4), 12);
    EXPECT_EQ (logoPadVelocity (2, 1, 4), 63);
    EXPECT_EQ (logoPadVelocity (2, 2, 3), 31);
    EXPECT_EQ (logoPadVelocity (2, 3, 4), 62);
    EXPECT_EQ (logoPadVelocity (3, 3, 1), 0);
    EXPECT_EQ (logoPadVelocity (3, 3, 4), 1);
    EXPECT_EQ (logoPadVelocity (3, 4, 2), 3);

    // Times before the start and at the end itself give the default pad, so 5300 is already
    // outside the show.
    for (auto t : { -1.0, 5300.0 })
        EXPECT_EQ (productLogoFrame (t, 5, 1), LogoPad {});
    EXPECT_EQ (companionLogoFrame (4600.0, 5, 4), LogoPad {});
    EXPECT_EQ (productLogoFrame (100.0, 0, 1), LogoPad {});
    // The centre flash, and the companion line's middle at its end.
    EXPECT_EQ (productLogoFrame (4800.0, 4, 4), (LogoPad { 3, 4 }));
    EXPECT_EQ (companionLogoFrame (4550.0, 5, 4), (LogoPad { 3, 4 }));
    // The line is dark 30 ms before the show's end at 4600, so the last frames may be empty while
    // the show still counts as running.
    EXPECT_EQ (companionLogoFrame (4570.0, 5, 4), LogoPad {});
}
