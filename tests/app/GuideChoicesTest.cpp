// The setup guide's device lists and the setup changes of its choices, without a window.
#include "AppTestSupport.h"

#include "app/GuideChoices.h"

#include <cmath>

using namespace bramo;
using namespace bramo::ui;

namespace
{
// juce::String takes a plain char literal as ASCII, so expected texts with Turkish letters go
// through this conversion.
juce::String u (const char* s)
{
    return fromUtf8 (s);
}

EngineSetup setupWithMasterInputs()
{
    EngineSetup s;
    s.masterType = "Windows Audio";
    s.masterOutput = "Old Card";
    s.masterInput = "Old Card";
    // The two master sources carry values other than the defaults (mono, mix 2, channel 1), so
    // clearing them is visible field by field. Source 3 is on another device and must survive.
    s.sources[0] = { {}, EngineSetup::masterDeviceName, 0, false, 2 };
    s.sources[1] = { {}, EngineSetup::masterDeviceName, 1, true, -1 };
    s.sources[3] = { "Bramo", u ("Kalvor Giriş 1"), 0, true, -1 };
    return s;
}
} // namespace

TEST (GuideChoices, ChoosingA1SetsBufferMasterInputAndClearsSourcesOfTheOldInputs)
{
    struct Case
    {
        const char* type;
        // Tells whether the type has separate devices for input and output; it decides if A1 keeps
        // an input.
        bool separate;
        int bufferBefore;
        int bufferAfter;
        const char* masterInput;
        bool masterSourcesCleared;
    };
    // ASIO brings 512 down to 256 and leaves 128 alone. Other types raise 128 to 480 but accept
    // 256 and 1024 as they are. Master sources are cleared exactly where the type separates its
    // directions.
    const Case cases[] = {
        { "ASIO", false, 512, 256, "Focusrite USB", false },
        { "ASIO", false, 128, 128, "Focusrite USB", false },
        { "Windows Audio", true, 128, 480, "", true },
        { "Windows Audio", true, 256, 256, "", true },
        { "Windows Audio", true, 1024, 1024, "", true },
        // A type the engine does not know counts as one device for both directions.
        { "Missing", false, 128, 480, "Focusrite USB", false },
    };
    for (const auto& c : cases)
    {
        // Names the row in any failure message, since the checks below are shared by the whole
        // table.
        SCOPED_TRACE (juce::String (c.type) + " " + juce::String (c.bufferBefore));
        auto before = setupWithMasterInputs();
        before.bufferSize = c.bufferBefore;
        const GuideChoice choice { c.type, "Focusrite USB", "Focusrite USB", -1, false };

        // The change is returned as a new setup, so before can still serve for comparison below.
        const auto after = withGuideChoice (before, 1, choice, c.separate);

        EXPECT_EQ (after.masterType, c.type);
        EXPECT_EQ (after.masterOutput, "Focusrite USB");
        EXPECT_EQ (after.masterInput, c.masterInput);
        EXPECT_EQ (after.bufferSize, c.bufferAfter);
        for (int i : { 0, 1 })
        {
            const auto& s = after.sources[(size_t) i];
            if (c.masterSourcesCleared)
            {
                EXPECT_TRUE (s.device.isEmpty() && s.type.isEmpty()) << i;
                EXPECT_EQ (s.channel, 0);
                EXPECT_TRUE (s.stereo);
                EXPECT_EQ (s.dawMix, -1);
            }
            else
            {
                EXPECT_EQ (s.device, EngineSetup::masterDeviceName) << i;
                EXPECT_EQ (s.channel, before.sources[(size_t) i].channel);
            }
        }
        // Sources on other devices stay.
        EXPECT_EQ (after.sources[3].device, u ("Kalvor Giriş 1"));
    }
}

TEST (GuideChoices, A2NoneRowEmptiesTheBusAndIsThenCurrent)
{
    EngineSetup setup;
    // Step 2 of the guide is A2, which sits at index 1 of the bus arrays.
    setup.busDevices[1] = "Speakers";
    setup.busTypes[1] = "ALSA";
    // The none flag marks this row; its type and name are empty and the label is for display.
    const GuideChoice none { {}, {}, u ("Hoparlörüm yok"), -1, true };
    const GuideChoice speakers { "ALSA", "Speakers", "Speakers", -1, false };
    EXPECT_FALSE (isCurrentGuideChoice (2, none, setup));
    EXPECT_TRUE (isCurrentGuideChoice (2, speakers, setup));

    const auto after = withGuideChoice (setup, 2, none, true);
    EXPECT_TRUE (after.busDevices[1].isEmpty());
    EXPECT_TRUE (after.busTypes[1].isEmpty());
    // Which row is current is worked out from the setup, not remembered from the last click, so an
    // emptied bus selects this row by itself.
    EXPECT_TRUE (isCurrentGuideChoice (2, none, after));
    EXPECT_FALSE (isCurrentGuideChoice (2, speakers, after));

    const auto back = withGuideChoice (after, 2, speakers, true);
    EXPECT_EQ (back.busDevices[1], "Speakers");
    EXPECT_EQ (back.busTypes[1], "ALSA");
}

TEST (GuideChoices, MicrophoneOnAnA1InputIsMonoOnThatChannelAndKeepsTheDawMix)
{
    EngineSetup setup;
    // Starts on another device, mono and with a DAW mix, to show which fields a new choice
    // replaces and which it leaves.
    setup.sources[0] = { "ALSA", "USB Mic", 1, false, 4 };
    const GuideChoice input2 { {}, EngineSetup::masterDeviceName, "Ses kartı girişi 2", 1, false };

    const auto after = withGuideChoice (setup, 3, input2, true);
    const auto& mic = after.sources[0];
    EXPECT_EQ (mic.device, EngineSetup::masterDeviceName);
    // A source on A1's inputs carries no type of its own, so the old "ALSA" has to go.
    EXPECT_TRUE (mic.type.isEmpty());
    EXPECT_EQ (mic.channel, 1);
    EXPECT_FALSE (mic.stereo);
    // The DAW mix is independent of the microphone; losing it here would silently drop a routing
    // the user had made.
    EXPECT_EQ (mic.dawMix, 4);
    EXPECT_TRUE (isCurrentGuideChoice (3, input2, after));

    const GuideChoice device { "ALSA", "Webcam", "Webcam", -1, false };
    const auto onDevice = withGuideChoice (after, 3, device, true);
    EXPECT_EQ (onDevice.sources[0].type, "ALSA");
    EXPECT_EQ (onDevice.sources[0].device, "Webcam");
    // A choice with channel -1 means the device as a whole, which becomes channel 0 in stereo.
    // A1's inputs instead give one mono channel each.
    EXPECT_EQ (onDevice.sources[0].channel, 0);
    EXPECT_TRUE (onDevice.sources[0].stereo);
    EXPECT_EQ (onDevice.sources[0].dawMix, 4);
    EXPECT_TRUE (isCurrentGuideChoice (3, device, onDevice));
    EXPECT_FALSE (isCurrentGuideChoice (3, input2, onDevice));
}

TEST (GuideChoices, CurrentA1ComparesTheShortTypeName)
{
    EngineSetup setup;
    setup.masterType = "Windows Audio (Low Latency Mode)";
    setup.masterOutput = "Headset";
    // The mode in brackets is ignored, so a setup saved with the long type name still marks its
    // row.
    EXPECT_TRUE (isCurrentGuideChoice (1, { "Windows Audio", "Headset", "Headset" }, setup));
    EXPECT_FALSE (isCurrentGuideChoice (1, { "ASIO", "Headset", "Headset" }, setup));
    EXPECT_FALSE (isCurrentGuideChoice (1, { "Windows Audio", "Other", "Other" }, setup));
    // Step 4 offers no devices, so even a matching type and name cannot be current there.
    EXPECT_FALSE (isCurrentGuideChoice (4, { "Windows Audio", "Headset", "Headset" }, setup));
}

TEST (GuideChoices, ListsLeaveOutVirtualDevicesAndAddAsioOnlyToA1)
{
    GuideDeviceLists lists;
    lists.deviceType = "Windows Audio";
    // Mixes virtual devices with near misses. "Cablenet Out" stays although it begins like "cable
    // input", and "kalvor lowercase" stays because that name is matched with its case, while the
    // voicemeeter names are dropped in either spelling.
    lists.outputs = {
        "Speakers",    "Kalvor Out B1", "Hat (Kalvor Tessel Cable)",   "VoiceMeeter Input", "Line (vb-audio point)",
        "cable input", "Cablenet Out",  "NVIDIA Virtual Audio Device", "kalvor lowercase"
    };
    lists.inputs = { "Mic", "Voicemeeter Out B1" };
    lists.masterInputChannels = { "In 1", "In 2" };
    lists.masterOutput = "Card";
    lists.hasAsio = true;
    // One of the three drivers is offered; the other two are filtered out even though they are
    // ASIO.
    lists.asioDrivers = { "Focusrite USB", "Kalvor Tessel ASIO", "ASIO4ALL v2" };

    // Joining the labels checks content, number and order of the rows in a single comparison.
    const auto labels = [] (const std::vector<GuideChoice>& choices) {
        juce::StringArray a;
        for (const auto& c : choices)
            a.add (c.label);
        return a.joinIntoString ("|");
    };

    EXPECT_EQ (labels (buildGuideChoices (1, lists)),
               u ("Speakers|Cablenet Out|kalvor lowercase|Focusrite USB   (ASIO: en düşük gecikme)"));
    const auto a1 = buildGuideChoices (1, lists);
    // ASIO rows follow the ordinary outputs and carry their own type, so a choice can switch A1 to
    // another type.
    EXPECT_EQ (a1.back().type, "ASIO");
    EXPECT_EQ (a1.front().type, "Windows Audio");

    const auto a2 = buildGuideChoices (2, lists);
    // The row for no speakers comes first, and ASIO is absent because it is offered for A1 alone.
    EXPECT_EQ (labels (a2), u ("Hoparlörüm yok|Speakers|Cablenet Out|kalvor lowercase"));
    EXPECT_TRUE (a2.front().none);

    const auto mic = buildGuideChoices (3, lists);
    EXPECT_EQ (labels (mic), u ("Ses kartı girişi 1  ·  In 1  (Card)|Ses kartı girişi 2  ·  In 2  (Card)|Mic"));
    EXPECT_EQ (mic[1].name, EngineSetup::masterDeviceName);
    // A1's inputs are listed before the other microphones. Labels count from 1 but the channel
    // counts from 0, so "In 2" has channel 1.
    EXPECT_EQ (mic[1].channel, 1);
    EXPECT_EQ (mic[2].channel, -1);

    // The driver names are still in the list; the flag alone removes the row and leaves three.
    lists.hasAsio = false;
    EXPECT_EQ (buildGuideChoices (1, lists).size(), 3u);
    EXPECT_TRUE (buildGuideChoices (0, lists).empty());
    EXPECT_TRUE (buildGuideChoices (4, lists).empty());
}

TEST (GuideChoices, ListsComeFromTheEngineSecondaryTypeElseItsDefault)
{
    test::StateRig rig ({ { "ALSA", { "Card" }, { "Mic" } }, { "Other", { "Other Out" }, {} } });
    EXPECT_EQ (readGuideDeviceLists (*rig.engine).deviceType, "ALSA");
    EXPECT_EQ (readGuideDeviceLists (*rig.engine).outputs, juce::StringArray ("Card"));
    EXPECT_FALSE (readGuideDeviceLists (*rig.engine).hasAsio);
    // The lists are read anew on each call, so a changed secondary type shows at once without
    // rebuilding anything.
    rig.engine->setup.secondaryType = "Other";
    EXPECT_EQ (readGuideDeviceLists (*rig.engine).outputs, juce::StringArray ("Other Out"));
}

// Seven rows are visible, so row 9 needs offset 9 - 6 = 3 and shows rows 4 to 10 counted from 1.
// With 12 rows the largest offset is 12 - 7 = 5.
TEST (GuideChoices, ScrollShowsTheCurrentRowAsTheLastVisibleOne)
{
    EXPECT_EQ (guideScrollOffsetFor (9, 12), 3);
    EXPECT_EQ (guideScrollHint (3, 12), u ("Daha fazlası için tekerlekle kaydır  (4-10 / 12)"));
    EXPECT_EQ (guideScrollOffsetFor (11, 12), 5);
    EXPECT_EQ (guideScrollOffsetFor (5, 12), 0);
    // No current row (-1) starts at the top.
    EXPECT_EQ (guideScrollOffsetFor (-1, 12), 0);
    EXPECT_EQ (guideScrollHint (5, 12), u ("Daha fazlası için tekerlekle kaydır  (6-12 / 12)"));
    // Seven rows fit without scrolling, so there is no hint.
    EXPECT_TRUE (guideScrollHint (0, 7).isEmpty());
    EXPECT_EQ (clampGuideScroll (9, 12), 5);
    EXPECT_EQ (clampGuideScroll (-1, 12), 0);
    EXPECT_EQ (clampGuideScroll (1, 7), 0);
}

TEST (GuideChoices, MicLevelFallsBy086PerTickAndItsThresholds)
{
    float level = nextMicLevel (0.0f, 0.5f);
    EXPECT_FLOAT_EQ (level, 0.5f);
    for (int tick = 1; tick <= 10; ++tick)
    {
        level = nextMicLevel (level, 0.0f);
        // Each silent tick multiplies the held level by 0.86; after ten, 0.5 has fallen to about
        // 0.11.
        EXPECT_NEAR (level, 0.5f * std::pow (0.86f, (float) tick), 1e-6f) << tick;
    }
    // A new peak above the held level takes over at once.
    EXPECT_FLOAT_EQ (nextMicLevel (level, 0.9f), 0.9f);

    EXPECT_FLOAT_EQ (micLevelDb (1.0f), 0.0f);
    // The plain formula would give -120 dB here; the result is held at -100, which also avoids the
    // logarithm of zero.
    EXPECT_FLOAT_EQ (micLevelDb (0.000001f), -100.0f);
    // The bar covers -60 to 0 dB linearly, so -30 is half, and quieter levels stay at 0.
    EXPECT_FLOAT_EQ (micBarFraction (-60.0f), 0.0f);
    EXPECT_FLOAT_EQ (micBarFraction (-80.0f), 0.0f);
    EXPECT_FLOAT_EQ (micBarFraction (0.0f), 1.0f);
    EXPECT_FLOAT_EQ (micBarFraction (-30.0f), 0.5f);

    // Both limits belong to the quieter state: exactly -50 still asks for speech and exactly -6 is
    // still fine. Without a source the level is ignored.
    const std::tuple<bool, float, MicStatus> cases[] = {
        { false, -3.0f, MicStatus::chooseMicrophone }, { true, -100.0f, MicStatus::tryTalking },
        { true, -50.0f, MicStatus::tryTalking },       { true, -49.9f, MicStatus::signalOk },
        { true, -6.0f, MicStatus::signalOk },          { true, -5.9f, MicStatus::tooLoud },
    };
    for (const auto& [hasSource, db, status] : cases)
        EXPECT_EQ (micStatus (hasSource, db), status) << db;
}

TEST (GuideChoices, SuggestedNamesRenameSixChannelsAndKeepTwoAndThree)
{
    // One letter per channel, so a channel that should keep its name is easy to spot in the joined
    // result.
    std::array<juce::String, 8> names { "a", "b", "c", "d", "e", "f", "g", "h" };
    applySuggestedTrackNames (names);
    EXPECT_EQ (juce::StringArray (names.data(), 8).joinIntoString ("|"),
               u ("MİKROFON|b|c|MÜZİK|OYUN|DISCORD|TARAYICI|MASAÜSTÜ"));
}

TEST (GuideChoices, RoutedChannelsNeedASourceExceptTheVirtualSix)
{
    EngineSetup setup;
    setup.sources[0].device = "Mic";
    std::array<juce::String, 8> names { "MIC", "B", "C", "D", "E", "F", "G", "H" };
    // One mask per channel with one bit per bus: 4 is bit 2 and 12 is bits 2 and 3, matching bus
    // arguments 2 and 3 below.
    std::array<std::uint32_t, 8> masks {};
    EXPECT_EQ (describeRoutedChannels (2, names, masks, setup), u ("henüz hiçbir kanal gitmiyor"));
    masks[0] = 4;  // B1
    masks[1] = 4;  // B1 but no source
    masks[6] = 12; // B1 and B2
    // B is left out because its source is empty; G is listed without one.
    EXPECT_EQ (describeRoutedChannels (2, names, masks, setup), "giden kanallar: MIC, G");
    EXPECT_EQ (describeRoutedChannels (3, names, masks, setup), "giden kanallar: G");
}

TEST (GuideChoices, WindowsDevicesOfTheChannels)
{
    EngineSetup setup;
    setup.sources[3] = { "Bramo", "Own Input", 0, true, -1 };
    // An ordinary card on channel 6 does not change the answer: channels 5 to 7 report their
    // virtual input's name.
    setup.sources[6] = { "ALSA", "Card", 0, true, -1 };
    EXPECT_EQ (windowsDeviceForChannel (setup, 3), "Own Input");
    // Channel 4 has no source, so there is no name to report; channel 3 reports the device set in
    // its source.
    EXPECT_TRUE (windowsDeviceForChannel (setup, 4).isEmpty());
    for (int i = 5; i < 8; ++i)
        EXPECT_EQ (windowsDeviceForChannel (setup, i), virtualInputName (i)) << i;
    EXPECT_EQ (guideStepCounter (3), u ("KURULUM  ·  ADIM 3 / 7"));
}
