/*
 * Checks the periodic tick of a Content from the inside out. The schedule and the pacer are tested
 * as plain arithmetic on given numbers; the ContentTick fixture then runs whole ticks against
 * recorders placed in contentParts, and the TickTimer tests use the real message loop. In the
 * fixture nothing happens by itself: a test sets now, queues MIDI events and calls runTick, which
 * feeds them to the monitor, to learning and to the macros. The parts must be swapped before the
 * Content is built and are put back after it is gone.
 */
#include "UiTestSupport.h"

#include "midi/MidiOutputFake.h"

#include "engine/Engine.h"
#include "midi/LogoFrames.h"
#include "midi/MidiCikislari.h"
#include "midi/MidiTargets.h"
#include "ui/content/Content.h"
#include "ui/pages/midi/MidiTick.h"
#include "ui/content/TickSchedule.h"
#include "ui/content/TickTimer.h"

#include "support/Wait.h"

#include <juce_events/native/juce_linux_EventLoopInternal.h>

#include <cstdlib>
#include <random>
#include <sys/resource.h>
#include <unistd.h>

using namespace bramo;
using namespace bramo::ui;

namespace
{
// A MIDI page and a learn overlay that only count what the tick asks of them.
struct CountingMidiPage : juce::Component, MidiPageTick
{
    int refreshes = 0;
    void refresh() override { ++refreshes; }
};

struct CountingOverlay : juce::Component, LearnOverlayTick
{
    // The ids in the order they were bound; empty means that nothing was learned.
    std::vector<juce::String> shown;
    void showBinding (const juce::String& id, const midi::MidiControl&) override { shown.push_back (id); }
};

// A content in folders of its own, without devices, with a clock the test turns
// and recorders in every seam of the tick.
class ContentTick : public ::testing::Test
{
protected:
    ContentTick()
    {
        root = juce::File::createTempFile ("kalvor-tick-test");
        for (auto name : { "home", "config", "system", "user", "data" })
            root.getChildFile (name).createDirectory();
        // Overwritten for each test and set before the Content exists, so a state file left by an
        // earlier test is not found and "saved" really means saved by this one.
        setenv ("HOME", root.getChildFile ("home").getFullPathName().toRawUTF8(), 1);
        setenv ("XDG_CONFIG_HOME", root.getChildFile ("config").getFullPathName().toRawUTF8(), 1);
        setenv ("KALVOR_SYSTEM_DIR", root.getChildFile ("system").getFullPathName().toRawUTF8(), 1);
        setenv ("KALVOR_USER_DIR", root.getChildFile ("user").getFullPathName().toRawUTF8(), 1);
        setenv ("KALVOR_DATA_DIR", root.getChildFile ("data").getFullPathName().toRawUTF8(), 1);

        auto& parts = contentParts();
        saved = parts;
        parts = {};
        parts.openEngine = [] (Content&) { return juce::String(); };
        // These two factories fix the types that page() and overlay() cast to below.
        parts.midiPage = [] (Content&) { return std::make_unique<CountingMidiPage>(); };
        parts.learnOverlay = [] (Content&) { return std::make_unique<CountingOverlay>(); };
        // Each recorder notes the tick, its own name and whether the state file exists at that
        // moment. That last mark is how a test can tell if the save ran before or after the step.
        parts.retryMissingDevices = [this] (Content& c) {
            steps.push_back ({ c.tickCounter, "retry", stateSaved (c) });
        };
        parts.superviseEngine = [this] (Content& c) {
            steps.push_back ({ c.tickCounter, "supervise", stateSaved (c) });
        };
        parts.applyRetroSettings = [this] (Content& c) {
            steps.push_back ({ c.tickCounter, "retro", stateSaved (c) });
        };
        // Only notes the call and leaves retroEnabled alone, so a test that wants the buffer on
        // has to set that itself.
        parts.startBuffer = [this] (Content&, int seconds) { buffer.push_back ("start " + juce::String (seconds)); };
        parts.stopBuffer = [this] (Content&) { buffer.push_back ("stop"); };

        content = std::make_unique<Content> (&engine, nullptr);
        content->clock = [this] { return now; };
        // The MIDI outputs keep a clock of their own. Both read the same now, so logo timing and
        // press timing move together.
        content->state.midiOutputs.clock = [this] { return now; };
        // The fake system shares the outputs record with the fixture, so ports a test adds later
        // are seen by the content.
        content->state.midiOutputs.setPortSystem (std::make_unique<midi::test::FakeOutputSystem> (outputs));
    }

    ~ContentTick() override
    {
        // Destroyed while the recorders' targets and the engine are still alive, then the shared
        // parts are restored.
        content.reset();
        contentParts() = saved;
        root.deleteRecursively();
    }

    // The mere presence of the file stands for a save, which works because the config folder
    // starts out empty.
    static bool stateSaved (Content& c) { return c.state.getStateFile().existsAsFile(); }

    // Puts the event in the input queue only; it has no effect until the next runTick. The default
    // name is the one the monitor lines and the learned macro show.
    void queue (const juce::MidiMessage& m, const juce::String& name = "Kutu")
    {
        content->state.midiInputs.queueEvent ("id-" + name, name, m);
    }

    CountingMidiPage& page() { return *dynamic_cast<CountingMidiPage*> (content->midiPage.get()); }
    CountingOverlay& overlay() { return *dynamic_cast<CountingOverlay*> (content->learnOverlay.get()); }

    struct Step
    {
        int tick;
        juce::String what;
        bool saved;
    };

    juce::File root;
    ContentParts saved;
    Engine engine;
    std::shared_ptr<midi::test::FakeOutputs> outputs = std::make_shared<midi::test::FakeOutputs>();
    double now = 0.0;
    std::vector<Step> steps;
    std::vector<juce::String> buffer;
    std::unique_ptr<Content> content;
};
} // namespace

TEST (TickSchedule, FirstHitsAndOrder)
{
    // Turns the steps of one tick into words in the order they run. The step's enum value is the
    // index into the list, so the words must stay in the order of TickStep.
    auto names = [] (int n) {
        juce::StringArray out;
        const auto p = periodicStepsAt (n);
        for (int i = 0; i < p.count; ++i)
            out.add (juce::StringArray { "save", "retry", "supervise", "retro", "link" }[(int) p.steps[(size_t) i]]);
        return out.joinIntoString (" ");
    };
    int firstSave = 0, firstRetry = 0, firstSupervise = 0, firstRetro = 0;
    // Counts down, so each variable is overwritten by ever smaller ticks and ends with the first
    // hit. A save found only at 900 proves that no earlier tick saves.
    for (int n = 900; n >= 1; --n)
    {
        const auto p = periodicStepsAt (n);
        firstSave = p.has (TickStep::save) ? n : firstSave;
        firstRetry = p.has (TickStep::retryDevices) ? n : firstRetry;
        firstSupervise = p.has (TickStep::superviseEngine) ? n : firstSupervise;
        firstRetro = p.has (TickStep::applyRetroSettings) ? n : firstRetro;
    }
    EXPECT_EQ (firstSave, 900);
    EXPECT_EQ (firstRetry, 15);
    EXPECT_EQ (firstSupervise, 30);
    EXPECT_EQ (firstRetro, 15);
    // Retry runs at 30 and 45, while supervise and retro take turns: supervise at 30, retro at 45.
    // At 900 the save comes ahead of them all.
    EXPECT_EQ (names (30), "retry supervise link");
    EXPECT_EQ (names (45), "retry retro link");
    EXPECT_EQ (names (900), "save retry supervise link");
    EXPECT_EQ (names (1), "");

    // Arguments are the press time, whether it was already handled, and now. Exactly 800 ms is
    // enough. A handled press is not due again, and a negative press time means no key is down,
    // however late it is.
    EXPECT_FALSE (isLongPressDue (0.0, false, 790.0));
    EXPECT_TRUE (isLongPressDue (0.0, false, 800.0));
    EXPECT_FALSE (isLongPressDue (0.0, true, 900.0));
    EXPECT_FALSE (isLongPressDue (-1.0, false, 5000.0));
}

TEST_F (ContentTick, PeriodicWorkRunsInOrderAndTheFirstSaveIsAtTick900)
{
    // The clock stays at 0 all along, so the periodic work has to follow the tick counter. At 33
    // ms a tick, 900 ticks are about 30 seconds.
    for (int i = 0; i < 900; ++i)
        content->runTick();

    ASSERT_GE (steps.size(), 3u);
    EXPECT_EQ (steps[0].tick, 15);
    EXPECT_EQ (steps[0].what, "retry");
    EXPECT_EQ (steps[1].tick, 15);
    EXPECT_EQ (steps[1].what, "retro");
    EXPECT_EQ (steps[2].tick, 30);
    EXPECT_EQ (steps[2].what, "retry");
    EXPECT_EQ (steps[3].what, "supervise");

    // The state file appears at tick 900, before that tick's retry.
    const auto last = steps.end() - 2;
    // Tick 900 records retry and supervise, so the second entry from the end is its retry. It
    // already sees the file, while the entry before it, from tick 885, does not: the save ran
    // first within tick 900.
    EXPECT_EQ (last->tick, 900);
    EXPECT_EQ (last->what, "retry");
    EXPECT_TRUE (last->saved);
    EXPECT_EQ ((last + 1)->what, "supervise");
    EXPECT_FALSE ((last - 1)->saved); // tick 885
}

TEST_F (ContentTick, LongPressTogglesOnceFrom800Ms)
{
    // Sets the press directly instead of through the key, so only the tick's part is tested.
    content->capturePressMs = 0.0;
    now = 790.0;
    content->runTick();
    EXPECT_TRUE (buffer.empty());
    now = 800.0;
    content->runTick();
    // The key is still down at 1500, yet the list holds a single entry: a press is marked as
    // handled once it has toggled.
    now = 1500.0;
    content->runTick();
    EXPECT_EQ (buffer, std::vector<juce::String> { "start 300" });

    // With the buffer on, the next press stops it.
    content->state.retroEnabled = true;
    // A new press at 2000 written by hand needs its handled mark cleared as well, or the tick at
    // 2800 would pass over it.
    content->capturePressMs = 2000.0;
    content->captureLongPressHandled = false;
    now = 2800.0;
    content->runTick();
    EXPECT_EQ (buffer.back(), "stop");
}

TEST_F (ContentTick, MonitorLinesWithChannelSuffixAndOnlyTheNewest16)
{
    // Channel 1 gets no suffix, channel 2 shows K2. The newest event comes first, so the line for
    // channel 2 is at index 0.
    queue (juce::MidiMessage::controllerEvent (1, 7, 100));
    queue (juce::MidiMessage::controllerEvent (2, 7, 100));
    content->runTick();
    ASSERT_EQ (page().monitorLines.size(), 2u);
    EXPECT_EQ (page().monitorLines[0], (MidiMonitorLine { "CC", "CC 7 = 100  K2", "Kutu" }));
    EXPECT_EQ (page().monitorLines[1], (MidiMonitorLine { "CC", "CC 7 = 100", "Kutu" }));

    // Forty notes in one tick, of which the 16 newest stay: 39 at the front down to 24 at the
    // back. The two lines from before are pushed out.
    for (int i = 0; i < 40; ++i)
        queue (juce::MidiMessage::noteOn (1, i, (juce::uint8) 100));
    content->runTick();
    ASSERT_EQ (page().monitorLines.size(), 16u);
    EXPECT_EQ (page().monitorLines.front().value, "N 39 bas 100");
    EXPECT_EQ (page().monitorLines.back().value, "N 24 bas 100");

    // A note-on with velocity 0 reads as a release, as MIDI defines it. Program numbers are shown
    // counting from one, so 4 becomes "PC 5", while the pitch wheel keeps its raw value.
    const std::pair<juce::MidiMessage, const char*> others[] = {
        { juce::MidiMessage::noteOn (3, 60, (juce::uint8) 0), "N 60 b\xc4\xb1rak  K3" },
        { juce::MidiMessage::pitchWheel (1, 8192), "PB 8192" },
        { juce::MidiMessage::programChange (1, 4), "PC 5" },
        { juce::MidiMessage::channelPressureChange (1, 9), "Aftertouch" },
    };
    // The text is marked as UTF-8 explicitly, because a juce::String made from a plain char
    // pointer expects ASCII.
    for (const auto& [m, text] : others)
        EXPECT_EQ (makeMonitorLine ({ "i", "Kutu", m }).value, juce::String (juce::CharPointer_UTF8 (text)));
}

TEST_F (ContentTick, ZeroVelocityNoteDrivesMacrosButIsNeverLearned)
{
    midi::Macro mute;
    mute.kip = midi::momentary;
    mute.source = { "", "", midi::MidiControl::note, 0, 60 };
    mute.hedefler = { { "s1.mute" } };
    content->state.macros = { mute, midi::Macro {} };
    // The index of the macro waiting to learn, here the empty second one; -1 means none is
    // waiting.
    page().learnMacro = 1;

    // A release must not be learned, or letting go of a key pressed before learning began would be
    // bound by accident. The macro keeps waiting and its source stays empty.
    queue (juce::MidiMessage::noteOn (1, 60, (juce::uint8) 0));
    content->runTick();
    EXPECT_EQ (page().learnMacro, 1); // still waiting
    EXPECT_EQ (content->state.macros[1].source.tur, 0);

    page().learnMacro = -1;
    content->setPage (mixerPage);
    // A momentary macro follows the key: velocity 100 mutes the strip and the zero-velocity
    // note-on lifts it again. The release left out of learning therefore still has to reach the
    // macros.
    queue (juce::MidiMessage::noteOn (1, 60, (juce::uint8) 100));
    content->runTick();
    EXPECT_EQ (engine.strips[0].mute.load(), 1);
    queue (juce::MidiMessage::noteOn (1, 60, (juce::uint8) 0));
    content->runTick();
    EXPECT_EQ (engine.strips[0].mute.load(), 0);

    // Nor does the learn overlay take it.
    overlay().setVisible (true);
    // The overlay takes events while visible and with a target set. The first event sent to it is
    // a release and must leave no binding.
    overlay().target = "s2.mute";
    queue (juce::MidiMessage::noteOn (1, 61, (juce::uint8) 0));
    content->runTick();
    EXPECT_TRUE (overlay().shown.empty());
    queue (juce::MidiMessage::controllerEvent (1, 9, 5), "Kutu");
    content->runTick();
    EXPECT_EQ (overlay().shown, std::vector<juce::String> { "s2.mute" });
    // Learning through the overlay adds a macro to the two there and names it after the device and
    // the control, "Kutu CC9".
    ASSERT_EQ (content->state.macros.size(), 3u);
    EXPECT_EQ (content->state.macros[2].ad, "Kutu CC9");
}

TEST_F (ContentTick, MacroLearnTakesTheEventFromTheMacros)
{
    // Bound to CC 7 from the start, so it would react to any such event that learning does not
    // take.
    midi::Macro gain;
    gain.kip = midi::absolute;
    gain.source = { "", "", midi::MidiControl::controlChange, 0, 7 };
    gain.hedefler = { { "s1.gain" } };
    content->state.macros = { gain, midi::Macro {} };
    const float before = engine.strips[0].levelDb.load();
    page().learnMacro = 1;
    page().selectedMacroIndex = 1;
    content->setPage (midiPageIndex);
    // Cleared after setPage, which may refresh the page itself, so the count below belongs to the
    // tick.
    page().refreshes = 0;

    // Two equal events in one tick: learning takes the first and ends at once, so the second finds
    // learnMacro at -1 and goes on to the macros within the same tick.
    queue (juce::MidiMessage::controllerEvent (1, 7, 127));
    queue (juce::MidiMessage::controllerEvent (1, 7, 127));
    content->runTick();
    EXPECT_EQ (page().learnMacro, -1);
    EXPECT_EQ (content->state.macros[1].source.tur, midi::MidiControl::controlChange);
    EXPECT_EQ (content->state.macros[1].source.numara, 7);
    EXPECT_GE (page().refreshes, 1);
    // The second event went to the macros: both now listen to CC 7.
    EXPECT_NE (engine.strips[0].levelDb.load(), before);
}

TEST_F (ContentTick, QueuedLogoStartsInTheTickTheFirstEnds)
{
    outputs->add ("LPX MIDI", "x");
    content->state.midiOutputs.enabled.add (juce::MidiDeviceInfo ("LPX MIDI", "x"));
    // Starts the first logo at time 0 on the port just enabled. The one requested at 10 ms finds
    // it still running and has to wait.
    content->state.midiOutputs.onCompanionLinked (0.0);
    auto& outs = content->state.midiOutputs;
    ASSERT_EQ (outs.ports.size(), 1u);
    outs.startLogo (juce::MidiDeviceInfo ("LPX MIDI", "x"), 10.0, midi::productLogo);

    // The first logo lasts 4600 ms. At 4599 it still runs; at 4600 the same tick ends it and
    // starts the waiting one, stamped 4600 and not the 10 at which it was asked for. No tick
    // passes with the port idle.
    now = 4599.0;
    content->runTick();
    EXPECT_EQ (outs.ports[0]->logoKind, 1);
    now = 4600.0;
    content->runTick();
    EXPECT_EQ (outs.ports[0]->logoKind, 0);
    EXPECT_EQ (outs.ports[0]->logoStartMs, 4600.0);
}

// Vblank wakes every 10 ms: a tick on the first wake at or after it is due, so
// the ticks keep the timer's count and never bunch up after a stall.
TEST (TickPacer, RidingTheVBlankKeepsTheTimersCountAndPace)
{
    TickPacer pacer;
    // A new pacer relies on its timer. Only a tick reported with true, meaning it came from a
    // vblank, makes it ride them.
    EXPECT_FALSE (pacer.ridesVBlank());
    EXPECT_EQ (pacer.timerIntervalMs(), 33);
    EXPECT_FALSE (pacer.onVBlank (1000.0)) << "vblanks tick nothing until the tick rides them";
    EXPECT_TRUE (pacer.onTimer (0.0));

    pacer.afterTick (0.0, true);
    EXPECT_TRUE (pacer.ridesVBlank());
    // While vblanks drive the ticks, the timer runs on only as a watch at its own interval.
    EXPECT_EQ (pacer.timerIntervalMs(), TickPacer::watchMs);

    int ticks = 0;
    double last = 0.0;
    for (int ms = 10; ms <= 9900; ms += 10)
        if (pacer.onVBlank (ms))
        {
            ++ticks;
            // Due every 33 ms but woken only at multiples of 10, so a tick falls 30 or 40 ms after
            // the last. The mix has to average 33, which gives 300 ticks in 9900 ms.
            EXPECT_TRUE (ms - last == 30.0 || ms - last == 40.0) << ms;
            last = ms;
            pacer.afterTick (ms, true);
        }
    EXPECT_EQ (ticks, 9900 / 33);

    // A wake 300 ms late ticks once, and the next is a tick later (less the early slack).
    EXPECT_TRUE (pacer.onVBlank (10200.0));
    pacer.afterTick (10200.0, true);
    // The late tick sets the next due time from itself, 10233. Wakes at 10210 and 10220 are too
    // early, and 10230 is within the early slack. The ticks missed during the stall are not made
    // up.
    EXPECT_FALSE (pacer.onVBlank (10210.0));
    EXPECT_FALSE (pacer.onVBlank (10220.0));
    EXPECT_TRUE (pacer.onVBlank (10230.0));
}

// Vblanks at JUCE's rates, the idle one the tick's own, each landing up to a
// few milliseconds late as the message thread gets to them: every rate keeps
// the timer's count, the tick's own rate ticks on every vblank, and no two
// ticks come closer than the vblanks and the early slack allow.
TEST (TickPacer, VBlanksAtAnyRateKeepTheCountThroughTheirLateness)
{
    struct Case
    {
        int periodMs;
        double maxLateMs;
    };
    // Periods well below the tick, about half of it and equal to it. The equal one runs with three
    // amounts of lateness, since there a vblank judged slightly too early would drop a whole tick.
    for (const auto c : { Case { 10, 2.0 }, Case { 16, 3.0 }, Case { 33, 0.0 }, Case { 33, 3.0 }, Case { 33, 6.0 } })
    {
        SCOPED_TRACE (std::to_string (c.periodMs) + " ms, up to " + std::to_string (c.maxLateMs) + " ms late");
        TickPacer pacer;
        // A fixed seed gives the same lateness in every run, so a failure can be repeated.
        std::mt19937 random (7);
        std::uniform_real_distribution<double> late (0.0, c.maxLateMs);
        // The first tick lands as late as a vblank can.
        pacer.afterTick (c.maxLateMs, true);
        // Starts at 1 for the tick reported just above, which is also why the expected counts
        // below add one.
        int ticks = 1;
        double last = c.maxLateMs, closest = 1.0e9;
        const int vblanks = 60000 / c.periodMs;
        for (int k = 1; k <= vblanks; ++k)
        {
            // Lateness is added to each vblank's nominal time and does not build up from one to
            // the next.
            const double now = k * c.periodMs + late (random);
            if (! pacer.onVBlank (now))
                continue;
            closest = std::min (closest, now - last);
            last = now;
            ++ticks;
            pacer.afterTick (now, true);
        }
        // Each period gives 1819 here: 6000 vblanks of 10 ms, 3750 of 16 or 1818 of 33 span about
        // a minute, which holds 1818 ticks, plus the first.
        const int expected = vblanks * c.periodMs / TickPacer::tickMs + 1;
        EXPECT_NEAR (ticks, expected, 1) << "a minute of vblanks";
        if (c.periodMs == TickPacer::tickMs)
            EXPECT_EQ (ticks, vblanks + 1) << "a vblank at the tick's own rate skipped its tick";
        // The gap shrinks most when one tick came as late as possible and the next on time, so the
        // lateness is taken off. With 10 ms vblanks up to 2 ms late, 8 ms is the least allowed.
        EXPECT_GE (closest, std::min ((double) c.periodMs, TickPacer::tickMs - TickPacer::earlyMs) - c.maxLateMs);
    }
}

TEST (TickPacer, TheTimerTakesOverWhenTheVBlanksStopOrTheWindowComesBack)
{
    TickPacer pacer;
    pacer.afterTick (0.0, true);
    // The watch finds recent vblank ticks and leaves them be.
    EXPECT_FALSE (pacer.onTimer (50.0));
    // None for three ticks: the timer ticks itself.
    EXPECT_TRUE (pacer.onTimer (99.0));
    // Reporting a tick with false ends the ride, so the timer goes back to the full rate and
    // vblanks are ignored until one is reported with true again.
    pacer.afterTick (99.0, false);
    EXPECT_FALSE (pacer.ridesVBlank());
    EXPECT_EQ (pacer.timerIntervalMs(), 33);
    EXPECT_FALSE (pacer.onVBlank (200.0));
    // Only 1 ms after the last tick and still accepted: while the timer drives, its interval alone
    // sets the pace.
    EXPECT_TRUE (pacer.onTimer (100.0));
}

namespace
{
// The timer keeps calling while started, never once stopped, and starts again.
void expectCallsWhileStarted (TickTimer& timer, const int& calls)
{
    // Runs the loop in 5 ms slices inside the condition, because the calls come from that loop and
    // would not arrive while merely waiting.
    const auto pumpUntil = [&] (int n) {
        return testsupport::eventually (
            [&] {
            juce::MessageManager::getInstance()->runDispatchLoopUntil (5);
            return calls >= n;
            },
            20000, 0);
    };
    timer.start (10);
    EXPECT_EQ (timer.getIntervalMs(), 10);
    ASSERT_TRUE (pumpUntil (3));

    timer.stop();
    EXPECT_EQ (timer.getIntervalMs(), 0);
    // Taken right after the stop. The next 100 ms would hold ten intervals, so a call still
    // pending after stop() would show.
    const int stoppedAt = calls;
    juce::MessageManager::getInstance()->runDispatchLoopUntil (100);
    EXPECT_EQ (calls, stoppedAt);

    // A stopped timer has to start again, with a new interval, and the count goes on from where it
    // stood.
    timer.start (20);
    EXPECT_TRUE (pumpUntil (stoppedAt + 2));
}
} // namespace

// The tick's timer is read by the message loop itself.
TEST (TickTimer, CallsFromTheMessageLoopWhileStartedAndNeverOnceStopped)
{
    int calls = 0;
    // The callback refers to calls, which is declared first and so outlives the timer.
    TickTimer timer ([&] { ++calls; });
    expectCallsWhileStarted (timer, calls);
}

// The loop polls every descriptor it holds on each wake: a stopped timer is not
// among them, a started one is, once however often it is started.
TEST (TickTimer, HoldsADescriptorInTheMessageLoopOnlyWhileStarted)
{
    const auto held = [] { return juce::LinuxEventLoopInternal::getRegisteredFds().size(); };
    // The loop may hold descriptors of its own, so the test compares with this count and not with
    // zero.
    const auto before = held();
    int calls = 0;
    {
        TickTimer timer ([&] { ++calls; });
        EXPECT_EQ (held(), before);
        timer.start (10);
        // A second start while running has to reuse or replace the first descriptor; leaving both
        // registered would give two more than before.
        timer.start (20, 5);
        EXPECT_EQ (held(), before + 1);
        timer.stop();
        EXPECT_EQ (held(), before);
        // Left running at the end of the block, so the last check shows that the destructor takes
        // the descriptor out of the loop.
        timer.start (10);
        EXPECT_EQ (held(), before + 1);
    }
    EXPECT_EQ (held(), before);
}

// With no descriptor left for its timerfd, the tick still runs.
TEST (TickTimer, TicksWhereNoTimerDescriptorCanBeMade)
{
    rlimit old {};
    ASSERT_EQ (::getrlimit (RLIMIT_NOFILE, &old), 0);
    // dup returns the lowest unused number, so all below it are taken. With the limit set to that
    // number, say 12, only 0 to 11 are allowed and any new descriptor fails.
    const int lowestFree = ::dup (0);
    ASSERT_GE (lowestFree, 0);
    ::close (lowestFree);
    // Only the soft limit is lowered. The hard one is kept, so the old value can be set again
    // without extra rights.
    rlimit none = old;
    none.rlim_cur = (rlim_t) lowestFree;
    ASSERT_EQ (::setrlimit (RLIMIT_NOFILE, &none), 0);
    int calls = 0;
    // Constructed while the limit is in force, so the timer has to settle for a way without a
    // descriptor here.
    TickTimer timer ([&] { ++calls; });
    // Restored before the loop runs, so that only the timer's construction meets the shortage. The
    // timer must then pass the same start, stop and restart checks as an ordinary one.
    ASSERT_EQ (::setrlimit (RLIMIT_NOFILE, &old), 0);
    expectCallsWhileStarted (timer, calls);
}
