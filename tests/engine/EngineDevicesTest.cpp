#include "DevicesFixture.h"
#include "EngineTestSupport.h"

#include "engine/DeviceNames.h"
#include "engine/KalvorSaat.h"
#include "platform/SharedMemory.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <system_error>

using namespace bramo;
using namespace bramo::test;

TEST (DeviceRoutines, ChannelMaskSampleRateAndVirtualNames)
{
    EXPECT_TRUE (channelMask (0).isZero());
    EXPECT_TRUE (channelMask (-3).isZero());
    EXPECT_EQ (channelMask (1).toInteger(), 1);
    EXPECT_EQ (channelMask (8).toInteger(), 255);
    // A mask sets the lowest n bits, so 8 channels give 2^8 - 1 = 255. With 32 channels the value
    // no longer fits a positive int, so this case counts bits instead of converting.
    EXPECT_EQ (channelMask (32).countNumberOfSetBits(), 32);

    struct Case
    {
        juce::Array<double> rates;
        double wanted;
        double expected;
    };
    // A listed rate that matches is taken. Without a match the result is still one the device
    // offers: 48000 against 44100 and 96000 gives 44100. The third case returns the listed 48000.0
    // and not the slightly larger wanted value, and an empty list hands the wanted rate back, so
    // this function alone does not report a device without rates.
    const Case cases[] = {
        { { 44100.0, 48000.0 }, 48000.0, 48000.0 },
        { { 44100.0, 96000.0 }, 48000.0, 44100.0 },
        { { 48000.0 }, 48000.0000001, 48000.0 },
        { {}, 22050.0, 22050.0 },
    };
    for (const auto& c : cases)
    {
        DeviceLab lab;
        auto s = spec ("x", 2, 2, c.rates);
        ScriptedDevice d (lab, "T", s);
        EXPECT_EQ (chooseSampleRate (d, c.wanted), c.expected) << c.wanted;
    }

    // The index counts channels from 0, so 0 carries the number 1 in its name and 5 to 7 have
    // names of their own. Anything outside 0 to 7 gives an empty string instead of reading past
    // the names.
    EXPECT_EQ (virtualInputName (0), fromUtf8 ("Kalvor Giriş 1"));
    EXPECT_EQ (virtualInputName (5), fromUtf8 ("Kalvor Minör"));
    EXPECT_EQ (virtualInputName (6), fromUtf8 ("Kalvor Majör"));
    EXPECT_EQ (virtualInputName (7), "Kalvor Diminished");
    EXPECT_EQ (virtualInputName (8), juce::String());
    EXPECT_EQ (virtualInputName (-1), juce::String());

    // A negative time of the last callback gives -1 and no distance. Otherwise the gap is turned
    // into frames: (1.0 - 0.5) s at 48000 Hz is 24000. A callback stamped later than the current
    // time gives 0, so a caller can tell -1 from a real count.
    EXPECT_EQ (framesSinceCallback (1.0, -1.0, 48000.0), -1.0);
    EXPECT_EQ (framesSinceCallback (1.0, 0.5, 48000.0), 24000.0);
    EXPECT_EQ (framesSinceCallback (0.5, 1.0, 48000.0), 0.0);
}

TEST_F (EngineDevices, MasterFailuresGiveTheirTextsAndLeaveTheEngineClosed)
{
    // Two ways to fail after the device exists: one reports its own error text on opening, which
    // must reach the user unchanged behind the A1 prefix, the other opens without giving a sample
    // rate and gets the engine's text.
    auto broken = spec ("Broken", 2, 2);
    broken.openError = fromUtf8 ("Aygıt meşgul");
    lab.add ("ASIO", broken);
    auto rateless = spec ("Rateless", 2, 2);
    rateless.noRate = true;
    lab.add ("ASIO", rateless);

    struct Case
    {
        const char* type;
        const char* output;
        juce::String expected;
        bool createsDevice;
    };
    // Type names compare with their exact case, so "asio" is an unknown type. The engine's own
    // ASIO driver is refused as an output with a text of its own, also in lower case, inside a
    // longer name and under Windows Audio.
    const Case cases[] = {
        { "", "Card", fromUtf8 ("Sürücü türü bulunamadı: "), false },
        { "Missing", "Card", fromUtf8 ("Sürücü türü bulunamadı: Missing"), false },
        { "asio", "Card", fromUtf8 ("Sürücü türü bulunamadı: asio"), false },
        { "ASIO", "kalvor tessel asio x64", fromUtf8 (ownAsioText), false },
        { "Windows Audio", "Hoparlör (BRAMO ASIO)", fromUtf8 (ownAsioText), false },
        // Not among the type's outputs: refused before a device is made, since
        // JUCE's types would make one for the input's name alone.
        { "ASIO", "Nowhere", fromUtf8 ("A1 cihazı açılamadı: Nowhere"), false },
        { "ASIO", "Broken", fromUtf8 ("A1 cihaz hatası: Aygıt meşgul"), true },
        { "ASIO", "Rateless", fromUtf8 ("A1 cihaz hatası: Örnekleme hızı alınamadı"), true },
    };
    for (const auto& c : cases)
    {
        // A working open first, so that each failure must also take it down.
        ASSERT_EQ (engine->openDevices (asioSetup()), juce::String());
        // Taken after the working open, so the creations counted below belong to the failing one.
        const auto before = lab.events.size();

        auto setup = asioSetup();
        setup.masterType = c.type;
        setup.masterOutput = fromUtf8 (c.output);
        // A source that could be opened is configured on purpose: the empty record lists and the
        // missing create events below then show that a failed master stops the open before any
        // secondary is kept.
        setup.sources[0].type = "DirectSound";
        setup.sources[0].device = "Mic";
        EXPECT_EQ (engine->openDevices (setup), c.expected) << c.output;
        EXPECT_EQ (engine->master, nullptr);
        EXPECT_TRUE (engine->secondaryIns.isEmpty());
        EXPECT_TRUE (engine->secondaryOuts.isEmpty());
        EXPECT_EQ (engine->getStatus().errorText, c.expected);
        // The failed setup is still stored, so the engine remembers what was asked for although
        // nothing is open.
        EXPECT_EQ (engine->setup.masterType, juce::String (c.type));

        const auto creates = eventsStartingWith ({ "create" }, before);
        EXPECT_EQ (creates.empty(), ! c.createsDevice) << c.output;
        // This covers both the devices of the working open and a device made during the failing
        // one: Broken and Rateless are created, fail, and must be deleted again.
        EXPECT_TRUE (lab.alive.empty()) << c.output;
    }
}

TEST_F (EngineDevices, WindowsAudioAndDirectSoundRunOnTheSoftwareClock)
{
    struct Case
    {
        const char* type;
        bool clock;
    };
    const Case cases[] = {
        { "Windows Audio", true },
        { "Windows Audio (Exclusive Mode)", true },
        { "DirectSound", true },
        { "ASIO", false },
    };
    for (const auto& c : cases)
    {
        auto setup = clockSetup (c.type);
        // The clock setups use Speakers as A1; the ASIO case needs a device of its own type.
        if (! c.clock)
            setup.masterOutput = "Card";
        ASSERT_EQ (engine->openDevices (setup), juce::String()) << c.type;
        EXPECT_EQ (engine->clockMode, c.clock) << c.type;
        ASSERT_NE (engine->master, nullptr);
        EXPECT_TRUE (engine->master->isPlaying());
        if (c.clock)
        {
            // The clock runs at 128 frames whatever the setup asks; the real A1
            // gets the setup's buffer size as the output record of bus 0.
            EXPECT_EQ (engine->master->getTypeName(), "KalvorSaat");
            EXPECT_EQ (engine->master->getCurrentBufferSizeSamples(), 128);
            EXPECT_EQ (engine->master->getCurrentSampleRate(), 48000.0);
            ASSERT_EQ (engine->secondaryOuts.size(), 1);
            EXPECT_EQ (engine->outputStates[0].secondaryOutIndex, 0);
            auto& a1 = device (c.type, "Speakers");
            EXPECT_EQ (a1.requestedBuffer, 512);
            EXPECT_TRUE (a1.isPlaying());
            // The sizes offered are not the list given without a master, which goes on to 1024,
            // nor just the clock's fixed 128.
            EXPECT_EQ (engine->getAvailableBufferSizes(), juce::Array<int> ({ 64, 128, 256, 512 }));
        }
        else
        {
            EXPECT_EQ (engine->master->getTypeName(), "ASIO");
            EXPECT_EQ (engine->master->getCurrentBufferSizeSamples(), 512); // the setup's size goes to the real master
            EXPECT_TRUE (engine->secondaryOuts.isEmpty());
            // An index of -1 means that bus 0 has no output record: in device mode the master
            // plays A1 from its own callback.
            EXPECT_EQ (engine->outputStates[0].secondaryOutIndex, -1);
        }
    }
}

TEST_F (EngineDevices, ClockModeWithoutAnA1DevicePlaysNowhere)
{
    // An empty output name is no error in clock mode. The clock still runs the blocks, bus 0
    // simply gets no record, and the status shows no master name.
    auto setup = clockSetup();
    setup.masterOutput = {};
    setup.sampleRate = 22050.0;
    ASSERT_EQ (engine->openDevices (setup), juce::String());
    EXPECT_TRUE (engine->clockMode);
    EXPECT_TRUE (engine->master->isPlaying());
    EXPECT_EQ (engine->sampleRate, 48000.0); // the clock's own fallback
    EXPECT_TRUE (engine->secondaryOuts.isEmpty());
    EXPECT_EQ (engine->outputStates[0].secondaryOutIndex, -1);
    EXPECT_EQ (engine->getStatus().masterName, juce::String());
}

TEST_F (EngineDevices, ClockModeFeedsMasterChannelsFromTheConfiguredInput)
{
    auto setup = clockSetup();
    setup.masterInput = "Mic";
    // Two channels name the master's input. In clock mode the clock has no inputs, so both must be
    // led to one shared input record made for the configured Mic.
    setup.sources[0].device = EngineSetup::masterDeviceName;
    setup.sources[1].device = EngineSetup::masterDeviceName;
    setup.sources[1].channel = 2;
    ASSERT_EQ (engine->openDevices (setup), juce::String());

    EXPECT_EQ (engine->getMasterInputChannelNames(), juce::StringArray ({ "ch1", "ch2", "ch3", "ch4" }));
    auto* mic = inRecord ("Windows Audio", "Mic");
    ASSERT_NE (mic, nullptr);
    EXPECT_EQ (engine->channelStates[0].secondaryIndex, engine->secondaryIns.indexOf (mic));
    EXPECT_EQ (engine->channelStates[1].secondaryIndex, engine->secondaryIns.indexOf (mic));
    EXPECT_EQ (mic->numChannels, 4);
    // The master's input is asked for the setup's 512 frames, as the real A1 is. An ordinary
    // secondary input is opened with 0 instead, as the test of channels, rate and target fill
    // shows.
    EXPECT_EQ (device ("Windows Audio", "Mic").requestedBuffer, 512);

    // The names came from a device that was made, asked and deleted unopened.
    const auto micEvents =
        eventsStartingWith ({ "create Windows Audio/Mic", "open Windows Audio/Mic", "delete Windows Audio/Mic" });
    // At least four, since just the first four are compared: the first pair belongs to the query
    // for channel names, the second to the real open.
    ASSERT_GE (micEvents.size(), 4u);
    EXPECT_EQ (micEvents[0], "create Windows Audio/Mic out= in=Mic");
    EXPECT_EQ (micEvents[1], "delete Windows Audio/Mic");
    EXPECT_EQ (micEvents[2], "create Windows Audio/Mic out= in=Mic");
    EXPECT_EQ (micEvents[3], "open Windows Audio/Mic");

    // Without a configured master input, "@master" feeds nothing.
    setup.masterInput = {};
    ASSERT_EQ (engine->openDevices (setup), juce::String());
    EXPECT_EQ (engine->channelStates[0].secondaryIndex, -1);
    EXPECT_TRUE (engine->getMasterInputChannelNames().isEmpty());
    // No record may be made for an empty name, or it would sit in the list as a device that
    // failed.
    EXPECT_EQ (inRecord ("Windows Audio", ""), nullptr);
}

TEST_F (EngineDevices, DeviceModeMasterTakesItsOwnInputsAndChannelMasks)
{
    lab.add ("ASIO", spec ("Wide", 40, 1));
    lab.add ("DirectSound", spec ("Out", 0, 1));

    auto setup = asioSetup();
    setup.masterOutput = "Wide";
    setup.masterInput = "Ignored";
    setup.sources[0].device = EngineSetup::masterDeviceName;
    ASSERT_EQ (engine->openDevices (setup), juce::String());

    // The ASIO test type has separate inputs and outputs, so its input name is the setup's.
    EXPECT_EQ (eventsStartingWith ({ "create ASIO" }).back(), "create ASIO/Wide out=Wide in=Ignored");
    auto& wide = device ("ASIO", "Wide");
    // Of the 40 inputs at most 32 are requested. Two outputs are requested although Wide has one,
    // unlike a secondary output, which asks for no more channels than its device has.
    EXPECT_EQ (wide.requestedInputs.countNumberOfSetBits(), 32);
    EXPECT_EQ (wide.requestedOutputs.countNumberOfSetBits(), 2);
    EXPECT_EQ (wide.requestedRate, 48000.0);
    EXPECT_EQ (wide.requestedBuffer, 128);
    // The master's inputs arrive with its own block, so a channel fed by them has no secondary
    // record. The list of names is not cut by the mask and still holds all 40.
    EXPECT_EQ (engine->channelStates[0].secondaryIndex, -1);
    EXPECT_EQ (engine->getMasterInputChannelNames().size(), 40);
    EXPECT_EQ (engine->getAvailableSampleRates(), juce::Array<double> ({ 44100.0, 48000.0 }));
    EXPECT_EQ (engine->getAvailableBufferSizes(), juce::Array<int> ({ 64, 128, 256, 512 }));

    // A type without separate inputs opens the output's device as input too.
    lab.add ("Lab", spec ("Both", 3, 2));
    Engine::DeviceTypeList types;
    types.add (new ScriptedType (lab, "Lab", false));
    Engine joined (std::move (types));
    auto both = asioSetup();
    both.masterType = "Lab";
    both.masterOutput = "Both";
    both.masterInput = "Other";
    ASSERT_EQ (joined.openDevices (both), juce::String());
    // The configured input name "Other" has no effect here: a type that does not separate inputs
    // from outputs gets the output's name for both sides.
    EXPECT_EQ (eventsStartingWith ({ "create Lab" }).back(), "create Lab/Both out=Both in=Both");
    EXPECT_EQ (joined.getMasterInputChannelNames(), juce::StringArray ({ "ch1", "ch2", "ch3" }));
    EXPECT_FALSE (joined.clockMode);
    joined.closeDevices();
}

TEST_F (EngineDevices, QueriesWithoutAMaster)
{
    // Without a master there is no device to ask, so the engine answers with fixed lists that let
    // a user choose before anything is open. The input names have no such default and stay empty.
    EXPECT_EQ (engine->getAvailableSampleRates(), juce::Array<double> ({ 44100.0, 48000.0, 96000.0 }));
    EXPECT_EQ (engine->getAvailableBufferSizes(), juce::Array<int> ({ 64, 128, 256, 512, 1024 }));
    EXPECT_TRUE (engine->getMasterInputChannelNames().isEmpty());
    EXPECT_EQ (engine->sampleRate, 48000.0);
    engine->showMasterControlPanel(); // no master: nothing happens
    EXPECT_EQ (engine->master, nullptr);
}

TEST_F (EngineDevices, SecondaryRecordsAreSharedByTypeAndName)
{
    lab.add ("Windows Audio", spec ("Phones", 0, 2));
    auto setup = asioSetup();
    // An empty secondary type falls back to Windows Audio, and the engine writes that choice into
    // its stored setup. Entries below with an empty type of their own then use it.
    setup.secondaryType = {};
    setup.sources[0] = { "DirectSound", "Mic", 0, true, -1 };
    setup.sources[1] = { "DirectSound", "Mic", 1, false, -1 };
    setup.sources[2] = { "", "Mic", 0, true, -1 };            // the default type: Windows Audio
    setup.sources[3] = { "DirectSound", "mic", 0, true, -1 }; // names compare exactly
    setup.sources[4] = { "DirectSound", "", 0, true, -1 };    // no input
    setup.busDevices = { "Speakers", "Phones", "Phones", "Speakers" };
    setup.busTypes = { "DirectSound", "", "Windows Audio", "" };
    ASSERT_EQ (engine->openDevices (setup), juce::String());

    EXPECT_EQ (engine->setup.secondaryType, "Windows Audio");
    // Records are numbered in the order the sources first ask for them. Channels 0 and 1 share
    // type and name and so record 0; the same name under another type makes record 1; "mic"
    // matches no device but still gets record 2, which holds the error.
    const auto& cs = engine->channelStates;
    EXPECT_EQ (cs[0].secondaryIndex, 0);
    EXPECT_EQ (cs[1].secondaryIndex, 0);
    EXPECT_EQ (cs[2].secondaryIndex, 1);
    EXPECT_EQ (cs[3].secondaryIndex, 2);
    EXPECT_EQ (cs[4].secondaryIndex, -1);
    EXPECT_EQ (engine->secondaryIns[1]->typeName, "Windows Audio");
    EXPECT_EQ (error (engine->secondaryIns[2]), fromUtf8 ("Açılamadı"));
    // channels 6 to 8 are tied to the virtual inputs, one record each
    for (int i = 5; i < 8; ++i)
    {
        ASSERT_GE (cs[(size_t) i].secondaryIndex, 0);
        auto* r = engine->secondaryIns[cs[(size_t) i].secondaryIndex];
        EXPECT_EQ (r->typeName, "Bramo");
        EXPECT_EQ (r->deviceName, virtualInputName (i));
    }
    // Three different source devices and three virtual inputs make six. DirectSound's Mic serves
    // two channels but is opened once.
    EXPECT_EQ (engine->secondaryIns.size(), 6);
    EXPECT_EQ (eventsStartingWith ({ "open DirectSound/Mic" }).size(), 1u);

    // Entry 0 of the bus devices is not a secondary in device mode; A2 and B1
    // share one record, B2 has one of its own.
    const auto& os = engine->outputStates;
    EXPECT_EQ (os[0].secondaryOutIndex, -1);
    EXPECT_EQ (os[1].secondaryOutIndex, 0);
    EXPECT_EQ (os[2].secondaryOutIndex, 0);
    EXPECT_EQ (os[3].secondaryOutIndex, 1);
    ASSERT_EQ (engine->secondaryOuts.size(), 2);
    EXPECT_EQ (engine->secondaryOuts[1]->deviceName, "Speakers");
    EXPECT_EQ (engine->secondaryOuts[1]->typeName, "Windows Audio");
    // The first bus entry names DirectSound's Speakers, and that device must not even be created
    // here, because A1 belongs to the master.
    EXPECT_EQ (lab.device ("DirectSound", "Speakers"), nullptr);
}

TEST_F (EngineDevices, SecondaryFailuresStayInTheirRecords)
{
    auto busy = spec ("Busy", 2, 2);
    busy.openError = fromUtf8 ("Cihaz kullanımda");
    lab.add ("DirectSound", busy);
    auto rateless = spec ("Rateless", 2, 0);
    rateless.noRate = true;
    lab.add ("DirectSound", rateless);
    lab.add ("DirectSound", spec ("NoRates", 2, 0, {}));

    auto setup = asioSetup();
    setup.sources[0] = { "ASIO", "Card", 0, true, -1 };
    setup.sources[1] = { "DirectSound", "Gone", 0, true, -1 };
    setup.sources[2] = { "Nonexistent", "Mic", 0, true, -1 };
    setup.sources[3] = { "DirectSound", "Busy", 0, true, -1 };
    setup.sources[4] = { "DirectSound", "Rateless", 0, true, -1 };
    setup.busDevices = { "", "Card", "NoRates", "Busy" };
    setup.busTypes = { "", "ASIO", "DirectSound", "DirectSound" };
    // Every configured secondary below fails, yet the open succeeds: such errors stay in the
    // record of the device concerned and do not stop the master.
    ASSERT_EQ (engine->openDevices (setup), juce::String());
    EXPECT_TRUE (engine->master->isPlaying());

    EXPECT_EQ (error (inRecord ("ASIO", "Card")), fromUtf8 ("ASIO yalnızca A1 ana cihazında kullanılabilir"));
    EXPECT_EQ (error (inRecord ("DirectSound", "Gone")), fromUtf8 ("Açılamadı"));
    EXPECT_EQ (error (inRecord ("Nonexistent", "Mic")), fromUtf8 ("Açılamadı"));
    EXPECT_EQ (error (inRecord ("DirectSound", "Busy")), fromUtf8 ("Cihaz kullanımda"));
    EXPECT_EQ (error (inRecord ("DirectSound", "Rateless")), fromUtf8 ("Örnekleme hızı alınamadı"));
    EXPECT_EQ (error (outRecord ("ASIO", "Card")), fromUtf8 ("ASIO yalnızca A1 ana cihazında kullanılabilir"));
    EXPECT_EQ (error (outRecord ("DirectSound", "NoRates")), fromUtf8 ("Örnekleme hızı alınamadı"));
    EXPECT_EQ (error (outRecord ("DirectSound", "Busy")), fromUtf8 ("Cihaz kullanımda"));
    for (auto* r : engine->secondaryIns)
        EXPECT_EQ (r->device, nullptr) << r->deviceName;
    for (auto* r : engine->secondaryOuts)
        EXPECT_EQ (r->device, nullptr) << r->deviceName;
    // A failed record keeps its place in the list, so the channel still points at it and its error
    // can be shown for that channel.
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ (engine->channelStates[(size_t) i].secondaryIndex, i);
    EXPECT_EQ (engine->outputStates[1].secondaryOutIndex, 0);

    // The ASIO records are never retried; records of unknown types neither.
    const juce::Array<DeviceId> closedIns { DeviceId { "DirectSound", "Gone" }, DeviceId { "DirectSound", "Busy" },
                                            DeviceId { "DirectSound", "Rateless" } };
    const juce::Array<DeviceId> closedOuts { DeviceId { "DirectSound", "NoRates" },
                                             DeviceId { "DirectSound", "Busy" } };
    // The lists hold devices that did not open but may be tried again, in the order of their
    // records. Gone is among them because its type is known and the device may appear later, while
    // the ASIO card and the source of unknown type are left out.
    EXPECT_EQ (engine->getClosedSecondaryDevices (true), closedIns);
    EXPECT_EQ (engine->getClosedSecondaryDevices (false), closedOuts);
    // A device that failed to give a rate is deleted, not kept closed in its record.
    EXPECT_TRUE (lab.device ("DirectSound", "Rateless") == nullptr);

    // The master's block still runs with every secondary missing.
    auto& card = device ("ASIO", "Card");
    card.run (128);
    EXPECT_EQ (card.output[0][127], 0.0f);
}

TEST_F (EngineDevices, SecondaryDevicesOpenWithTheirChannelsRateAndTargetFill)
{
    // The last argument is the device's block size, which goes into the target fill. The devices
    // here are chosen for limits: too many channels, a rate other than the engine's, a negative
    // block size and a single output.
    lab.add ("DirectSound", spec ("Twelve", 12, 0, { 44100.0, 96000.0 }, 256));
    auto odd = spec ("Odd", 1, 0, { 48000.0 }, -400);
    odd.bufferSizes = {};
    lab.add ("DirectSound", odd);
    lab.add ("Windows Audio", spec ("Mono", 0, 1, { 48000.0 }, 480));
    lab.add ("Windows Audio", spec ("Six", 0, 6, { 96000.0 }, 64));

    auto setup = asioSetup();
    setup.sources[0] = { "DirectSound", "Twelve", 0, true, -1 };
    setup.sources[1] = { "DirectSound", "Odd", 0, false, -1 };
    setup.busDevices = { "", "Mono", "Six", "" };
    setup.busTypes = { "", "Windows Audio", "Windows Audio", "" };
    ASSERT_EQ (engine->openDevices (setup), juce::String());

    auto& twelve = device ("DirectSound", "Twelve");
    EXPECT_EQ (twelve.requestedInputs.countNumberOfSetBits(), 8);
    EXPECT_TRUE (twelve.requestedOutputs.isZero());
    EXPECT_EQ (twelve.requestedRate, 44100.0);
    EXPECT_EQ (twelve.requestedBuffer, 0);
    auto* t = inRecord ("DirectSound", "Twelve");
    EXPECT_EQ (t->numChannels, 8);
    EXPECT_EQ (t->workBuffer.getNumChannels(), 8);
    EXPECT_EQ (t->fifo.channels, 8);
    EXPECT_EQ (t->deviceRate, 44100.0);
    // The record holds a pointer to the engine's clock, not a copy, so a test that replaces
    // engine->clock after the open also changes the time its records see.
    EXPECT_EQ (t->clock, &engine->clock);
    // trunc(128 × 44100 / 48000) + trunc(1.5 × 256) + 32
    EXPECT_EQ (t->resampler.targetFill, 117 + 384 + 32);
    EXPECT_EQ (t->resampler.deviceBlock, 256);
    EXPECT_EQ (t->resampler.sourceRate, 44100.0);
    EXPECT_EQ (t->resampler.destRate, 48000.0);

    auto* o = inRecord ("DirectSound", "Odd");
    EXPECT_EQ (o->numChannels, 1);
    EXPECT_EQ (o->resampler.targetFill, 16); // 128 - 600 + 32, raised to the minimum
    // A negative block size is stored as 0, although the sum for the target fill above still uses
    // the negative value.
    EXPECT_EQ (o->resampler.deviceBlock, 0);

    auto& mono = device ("Windows Audio", "Mono");
    EXPECT_EQ (mono.requestedOutputs.countNumberOfSetBits(), 1);
    EXPECT_TRUE (mono.requestedInputs.isZero());
    EXPECT_EQ (eventsStartingWith ({ "create Windows Audio/Mono" }).front(), "create Windows Audio/Mono out=Mono in=");
    auto* m = outRecord ("Windows Audio", "Mono");
    EXPECT_EQ (m->resampler.targetFill, 128 + 720 + 32);
    // The record stays stereo for a device with one output. The narrowing to one channel happens
    // when the device takes its block, and then the left channel is what it gets.
    EXPECT_EQ (m->fifo.channels, 2);
    EXPECT_EQ (m->fifo.capacity, 32768);
    EXPECT_EQ (m->workBuffer.getNumChannels(), 2);

    auto& six = device ("Windows Audio", "Six");
    EXPECT_EQ (six.requestedOutputs.countNumberOfSetBits(), 2);
    EXPECT_EQ (six.requestedRate, 96000.0);
    auto* s = outRecord ("Windows Audio", "Six");
    // For an output the direction turns round: the engine's rate is the source and the device's
    // rate the destination, where an input record has them the other way.
    EXPECT_EQ (s->resampler.sourceRate, 48000.0);
    EXPECT_EQ (s->resampler.destRate, 96000.0);
    // At twice the engine's rate the 128-frame block counts as 128 × 96000 / 48000 = 256 frames.
    // To that come 1.5 × 64 = 96 for the device's block and the fixed 32, together 384.
    EXPECT_EQ (s->resampler.targetFill, 256 + 96 + 32);
}

TEST_F (EngineDevices, OpenStartsSecondariesFirstAndCloseStopsTheMasterFirst)
{
    lab.add ("Windows Audio", spec ("Phones", 0, 2));
    auto setup = asioSetup();
    setup.sources[0] = { "DirectSound", "Mic", 0, true, -1 };
    setup.sources[1] = { "DirectSound", "Line", 0, true, -1 };
    setup.busDevices = { "", "Speakers", "Phones", "" };
    setup.busTypes = { "", "Windows Audio", "Windows Audio", "" };
    ASSERT_EQ (engine->openDevices (setup), juce::String());

    // The master opens first, since the secondaries need its rate and block size for their
    // resamplers and target fill. It starts last, so that its first block finds the secondaries
    // already running.
    const std::vector<std::string> opening {
        "open ASIO/Card",
        "open DirectSound/Mic",
        "open DirectSound/Line",
        "open Windows Audio/Speakers",
        "open Windows Audio/Phones",
        "start DirectSound/Mic",
        "start DirectSound/Line",
        "start Windows Audio/Speakers",
        "start Windows Audio/Phones",
        "start ASIO/Card",
    };
    EXPECT_EQ (eventsStartingWith ({ "open", "start" }), opening);

    const auto before = lab.events.size();
    engine->closeDevices();
    // The master is stopped, closed and deleted before any secondary is touched, so no engine
    // block can run while the records it reads are taken down.
    const std::vector<std::string> closing {
        "stop ASIO/Card",
        "close ASIO/Card",
        "delete ASIO/Card",
        "stop DirectSound/Mic",
        "close DirectSound/Mic",
        "stop DirectSound/Line",
        "close DirectSound/Line",
        "stop Windows Audio/Speakers",
        "close Windows Audio/Speakers",
        "stop Windows Audio/Phones",
        "close Windows Audio/Phones",
    };
    const std::vector<std::string> after (lab.events.begin() + (long) before, lab.events.end());
    // The four further events are the deletions of the secondaries. Their number is checked, their
    // order is not.
    ASSERT_EQ (after.size(), closing.size() + 4);
    EXPECT_EQ (std::vector<std::string> (after.begin(), after.begin() + (long) closing.size()), closing);
    EXPECT_TRUE (lab.alive.empty());
    EXPECT_TRUE (engine->secondaryIns.isEmpty());
    EXPECT_TRUE (engine->secondaryOuts.isEmpty());
    // the states keep their indices until the next open
    EXPECT_EQ (engine->channelStates[0].secondaryIndex, 0);
    EXPECT_EQ (engine->outputStates[2].secondaryOutIndex, 1);

    // A second open is a full restart: everything is closed before anything opens.
    ASSERT_EQ (engine->openDevices (setup), juce::String());
    const auto mark = lab.events.size();
    ASSERT_EQ (engine->openDevices (setup), juce::String());
    const auto again = eventsStartingWith ({ "close", "open" }, mark);
    // Five devices are closed and five opened, which makes ten events; the loop checks that the
    // first five are the closes.
    ASSERT_EQ (again.size(), 10u);
    for (size_t i = 0; i < 5; ++i)
        EXPECT_EQ (again[i].rfind ("close", 0), 0u) << again[i];
}

TEST_F (EngineDevices, DeviceModeBlocksFlowThroughTheSecondaryFifos)
{
    lab.add ("Windows Audio", spec ("Mono", 0, 1, { 48000.0 }, 256));
    lab.add ("Windows Audio", spec ("Quad", 0, 4, { 48000.0 }, 256));
    auto setup = asioSetup();
    setup.sources[0] = { "DirectSound", "Mic", 0, true, -1 };
    setup.busDevices = { "", "Speakers", "Mono", "Quad" };
    setup.busTypes = { "", "Windows Audio", "Windows Audio", "Windows Audio" };
    ASSERT_EQ (engine->openDevices (setup), juce::String());
    // One bit for each of the four buses, so the same strip reaches the master and all three
    // secondary outputs.
    engine->strips[0].busMask = 0xF;

    double now = 10.0;
    // The lambda refers to now, so adding to it in the loops moves the engine's time without
    // waiting.
    engine->clock = [&now] { return now; };
    auto& mic = device ("DirectSound", "Mic");
    mic.inputValues = { 0.25f, -0.125f };
    auto& card = device ("ASIO", "Card");
    auto& speakers = device ("Windows Audio", "Speakers");
    auto& mono = device ("Windows Audio", "Mono");
    auto& quad = device ("Windows Audio", "Quad");
    ASSERT_EQ (mic.currentRate, 48000.0);

    auto* speakerRecord = outRecord ("Windows Audio", "Speakers");
    int maxFill = 0;
    // The secondaries run 256 frames and the master 128, so they take turns: the microphone
    // delivers before an even block what two master blocks use up, and the outputs fetch after an
    // odd block what two have produced. Another order would leave a FIFO short. Time moves on by
    // 128 / 48000 s with each master block.
    for (int block = 0; block < 800; ++block)
    {
        if (block % 2 == 0)
            mic.run (256);
        card.run (128);
        now += 128.0 / 48000.0;
        if (block % 2 == 1)
        {
            speakers.run (256);
            mono.run (256);
            quad.run (256);
            // The first 400 blocks, a little over a second, are left out because the FIFO level is
            // still settling.
            if (block > 400)
                maxFill = std::max (maxFill, speakerRecord->fifo.getFill());
        }
    }

    EXPECT_NEAR (card.output[0][127], 0.25f, 2e-3f);
    EXPECT_NEAR (card.output[1][127], -0.125f, 2e-3f);
    for (int ch = 2; ch < 8; ++ch)
        EXPECT_EQ (card.output[(size_t) ch][64], 0.0f) << ch;
    EXPECT_NEAR (speakers.output[0][255], 0.25f, 2e-3f);
    EXPECT_NEAR (speakers.output[1][255], -0.125f, 2e-3f);
    EXPECT_NEAR (mono.output[0][255], 0.25f, 2e-3f); // the left channel only
    EXPECT_NEAR (quad.output[1][255], -0.125f, 2e-3f);
    EXPECT_EQ (quad.output[2][100], 0.0f);
    EXPECT_EQ (quad.output[3][100], 0.0f);

    // The FIFO holds about its target fill and never ran dry once settled.
    EXPECT_GT (maxFill, 0);
    EXPECT_LT (maxFill, speakerRecord->resampler.targetFill + 512);
    // Underruns while starting are allowed. The count is remembered here and must not grow over
    // another 100 blocks in the same rhythm.
    const int underruns = speakerRecord->resampler.underruns.load();
    for (int block = 0; block < 100; ++block)
    {
        if (block % 2 == 0)
            mic.run (256);
        card.run (128);
        now += 128.0 / 48000.0;
        if (block % 2 == 1)
            speakers.run (256);
    }
    EXPECT_EQ (speakerRecord->resampler.underruns.load(), underruns);
}

TEST_F (EngineDevices, ClockModeSendsA1ThroughItsOutputRecord)
{
    auto setup = clockSetup();
    setup.masterInput = "Mic";
    setup.sources[0] = { "", EngineSetup::masterDeviceName, 0, true, -1 };
    ASSERT_EQ (engine->openDevices (setup), juce::String());
    engine->strips[0].busMask = 1;

    // The frozen clock never calls the engine; the test does, as the clock thread would.
    engine->master->stop();
    EngineDriver driver (*engine, 0, 2);
    auto& mic = device ("Windows Audio", "Mic");
    mic.inputValues = { 0.5f, 0.25f, 0.0f, 0.0f };
    auto& a1 = device ("Windows Audio", "Speakers");
    ASSERT_EQ (a1.currentBuffer, 512);

    // The same pattern with 512-frame devices: the microphone delivers before four blocks of 128,
    // and A1 fetches the 512 frames after the fourth.
    for (int block = 0; block < 800; ++block)
    {
        if (block % 4 == 0)
            mic.run (512);
        driver.run (128);
        if (block % 4 == 3)
            a1.run (512);
    }
    EXPECT_NEAR (a1.output[0][511], 0.5f, 2e-3f);
    EXPECT_NEAR (a1.output[1][511], 0.25f, 2e-3f);
    // the clock's own outputs carry nothing
    EXPECT_EQ (driver.out[0][127], 0.0f);
}

TEST_F (EngineDevices, ResyncRequestsReachOnlyTheirRecord)
{
    auto setup = asioSetup();
    setup.sources[0] = { "DirectSound", "Mic", 0, true, -1 };
    setup.busDevices = { "", "Speakers", "", "" };
    setup.busTypes = { "", "Windows Audio", "", "" };
    ASSERT_EQ (engine->openDevices (setup), juce::String());
    // Resync indices run through the inputs first and then the outputs: 0 to n - 1 are inputs, n
    // to n + m - 1 are outputs. The values tried first lie just outside that range or further, and
    // must mark no record.
    const int n = engine->secondaryIns.size();
    const int m = engine->secondaryOuts.size();
    ASSERT_EQ (m, 1);

    auto anyRequested = [&] {
        bool any = false;
        for (auto* r : engine->secondaryIns)
            any = any || r->resyncRequested.load();
        for (auto* r : engine->secondaryOuts)
            any = any || r->resyncRequested.load();
        return any;
    };
    for (int index : { -1, n + m, n + m + 5 })
    {
        engine->requestResync (index);
        EXPECT_FALSE (anyRequested()) << index;
    }

    auto* mic = inRecord ("DirectSound", "Mic");
    auto* speakers = engine->secondaryOuts[0];
    engine->requestResync (engine->secondaryIns.indexOf (mic));
    engine->requestResync (n);
    EXPECT_TRUE (mic->resyncRequested.load());
    EXPECT_TRUE (speakers->resyncRequested.load());
    // Set to a value other than 0, so that the reset by the next master block can be seen.
    mic->offsetUpdates = 2;

    auto& card = device ("ASIO", "Card");
    // A resync passes through two callbacks. The master's block takes the request, clears the
    // offset count and marks the estimator for a reset; the device's own callback carries that out
    // and clears the mark. Until a device has run, its reset stays pending.
    card.run (128);
    EXPECT_FALSE (mic->resyncRequested.load());
    EXPECT_TRUE (mic->estimatorResetPending.load());
    EXPECT_EQ (mic->offsetUpdates, 0);
    EXPECT_TRUE (speakers->estimatorResetPending.load());

    device ("DirectSound", "Mic").run (256);
    EXPECT_FALSE (mic->estimatorResetPending.load());
    device ("Windows Audio", "Speakers").run (256);
    EXPECT_FALSE (speakers->estimatorResetPending.load());
}

TEST_F (EngineDevices, ASoftwareClockThatCannotStartFailsTheOpen)
{
    // The clock is the last thing to start, so its failure comes when the secondaries are already
    // running. The open then has to stop and delete them and return a text instead of letting an
    // exception out.
    engine->makeSoftwareClock = [] { return std::make_unique<ThreadlessClock>(); };
    auto setup = clockSetup();
    setup.sources[0] = { "DirectSound", "Mic", 0, true, -1 };

    juce::String result;
    EXPECT_NO_THROW (result = engine->openDevices (setup));
    EXPECT_TRUE (result.startsWith (fromUtf8 ("Kalvor saati başlatılamadı: "))) << result;
    // Longer than the prefix alone: the reason for the failure must follow it.
    EXPECT_GT (result.length(), fromUtf8 ("Kalvor saati başlatılamadı: ").length());
    EXPECT_EQ (engine->master, nullptr);
    EXPECT_TRUE (engine->secondaryIns.isEmpty());
    EXPECT_TRUE (engine->secondaryOuts.isEmpty());
    EXPECT_TRUE (lab.alive.empty());
    EXPECT_EQ (engine->getStatus().errorText, result);
    // what had started was stopped again
    EXPECT_EQ (eventsStartingWith ({ "start", "stop" }),
               (std::vector<std::string> { "start DirectSound/Mic", "start Windows Audio/Speakers",
                                           "stop DirectSound/Mic", "stop Windows Audio/Speakers" }));

    // The engine stays usable.
    engine->makeSoftwareClock = frozenClock;
    EXPECT_EQ (engine->openDevices (setup), juce::String());
    EXPECT_EQ (engine->getStatus().errorText, juce::String());
}

TEST_F (EngineDevices, TheControlPanelReopensOnlyWhenItChangedSomething)
{
    struct Case
    {
        bool hasPanel;
        bool changes;
        bool panelShown;
        bool reopened;
    };
    // A card without a panel shows nothing, even if the panel would have changed something. A
    // panel closed without changes leaves the devices running. A change brings a full reopen,
    // which also opens the microphone again and so logs two opens.
    const Case cases[] = {
        { false, true, false, false },
        { true, false, true, false },
        { true, true, true, true },
    };
    for (const auto& c : cases)
    {
        auto card = spec ("Card", 4, 8, { 48000.0 }, 128);
        card.hasPanel = c.hasPanel;
        card.panelChangesSettings = c.changes;
        lab.add ("ASIO", card);
        auto setup = asioSetup();
        setup.sources[0] = { "DirectSound", "Mic", 0, true, -1 };
        ASSERT_EQ (engine->openDevices (setup), juce::String());
        // Set after the first open, so that its own open events are not taken for a reopen.
        const auto mark = lab.events.size();
        engine->showMasterControlPanel();
        EXPECT_EQ (eventsStartingWith ({ "panel" }, mark).size(), c.panelShown ? 1u : 0u);
        EXPECT_EQ (eventsStartingWith ({ "open ASIO/Card", "open DirectSound/Mic" }, mark).size(),
                   c.reopened ? 2u : 0u);
        EXPECT_TRUE (engine->master->isPlaying());
        EXPECT_EQ (engine->setup.sources[0].device, "Mic");
    }
}

TEST_F (EngineDevices, DestroyingTheEngineClosesItsDevicesMasterFirst)
{
    auto setup = asioSetup();
    setup.sources[0] = { "DirectSound", "Mic", 0, true, -1 };
    setup.busDevices = { "", "Speakers", "", "" };
    setup.busTypes = { "", "Windows Audio", "", "" };
    ASSERT_EQ (engine->openDevices (setup), juce::String());
    const auto mark = lab.events.size();
    // No closeDevices comes first: the destructor itself has to stop the devices in the same
    // order, master before secondaries, and leave none alive.
    engine.reset();
    EXPECT_TRUE (lab.alive.empty());
    EXPECT_EQ (eventsStartingWith ({ "stop" }, mark),
               (std::vector<std::string> { "stop ASIO/Card", "stop DirectSound/Mic", "stop Windows Audio/Speakers" }));
}

TEST_F (EngineDevices, TheAsioBridgeLearnsTheEngineFormatAndTrackNames)
{
    ASSERT_TRUE (engine->isAsioBridgeOpen());
    // A second, read-only view of the memory the engine shares with its ASIO driver. The header
    // refers to that live memory, so it shows each later change without being opened again.
    auto [reader, error] =
        platform::SharedMemory::open (asiobridge::memoryName, platform::SharedMemory::Access::readOnly);
    ASSERT_NE (reader, nullptr) << error;
    const auto& header = *static_cast<const AsioBridgeMemory*> (reader->data());

    struct Case
    {
        double rate;
        int buffer;
        std::uint32_t rateOut;
        std::uint32_t latencyOut;
    };
    // The rate is rounded, not cut off: 44100.6 is published as 44101. The latency follows the
    // buffer size up to 1024, so 2048 comes out as 1024.
    const Case cases[] = {
        { 96000.0, 64, 96000, 64 },
        { 44100.6, 256, 44101, 256 },
        { 48000.0, 2048, 48000, 1024 }, // the engine never runs blocks above 1024
    };
    for (const auto& c : cases)
    {
        // The card offers exactly one rate and one buffer size, so the open cannot settle on other
        // values than the case expects.
        auto card = spec ("Card", 2, 2, { c.rate }, c.buffer);
        card.bufferSizes = { c.buffer };
        lab.add ("ASIO", card);
        auto setup = asioSetup();
        setup.sampleRate = c.rate;
        setup.bufferSize = c.buffer;
        ASSERT_EQ (engine->openDevices (setup), juce::String());
        EXPECT_EQ (header.sampleRate, c.rateOut);
        EXPECT_EQ (header.extraOutputLatency, c.latencyOut);
    }

    engine->setAsioTrackNames ({ "Gitar", fromUtf8 ("Çello") });
    EXPECT_STREQ (header.trackNames[0], "Gitar");
    // The name reaches the bridge in plain letters: the "Ç" loses its cedilla and is not stored as
    // UTF-8 bytes.
    EXPECT_STREQ (header.trackNames[1], "Cello");
}

TEST_F (EngineDevices, ADeviceThatThrowsFailsOnlyWhatItBelongsTo)
{
    auto wild = spec ("Wild", 2, 2);
    wild.throwOnOpen = "driver exploded";
    // The same throwing device is offered under both types, once to fail as master and once as a
    // secondary. As master its exception text becomes the result of the open, behind the prefix
    // for A1 device errors.
    lab.add ("ASIO", wild);
    lab.add ("DirectSound", wild);

    auto setup = asioSetup();
    setup.masterOutput = "Wild";
    juce::String result;
    EXPECT_NO_THROW (result = engine->openDevices (setup));
    EXPECT_EQ (result, fromUtf8 ("A1 cihaz hatası: driver exploded"));
    EXPECT_EQ (engine->master, nullptr);
    EXPECT_TRUE (lab.alive.empty());

    // As a secondary it keeps its text in its record and the engine runs on.
    setup = asioSetup();
    setup.sources[0] = { "DirectSound", "Wild", 0, true, -1 };
    setup.busDevices = { "", "Wild", "", "" };
    setup.busTypes = { "", "DirectSound", "", "" };
    EXPECT_NO_THROW (result = engine->openDevices (setup));
    EXPECT_EQ (result, juce::String());
    EXPECT_TRUE (engine->master->isPlaying());
    EXPECT_EQ (error (inRecord ("DirectSound", "Wild")), "driver exploded");
    EXPECT_EQ (error (outRecord ("DirectSound", "Wild")), "driver exploded");
    EXPECT_EQ (inRecord ("DirectSound", "Wild")->device, nullptr);
    // A device that threw counts as closed like any other failed secondary, so it stays in the
    // list of those that may be tried again.
    EXPECT_EQ (engine->getClosedSecondaryDevices (true), juce::Array<DeviceId> (DeviceId { "DirectSound", "Wild" }));
}
