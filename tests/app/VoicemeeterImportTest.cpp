// The Voicemeeter import from fixture files, the tolerant scanner and the
// bad inputs that must change nothing and never read past the text.

#include "AppTestSupport.h"

#include "app/VoicemeeterImport.h"

#include <gtest/gtest.h>

#include <array>

#include <fcntl.h>
#include <unistd.h>

namespace bramo::test
{
namespace
{

// Runs the Voicemeeter import end to end: a settings file is copied from the fixtures or written
// on the spot, handed to the application state, and the outcome is read back from the engine's
// strips and outputs, the track names, the stored setup and the Turkish report text. The first
// fixture class holds a scripted machine with known devices. A second one builds on it and
// compares a snapshot of the desk before and after a refused file. The order matters: starting
// values are set or remembered first, then the import runs, then the results are read. Two plain
// tests call the text functions without a machine.
juce::File fixture (const char* name)
{
    return juce::File (KALVOR_SOURCE_DIR).getChildFile ("tests/fixtures/voicemeeter").getChildFile (name);
}

// Voicemeeter keeps device names of at most 31 characters; the machine's are whole.
const juce::String headset = "Headset Microphone (CORSAIR HS80 RGB Wireless Gaming Headset)";
// Cut at 31 characters this becomes "Headphones (CORSAIR HS80 RGB Wi", so an exact comparison with
// the machine's list would miss it.
const juce::String headphones = "Headphones (CORSAIR HS80 RGB Wireless Gaming Headset)";

// GoogleTest builds a new object of this class for each test, so desk values, files and collected
// errors do not carry over from one test to the next.
struct Import : ::testing::Test
{
    // In each row the type name is followed by the output names and then the input names. The
    // expected matches depend on them: bus devices are found in the first list, strip sources in
    // the second.
    StateRig rig { {
        { "Windows Audio",
          { fromUtf8 ("Hoparlör"), fromUtf8 ("Kulaklık (USB)"), headphones },
          { fromUtf8 ("Hat Girişi"), "USB Audio Device", headset } },
        { "ASIO", { "ASIO Kart" }, { "ASIO Kart" }, false },
    } };
    // Collects what the state would show as a device error. A refused settings file must leave
    // this empty, because its message travels in the report instead.
    std::vector<juce::String> errors;

    // The master starts on Windows Audio, which makes the patch in a file irrelevant. A test about
    // ASIO patches has to switch the master itself before it imports.
    void SetUp() override
    {
        auto& setup = rig.engine->setup;
        setup.masterType = "Windows Audio";
        setup.masterOutput = fromUtf8 ("Hoparlör");
        setup.secondaryType = "Windows Audio";
        rig.state->showDeviceError = [this] (const juce::String& text) { errors.push_back (text); };
    }

    ui::AppState& state() { return *rig.state; }
    // Zero-based, while the files count from one: the strip with index="1" is read back as strip
    // (0).
    Strip& strip (int c) { return rig.engine->strips[(size_t) c]; }
    // The four outputs stand in the order A1, A2, B1, B2.
    OutputControl& out (int k) { return rig.engine->outputs[(size_t) k]; }

    // The fixture under a settings-file name in the test's documents folder.
    juce::File place (const char* fixtureName, const char* asName = "VoicemeeterPotato_LastSettings.xml")
    {
        // The file name is part of the test input, since the edition is taken from it. Passing
        // another name can change how many strips and buses the import expects.
        const auto file = rig.home.home.getChildFile ("Documents/Voicemeeter").getChildFile (asName);
        file.getParentDirectory().createDirectory();
        // EXPECT and not ASSERT, because GoogleTest's ASSERT macros return without a value and so
        // cannot be used in a function that returns a file.
        EXPECT_TRUE (fixture (fixtureName).copyFileTo (file));
        return file;
    }

    bool run (const juce::File& file, juce::String& report) { return state().importVoicemeeterSettings (file, report); }
};

// With five hardware and three virtual strips the eight channels fill without a gap. Buses 3 to 5
// and 8 have no output here, so only four of the eight buses are carried.
TEST_F (Import, FiveThreeFiveLayoutCarriesEightStripsAndBusesOneTwoSixSeven)
{
    juce::String report;
    ASSERT_TRUE (run (place ("layout_5_3_5.xml"), report));

    struct Expect
    {
        float level;
        bool mute, solo;
        // A set of bits, not a bus number: 5 sets bits 0 and 2, 10 sets bits 1 and 3, and 0 leaves
        // the strip connected to nothing.
        std::uint32_t mask;
        const char* name;
    };
    // TRACK 3 and TRACK 4 are the desk's own default names, which stay when a strip brings no name
    // of its own.
    const Expect expected[8] = {
        { -3.5f, false, true, 5, "Mikrofon" }, { -1.0f, true, false, 10, "Gitar & Ses" },
        { 0.0f, false, false, 0, "TRACK 3" },  { 0.0f, false, false, 0, "TRACK 4" },
        { -10.0f, false, false, 1, "Hat" },    { -6.0f, false, false, 4, "Oyun" },
        { -7.0f, false, false, 9, "Müzik" },   { -8.0f, true, false, 0, "Sohbet" },
    };
    for (int c = 0; c < 8; ++c)
    {
        EXPECT_FLOAT_EQ (expected[c].level, strip (c).levelDb.load()) << c;
        EXPECT_EQ (expected[c].mute, strip (c).mute.load() != 0) << c;
        EXPECT_EQ (expected[c].solo, strip (c).solo.load() != 0) << c;
        EXPECT_EQ (expected[c].mask, strip (c).busMask.load()) << c;
        // The table holds UTF-8 bytes, and a juce::String made straight from a char pointer
        // expects ASCII. Without the conversion "Müzik" would not compare correctly.
        EXPECT_EQ (fromUtf8 (expected[c].name), state().trackNames[(size_t) c]) << c;
    }

    // Each level is the negated bus number, -6 for bus 6 for example, so a bus taken from the
    // wrong place shows in the value.
    const std::pair<float, bool> buses[4] = { { -1.0f, false }, { -2.0f, true }, { -6.0f, true }, { -7.0f, false } };
    for (int k = 0; k < 4; ++k)
    {
        EXPECT_FLOAT_EQ (buses[k].first, out (k).levelDb.load()) << k;
        EXPECT_EQ (buses[k].second, out (k).mute.load() != 0) << k;
    }

    const auto& applied = state().storedSetup;
    EXPECT_EQ ("Windows Audio", applied.sources[0].type);
    EXPECT_EQ ("USB Audio Device", applied.sources[0].device); // the file's name contains it
    EXPECT_TRUE (applied.sources[1].device.isEmpty());         // not found: left as it was
    EXPECT_EQ ("Windows Audio", applied.busTypes[1]);
    EXPECT_EQ (fromUtf8 ("Kulaklık (USB)"), applied.busDevices[1]);
    // Still the output from SetUp: the import leaves the master device alone and says so in the
    // report.
    EXPECT_EQ (fromUtf8 ("Hoparlör"), applied.masterOutput);

    // Four report lines in one literal. The device named in the last one could not be matched, yet
    // the import as a whole still returned true, so a missing device is reported and does not
    // count as a failure.
    EXPECT_EQ (fromUtf8 ("Voicemeeter Potato ayarları aktarıldı: 8 kanal, A1 / A2 / B1 / B2 seviyeleri, bağlantılar, "
                         "adlar, gate / kompresör.\n"
                         "Kalvor Tessel'te olmayan A3-A5 / B3 çıkışlarına giden bağlantılar aktarılmadı.\n"
                         "A1 ana çıkış ve EQ ayarları değiştirilmedi.\n"
                         "Bulunamayan cihazlar: Yok Boyle Kart"),
               report);

    // The desk went into the current scene and the state file.
    EXPECT_FLOAT_EQ (-3.5f, (float) (double) state().sceneMixes[0]["strips"][0]["gain"]);
    // The test asks for no save, so the file can only be there because the import wrote it.
    EXPECT_TRUE (rig.home.stateFile().existsAsFile());
}

// The smallest layout leaves a gap: strips 1 and 2 go to channels 1 and 2, and the virtual strip
// skips to channel 6, where the virtual strips begin in the larger layouts too.
TEST_F (Import, TwoOneTwoLayoutPutsTheVirtualStripOnChannelSixAndBusesThreeFourOnB)
{
    juce::String report;
    ASSERT_TRUE (run (place ("layout_2_1_2.xml", "VoicemeeterStandard_LastSettings.xml"), report));

    EXPECT_FLOAT_EQ (-11.0f, strip (0).levelDb.load());
    EXPECT_FLOAT_EQ (-12.0f, strip (1).levelDb.load());
    // The third strip of the file must not land here. Laid out simply in order, this channel would
    // read -13.
    EXPECT_FLOAT_EQ (0.0f, strip (2).levelDb.load());
    EXPECT_FLOAT_EQ (-13.0f, strip (5).levelDb.load());
    EXPECT_EQ (4u, strip (5).busMask.load());
    EXPECT_EQ ("Sanal", state().trackNames[5]);
    EXPECT_EQ (fromUtf8 ("İki"), state().trackNames[1]);

    EXPECT_FLOAT_EQ (-3.0f, out (2).levelDb.load());
    EXPECT_FLOAT_EQ (-4.0f, out (3).levelDb.load());
    EXPECT_TRUE (out (3).mute.load() != 0);

    const auto lines = juce::StringArray::fromLines (report);
    // ASSERT, because both lines are indexed below. Two lines instead of four: the remarks on
    // dropped connections and on missing devices appear only when there is something to tell.
    ASSERT_EQ (2, lines.size());
    // The word stands twice on purpose: the second one is the edition name, which is plain
    // "Voicemeeter" for a file name with neither Potato nor Banana in it.
    EXPECT_EQ (
        fromUtf8 ("Voicemeeter Voicemeeter ayarları aktarıldı: 3 kanal, A1 / A2 / B1 / B2 seviyeleri, bağlantılar, "
                  "adlar, gate / kompresör."),
        lines[0]);
    EXPECT_EQ (fromUtf8 ("A1 ana çıkış ve EQ ayarları değiştirilmedi."), lines[1]);
}

// Neither the file name nor a label gives a size here, so the largest layout is assumed. Strip 8
// reaching channel 8 and bus 6 reaching B1 tell it apart from the smaller ones.
TEST_F (Import, NoLabelsMeansFiveThreeFive)
{
    juce::String report;
    ASSERT_TRUE (run (place ("no_labels.xml", "Voicemeeter_LastSettings.xml"), report));
    EXPECT_FLOAT_EQ (-16.0f, strip (5).levelDb.load());
    EXPECT_FLOAT_EQ (-18.0f, strip (7).levelDb.load());
    EXPECT_FLOAT_EQ (-6.0f, out (2).levelDb.load());
    EXPECT_FLOAT_EQ (-7.0f, out (3).levelDb.load());
    EXPECT_TRUE (report.startsWith (fromUtf8 ("Voicemeeter Voicemeeter ayarları aktarıldı: 8 kanal")));
}

// The editions with more strips are sized by the file's name: their label
// elements stand only for the labels the user set.
TEST_F (Import, BananaFileIsSizedByItsEditionNotByItsLabels)
{
    // The name carries the edition, and with it the size of three hardware and two virtual strips.
    const auto file = place ("banana_named.xml", "VoicemeeterBanana_LastSettings.xml");
    // The opening tag comes twice, as in the program's own files: only the tolerant reading takes it.
    const auto parsed = juce::XmlDocument::parse (file.loadFileAsString());
    // Guards the fixture itself. If somebody repaired the doubled tag, the strict parser would
    // accept the file and this test would no longer exercise the tolerant scanner.
    ASSERT_TRUE (parsed == nullptr || ! parsed->hasTagName ("VBAudioVoicemeeterSettings"));

    // Remembered before the import, so that channels without a Banana strip are compared with
    // their own earlier level and not with an assumed default.
    std::array<float, 8> before {};
    for (int c = 0; c < 8; ++c)
        before[(size_t) c] = strip (c).levelDb.load();

    juce::String report;
    ASSERT_TRUE (run (file, report));

    // Hardware strips 1-3 on channels 1-3, virtual strips 4-5 on channels 6-7.
    const std::pair<int, float> carried[] = { { 0, -1.5f }, { 1, -2.5f }, { 2, -3.5f }, { 5, -4.5f }, { 6, -5.5f } };
    for (auto [c, level] : carried)
        EXPECT_FLOAT_EQ (level, strip (c).levelDb.load()) << c;
    // Channels 4 and 5 have no third-party strip to take because Banana has three hardware strips,
    // and channel 8 stays free because it has two virtual ones.
    for (int c : { 3, 4, 7 })
        EXPECT_FLOAT_EQ (before[(size_t) c], strip (c).levelDb.load()) << c;
    // 12 sets bits 2 and 3.
    EXPECT_EQ (12u, strip (5).busMask.load());
    EXPECT_TRUE (strip (6).mute.load() != 0);
    EXPECT_EQ (fromUtf8 ("Yayın Mik"), state().trackNames[0]);
    EXPECT_EQ ("Oyun Sesi", state().trackNames[5]);
    EXPECT_EQ (fromUtf8 ("Müzik"), state().trackNames[6]);
    EXPECT_EQ ("TRACK 8", state().trackNames[7]);

    // A1, A2, then Banana's virtual buses 4 and 5 for B1 and B2; its A3 is dropped.
    const std::pair<float, bool> buses[4] = { { -0.5f, false }, { -7.0f, true }, { -4.0f, false }, { -5.0f, true } };
    for (int k = 0; k < 4; ++k)
    {
        EXPECT_FLOAT_EQ (buses[k].first, out (k).levelDb.load()) << k;
        EXPECT_EQ (buses[k].second, out (k).mute.load() != 0) << k;
    }

    // Names cut at 31 characters still find the machine's whole ones.
    EXPECT_EQ (headset, state().storedSetup.sources[0].device);
    // The full machine name is stored, not the cut one from the file, so that the device can be
    // opened by it later.
    EXPECT_EQ (headphones, state().storedSetup.busDevices[1]);

    // The missing device is reported exactly as the file holds it, cut at 31 characters, since
    // there is no machine name to complete it from.
    EXPECT_EQ (fromUtf8 ("Voicemeeter Banana ayarları aktarıldı: 5 kanal, A1 / A2 / B1 / B2 seviyeleri, bağlantılar, "
                         "adlar, gate / kompresör.\n"
                         "Kalvor Tessel'te olmayan A3-A5 / B3 çıkışlarına giden bağlantılar aktarılmadı.\n"
                         "A1 ana çıkış ve EQ ayarları değiştirilmedi.\n"
                         "Bulunamayan cihazlar: Line In (Realtek(R) Audio Devic"),
               report);
}

// A lone bus label would be a poor guide to the number of buses. The edition in the file name
// decides, so buses 4 and 5 still become B1 and B2.
TEST_F (Import, BananaFileWithOnlyAnA1LabelTakesItsVirtualBusesForB)
{
    juce::String report;
    ASSERT_TRUE (run (place ("banana_a1_label.xml", "VoicemeeterBanana_LastSettings.xml"), report));
    EXPECT_FLOAT_EQ (-1.0f, out (0).levelDb.load());
    EXPECT_FLOAT_EQ (-30.0f, out (1).levelDb.load());
    EXPECT_TRUE (out (1).mute.load() != 0);
    // B1 is the stream the user hears: not Banana's muted A2 or A3.
    EXPECT_FLOAT_EQ (-3.0f, out (2).levelDb.load());
    EXPECT_FALSE (out (2).mute.load() != 0);
    EXPECT_FLOAT_EQ (-6.0f, out (3).levelDb.load());
    EXPECT_FALSE (out (3).mute.load() != 0);
    EXPECT_TRUE (report.startsWith (fromUtf8 ("Voicemeeter Banana ayarları aktarıldı: 5 kanal,"))) << report;
}

TEST_F (Import, PotatoFileIsSizedByItsEditionAndVirtualBusLabelsCountForNothing)
{
    const auto file = place ("potato_named.xml");
    const auto parsed = juce::XmlDocument::parse (file.loadFileAsString());
    ASSERT_TRUE (parsed == nullptr || ! parsed->hasTagName ("VBAudioVoicemeeterSettings"));
    // Both levels are expected to survive the import, whatever they start from, so they are read
    // before it runs.
    const float a1 = out (0).levelDb.load(), a2 = out (1).levelDb.load();

    juce::String report;
    ASSERT_TRUE (run (file, report));
    // The levels follow the strip number, -10 minus the number: strip 2 has -12 and strip 8 has
    // -18. A shifted strip would show at once.
    EXPECT_FLOAT_EQ (-12.0f, strip (1).levelDb.load());
    EXPECT_FLOAT_EQ (-15.0f, strip (4).levelDb.load());
    EXPECT_FLOAT_EQ (-16.0f, strip (5).levelDb.load());
    EXPECT_FLOAT_EQ (-18.0f, strip (7).levelDb.load());
    EXPECT_EQ (8u, strip (7).busMask.load());
    EXPECT_EQ ("Gitar", state().trackNames[1]);
    EXPECT_EQ ("TRACK 3", state().trackNames[2]); // an empty label changes nothing
    EXPECT_EQ ("Sohbet", state().trackNames[7]);
    EXPECT_EQ (headset, state().storedSetup.sources[1].device);

    // Buses 6 and 7 for B1 and B2; Potato's A3 (bus 3) goes nowhere.
    EXPECT_FLOAT_EQ (a1, out (0).levelDb.load());
    EXPECT_FLOAT_EQ (a2, out (1).levelDb.load());
    EXPECT_FLOAT_EQ (-6.0f, out (2).levelDb.load());
    EXPECT_FLOAT_EQ (-7.0f, out (3).levelDb.load());
    EXPECT_TRUE (out (3).mute.load() != 0);
    EXPECT_TRUE (report.startsWith (fromUtf8 ("Voicemeeter Potato ayarları aktarıldı: 8 kanal,"))) << report;
    EXPECT_TRUE (report.contains ("A3-A5 / B3")) << report;
}

TEST_F (Import, ValuesAreClampedAndCompressorGateAndBalanceFollowTheStrip)
{
    // Values unlike the ones in the file are set beforehand. Only then can the checks below tell a
    // setting that was switched off from one that was overwritten.
    strip (2).komp_acik.store (1);
    strip (2).komp_oran.store (3.0f);
    strip (1).gate_acik.store (1);
    strip (1).gate_esik_db.store (-50.0f);

    juce::String report;
    ASSERT_TRUE (run (place ("clamps.xml"), report));

    // The lower end of the level range. Strips 1 and 3 below show the upper end at 12 dB, and the
    // outputs are held to the same two limits.
    EXPECT_FLOAT_EQ (-60.0f, strip (0).levelDb.load());
    EXPECT_EQ (1, strip (0).komp_acik.load());
    EXPECT_FLOAT_EQ (-60.0f, strip (0).komp_esik_db.load());
    EXPECT_FLOAT_EQ (4.0f, strip (0).komp_oran.load()); // prg_c 10 beats comprate 2
    EXPECT_FLOAT_EQ (24.0f, strip (0).komp_kazanc_db.load());
    EXPECT_FLOAT_EQ (0.5f, strip (0).komp_atak_ms.load());
    EXPECT_FLOAT_EQ (1000.0f, strip (0).komp_birakma_ms.load());
    EXPECT_EQ (1, strip (0).gate_acik.load());
    EXPECT_FLOAT_EQ (-79.0f, strip (0).gate_esik_db.load());
    EXPECT_FLOAT_EQ (0.6f, strip (0).balance.load());
    EXPECT_EQ ("TRACK 1", state().trackNames[0]); // a label of blanks changes nothing

    EXPECT_FLOAT_EQ (12.0f, strip (1).levelDb.load());
    EXPECT_FLOAT_EQ (20.0f, strip (1).komp_oran.load()); // comprate 30
    EXPECT_EQ (0, strip (1).gate_acik.load());           // prg_g 0
    // Switching the gate off keeps its threshold: the -50 set before the import is still there.
    EXPECT_FLOAT_EQ (-50.0f, strip (1).gate_esik_db.load());
    EXPECT_FLOAT_EQ (-1.0f, strip (1).balance.load()); // ColorPanelx -0.8

    EXPECT_EQ (0, strip (2).komp_acik.load()); // prg_c 0 with a compressor element
    // The compressor is switched off but its ratio stays at the 3 set above, even though the file
    // has a compressor element for this strip.
    EXPECT_FLOAT_EQ (3.0f, strip (2).komp_oran.load());

    // Out-of-range text numbers are held at the edges, never NaN.
    EXPECT_FLOAT_EQ (12.0f, strip (3).levelDb.load());
    EXPECT_FLOAT_EQ (20.0f, strip (3).komp_oran.load());
    EXPECT_FLOAT_EQ (0.0f, strip (3).komp_esik_db.load());

    EXPECT_FLOAT_EQ (-60.0f, out (0).levelDb.load());
    EXPECT_FLOAT_EQ (12.0f, out (1).levelDb.load());
}

TEST_F (Import, PatchOfAnAsioMasterGivesMasterInputsToStripsWithoutDevice)
{
    // The patch is used only with an ASIO master, so the type from SetUp is replaced before the
    // import. The next test runs the same file without this step.
    rig.engine->setup.masterType = "ASIO";
    rig.engine->setup.masterOutput = "ASIO Kart";
    juce::String report;
    ASSERT_TRUE (run (place ("patch.xml"), report));

    const auto& s = state().storedSetup.sources;
    // A fixed name that points to the master device instead of naming a device of its own, which
    // is why the type next to it stays empty.
    EXPECT_EQ (EngineSetup::masterDeviceName, s[0].device);
    EXPECT_TRUE (s[0].type.isEmpty());
    // Patch numbers count from one and channels from zero: patch 5 becomes channel 4 on the next
    // source, and channel 2 here stands for patch 3.
    EXPECT_EQ (2, s[0].channel);
    EXPECT_TRUE (s[0].stereo);
    EXPECT_EQ (-1, s[0].dawMix);
    EXPECT_EQ (EngineSetup::masterDeviceName, s[1].device);
    EXPECT_EQ (4, s[1].channel);
    // Stereo needs two neighbouring patch numbers. Otherwise the first one is used alone, as mono.
    EXPECT_FALSE (s[1].stereo); // 5 and 7 are no pair
    EXPECT_TRUE (s[2].device.isEmpty());
}

TEST_F (Import, PatchIsIgnoredWhenTheMasterIsNotAsio)
{
    juce::String report;
    ASSERT_TRUE (run (place ("patch.xml"), report));
    // The import itself still succeeds; only the patch is passed over.
    EXPECT_TRUE (state().storedSetup.sources[0].device.isEmpty());
}

TEST_F (Import, AMalformedFileIsReadByTheTolerantScanner)
{
    juce::String report;
    ASSERT_TRUE (run (place ("malformed.txt", "Voicemeeter_LastSettings.xml"), report));
    EXPECT_FLOAT_EQ (-6.0f, strip (0).levelDb.load());
    EXPECT_TRUE (strip (0).mute.load() != 0);
    EXPECT_FLOAT_EQ (-4.0f, out (0).levelDb.load());
    EXPECT_EQ (fromUtf8 ("Kırık"), state().trackNames[0]);
    // The report counts the strips actually carried over, not the size of the assumed layout,
    // which would be eight for this file name.
    EXPECT_TRUE (report.contains (": 1 kanal,"));
}

TEST_F (Import, TheNewestSettingsFileWinsAndEqualTimesKeepTheListOrder)
{
    // With no settings file in place the result is an empty juce::File, which callers can test
    // for.
    EXPECT_EQ (juce::File(), ui::findVoicemeeterSettingsFile());

    const auto potato = place ("no_labels.xml");
    const auto banana = place ("no_labels.xml", "VoicemeeterBanana_LastSettings.xml");
    // Both files get the same explicit time, because two copies made one after the other could
    // differ slightly and hide the rule for ties.
    const auto t = juce::Time::getCurrentTime() - juce::RelativeTime::hours (1);
    ASSERT_TRUE (potato.setLastModificationTime (t));
    ASSERT_TRUE (banana.setLastModificationTime (t));
    // On equal times Potato comes before Banana.
    EXPECT_EQ (potato, ui::findVoicemeeterSettingsFile());

    // Five seconds is well above the coarse time steps some file systems keep, so Banana is
    // clearly newer.
    ASSERT_TRUE (banana.setLastModificationTime (t + juce::RelativeTime::seconds (5)));
    EXPECT_EQ (banana, ui::findVoicemeeterSettingsFile());

    // Only the name is looked at: the path need not exist and upper or lower case does not matter.
    EXPECT_EQ ("Potato", ui::voicemeeterEditionName (juce::File ("/x/voicemeeterPOTATO.xml")));
    EXPECT_EQ ("Banana", ui::voicemeeterEditionName (banana));
    EXPECT_EQ ("Voicemeeter", ui::voicemeeterEditionName (juce::File ("/x/VoicemeeterStandard_LastSettings.xml")));
}

TEST (VoicemeeterText, UnescapeReplacesTheFiveEntitiesOnce)
{
    // The replacement runs once over the text: "&amp;lt;" becomes "&lt;" and is not turned into
    // "<" in a second step. Numeric references such as "&#65;" are not among the five and stay as
    // they are.
    EXPECT_EQ ("<a> \"b\" 'c' & &lt; &#65;",
               ui::unescapeXmlText ("&lt;a&gt; &quot;b&quot; &apos;c&apos; &amp; &amp;lt; &#65;"));
}

TEST (VoicemeeterText, ScannerFlattensElementsKeepsAttributesAndClosedText)
{
    // One text with many irregularities: junk before the first tag, an unquoted value, both kinds
    // of quotes, blanks around the equals sign, an attribute without a value, and elements left
    // open at the end.
    const auto root = ui::parseVoicemeeterSettings (
        "junk <?xml ?><!-- c --><VBAudioVoicemeeterSettings a=1><Strip index='1' name=\"x &amp; y\" broken "
        "dblevel = \"-6\"/>\n<LabelStrip1> Ses </LabelStrip1><Bus index=\"2\">open<Strip/>");
    ASSERT_NE (nullptr, root);
    EXPECT_EQ ("VBAudioVoicemeeterSettings", root->getTagName());
    // The result is flat: the settings tag itself, Strip, LabelStrip1, Bus and the last Strip are
    // all direct children of one root, in the order of the text, however they were nested.
    ASSERT_EQ (5, root->getNumChildElements());

    const auto* settings = root->getChildElement (0);
    EXPECT_EQ ("VBAudioVoicemeeterSettings", settings->getTagName());
    EXPECT_EQ (0, settings->getNumAttributes()); // a value without quotes is dropped

    const auto* strip = root->getChildElement (1);
    EXPECT_EQ ("Strip", strip->getTagName());
    EXPECT_EQ ("x & y", strip->getStringAttribute ("name"));
    EXPECT_EQ ("-6", strip->getStringAttribute ("dblevel"));
    // An attribute without a value is skipped without ending the tag: dblevel, which follows it,
    // was still read.
    EXPECT_FALSE (strip->hasAttribute ("broken"));
    EXPECT_EQ (0, strip->getNumChildElements());

    // The scanner keeps the blanks around the text. Deciding what a label of blanks means is left
    // to the import.
    EXPECT_EQ (" Ses ", root->getChildElement (2)->getAllSubText());
    EXPECT_EQ (0, root->getChildElement (3)->getNumChildElements()); // text not followed by a closing tag
    // The tag name is matched with its exact case, and without it there is no result at all.
    EXPECT_EQ (nullptr, ui::parseVoicemeeterSettings ("<vbaudiovoicemeetersettings/>"));
}

//==============================================================================
// Inputs that must neither crash nor read past the text; where the file cannot
// be read, nothing changes at all.
struct BadInputs : Import
{
    // Written outside the documents folder, which is fine because the import is given the path
    // directly.
    juce::File write (const juce::String& name, const juce::MemoryBlock& bytes)
    {
        const auto file = rig.home.root.getChildFile (name);
        EXPECT_TRUE (file.replaceWithData (bytes.getData(), bytes.getSize()));
        return file;
    }

    // Passes the length along with the bytes, so texts with NUL characters inside reach the file
    // whole.
    juce::File write (const juce::String& name, const std::string& text)
    {
        return write (name, juce::MemoryBlock (text.data(), text.size()));
    }

    struct Snapshot
    {
        juce::String mix, setup, stored, names;
        bool stateFile;
        bool operator== (const Snapshot& o) const
        {
            return mix == o.mix && setup == o.setup && stored == o.stored && names == o.names
                   && stateFile == o.stateFile;
        }
    };

    // Takes the engine's setup and the stored one separately, since a change could reach one
    // without the other, and notes whether a state file exists.
    Snapshot snapshot()
    {
        juce::StringArray names;
        for (auto& n : state().trackNames)
            names.add (n);
        // The order must follow the members of Snapshot. Four of them are strings, so two swapped
        // values would still compile.
        return { juce::JSON::toString (state().captureMix()),
                 juce::JSON::toString (Engine::writeSetupJson (rig.engine->setup)),
                 juce::JSON::toString (Engine::writeSetupJson (state().storedSetup)), names.joinIntoString ("|"),
                 rig.home.stateFile().exists() };
    }
};

std::string repeated (const std::string& s, int n)
{
    std::string out;
    // The largest text below repeats 16 characters 300000 times, about 4.8 MB, so the space is
    // taken once up front.
    out.reserve (s.size() * (size_t) n);
    for (int i = 0; i < n; ++i)
        out += s;
    return out;
}

TEST_F (BadInputs, BrokenTextsNeverCrashTheImport)
{
    const std::string root = "<VBAudioVoicemeeterSettings";
    // The first entries end the text in the middle of a tag, an attribute, a value or a label. The
    // later ones bring numbers beyond any range, 100000 nested elements, an entity that refers to
    // itself and, through explicit lengths, NUL bytes inside the text.
    const std::string texts[] = {
        root,
        root + ">",
        root + "><",
        root + "><!",
        root + "></",
        root + "><?",
        root + "><Strip index=\"1\" dbl",
        root + "><Strip index=\"1\" dblevel=",
        root + "><Strip index=\"1\" dblevel=\"-6",
        root + "><Strip index='1' dblevel='-6'",
        root + "><Strip index=\"1\" dblevel=\"-6\" /",
        root + "><LabelStrip1>abc",
        root + "><LabelStrip1>abc<",
        root + "><Strip index=\"99999999999999999999\" dblevel=\"-1e999999\" mute=\"-99999999999999\"/>",
        root + "><Strip index=\"1\" dblevel=\"1e999999\" busa=\"nan\"/><StripComp index=\"1\" threshold=\"-inf\"/>",
        root
            + "><OutputDev index=\"1\" type=\"256\" patch1=\"2147483647\" patch2=\"99999999999\"/>"
              "<InputDev index=\"1\" name=\"-\"/>",
        root + ">" + repeated ("<a>", 100000) + repeated ("</a>", 100000) + "</VBAudioVoicemeeterSettings>",
        root + ">" + repeated ("<LabelStrip1 x='", 50000),
        "<!DOCTYPE r [<!ENTITY a \"&a;&a;\">]>" + root + "><LabelStrip1>&a;</LabelStrip1></VBAudioVoicemeeterSettings>",
        root + ">" + repeated ("<Strip index=\"1\"", 300000),
        std::string ("\0\xff\xfe<\xc3", 5) + root + std::string ("\0<\0\0=\"", 7),
    };

    int n = 0;
    for (const auto& text : texts)
    {
        juce::String report;
        const auto file = write ("bad" + juce::String (n++) + ".xml", text);
        // The result is ignored on purpose, since some of these texts can be imported and others
        // are refused. What counts is that a report comes back and the values stay finite.
        run (file, report);
        EXPECT_TRUE (report.isNotEmpty()) << n;
        for (auto& s : rig.engine->strips)
            EXPECT_TRUE (std::isfinite (s.levelDb.load()) && std::isfinite (s.komp_esik_db.load())) << n;
    }
}

TEST_F (BadInputs, ScannerStopsAtItsElementLimit)
{
    // Goes 1000 elements beyond the limit, so the scanner has to stop by itself before the text
    // ends.
    const auto text = "<VBAudioVoicemeeterSettings>" + repeated ("<b/>", ui::voicemeeterElementLimit + 1000);
    const auto root = ui::parseVoicemeeterSettings (juce::String (text));
    ASSERT_NE (nullptr, root);
    // The settings tag is a child of the flat root too and takes one place, so one fewer of the
    // small elements fits.
    EXPECT_EQ (ui::voicemeeterElementLimit, root->getNumChildElements());
}

TEST_F (BadInputs, AnUnreadableFileChangesNothing)
{
    // An empty text, a well-formed file with another root, and the right root in the wrong case.
    // The last two contain a valid strip, which must not be picked up.
    const std::pair<const char*, std::string> notSettings[] = {
        { "empty.xml", "" },
        { "other.xml", "<?xml version=\"1.0\"?><Other><Strip index=\"1\" dblevel=\"-6\"/></Other>" },
        { "lower.xml", "<vbaudiovoicemeetersettings><Strip index=\"1\" dblevel=\"-6\"/>" },
    };
    std::vector<juce::File> files;
    for (const auto& [name, text] : notSettings)
        files.push_back (write (name, text));
    files.push_back (rig.home.root.getChildFile ("missing.xml"));
    files.push_back (rig.home.root); // a folder

    // A 100 MB file (sparse, so the test stays quick) is beyond any real settings file.
    const auto big = rig.home.root.getChildFile ("big.xml");
    {
        const int fd = ::open (big.getFullPathName().toRawUTF8(), O_CREAT | O_WRONLY, 0600);
        ASSERT_GE (fd, 0);
        // A valid beginning, so that this file can be refused for its size and not for its
        // content.
        const std::string head = "<VBAudioVoicemeeterSettings><Strip index=\"1\" dblevel=\"-6\"/>";
        ASSERT_EQ ((ssize_t) head.size(), ::write (fd, head.data(), head.size()));
        // Extends the file to 104857600 bytes without writing them; the added part reads as zeros.
        ASSERT_EQ (0, ::ftruncate (fd, 100 * 1024 * 1024));
        ::close (fd);
    }
    files.push_back (big);

    // Taken once before the loop, so a change made by one file would also show in the comparisons
    // after it.
    const auto before = snapshot();
    for (const auto& file : files)
    {
        juce::String report;
        EXPECT_FALSE (run (file, report)) << file.getFullPathName();
        EXPECT_EQ (fromUtf8 ("Voicemeeter ayar dosyası okunamadı."), report);
        EXPECT_TRUE (before == snapshot()) << file.getFullPathName();
    }
    EXPECT_TRUE (errors.empty());
    EXPECT_FALSE (state().setupStored);
}

} // namespace
} // namespace bramo::test
