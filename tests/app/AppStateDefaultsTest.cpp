/*
 * Checks what a new application state starts with, what default mix and engine setup it makes for
 * the devices present, and how virtual devices get into a setup. Most tests build a StateRig: its
 * engine gets lists of invented device names and the state is built on that engine, so the
 * expected choices follow from those lists and not from the machine running the tests.
 * DefaultSetup runs one body over a table of such machines, while the last tests call functions on
 * a bare EngineSetup or a name.
 */
#include "AppTestSupport.h"
#include "app/VirtualAsioDriver.h"

using namespace bramo;
using bramo::test::StateRig;
using bramo::test::TypeSpec;

namespace
{
juce::String virtualIn (int i)
{
    return fromUtf8 (virtualInputNames()[(size_t) i].c_str());
}
juce::String virtualOut (int i)
{
    return fromUtf8 (virtualOutputNames()[(size_t) i].c_str());
}
} // namespace

TEST (AppStateDefaults, NewStateHasTheFirstRunValues)
{
    StateRig rig;
    const auto& s = *rig.state;

    for (int i = 0; i < 8; ++i)
        EXPECT_EQ (s.trackNames[(size_t) i], "TRACK " + juce::String (i + 1));
    EXPECT_EQ (s.sceneNames[0], fromUtf8 ("STÜDYO"));
    EXPECT_EQ (s.sceneNames[3], fromUtf8 ("TOPLANTI"));
    EXPECT_EQ (s.outputNames[1], fromUtf8 ("HOPARLÖR"));
    // Void marks a scene without a stored mix; applyDefaultMix later turns each slot into an
    // object.
    for (const auto& slot : s.sceneMixes)
        EXPECT_TRUE (slot.isVoid());
    EXPECT_EQ (s.currentScene, 0);
    EXPECT_EQ (s.theme, 0);
    EXPECT_TRUE (s.keepInTray);
    EXPECT_FLOAT_EQ (s.vuRefIn, -18.0f);
    EXPECT_FLOAT_EQ (s.vuRefOut, -9.0f);
    EXPECT_EQ (s.recordBus, 2);
    EXPECT_EQ (s.recordingNumber, 1);
    EXPECT_TRUE (s.volumeKeys);
    EXPECT_TRUE (s.setupDone);
    EXPECT_FALSE (s.retroEnabled);
    EXPECT_EQ (s.retroSeconds, 300);
    // Key 121 with modifiers 3 is the pair that describeHotkey shows as Ctrl + Alt + F10.
    EXPECT_EQ (s.retroHotKey, 121);
    EXPECT_EQ (s.retroHotKeyModifiers, 3);
    EXPECT_EQ (s.retroBus, -1);
    EXPECT_TRUE (s.midiOutputs.logoEnabled);
    EXPECT_FALSE (s.setupStored);
    EXPECT_EQ (s.recordFolder, rig.home.home.getChildFile ("Music").getChildFile ("Kalvor Tessel"));
}

TEST (AppStateDefaults, NewStateReadsNothingFromDiskAndWritesNothingToTheEngine)
{
    StateRig rig;
    EXPECT_FALSE (rig.home.stateFile().exists());
    // The default mix would give strip 0 a level of -6.2 and strip 5 a mask of 1, so these zeros
    // show that building the state doesn't apply it.
    EXPECT_FLOAT_EQ (rig.engine->strips[0].levelDb.load(), 0.0f);
    EXPECT_EQ (rig.engine->strips[5].busMask.load(), 0u);
}

TEST (AppStateDefaults, DefaultMixWritesLevelsRoutesAndFlatEqIntoEngineAndAllScenes)
{
    StateRig rig;
    auto& e = *rig.engine;
    // Start away from the defaults, so the checks can tell a reset value from one left alone: the
    // EQ gain must return to 0, while the balance and the level of output 1 must survive.
    e.strips[2].eq_orta_db = 4.0f;
    e.strips[2].balance = 0.3f; // not part of the default mix
    e.outputs[1].levelDb = -7.0f;

    rig.state->applyDefaultMix();

    const float levels[8] = { -6.2f, -10.1f, -8.3f, -12.6f, -9.1f, -7.4f, -5.0f, -11.8f };
    // Each mask is a sum of bits, one for each bus: 12 is 4 + 8 and routes a strip to buses 2 and
    // 3, 5 is 1 + 4 for buses 0 and 2, and 1 is bus 0 alone.
    const unsigned masks[8] = { 12, 5, 5, 5, 5, 1, 5, 5 };
    for (int i = 0; i < 8; ++i)
    {
        EXPECT_FLOAT_EQ (e.strips[(size_t) i].levelDb.load(), levels[i]) << i;
        EXPECT_EQ (e.strips[(size_t) i].busMask.load(), masks[i]) << i;
    }
    EXPECT_FLOAT_EQ (e.strips[2].eq_orta_db.load(), 0.0f);
    EXPECT_FLOAT_EQ (e.strips[2].balance.load(), 0.3f);
    EXPECT_FLOAT_EQ (e.outputs[0].levelDb.load(), -2.0f);
    EXPECT_FLOAT_EQ (e.outputs[1].levelDb.load(), -7.0f);

    for (const auto& slot : rig.state->sceneMixes)
    {
        // Stops here on a void slot, because the lookup of strip 5 below needs a real array.
        ASSERT_TRUE (slot.isObject());
        EXPECT_EQ ((int) slot["strips"][5]["routes"], 1);
        EXPECT_FLOAT_EQ ((float) (double) slot["buses"][0]["gain"], -2.0f);
    }
}

//==============================================================================
struct DefaultSetupCase
{
    const char* what;
    std::vector<TypeSpec> types;
    // ASIO comes first if it lists a driver, then Windows Audio. JACK goes before ALSA on the same
    // condition, and other platforms use their first type.
    const char* masterType;
    // A hardware name is preferred to a virtual one listed before it; if all are virtual, the
    // first is kept.
    const char* masterOutput;
    // Filled only for a type that doesn't list inputs separately, where it equals the output. A
    // Windows Audio microphone is therefore not picked up.
    const char* masterInput;
    // 128 for ASIO and 480 for the rest, even for the Solo type that shares one device for both
    // directions as ASIO does.
    int bufferSize;
    // Differs from the master type in the first row alone, where ASIO is the master and Windows
    // Audio is also present.
    const char* secondaryType;
    bool masterSource; // source 1 takes the master's own input
    // The sources at indexes 3 and 4 take the first two virtual inputs if the virtual type lists
    // exactly eight.
    bool virtualSources;
};

class DefaultSetup : public ::testing::TestWithParam<DefaultSetupCase>
{};

TEST_P (DefaultSetup, FollowsTheDevicesPresent)
{
    const auto& c = GetParam();
    StateRig rig (c.types);
    const auto setup = rig.state->makeDefaultEngineSetup();

    EXPECT_EQ (setup.masterType, fromUtf8 (c.masterType));
    EXPECT_EQ (setup.masterOutput, fromUtf8 (c.masterOutput));
    EXPECT_EQ (setup.masterInput, fromUtf8 (c.masterInput));
    EXPECT_EQ (setup.sampleRate, 48000.0);
    EXPECT_EQ (setup.bufferSize, c.bufferSize);
    EXPECT_EQ (setup.secondaryType, fromUtf8 (c.secondaryType));

    if (c.masterSource)
    {
        // The marker stands in place of a device name and the type stays empty, so the source
        // names no device of its own.
        EXPECT_EQ (setup.sources[0].device, "@master");
        EXPECT_EQ (setup.sources[0].channel, 0);
        EXPECT_FALSE (setup.sources[0].stereo);
        EXPECT_TRUE (setup.sources[0].type.isEmpty());
    }
    else
    {
        EXPECT_TRUE (setup.sources[0].device.isEmpty());
    }

    if (c.virtualSources)
    {
        EXPECT_EQ (setup.sources[3].type, "Bramo");
        EXPECT_EQ (setup.sources[3].device, virtualIn (0));
        EXPECT_EQ (setup.sources[4].device, virtualIn (1));
        EXPECT_TRUE (setup.sources[4].stereo);
    }
    else
    {
        EXPECT_TRUE (setup.sources[3].device.isEmpty());
        EXPECT_TRUE (setup.sources[4].device.isEmpty());
    }

    // Whatever the machine has, B1 and B2 start on the virtual outputs.
    EXPECT_EQ (setup.busTypes[2], "Bramo");
    EXPECT_EQ (setup.busDevices[2], virtualOut (0));
    EXPECT_EQ (setup.busTypes[3], "Bramo");
    EXPECT_EQ (setup.busDevices[3], virtualOut (1));
    EXPECT_TRUE (setup.busDevices[1].isEmpty());
}

// The order inside a row matters: the wrapper driver stands before the hardware one and ALSA
// before JACK, so simply taking the first entry would fail. The last column is true in one row,
// the one with eight virtual inputs; the rows with seven, nine and none keep that limit exact.
INSTANTIATE_TEST_SUITE_P (
    Machines, DefaultSetup,
    ::testing::Values (
        DefaultSetupCase {
            "asio with only a wrapper driver",
            { { "Windows Audio", { "Speakers" }, { "Mic" } },
              { "ASIO", { "Voicemeeter Insert Virtual ASIO" }, { "Voicemeeter Insert Virtual ASIO" }, false } },
            "ASIO",
            "Voicemeeter Insert Virtual ASIO",
            "Voicemeeter Insert Virtual ASIO",
            128,
            "Windows Audio",
            true,
            false },
        DefaultSetupCase { "asio prefers a hardware driver",
                           { { "ASIO", { "ASIO4ALL v2", "Focusrite USB ASIO" }, {}, false } },
                           "ASIO",
                           "Focusrite USB ASIO",
                           "Focusrite USB ASIO",
                           128,
                           "ASIO",
                           true,
                           false },
        DefaultSetupCase { "asio type without drivers",
                           { { "ASIO", {}, {}, false }, { "Windows Audio", { "Speakers" }, {} } },
                           "Windows Audio",
                           "Speakers",
                           "",
                           480,
                           "Windows Audio",
                           false,
                           false },
        DefaultSetupCase {
            "windows audio with a virtual cable first",
            { { "Windows Audio", { "CABLE Input (VB-Audio Virtual Cable)", "Speakers (Realtek)" }, { "Mic" } } },
            "Windows Audio",
            "Speakers (Realtek)",
            "",
            480,
            "Windows Audio",
            false,
            false },
        DefaultSetupCase { "only virtual outputs keep the first",
                           { { "Windows Audio", { "OBS Monitor", "Virtual Out" }, {} } },
                           "Windows Audio",
                           "OBS Monitor",
                           "",
                           480,
                           "Windows Audio",
                           false,
                           false },
        DefaultSetupCase { "no device types at all", {}, "", "", "", 480, "", false, false },
        DefaultSetupCase { "a jack server that answers comes before alsa",
                           { { "ALSA", { "hw:0" }, { "hw:0" } }, { "JACK", { "system" }, { "system" } } },
                           "JACK",
                           "system",
                           "",
                           480,
                           "JACK",
                           false,
                           false },
        DefaultSetupCase { "jack without a server leaves alsa",
                           { { "ALSA", { "hw:0" }, { "hw:0" } }, { "JACK", {}, {} } },
                           "ALSA",
                           "hw:0",
                           "",
                           480,
                           "ALSA",
                           false,
                           false },
        DefaultSetupCase { "another platform takes its first type",
                           { { "Solo Out", { "Box" }, {} }, { "Other", { "Card" }, {} } },
                           "Solo Out",
                           "Box",
                           "",
                           480,
                           "Solo Out",
                           false,
                           false },
        DefaultSetupCase { "a type without separate inputs takes its output as input",
                           { { "Solo", { "Box" }, {}, false } },
                           "Solo",
                           "Box",
                           "Box",
                           480,
                           "Solo",
                           true,
                           false },
        DefaultSetupCase {
            "virtual type with its eight inputs",
            { { "Windows Audio", { "Speakers" }, {} }, { "Bramo", {}, bramo::test::virtualInputList (8) } },
            "Windows Audio",
            "Speakers",
            "",
            480,
            "Windows Audio",
            false,
            true },
        DefaultSetupCase {
            "virtual type with seven inputs",
            { { "Windows Audio", { "Speakers" }, {} }, { "Bramo", {}, bramo::test::virtualInputList (7) } },
            "Windows Audio",
            "Speakers",
            "",
            480,
            "Windows Audio",
            false,
            false },
        DefaultSetupCase {
            "virtual type with nine inputs",
            { { "Windows Audio", { "Speakers" }, {} }, { "Bramo", {}, bramo::test::virtualInputList (9) } },
            "Windows Audio",
            "Speakers",
            "",
            480,
            "Windows Audio",
            false,
            false },
        DefaultSetupCase { "virtual type with no inputs",
                           { { "Windows Audio", { "Speakers" }, {} }, { "Bramo", {}, {} } },
                           "Windows Audio",
                           "Speakers",
                           "",
                           480,
                           "Windows Audio",
                           false,
                           false }),
    [] (const auto& testInfo) {
    // GoogleTest wants these names unique and made of letters, digits and underscores. Spaces are
    // replaced before the filter, which would otherwise drop them and run the words together:
    // "asio type without drivers" becomes asio_type_without_drivers.
    auto name = juce::String (testInfo.param.what)
                    .replaceCharacter (' ', '_')
                    .retainCharacters ("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789_");
    return name.toStdString();
    });

TEST (AppStateDefaults, VirtualInputsArePresentOnlyWithExactlyEight)
{
    // Seven and nine sit on either side of the limit. Past the end of its list virtualInputList
    // starts again at the first name, so 16 repeats valid names and must still fail.
    for (int count : { 0, 1, 7, 8, 9, 16 })
    {
        StateRig rig ({ { "Bramo", {}, bramo::test::virtualInputList (count) } });
        EXPECT_EQ (rig.state->areVirtualInputsPresent(), count == 8) << count;
    }
    // Eight valid inputs aren't enough: the type name has to match as a whole, not just by its
    // beginning.
    StateRig none ({ { "Bramo Other", {}, bramo::test::virtualInputList (8) } });
    EXPECT_FALSE (none.state->areVirtualInputsPresent());
}

TEST (AppStateDefaults, FillEmptyBusDevicesKeepsABusThatHasADevice)
{
    EngineSetup setup;
    setup.busDevices[2] = "Hardware Out";
    setup.busTypes[2] = "Windows Audio";
    setup.busDevices[1] = "";
    // The call is static and gets no device list, so bus 3 receives its virtual name without a
    // check that the device is present.
    ui::AppState::fillEmptyBusDevices (setup);

    EXPECT_EQ (setup.busDevices[2], "Hardware Out");
    EXPECT_EQ (setup.busTypes[2], "Windows Audio");
    EXPECT_EQ (setup.busDevices[3], virtualOut (1));
    EXPECT_EQ (setup.busTypes[3], "Bramo");
    EXPECT_TRUE (setup.busDevices[1].isEmpty()); // A2 is never filled
}

TEST (AppStateDefaults, UseVirtualDevicesOverridesButKeepsDawMix)
{
    EngineSetup setup;
    // These fields start unlike the expected result, so one that isn't overwritten shows up:
    // channel 4 must become 0 and mono must become stereo. The last value is dawMix, which must
    // stay 2.
    setup.sources[3] = { "Windows Audio", "Mic", 4, false, 2 };
    setup.busDevices[2] = "Hardware Out";
    ui::AppState::useVirtualDevices (setup);

    EXPECT_EQ (setup.sources[3].type, "Bramo");
    EXPECT_EQ (setup.sources[3].device, virtualIn (0));
    EXPECT_EQ (setup.sources[3].channel, 0);
    EXPECT_TRUE (setup.sources[3].stereo);
    EXPECT_EQ (setup.sources[3].dawMix, 2);
    EXPECT_EQ (setup.sources[4].device, virtualIn (1));
    // Unlike fillEmptyBusDevices, this replaces a device the bus already had.
    EXPECT_EQ (setup.busDevices[2], virtualOut (0));
    EXPECT_EQ (setup.busDevices[3], virtualOut (1));
    EXPECT_TRUE (setup.sources[2].device.isEmpty());
}

TEST (AppStateDefaults, VirtualAndWrapperAsioDriversAreRecognised)
{
    struct Case
    {
        const char* name;
        bool isVirtual;
    };
    // Matching ignores case, as the oddly cased rows show, and having ASIO in the name isn't
    // enough. Nor is a maker's name: the built-in driver counts as virtual, while a USB driver
    // that shares a word with it doesn't. An empty name is not virtual.
    const Case cases[] = {
        { "Voicemeeter AUX Virtual ASIO", true },
        { "ASIO4ALL v2", true },
        { "FlexASIO", true },
        { "FL Studio ASIO", true },
        { "Generic Low Latency ASIO Driver", true },
        { "ASIO2WASAPI", true },
        { "MAGIX Low Latency 2016", true },
        { "Realtek ASIO", true },
        { "oBs asio", true },
        { "VIRTUAL thing", true },
        { "Steinberg built-in ASIO Driver", true },
        { "Bramo ASIO", true },
        { "Kalvor Tessel ASIO", true },
        { "Focusrite USB ASIO", false },
        { "Yamaha Steinberg USB ASIO", false },
        { "RME Fireface", false },
        { "", false },
    };
    for (const auto& c : cases)
        EXPECT_EQ (ui::isVirtualAsioDriverName (c.name), c.isVirtual) << c.name;
}
