/*
 * Builds engines from the platform's device types or from scripted ones and checks how the engine
 * lists, scans, finds and ranks them. The scripted tests fill a DeviceLab first, then hand the
 * engine types that are tied to that lab. Each lab is declared before its engine, so it is
 * destroyed after it.
 */
#include "DeviceLab.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <unistd.h>

using namespace bramo;
using namespace bramo::test;

TEST (DeviceTypes, PlatformEngineListsThisSystemsTypes)
{
    // No JACK server answers under this name: ALSA is the default.
    ::setenv ("JACK_DEFAULT_SERVER", ("kalvor-none-" + std::to_string (::getpid())).c_str(), 1);
    ::setenv ("JACK_NO_START_SERVER", "1", 1);
    Engine engine;
    const auto names = engine.getDeviceTypeNames();
    EXPECT_TRUE (names.contains ("ALSA")) << names.joinIntoString (", ");
    EXPECT_TRUE (names.contains ("JACK")) << names.joinIntoString (", ");
    EXPECT_EQ (engine.getDefaultDeviceTypeName(), "ALSA");
    // The list of names and engine.deviceTypes run in parallel: a name's index in one is its
    // type's index in the other.
    EXPECT_EQ (engine.findDeviceType ("JACK"), engine.deviceTypes[names.indexOf ("JACK")]);
    // The virtual devices come after the platform's types.
    EXPECT_EQ (names[names.size() - 1], "Bramo") << names.joinIntoString (", ");
}

TEST (DeviceTypes, OwnListKeepsItsOrderAndIsScannedOnce)
{
    DeviceLab lab;
    Engine engine (labTypes (lab, windowsLikeTypeNames()));
    EXPECT_EQ (engine.getDeviceTypeNames(), windowsLikeTypeNames());
    // Building the engine and reading its names add up to one scan per type, so the query does not
    // scan again. The explicit call below takes each count from 1 to 2.
    for (auto* type : engine.deviceTypes)
        EXPECT_EQ (dynamic_cast<ScriptedType*> (type)->scans, 1);

    engine.scanAllDeviceTypes();
    for (auto* type : engine.deviceTypes)
        EXPECT_EQ (dynamic_cast<ScriptedType*> (type)->scans, 2);
}

TEST (DeviceTypes, FindIsExactAndCaseSensitive)
{
    DeviceLab lab;
    Engine engine (labTypes (lab, windowsLikeTypeNames()));
    struct Case
    {
        const char* name;
        int index;
    };
    const Case cases[] = {
        { "Windows Audio", 0 },
        { "Windows Audio (Exclusive Mode)", 1 },
        { "DirectSound", 2 },
        { "ASIO", 3 },
        { "asio", -1 },
        { "Windows", -1 },
        { "", -1 },
    };
    // An index of -1 stands for "not found", which the engine reports as nullptr. "Windows" is
    // such a row, since a prefix of a listed name is not enough.
    for (const auto& c : cases)
        EXPECT_EQ (engine.findDeviceType (c.name), c.index < 0 ? nullptr : engine.deviceTypes[c.index]) << c.name;
}

TEST (DeviceTypes, DefaultTypeFollowsThePreferenceOrder)
{
    struct Case
    {
        juce::StringArray types;
        const char* expected;
        bool jackServer = false; // the JACK type lists a device: a server answers
    };
    // The expected name depends on rank, not on list order. JACK beats ALSA only when it lists a
    // device; without one it falls behind ALSA and CoreAudio, yet still beats ASIO. Windows Audio
    // wins even over a JACK that answers. A sole type with an unranked name is still chosen, and
    // an empty list gives an empty name.
    const Case cases[] = {
        { { "DirectSound", "Windows Audio", "ASIO" }, "Windows Audio" },
        { { "JACK", "ALSA" }, "ALSA" },
        { { "ALSA", "JACK" }, "JACK", true },
        { { "Windows Audio", "JACK" }, "Windows Audio", true },
        { { "JACK", "CoreAudio" }, "CoreAudio" },
        { { "ASIO", "JACK" }, "JACK" },
        { { "ASIO", "DirectSound" }, "ASIO" },
        { { "windows audio" }, "windows audio" },
        { {}, "" },
    };
    for (const auto& c : cases)
    {
        // A new lab for each row keeps the "system" device of one row from making JACK look
        // available in the next.
        DeviceLab lab;
        if (c.jackServer)
            lab.add ("JACK", { "system" });
        Engine engine (labTypes (lab, c.types));
        EXPECT_EQ (engine.getDefaultDeviceTypeName(), c.expected)
            << c.types.joinIntoString (", ") << " " << c.jackServer;
    }
}

TEST (DeviceTypes, PerTypeQueriesAnswerForKnownTypesOnly)
{
    DeviceLab lab;
    lab.add ("DirectSound", { "Speakers", 0, 2 });
    lab.add ("DirectSound", { "Mic", 1, 0 });
    lab.add ("ASIO", { "Card", 4, 4 });
    Engine::DeviceTypeList types;
    // The last argument is what the engine later reports as separate inputs and outputs: true for
    // DirectSound, false for ASIO.
    types.add (new ScriptedType (lab, "DirectSound", true));
    types.add (new ScriptedType (lab, "ASIO", false));
    Engine engine (std::move (types));

    EXPECT_TRUE (engine.hasSeparateInputsAndOutputs ("DirectSound"));
    EXPECT_FALSE (engine.hasSeparateInputsAndOutputs ("ASIO"));
    EXPECT_FALSE (engine.hasSeparateInputsAndOutputs ("Missing"));

    // The flag asks for inputs when true. Speakers (0 in, 2 out) and Mic (1 in, 0 out) therefore
    // each appear in one direction only, while an unknown type gives an empty list.
    EXPECT_EQ (engine.getDeviceNames ("DirectSound", false), juce::StringArray ("Speakers"));
    EXPECT_EQ (engine.getDeviceNames ("DirectSound", true), juce::StringArray ("Mic"));
    EXPECT_EQ (engine.getDeviceNames ("ASIO", true), juce::StringArray ("Card"));
    EXPECT_TRUE (engine.getDeviceNames ("Missing", true).isEmpty());
}
