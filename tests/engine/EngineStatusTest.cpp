/*
 * Opens engines on simulated devices and checks what the status snapshot says about the master,
 * the secondary records and errors, then checks that message-thread entry points notice a call
 * from another thread. The status tests share a fixture that fills a device lab; each opens a
 * setup and takes a new snapshot after every change it wants to see, because a stored one does not
 * follow the engine. Two of the thread tests swap the process-wide handler for a counter, and all
 * three create and delete the message manager themselves, so each has to restore that global state
 * for the next test.
 */
#include "DevicesFixture.h"

#include "bridges/KalvorBaglanti.h"

#include "engine/DeviceNames.h"
#include "engine/GeriKayit.h"
#include "engine/ThreadContract.h"

#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <functional>
#include <thread>

using namespace bramo;
using namespace bramo::test;

namespace
{
// The two slow devices run at 44100 Hz under a 48000 Hz master, so a latency converted at the
// wrong rate shows up in the expected numbers: 441 input frames are 10 ms and 882 output frames
// are 20 ms at the devices' own rate.
struct EngineStatusSnapshot : EngineDevices
{
    void SetUp() override
    {
        EngineDevices::SetUp();
        auto card = spec ("Card", 4, 8, { 48000.0, 96000.0 }, 128);
        card.inputLatency = 64;
        card.outputLatency = 96;
        lab.add ("ASIO", card);
        auto mic = spec ("SlowMic", 2, 0, { 44100.0 }, 256);
        mic.inputLatency = 441;
        // Set on a type that is not one of the engine's own, so that DeviceModeFieldsAndLatencies
        // can show this text stays out of statusText.
        mic.ownError = "kendi metni";
        lab.add ("DirectSound", mic);
        auto speakers = spec ("SlowSpeakers", 0, 2, { 44100.0 }, 256);
        speakers.outputLatency = 882;
        lab.add ("Windows Audio", speakers);
    }

    // Adds one secondary input and one secondary output to the plain ASIO setup, which yields five
    // status records: the input, three virtual inputs and the output. Tests rely on that order and
    // read the output at index 4.
    EngineSetup deviceModeSetup()
    {
        auto setup = asioSetup();
        setup.sources[0] = { "DirectSound", "SlowMic", 0, true, -1 };
        // busDevices and busTypes are parallel arrays indexed by bus, so the name and the type of
        // the second bus must sit in the same slot.
        setup.busDevices = { "", "SlowSpeakers", "", "" };
        setup.busTypes = { "", "Windows Audio", "", "" };
        return setup;
    }
};

// Expects the numbers of a record that never opened to be zero. The error text differs by cause,
// so callers check it themselves.
void expectEmptyDevice (const EngineStatus::DeviceStatus& d)
{
    EXPECT_FALSE (d.ok) << d.label;
    EXPECT_EQ (d.activeChannels, 0);
    EXPECT_EQ (d.bufferSize, 0);
    EXPECT_EQ (d.sampleRate, 0.0);
    EXPECT_EQ (d.latencyMs, 0.0);
    EXPECT_EQ (d.driftPpm, 0.0);
    EXPECT_EQ (d.underruns, 0);
    EXPECT_EQ (d.overruns, 0);
}
} // namespace

TEST_F (EngineStatusSnapshot, AClosedEngineShowsNothingButItsLastError)
{
    auto fresh = engine->getStatus();
    EXPECT_FALSE (fresh.masterRunning);
    EXPECT_EQ (fresh.errorText, juce::String());
    EXPECT_TRUE (fresh.devices.isEmpty());

    auto setup = deviceModeSetup();
    // An unknown master type makes the open fail. The snapshot then still names the requested type
    // but leaves the master name empty, and its error text equals what openDevices returned.
    setup.masterType = "Missing";
    const auto text = engine->openDevices (setup);
    const auto s = engine->getStatus();
    EXPECT_FALSE (s.masterRunning);
    EXPECT_EQ (s.masterName, juce::String());
    EXPECT_EQ (s.masterType, "Missing");
    EXPECT_EQ (s.errorText, text);
    EXPECT_EQ (s.sampleRate, 0.0);
    EXPECT_EQ (s.bufferSize, 0);
    EXPECT_EQ (s.inputLatencyMs, 0.0);
    EXPECT_EQ (s.outputLatencyMs, 0.0);
    EXPECT_EQ (s.activeInputs, 0);
    EXPECT_EQ (s.activeOutputs, 0);
    EXPECT_TRUE (s.devices.isEmpty());
    // The bridge memory lives with the engine, not with its devices.
    EXPECT_EQ (s.asioBridgeOpen, engine->isAsioBridgeOpen());
    EXPECT_FALSE (s.asioClientRunning);
    EXPECT_EQ (s.asioClientBlockSize, 0);
    EXPECT_EQ (s.asioUnderruns, 0);
}

TEST_F (EngineStatusSnapshot, DeviceModeFieldsAndLatencies)
{
    ASSERT_EQ (engine->openDevices (deviceModeSetup()), juce::String());
    auto s = engine->getStatus();
    EXPECT_TRUE (s.masterRunning);
    EXPECT_FALSE (s.clockMode);
    EXPECT_EQ (s.masterName, "Card");
    EXPECT_EQ (s.masterType, "ASIO");
    EXPECT_EQ (s.sampleRate, 48000.0);
    EXPECT_EQ (s.bufferSize, 128);
    // Each direction counts the card's own latency plus one 128-frame block: 192 frames are 4 ms
    // in, 224 frames are about 4.67 ms out.
    EXPECT_NEAR (s.inputLatencyMs, (64 + 128) * 1000.0 / 48000.0, 1e-9);
    EXPECT_NEAR (s.outputLatencyMs, (96 + 128) * 1000.0 / 48000.0, 1e-9);
    EXPECT_EQ (s.activeInputs, 4);
    EXPECT_EQ (s.activeOutputs, 8);

    // the input record first, then the three virtual inputs, then the output
    ASSERT_EQ (s.devices.size(), 5);
    // The fill of 533 frames used below is 117 + 384 + 32: a 128-frame master block is 117.6
    // frames at 44100 Hz, cut to 117, and 1.5 times the device's 256 frames is 384. With the
    // further 16 frames that makes 549, about 12.45 ms, on top of 10 ms from the device.
    const auto& mic = s.devices.getReference (0);
    EXPECT_EQ (mic.label, "MME: SlowMic");
    EXPECT_TRUE (mic.isInput);
    EXPECT_TRUE (mic.ok);
    EXPECT_EQ (mic.statusText, juce::String()); // only the own types report a state
    EXPECT_EQ (mic.activeChannels, 2);
    EXPECT_EQ (mic.bufferSize, 256);
    EXPECT_EQ (mic.sampleRate, 44100.0);
    // device latency + (target fill 533 + 16) frames at the device's rate
    EXPECT_NEAR (mic.latencyMs, 441 * 1000.0 / 44100.0 + (533 + 16) * 1000.0 / 44100.0, 1e-9);

    // Records 1 to 3 stand for virtual inputs 5 to 7, hence the offset of 4. The lab holds no such
    // devices here, so they fail to open but still keep their place in the list.
    for (int i = 1; i < 4; ++i)
    {
        const auto& v = s.devices.getReference (i);
        EXPECT_EQ (v.label, "KALVOR: " + virtualInputName (i + 4));
        EXPECT_EQ (v.errorText, fromUtf8 ("Açılamadı"));
        expectEmptyDevice (v);
    }

    // An output that has not been pushed yet counts its FIFO at the engine's
    // rate, afterwards at the device's.
    const auto& out = s.devices.getReference (4);
    EXPECT_EQ (out.label, "WDM: SlowSpeakers");
    EXPECT_FALSE (out.isInput);
    EXPECT_TRUE (out.ok);
    // Before the first push this is 20 ms + 549 / 48 = 31.4375 ms. One master callback later the
    // same 549 frames count at 44100 Hz, giving about 32.45 ms.
    EXPECT_NEAR (out.latencyMs, 882 * 1000.0 / 44100.0 + (533 + 16) * 1000.0 / 48000.0, 1e-9);
    device ("ASIO", "Card").run (128);
    s = engine->getStatus();
    EXPECT_NEAR (s.devices.getReference (4).latencyMs, 882 * 1000.0 / 44100.0 + (533 + 16) * 1000.0 / 44100.0, 1e-9);

    // The values are written straight into the live record, so the snapshot can be checked without
    // waiting for real drift. A ratio offset of 2.5e-5 is 25 parts per million.
    auto* record = engine->secondaryOuts[0];
    record->resampler.setRatioOffset (2.5e-5);
    record->resampler.underruns = 3;
    record->resampler.overruns = 4;
    s = engine->getStatus();
    EXPECT_NEAR (s.devices.getReference (4).driftPpm, 25.0, 1e-9);
    EXPECT_EQ (s.devices.getReference (4).underruns, 3);
    EXPECT_EQ (s.devices.getReference (4).overruns, 4);
}

TEST_F (EngineStatusSnapshot, ARunTimeErrorOfASecondaryMarksItNotOk)
{
    ASSERT_EQ (engine->openDevices (deviceModeSetup()), juce::String());
    auto* record = engine->secondaryOuts[0];
    // Raised through the JUCE callback interface, the way a device reports an error. The record
    // loses its ok flag but keeps its rate and buffer size, unlike one that never opened.
    static_cast<juce::AudioIODeviceCallback*> (record)->audioDeviceError ("Kesildi");
    const auto s = engine->getStatus();
    const auto& out = s.devices.getReference (4);
    EXPECT_FALSE (out.ok);
    EXPECT_EQ (out.errorText, "Kesildi");
    EXPECT_EQ (out.sampleRate, 44100.0);
    EXPECT_EQ (out.bufferSize, 256);
}

TEST_F (EngineStatusSnapshot, AMasterErrorHidesTheOpenTextUntilTheNextOpen)
{
    ASSERT_EQ (engine->openDevices (deviceModeSetup()), juce::String());
    auto& card = device ("ASIO", "Card");
    // An error from the running master takes the place of the empty text left by the successful
    // open.
    card.callback->audioDeviceError (fromUtf8 ("Sürücü durdu"));
    EXPECT_EQ (engine->getStatus().errorText, fromUtf8 ("Sürücü durdu"));

    // A failed open replaces the earlier driver error with its own text, and the successful one
    // after it clears the text again.
    auto failing = deviceModeSetup();
    failing.masterOutput = "Nowhere";
    const auto text = engine->openDevices (failing);
    EXPECT_EQ (engine->getStatus().errorText, text);

    ASSERT_EQ (engine->openDevices (deviceModeSetup()), juce::String());
    EXPECT_EQ (engine->getStatus().errorText, juce::String());
}

TEST_F (EngineStatusSnapshot, ClockModeNamesTheRealA1AndAddsItsLatency)
{
    auto speakers = spec ("Speakers", 0, 2, { 48000.0 }, 256);
    speakers.outputLatency = 480;
    lab.add ("Windows Audio", speakers);
    ASSERT_EQ (engine->openDevices (clockSetup()), juce::String());

    const auto s = engine->getStatus();
    EXPECT_TRUE (s.clockMode);
    EXPECT_TRUE (s.masterRunning);
    EXPECT_EQ (s.masterName, "Speakers");
    EXPECT_EQ (s.masterType, "Windows Audio");
    // In clock mode the master block is the clock's 128 frames, while the channels and the name
    // come from A1, whose own buffer of 512 is reported in its record.
    EXPECT_EQ (s.bufferSize, 128);
    EXPECT_EQ (s.activeInputs, 0);
    EXPECT_EQ (s.activeOutputs, 2);
    // The clock has no input hardware, so only one block counts: 128 frames, about 2.67 ms.
    EXPECT_NEAR (s.inputLatencyMs, 128 * 1000.0 / 48000.0, 1e-9);

    ASSERT_EQ (s.devices.size(), 4);
    const auto& a1 = s.devices.getReference (3);
    EXPECT_EQ (a1.label, "WDM: Speakers");
    EXPECT_EQ (a1.bufferSize, 512);
    // 480 frames of device latency, then trunc(128) + trunc(1.5 × 512) + 32 + 16 FIFO frames
    EXPECT_NEAR (a1.latencyMs, 10.0 + (128 + 768 + 32 + 16) * 1000.0 / 48000.0, 1e-9);
    // A1 adds 10 ms of device latency and 944 FIFO frames, about 29.67 ms, and the master block
    // brings the total to about 32.33 ms.
    EXPECT_NEAR (s.outputLatencyMs, 128 * 1000.0 / 48000.0 + a1.latencyMs, 1e-9);
}

TEST_F (EngineStatusSnapshot, OwnTypesReportTheirStateAndAsioSecondariesTheirRefusal)
{
    lab.add ("DirectSound", spec ("Mic", 2, 0));
    for (int i = 5; i < 8; ++i)
    {
        // The same ownError field as on the slow microphone, but on the engine's own type it has
        // to appear as statusText, with ok still true and errorText empty.
        auto v = spec ("", 2, 0, { 48000.0 });
        v.name = virtualInputName (i);
        v.ownError = fromUtf8 ("Sürücü yok, paylaşımlı bellek kullanılıyor");
        lab.add ("Bramo", v);
    }
    auto names = windowsLikeTypeNames();
    names.add ("Bramo");
    // Resetting first destroys the old engine before the new one is built; a plain assignment
    // would have both alive for a moment.
    engine.reset();
    engine = std::make_unique<Engine> (labTypes (lab, names));
    // The hook is a member of the engine object, so the replacement needs its own before the first
    // open.
    engine->makeSoftwareClock = frozenClock;

    auto setup = asioSetup();
    // The card is already the ASIO master here. Asking for it as a source as well gives a refused
    // record, while openDevices as a whole still succeeds.
    setup.sources[0] = { "ASIO", "Card", 0, true, -1 };
    ASSERT_EQ (engine->openDevices (setup), juce::String());
    const auto s = engine->getStatus();
    ASSERT_EQ (s.devices.size(), 4);
    EXPECT_EQ (s.devices.getReference (0).label, "ASIO: Card");
    EXPECT_EQ (s.devices.getReference (0).errorText, fromUtf8 ("ASIO yalnızca A1 ana cihazında kullanılabilir"));
    expectEmptyDevice (s.devices.getReference (0));
    for (int i = 1; i < 4; ++i)
    {
        const auto& v = s.devices.getReference (i);
        EXPECT_TRUE (v.ok) << v.label;
        EXPECT_EQ (v.statusText, fromUtf8 ("Sürücü yok, paylaşımlı bellek kullanılıyor"));
        EXPECT_EQ (v.errorText, juce::String());
    }
}

TEST (ThreadContract, MessageThreadCheckHoldsWithoutALoopAndOnlyOnTheLoopsThreadWithOne)
{
    // A message manager left behind by an earlier test would make the first half meaningless, so
    // its absence is asserted.
    ASSERT_EQ (juce::MessageManager::getInstanceWithoutCreating(), nullptr);
    EXPECT_TRUE (bramo::calledOnMessageThread()); // tests and benchmarks drive the engine from their own thread

    juce::MessageManager::getInstance(); // this thread becomes the message thread
    EXPECT_TRUE (bramo::calledOnMessageThread());
    // Starts as true so that the check below passes only if the other thread really wrote false.
    bool onOther = true;
    std::thread other ([&] { onOther = bramo::calledOnMessageThread(); });
    other.join();
    EXPECT_FALSE (onOther);
    juce::MessageManager::deleteInstance();
}

namespace
{
// Atomic because the handler runs on whichever thread made the offending call.
std::atomic<int> brokenContracts { 0 };
void countBrokenContract (const char*, int)
{
    ++brokenContracts;
}
} // namespace

// The check acts in this build: an entry point called off the loop's thread
// reaches the handler (the test build's own fails the test), on it nothing does.
TEST (ThreadContract, AMessageThreadEntryPointCalledFromAnotherThreadIsReported)
{
    const auto testHandler = bramo::threadcheck::handler.load();
    ASSERT_NE (testHandler, nullptr) << "the test build installs a handler";
    bramo::threadcheck::handler.store (countBrokenContract);
    brokenContracts = 0;
    {
        // The inner scope destroys the engine while the counting handler is still installed. The
        // message manager is gone by then, so the thread check accepts the destructor's calls.
        Engine engine;
        juce::MessageManager::getInstance();
        engine.closeDevices();
        EXPECT_EQ (brokenContracts.load(), 0);
        // The join comes before the count is read, so the call from the other thread has finished.
        std::thread other ([&] { engine.closeDevices(); });
        other.join();
        EXPECT_EQ (brokenContracts.load(), 1);
        juce::MessageManager::deleteInstance();
    }
    bramo::threadcheck::handler.store (testHandler);
}

// The link's and the recorder's message-thread entries report a call from
// another thread, each once, and none on the loop's own thread.
TEST (ThreadContract, TheLinkAndTheRecorderReportEntriesOffTheMessageThread)
{
    testsupport::TempDir folder;
    ::setenv ("KALVOR_USER_DIR", (folder.path() + "/user").c_str(), 1); // the link's stop removes its announcement
    const auto testHandler = bramo::threadcheck::handler.load();
    bramo::threadcheck::handler.store (countBrokenContract);
    {
        // The manager is created before the recorder and the link and deleted after their scope
        // ends, so both are built and destroyed on the message thread.
        juce::MessageManager::getInstance();
        GeriKayit recorder;
        KalvorBaglanti link (nullptr, "1.0.0");
        // The calls capture both objects by reference and run in this order, so the link's later
        // entries are called on a link already stopped. The recorder was never configured; the
        // thread check has to report even where the call itself has nothing to do.
        const std::vector<std::pair<const char*, std::function<void()>>> entries {
            { "GeriKayit::stop", [&] { recorder.stop(); } },
            { "GeriKayit::deleteParts", [&] { recorder.deleteParts(); } },
            { "GeriKayit::requestExport", [&] { (void) recorder.requestExport (juce::File(), 1.0, {}); } },
            { "KalvorBaglanti::stop", [&] { link.stop(); } },
            { "KalvorBaglanti::processRequests", [&] { link.processRequests(); } },
            { "KalvorBaglanti::makeStatusMessage", [&] { (void) link.makeStatusMessage ({}); } },
        };
        for (const auto& [name, call] : entries)
        {
            SCOPED_TRACE (name);
            // Cleared for each entry, so the final count of 1 belongs to this call alone and a
            // nested second report would show as 2.
            brokenContracts = 0;
            call();
            EXPECT_EQ (brokenContracts.load(), 0);
            std::thread other (call);
            other.join();
            EXPECT_EQ (brokenContracts.load(), 1);
        }
    }
    juce::MessageManager::deleteInstance();
    bramo::threadcheck::handler.store (testHandler);
    ::unsetenv ("KALVOR_USER_DIR");
}
