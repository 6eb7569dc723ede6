// The missing-device retry, the drift watchdog and its status lines, run in
// simulated time on scripted devices; the names in the ASIO bridge; the A1
// choice of the bus menu and the source texts.

#include "AppTestSupport.h"

#include "protocol/AsioBridgeLayout.h"
#include "engine/DeviceLab.h"
#include "engine/DevicesFixture.h"
#include "platform/SharedMemory.h"

#include <gtest/gtest.h>

#include <cstring>

namespace bramo::test
{
namespace
{

// The watchdog and retry on a master of type "ALSA" (it clocks the engine
// itself) with secondary inputs of the same type.
struct Supervision : ::testing::Test
{
    TempHome home;
    // Declared before the engine because the scripted device types work on this lab; members are
    // destroyed in reverse order, so the lab outlives them.
    DeviceLab lab;
    std::unique_ptr<Engine> engine;
    std::unique_ptr<ui::AppState> state;
    // Simulated clock in milliseconds. It starts far from zero because firstFailureMs and
    // watchStartMs hold 0 when no outage or watch is running.
    double now = 1000000.0;
    // Each line is stored with the simulated time at which it was written, so tests can check when
    // something was logged as well as what.
    std::vector<std::pair<double, std::string>> logs;
    std::vector<std::string> errors;

    void SetUp() override
    {
        lab.add ("ALSA", spec ("Card", 2, 2, { 48000.0 }, 256));
        engine = std::make_unique<Engine> (labTypes (lab, { "ALSA" }));
        state = std::make_unique<ui::AppState> (engine.get());
        // The clock, log and error hooks are replaced before any setup is applied, so every timed
        // decision in the tests follows now and no real time has to pass.
        state->millisecondCounter = [this] { return now; };
        state->writeLog = [this] (const juce::String& line) { logs.push_back ({ now, line.toStdString() }); };
        state->showDeviceError = [this] (const juce::String& text) { errors.push_back (text.toStdString()); };
    }

    void TearDown() override
    {
        // The state goes first because it was built on the raw engine pointer.
        state.reset();
        engine.reset();
    }

    static EngineSetup setupWithInputs (const juce::StringArray& inputs)
    {
        EngineSetup s;
        s.masterType = "ALSA";
        s.masterOutput = "Card";
        s.masterInput = "Card";
        s.sampleRate = 48000.0;
        s.bufferSize = 256;
        s.secondaryType = "ALSA";
        // Input i feeds channel i + 1: { "USB Mic", "Headset" } fills sources 1 and 2, while
        // source 0 keeps its default. The last field, -1, means no DAW mix.
        for (int i = 0; i < inputs.size(); ++i)
            s.sources[(size_t) (1 + i)] = { "ALSA", inputs[i], 0, true, -1 };
        return s;
    }

    // The cast holds because SetUp builds the engine's type list from scripted types. The result
    // is dereferenced unchecked, so "ALSA" must stay in that list.
    ScriptedType& alsa() const { return *static_cast<ScriptedType*> (engine->findDeviceType ("ALSA")); }

    int opensOf (const std::string& device) const
    {
        return (int) std::count (lab.events.begin(), lab.events.end(), "open ALSA/" + device);
    }

    std::vector<std::pair<double, std::string>> logsStartingWith (const std::string& prefix) const
    {
        std::vector<std::pair<double, std::string>> found;
        // rfind with position 0 can match at the start of the line alone, which makes it a prefix
        // test.
        for (const auto& l : logs)
            if (l.second.rfind (prefix, 0) == 0)
                found.push_back (l);
        return found;
    }

    // The tick's retry: every half second for the given time.
    void retryFor (double ms)
    {
        // The end is fixed before the loop and time moves before each call, so retryFor (2500.0)
        // makes five calls, the last one exactly at the end.
        for (double end = now + ms; now < end;)
        {
            now += 500.0;
            state->retryMissingDevices();
        }
    }
};

// An input that stays unlisted costs a periodic scan and nothing else: the running card must not
// be reopened, nothing is logged and the interval does not grow.
TEST_F (Supervision, RetryOfAnInputThatNeverReturnsRescansEveryThreeSecondsWithoutOpening)
{
    state->applyEngineSetup (setupWithInputs ({ "USB Mic" }));
    ASSERT_EQ (1, engine->getClosedSecondaryDevices (true).size());
    const int opensBefore = opensOf ("Card");

    std::vector<double> scanTimes;
    for (int step = 0; step < 60; ++step)
    {
        // The counter is compared around a single call, which ties each scan to the tick that
        // caused it.
        const int scans = alsa().scans;
        now += 500.0;
        state->retryMissingDevices();
        if (alsa().scans != scans)
            scanTimes.push_back (now);
    }

    // 60 ticks of 500 ms cover 30 s, and one scan per 3000 ms gives ten.
    ASSERT_EQ (10u, scanTimes.size());
    for (size_t i = 1; i < scanTimes.size(); ++i)
        EXPECT_DOUBLE_EQ (3000.0, scanTimes[i] - scanTimes[i - 1]);
    EXPECT_EQ (opensBefore, opensOf ("Card"));
    EXPECT_TRUE (logs.empty());
    EXPECT_DOUBLE_EQ (3000.0, state->retryIntervalMs);
}

// Follows one outage through its stages: a partial return, a listed device that refuses to open,
// and full recovery. The interval grows with every attempt that leaves something closed and falls
// back once nothing is missing.
TEST_F (Supervision, RetryWithOneInputBackAndOneStillMissingLogsAndDoublesToSixtySeconds)
{
    state->applyEngineSetup (setupWithInputs ({ "USB Mic", "Headset" }));
    now += 500.0;
    state->retryMissingDevices(); // the outage begins, nothing back
    const double firstFailure = now;

    // Stops 500 ms short of the next attempt, so the microphone added below is first seen by the
    // tick at firstFailure + 3000.
    retryFor (2500.0);
    lab.add ("ALSA", spec ("USB Mic", 2, 0));
    retryFor (500.0);

    ASSERT_EQ (1u, logs.size());
    EXPECT_EQ ("yeniden deneme (giris:USB Mic): bazi cihazlar hala acilmadi, ilk denemeden 3 sn sonra", logs[0].second);
    EXPECT_DOUBLE_EQ (firstFailure + 3000.0, logs[0].first);
    // The microphone came back but the headset did not, so this counts as an unfinished attempt
    // and 3000 doubles to 6000.
    EXPECT_DOUBLE_EQ (6000.0, state->retryIntervalMs);

    // The headset is listed again but cannot be opened: each attempt doubles the interval.
    auto headset = spec ("Headset", 2, 0);
    // Listed but failing to open, unlike the absent device of the previous test: its presence
    // makes the retry attempt a real open each time.
    headset.openError = "cihaz meşgul";
    lab.add ("ALSA", headset);

    std::vector<double> intervals;
    for (size_t seen = logs.size(); intervals.size() < 6;)
    {
        retryFor (500.0);
        // An attempt writes one log line, so a grown log marks the tick on which the interval was
        // updated.
        if (logs.size() != seen)
        {
            seen = logs.size();
            EXPECT_NE (std::string::npos, logs.back().second.find ("giris:Headset"));
            intervals.push_back (state->retryIntervalMs);
        }
    }
    // Doubling from 6000 gives 12000, 24000 and 48000; the next value would be 96000 and is held
    // at 60000.
    EXPECT_EQ ((std::vector<double> { 12000.0, 24000.0, 48000.0, 60000.0, 60000.0, 60000.0 }), intervals);

    // Once everything is back the interval starts over.
    lab.specs["ALSA/Headset"].openError = {};
    // Longer than the 60 s cap, so at least one attempt falls inside this span whatever the phase
    // of the timer.
    retryFor (61000.0);
    EXPECT_NE (std::string::npos, logs.back().second.find ("): tamam, ilk denemeden"));
    EXPECT_DOUBLE_EQ (3000.0, state->retryIntervalMs);
    // Success resets the interval at once, but the outage mark is checked after one more tick that
    // finds nothing missing.
    retryFor (500.0);
    EXPECT_DOUBLE_EQ (0.0, state->firstFailureMs);
}

//==============================================================================
// One watchdog pass a second; the drift of the first secondary input is held.
struct Watchdog : Supervision
{
    void SetUp() override
    {
        // The base must run first, as it creates the lab's card, the engine and the state. The
        // microphone is then added before the setup is applied, so it opens at once and no retry
        // is involved.
        Supervision::SetUp();
        lab.add ("ALSA", spec ("USB Mic", 2, 0));
        state->applyEngineSetup (setupWithInputs ({ "USB Mic" }));
        // A fatal failure in SetUp keeps the test body from running, so the tests may rely on a
        // running master and an open microphone.
        ASSERT_TRUE (engine->getStatus().masterRunning);
        ASSERT_NE (nullptr, find());
        ASSERT_TRUE (engine->getStatus().devices[0].ok);
    }

    // Channels 6 to 8 keep records of the virtual inputs, which this engine lacks.
    Engine::SecondaryIn* find() const
    {
        // Looked up on each use instead of being cached, because a restart or closeDevices can
        // take the record away. The result is null then, and input() may be called only when it is
        // not.
        for (auto* in : engine->secondaryIns)
            if (in->deviceName == "USB Mic")
                return in;
        return nullptr;
    }
    Engine::SecondaryIn& input() const { return *find(); }
    // The key is the type, a colon with a space, and the device name, the same text the log lines
    // show.
    ui::AppState::DeviceWatch& watch() { return state->deviceWatches["ALSA: USB Mic"]; }

    // Runs passes until the time has gone by; returns the times of re-measure requests.
    std::vector<double> passFor (double ms, double driftPpm)
    {
        std::vector<double> requests;
        for (double end = now + ms; now < end;)
        {
            now += 1000.0;
            // The drift is set again before every pass so that a microphone reopened by a restart
            // carries it too. The offset is a fraction: 4500 ppm becomes 0.0045.
            if (find() != nullptr)
                input().resampler.offset = driftPpm / 1.0e6;
            state->superviseEngine();
            // Reading and clearing in one step counts each request once. The lookup is repeated
            // because superviseEngine may have closed the input.
            if (find() != nullptr && input().resyncRequested.exchange (false))
                requests.push_back (now);
        }
        return requests;
    }

    std::vector<double> restartTimes() const
    {
        std::vector<double> times;
        for (const auto& l : logs)
            if (l.second.find ("motor yeniden baslatiliyor") != std::string::npos)
                times.push_back (l.first);
        return times;
    }
};

// One bad pass is not enough: the request comes on the third, 3 s into the drift. While the drift
// lasts, the next has to wait 20 s, so 40 s hold two requests and not yet the third that would
// restart the engine.
TEST_F (Watchdog, DriftOf4500PpmAsksForAReMeasureOnTheThirdProblemPassThenTwentySecondsApart)
{
    EXPECT_TRUE (passFor (10000.0, 0.0).empty()); // a calm start, past the 8 s after the watch began
    const double driftStart = now;

    const auto requests = passFor (40000.0, 4500.0);
    ASSERT_EQ (2u, requests.size());
    EXPECT_DOUBLE_EQ (driftStart + 3000.0, requests[0]);
    // Passes come once a second, so the wait of 20 s ends on a whole pass slightly later; the
    // upper bound leaves room for that.
    EXPECT_GE (requests[1] - requests[0], 20000.0);
    EXPECT_LE (requests[1] - requests[0], 22000.0);

    const auto lines = logsStartingWith ("kayma bekcisi (");
    // Every request writes one line, with the correction and the dropout count at that moment.
    ASSERT_EQ (2u, lines.size());
    EXPECT_NE (std::string::npos, lines[0].second.find ("ALSA: USB Mic yeniden olculdu, duzeltme +4500 ppm, kopma 0"));
}

TEST_F (Watchdog, NoRequestWithinEightSecondsOfTheWatchStarting)
{
    // The drift is negative here, so this also shows that its size counts and not its sign. Twelve
    // seconds leave room for one request, since a second would need 20 s more.
    const auto requests = passFor (12000.0, -4500.0);
    ASSERT_EQ (1u, requests.size());
    // The first pass starts the watch; the request waits until more than 8 s later.
    EXPECT_GT (requests[0] - (now - 12000.0 + 1000.0), 8000.0);
}

// A restart is the stronger remedy when re-measuring did not help. It is limited twice, by a
// distance of more than 180 s and by a total of three.
TEST_F (Watchdog, ThirdRequestOfAStreakRestartsTheEngineAtMostThreeTimes180SecondsApart)
{
    passFor (10000.0, 0.0);
    const double driftStart = now;
    passFor (60000.0, 4500.0);

    auto restarts = restartTimes();
    ASSERT_EQ (1u, restarts.size());
    // Requests at about 3, 24 and 45 s: the third one restarts.
    EXPECT_NEAR (driftStart + 45000.0, restarts[0], 2000.0);
    EXPECT_EQ (1, state->watchdogRestarts);

    // With the drift held the spacing grows past the streak's 60 s, so the
    // drift comes and goes: calm spells, then a streak of requests again.
    for (int cycle = 0; cycle < 6; ++cycle)
    {
        // One cycle lasts 190 s, longer than the 180 s spacing, so spacing alone would permit more
        // restarts over six cycles than the two still left.
        passFor (100000.0, 0.0);
        passFor (90000.0, 4500.0);
    }
    // The earlier list was a copy, so the log is searched again.
    restarts = restartTimes();
    ASSERT_EQ (3u, restarts.size());
    for (size_t i = 1; i < restarts.size(); ++i)
        EXPECT_GT (restarts[i] - restarts[i - 1], 180000.0);
    EXPECT_EQ (3, state->watchdogRestarts);
    // The last cycles still ask for re-measures, but the budget is spent.
    EXPECT_GT (logs.back().first, restarts.back() + 190000.0);
    EXPECT_TRUE (engine->getStatus().masterRunning);
}

TEST_F (Watchdog, ADroppingDropoutCounterResetsTheWatchButKeepsItsRequests)
{
    passFor (10000.0, 0.0);
    passFor (4000.0, 4500.0);
    // Four drifting passes give exactly one request, on the third; this is the count that has to
    // survive the reset below.
    ASSERT_EQ (1, watch().resyncs);

    input().resampler.underruns.store (7);
    passFor (2000.0, 0.0);
    EXPECT_EQ (7, watch().lastDropouts);
    EXPECT_EQ (0, watch().incidents); // the rise counted, the calm pass after it cleared it

    input().resampler.underruns.store (2); // the device started over
    // The counter falls from 7 to 2, which cannot happen on a continuing device. The pass takes 2
    // as its new base and drops incidents and streak, and although it also carries 4500 ppm of
    // drift it counts no incident.
    passFor (1000.0, 4500.0);
    EXPECT_EQ (2, watch().lastDropouts);
    EXPECT_EQ (0, watch().incidents);
    EXPECT_EQ (1, watch().resyncs);
    EXPECT_EQ (0, watch().resyncStreak);
    // The reset stamps the current time here although resyncs does not rise.
    EXPECT_DOUBLE_EQ (now, watch().lastResyncMs);
    // Far below any simulated time, so no earlier window can appear recent.
    EXPECT_LT (watch().lastWindowMs, -1.0e11);
}

TEST_F (Watchdog, StatusLinesAtTenThirtySixtyOneTwentyAndThreeHundredSeconds)
{
    // The first pass comes 1 s in and starts the watch; the times of the status lines count from
    // it.
    const double start = now + 1000.0;
    // Runs 100 s past the last expected line, so a sixth one in that span would be noticed.
    passFor (400000.0, 0.0);

    const auto lines = logsStartingWith ("durum ");
    ASSERT_EQ (5u, lines.size());
    const double at[] = { 10.0, 30.0, 60.0, 120.0, 300.0 };
    for (size_t i = 0; i < 5; ++i)
        EXPECT_DOUBLE_EQ (start + at[i] * 1000.0, lines[i].first) << i;

    // Compares the beginning alone; what follows in the line is left open.
    EXPECT_EQ (0u, lines[0].second.rfind ("durum 10 sn: A1 Card 48000 Hz/256, cpu %0 | ALSA: USB Mic +0ppm k0 ", 0))
        << lines[0].second;
    EXPECT_EQ (0u, lines[4].second.rfind ("durum 300 sn: A1 Card", 0));
}

TEST_F (Watchdog, AStoppedMasterClearsTheWatchesAndStartsTheStatusLinesOver)
{
    // One pass starts the watch and the tenth after it writes the 10 s line, hence 11 s for
    // exactly one line.
    passFor (11000.0, 0.0);
    ASSERT_EQ (1u, logsStartingWith ("durum ").size());
    // The input record may be gone from here on, which is why passFor checks find() before
    // touching it.
    engine->closeDevices();
    passFor (1000.0, 0.0);
    EXPECT_TRUE (state->deviceWatches.empty());
    // With 0 here the next pass on a running master begins a new watch, and its status lines count
    // from 10 s again.
    EXPECT_DOUBLE_EQ (0.0, state->watchStartMs);
}

//==============================================================================
TEST_F (Supervision, ChannelNamesReachTheAsioBridgeFoldedToAsciiAndCutAt31)
{
    ASSERT_TRUE (engine->isAsioBridgeOpen());
    // Opened by name, as another program would, so the test reads what was really published. Write
    // access is needed for the byte planted further down.
    auto opened = platform::SharedMemory::open (asiobridge::memoryName, platform::SharedMemory::Access::readWrite);
    ASSERT_NE (nullptr, opened.memory) << opened.error;
    // The mapping must stay alive as long as view points into it.
    auto memory = std::move (opened.memory);
    auto* view = static_cast<AsioBridgeMemory*> (memory->data());

    int calls = 0;
    state->onTrackNamesChanged = [&] { ++calls; };
    state->trackNames[0] = fromUtf8 ("Ç ğ ı Ş ö");
    // The Greek letter has no ASCII counterpart and turns into a question mark, while Turkish
    // letters lose their marks.
    state->trackNames[1] = fromUtf8 ("Ses α");
    state->trackNames[2] = juce::String::repeatedString ("x", 40);
    state->trackNames[3] = fromUtf8 ("İÖÜüçĞ");

    const auto generation = asiobridge::word (view->trackNamesGeneration).load();
    state->publishTrackNames();

    EXPECT_STREQ ("C g i S o", view->trackNames[0]);
    EXPECT_STREQ ("Ses ?", view->trackNames[1]);
    EXPECT_EQ (std::string (31, 'x'), std::string (view->trackNames[2]));
    // 31 characters and the terminator at index 31: a longer name is cut but still ends properly.
    EXPECT_EQ ('\0', view->trackNames[2][31]);
    EXPECT_STREQ ("IOUucG", view->trackNames[3]);
    EXPECT_STREQ ("TRACK 5", view->trackNames[4]);
    // Four names changed, yet the generation rises by one: it counts publications that changed
    // something, not names.
    EXPECT_EQ (generation + 1, asiobridge::word (view->trackNamesGeneration).load());

    // Nothing changed: no new generation, the listener is still told.
    state->publishTrackNames();
    EXPECT_EQ (generation + 1, asiobridge::word (view->trackNamesGeneration).load());
    EXPECT_EQ (2, calls);

    // Bytes after the end of a name count too.
    view->trackNames[4][20] = 'z';
    state->publishTrackNames();
    // "TRACK 5" ends at index 7, so a string compare would miss a byte at 20. The new generation
    // shows that the whole field is compared, and the rewrite pads it with zeros.
    EXPECT_EQ ('\0', view->trackNames[4][20]);
    EXPECT_EQ (generation + 2, asiobridge::word (view->trackNamesGeneration).load());
}

TEST_F (Supervision, AFailedApplyShowsTheEngineErrorAndArmsTheRetry)
{
    auto setup = setupWithInputs ({});
    // No scripted card has this name, so the open must fail.
    setup.masterOutput = "Yok";
    state->applyEngineSetup (setup);
    ASSERT_EQ (1u, errors.size());
    EXPECT_EQ ("A1 cihazı açılamadı: Yok", juce::String::fromUTF8 (errors[0].c_str()));
    // The failed setup is stored with the wanted name, which gives the retry the device to look
    // for.
    EXPECT_TRUE (state->setupStored);
    EXPECT_EQ ("Yok", state->storedSetup.masterOutput);
}

TEST_F (Supervision, OpenWithFallbackUsesTheDefaultSetupOnlyWhenItsA1Differs)
{
    auto setup = setupWithInputs ({});
    setup.masterOutput = "Eski Kart";
    state->storedSetup = setup;
    // Said, not hidden: which device was asked for and which one runs.
    EXPECT_EQ (fromUtf8 ("A1 cihazı açılamadı: Eski Kart; A1 olarak istenen \"Eski Kart\" yerine varsayılan \"Card\" "
                         "açıldı"),
               state->openEngineWithFallback());
    EXPECT_TRUE (state->onDefaultDevice);
    // Two records on purpose: the engine's setup tells what runs, the stored one keeps what the
    // user asked for, so the fallback does not overwrite the choice.
    EXPECT_EQ ("Card", engine->setup.masterOutput);
    EXPECT_EQ ("Eski Kart", state->storedSetup.masterOutput);

    // The default names the same card that fails: the error comes back.
    lab.specs["ALSA/Card"].openError = "kart yok";
    // The stored A1 and the default are now the same card, so a second attempt could not end
    // differently and the first error is returned.
    state->storedSetup = setupWithInputs ({});
    EXPECT_EQ ("A1 cihaz hatası: kart yok", state->openEngineWithFallback());
    EXPECT_FALSE (state->onDefaultDevice);
}

//==============================================================================
// The A1 choice of the bus menu on the Windows-like types (the engine's own
// clock is frozen).
struct BusMenuChoice : DevicesFixture
{
    TempHome home;
    std::unique_ptr<ui::AppState> state;

    void SetUp() override
    {
        // Four inputs and eight outputs; with a type that handles both directions in one device,
        // A1 can supply inputs too.
        lab.add ("ASIO", spec ("Card", 4, 8, { 48000.0, 96000.0 }, 128));
        lab.add ("Windows Audio", spec ("Speakers", 0, 2));
        Engine::DeviceTypeList types;
        types.add (new ScriptedType (lab, "Windows Audio"));
        types.add (new ScriptedType (lab, "ASIO", false)); // one device for both directions
        engine = std::make_unique<Engine> (std::move (types));
        engine->makeSoftwareClock = frozenClock;
        state = std::make_unique<ui::AppState> (engine.get());
        state->showDeviceError = [] (const juce::String&) {};
    }

    void TearDown() override
    {
        // Released before the base fixture's teardown, since it holds a raw pointer to the engine.
        state.reset();
        DevicesFixture::TearDown();
    }

    void choose (const juce::String& type, const juce::String& name)
    {
        juce::PopupMenu menu;
        std::vector<ui::DeviceChoice> choices;
        state->buildBusDeviceMenu (0, menu, choices);
        // Menu ids start at 100 and follow the order of choices, so entry k is reported as 100 +
        // k. Going through the menu also proves that the device is offered; FAIL is reached when
        // no entry matches.
        for (size_t k = 0; k < choices.size(); ++k)
            if (choices[k].type == type && choices[k].name == name)
                return state->handleBusDeviceMenuResult (0, 100 + (int) k, choices);
        FAIL() << "not offered: " << type << " " << name;
    }

    void applyWithBuffer (int buffer)
    {
        auto s = asioSetup();
        s.masterInput = "Card";
        s.bufferSize = buffer;
        // Sources 0 and 2 read A1's own inputs, the first as a stereo pair and the second as mono
        // on channel 2, so a reset of channel and stereo can be seen.
        s.sources[0] = { {}, EngineSetup::masterDeviceName, 0, true, -1 };
        s.sources[2] = { {}, EngineSetup::masterDeviceName, 2, false, -1 };
        state->applyEngineSetup (s);
    }
};

// Outputs and inputs are separate devices in this type, so A1 brings no inputs along. Sources that
// read them would point at nothing and go back to the empty default.
TEST_F (BusMenuChoice, WindowsAudioForA1RaisesASmallBufferTo480AndClearsMasterInputs)
{
    applyWithBuffer (128);
    choose ("Windows Audio", "Speakers");
    const auto& s = state->storedSetup;
    EXPECT_EQ ("Windows Audio", s.masterType);
    EXPECT_EQ ("Speakers", s.masterOutput);
    EXPECT_TRUE (s.masterInput.isEmpty());
    EXPECT_EQ (480, s.bufferSize);
    for (int i : { 0, 2 })
    {
        EXPECT_TRUE (s.sources[(size_t) i].device.isEmpty()) << i;
        EXPECT_EQ (0, s.sources[(size_t) i].channel);
        EXPECT_TRUE (s.sources[(size_t) i].stereo);
    }
}

// The same card serves both directions, so the input and the sources that read it remain valid and
// just the buffer changes, from 512 to 256.
TEST_F (BusMenuChoice, AsioForA1LowersALargeBufferTo256AndKeepsMasterInputs)
{
    applyWithBuffer (512);
    choose ("ASIO", "Card");
    const auto& s = state->storedSetup;
    EXPECT_EQ ("Card", s.masterInput);
    EXPECT_EQ (256, s.bufferSize);
    EXPECT_EQ (EngineSetup::masterDeviceName, s.sources[2].device);
    EXPECT_EQ (2, s.sources[2].channel);
}

TEST_F (BusMenuChoice, SourceDescriptionsAndKinds)
{
    // Written straight into the engine's setup without opening anything, because the texts and
    // kinds depend on the setup alone.
    auto& setup = engine->setup;
    setup.masterType = "Windows Audio";
    setup.secondaryType = "Windows Audio";
    setup.sources[0] = { {}, {}, 0, true, -1 };
    setup.sources[1] = { {}, {}, 0, true, 4 };
    // Mono on channel 2 reads "3 + 3", the same input on both sides and counted from 1; the stereo
    // source below it reads "1 + 2".
    setup.sources[2] = { {}, EngineSetup::masterDeviceName, 2, false, -1 };
    setup.sources[3] = { {}, EngineSetup::masterDeviceName, 0, true, -1 };
    setup.sources[4] = { "Bramo", fromUtf8 ("Kalvor Giriş 1"), 0, true, 1 };
    // An empty type stands for the secondary type, here "Windows Audio", hence the WDM label.
    setup.sources[5] = { {}, "Mikrofon", 0, true, -1 };
    setup.sources[6] = { "Application", "Discord", 0, true, -1 };
    setup.sources[7] = { "DirectSound", "Line", 0, true, -1 };

    struct Case
    {
        const char* text;
        // Here 0 goes with hardware inputs, 1 with no device (a DAW mix alone included), 3 with an
        // application and 9 with the virtual input. A device outranks a DAW mix, as source 4
        // shows.
        int kind;
    };
    const Case cases[] = {
        { "Giriş yok", 1 },
        { "DAW 3", 1 },
        { "A1 WDM giriş (3 + 3)", 0 },
        { "A1 WDM giriş (1 + 2)", 0 },
        { "KALVOR: Kalvor Giriş 1  + DAW 1", 9 },
        { "WDM: Mikrofon", 0 },
        { "APP: Discord", 3 },
        { "MME: Line", 0 },
    };
    for (int i = 0; i < 8; ++i)
    {
        EXPECT_EQ (fromUtf8 (cases[i].text), state->describeSource (i)) << i;
        EXPECT_EQ (cases[i].kind, state->getSourceKind (i)) << i;
    }
}

} // namespace
} // namespace bramo::test
