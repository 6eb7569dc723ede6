/*
 * Checks how the application state is saved, loaded, exported and imported as JSON, working on
 * real files in a temporary home. Most tests build a rig with a state and an engine, write a state
 * file by hand or through a save, load it, and compare the resulting fields or the file text. The
 * state holds a pointer to its engine, so a load changes both: names and flags land in the state,
 * levels and spatial settings in the engine. The device setup comes back separately, as the return
 * value of the load, and a caller must store it before the next save will write it.
 */
#include "AppTestSupport.h"

#include <set>

using namespace bramo;
using bramo::test::StateRig;
using bramo::test::TypeSpec;
using bramo::test::writeText;

namespace
{
// The rig and the reloaded engine are both built on this list, so the type and output named in the
// test files exist on either side.
const std::vector<TypeSpec> machine { { "Windows Audio", { "Speakers" }, { "Mic" } } };

// Counts from 0 over the virtual outputs alone. Bus 2 is expected on virtualOut (0) and bus 3 on
// virtualOut (1). The index is not checked, so it must lie inside the list.
juce::String virtualOut (int i)
{
    return fromUtf8 (virtualOutputNames()[(size_t) i].c_str());
}

// A state where every saved value differs from its first-run value.
void fillEverything (StateRig& rig)
{
    auto& s = *rig.state;
    auto& e = *rig.engine;

    // Has to come first: it fills the desk and the scene slots, so run later it would overwrite
    // the strip changes below.
    s.applyDefaultMix();
    e.strips[0].levelDb = -6.2f;
    e.strips[4].komp_oran = 2.5f;
    e.strips[7].mono = 1;
    e.outputs[3].mute = 1;

    s.trackNames[0] = fromUtf8 ("Mikrofon ğüşıöç");
    s.trackNames[7] = "Discord";
    // A void slot must come back void. Slot 3 works for this because the current scene is 2, and
    // only the current slot is replaced by the live desk on save.
    s.sceneMixes[3] = juce::var();
    s.currentScene = 2;
    s.selectedStrip = 5;
    s.theme = 2;
    s.keepInTray = false;
    s.vuRefIn = -20.5f;
    s.vuRefOut = -3.0f;
    s.recordBus = 1;
    s.recordingNumber = 17;
    s.recordFolder = rig.home.root.getChildFile (fromUtf8 ("Kayıtlar"));
    s.volumeKeys = false;
    s.voicemeeterAsked = true;
    s.setupDone = false;
    s.retroEnabled = true;
    // Must be a length that load accepts as it is. 600 is kept, while a value such as 450 would
    // come back as 300 and break the round trip.
    s.retroSeconds = 600;
    s.retroHotKey = 120;
    // The modifiers have to stay within 0 to 7 and the key above within 0 to 255, otherwise the
    // reloaded values would be clamped and the second save would differ.
    s.retroHotKeyModifiers = 5;
    s.retroBus = 2;

    e.listenOutputs = 3;
    e.spatializer.enabled = true;
    e.spatializer.bus = 2;
    e.spatializer.reflections = 60.0f;
    e.spatializer.roomSize = 2;
    e.spatializer.channels[1].azimuth = -33.0f;
    e.spatializer.channels[1].included = false;
    e.spatializer.customLayout[0] = { 10.0f, 2.5f, 0.9f };
    e.spatializer.hasCustomLayout = true;
    e.spatializer.layout = 3;

    s.midiInputs.readJson (juce::JSON::parse (R"([{"kimlik": "in-1", "ad": "Pad In"}])"));
    midi::readMacros (s.macros, juce::JSON::parse (R"([{"ad": "Mute 1", "kip": 3, "tur": 2, "kanal": 1,
        "numara": 36, "hedefler": [{"id": "s1.mute", "alt": 0, "ust": 1, "ters": false}]}])"));
    s.midiOutputs.readJson (juce::JSON::parse (R"([{"kimlik": "out-1", "ad": "Pad Out"}])"));
    s.midiOutputs.logoEnabled = false;
    midi::readLedMeters (s.ledMeters,
                         juce::JSON::parse (R"([{"ad": "Kolon", "kaynak": "A2", "noktalar": [11, 1007]}])"));

    EngineSetup setup;
    setup.masterType = "Windows Audio";
    setup.masterOutput = "Speakers";
    setup.bufferSize = 480;
    setup.secondaryType = "Windows Audio";
    setup.sources[0] = { "", "@master", 0, false, -1 };
    setup.busDevices[1] = "Headset";
    setup.busDevices[3] = ""; // left empty by the user: stays empty
    // Runs before the copy below, so the stored setup already has its sources normalised.
    setup.normaliseSources();
    s.storedSetup = setup;
    // With this flag set, save writes storedSetup. Without it the file would hold the engine's
    // running setup and none of the values above.
    s.setupStored = true;
}

// Loads the state file into a fresh state and engine in the same home, and
// stores the returned setup as the program does.
struct Reloaded
{
    // The load happens in the constructor, so the state file must already be in place when this
    // object is made. Setting setupStored matters for tests that save again: otherwise the
    // "engine" key would come from the new engine's running setup, not from what was just read.
    Reloaded()
        : engine (std::make_unique<Engine> (bramo::test::makeTypes (machine))),
          state (std::make_unique<ui::AppState> (engine.get()))
    {
        setup = state->load();
        state->storedSetup = setup;
        state->setupStored = true;
    }

    // Declared before the state because the state keeps a raw pointer to it: members are built in
    // this order and destroyed in reverse, so the engine outlives the state.
    std::unique_ptr<Engine> engine;
    std::unique_ptr<ui::AppState> state;
    EngineSetup setup;
};

// Text that does not parse gives a void var, whose getDynamicObject() is null. The callers
// dereference that pointer unchecked, so use this only on files that a save has just written.
juce::var readObject (const juce::File& file)
{
    return juce::JSON::parse (file.loadFileAsString());
}

// Builds a version 2 file that loads normally, with extra spliced in as further members. Pass them
// without a leading comma or outer braces: "scene": 7 gives a text ending in "mix": {}, "scene":
// 7}. An empty extra leaves just the three basic keys.
juce::String baseFile (const juce::String& extra)
{
    return R"({"version": 2, "engine": {"masterType": "Windows Audio", "masterOutput": "Speakers"}, "mix": {})"
           + (extra.isEmpty() ? juce::String() : ", " + extra) + "}";
}

// Compares a loaded state with what a start without a file gives. The expected devices are asked
// from the rig's own state, so they follow its device list. The broken texts in these tests carry
// values such as theme 2, so a partly read file shows up here as a wrong theme or track name.
void expectFirstRunDefaults (const StateRig& rig, const ui::AppState& s, const Engine& e, const EngineSetup& setup)
{
    EXPECT_FALSE (s.setupDone);
    EXPECT_EQ (s.theme, 0);
    EXPECT_EQ (s.trackNames[0], "TRACK 1");
    EXPECT_TRUE (s.keepInTray);
    EXPECT_FLOAT_EQ (e.strips[0].levelDb.load(), -6.2f);
    EXPECT_EQ (e.strips[5].busMask.load(), 1u);
    EXPECT_TRUE (s.sceneMixes[2].isObject());
    const auto expected = rig.state->makeDefaultEngineSetup();
    EXPECT_EQ (setup.masterType, expected.masterType);
    EXPECT_EQ (setup.masterOutput, expected.masterOutput);
    EXPECT_EQ (setup.bufferSize, expected.bufferSize);
    EXPECT_EQ (setup.busDevices[2], virtualOut (0));
}
} // namespace

//==============================================================================
TEST (StateFile, LiesInTheUsersConfigFolder)
{
    StateRig rig;
    EXPECT_EQ (rig.state->getStateFile(), rig.home.stateFile());
    EXPECT_FALSE (rig.home.stateFile().exists()); // asking for the path writes nothing
}

TEST (StateFile, RoundTripKeepsEveryKeyAndTheFileForm)
{
    StateRig rig (machine);
    fillEverything (rig);
    ASSERT_EQ (rig.state->save(), "");

    const auto file = rig.home.stateFile();
    juce::MemoryBlock bytes;
    // Read as raw bytes because loading as a string would drop a byte-order mark and hide it from
    // the check below.
    ASSERT_TRUE (file.loadFileAsData (bytes));
    const auto raw = bytes.toString();
    const auto* data = static_cast<const unsigned char*> (bytes.getData());

    // UTF-8 without a byte-order mark, "version" first, "app" last, CR LF line ends.
    ASSERT_GT (bytes.getSize(), 3u);
    EXPECT_FALSE (data[0] == 0xEF && data[1] == 0xBB && data[2] == 0xBF);
    EXPECT_TRUE (raw.startsWith ("{\r\n  \"version\": 2,\r\n")) << raw.substring (0, 40);
    EXPECT_TRUE (raw.trimEnd().endsWith ("\"app\": \"Kalvor Tessel\"\r\n}")) << raw.getLastCharacters (40);
    int lineFeeds = 0;
    // Each line feed must follow a carriage return. The count afterwards makes sure the loop had
    // something to look at: a file written on one line would pass it without a single check.
    for (size_t i = 0; i < bytes.getSize(); ++i)
    {
        if (data[i] == '\n')
        {
            ++lineFeeds;
            EXPECT_TRUE (i > 0 && data[i - 1] == '\r') << "bare LF at " << i;
        }
    }
    EXPECT_GT (lineFeeds, 100);
    // The level is a float widened to double before it is written, so -6.2f appears as
    // -6.199999809265137. Rounding it to -6.2 in the file would fail here.
    EXPECT_TRUE (raw.contains ("-6.199999809265137"));

    const auto written = readObject (file);
    const char* keys[] = { "version",   "engine",       "mix",          "stripNames",        "scenes",     "scene",
                           "theme",     "dark",         "tray",         "vuRefIn",           "vuRefOut",   "recordBus",
                           "session",   "recordFolder", "selected",     "kalvorOutDefaults", "volumeKeys", "geriKayit",
                           "vmSoruldu", "kurulum",      "dinlemeCikis", "uzamsal",           "midi",       "app" };
    const auto& props = written.getDynamicObject()->getProperties();
    // Stops the test when the number of keys differs, which keeps keys[i] inside the array in the
    // loop below. The parsed object keeps the order of the file, so comparing by index also checks
    // the order of the keys.
    ASSERT_EQ (props.size(), (int) std::size (keys));
    for (int i = 0; i < props.size(); ++i)
        EXPECT_EQ (props.getName (i).toString(), keys[i]);
    EXPECT_FALSE ((bool) written["dark"]);

    // Everything read back and written again gives the same file.
    Reloaded back;
    // Overwrites the same file. Because the text must match exactly, a key that load skips or
    // changes shows up as a difference, as long as its saved value is not the default.
    ASSERT_EQ (back.state->save(), "");
    EXPECT_EQ (file.loadFileAsString(), raw);

    // The equal text does not show where the values went, so a sample is checked directly in the
    // state, the engine and the returned setup.
    const auto& s = *back.state;
    EXPECT_EQ (s.trackNames[0], fromUtf8 ("Mikrofon ğüşıöç"));
    EXPECT_EQ (s.currentScene, 2);
    EXPECT_EQ (s.recordFolder, rig.home.root.getChildFile (fromUtf8 ("Kayıtlar")));
    EXPECT_FALSE (s.setupDone);
    EXPECT_EQ (s.retroHotKeyModifiers, 5);
    EXPECT_FALSE (s.midiOutputs.logoEnabled);
    EXPECT_EQ (back.engine->listenOutputs.load(), 3);
    EXPECT_FLOAT_EQ (back.engine->spatializer.channels[1].azimuth.load(), -33.0f);
    EXPECT_FLOAT_EQ (back.engine->strips[0].levelDb.load(), -6.2f);
    EXPECT_EQ (back.setup.busDevices[1], "Headset");
    // Stays empty because the file carries kalvorOutDefaults. In a file without that key, an empty
    // bus 3 is given a virtual output on load.
    EXPECT_TRUE (back.setup.busDevices[3].isEmpty());
    EXPECT_TRUE (s.sceneMixes[3].isVoid());
}

TEST (StateFile, TheCurrentSceneIsSavedAsTheLiveDesk)
{
    StateRig rig (machine);
    rig.state->applyDefaultMix();
    rig.state->currentScene = 1;
    rig.engine->strips[2].levelDb = -40.0f; // changed since the slot was filled

    // Scene 1 is current, so its entry in the output takes the live level of -40, while scene 0
    // keeps the -8.3 of its slot. The last check shows that toVar only reads: sceneMixes[1] in
    // memory still holds -8.3 afterwards.
    const auto object = rig.state->toVar();
    EXPECT_FLOAT_EQ ((float) (double) object["scenes"][1]["strips"][2]["gain"], -40.0f);
    EXPECT_FLOAT_EQ ((float) (double) object["scenes"][0]["strips"][2]["gain"], -8.3f);
    EXPECT_FLOAT_EQ ((float) (double) rig.state->sceneMixes[1]["strips"][2]["gain"], -8.3f);
}

TEST (StateFile, EngineKeyHoldsTheStoredSetupOnlyWhileOneIsStored)
{
    // The two setups carry different names, so the output tells which one toVar used. Only the
    // flag changes between the two calls.
    StateRig rig (machine);
    rig.engine->setup.masterOutput = "Running";
    rig.state->storedSetup.masterOutput = "Stored";
    EXPECT_EQ (rig.state->toVar()["engine"]["masterOutput"].toString(), "Running");
    rig.state->setupStored = true;
    EXPECT_EQ (rig.state->toVar()["engine"]["masterOutput"].toString(), "Stored");
}

//==============================================================================
TEST (StateFile, OutdatedMissingOrBrokenFilesGiveAFirstRun)
{
    // Covers a missing file, text that is no JSON, JSON that is no object, and objects whose
    // version is absent, below 2 or not a number. The older objects hold otherwise readable
    // values, so a load that ignored the version would be noticed.
    const char* texts[] = {
        nullptr, // no file at all
        "",
        "not json",
        "[1, 2, 3]",
        "42",
        R"({"engine": {"masterType": "ASIO"}, "mix": {}, "theme": 2, "stripNames": ["X"]})",
        R"({"version": 1, "engine": {"masterType": "ASIO"}, "mix": {}, "theme": 2, "stripNames": ["X"], "tray": false})",
        R"({"version": "1", "theme": 2})",
        R"({"version": {"v": 2}, "theme": 2})",
    };
    for (const char* text : texts)
    {
        StateRig rig (machine);
        if (text != nullptr)
            writeText (rig.home.stateFile(), text);
        const auto setup = rig.state->load();
        SCOPED_TRACE (text != nullptr ? text : "(none)");
        expectFirstRunDefaults (rig, *rig.state, *rig.engine, setup);
        // Stays on disk: an unreadable one aside, where no save replaces it.
        if (text != nullptr)
        {
            // The text must survive the load in one of two places: in keptStateFile if the file
            // was moved aside, or else still under its usual name.
            EXPECT_EQ ((rig.state->keptStateFile.existsAsFile() ? rig.state->keptStateFile : rig.home.stateFile())
                           .loadFileAsString(),
                       text);
        }
    }
}

// Each row adds one fragment to the basic file, loads it and reads one number back. Besides the
// limits, the rows fix the difference between a key that is missing, one that is out of range and
// one of another type.
TEST (StateFile, ClampTable)
{
    // All results are compared as int, so one table serves every kind of field: flags read as 0 or
    // 1, and floats lose their fraction.
    struct Case
    {
        const char* extra;
        std::function<int (const StateRig&)> read;
        int expected;
    };
    // Turns a pointer to an int field of the state into a reader for the table. Fields of other
    // types, and those in the engine, need a lambda of their own.
    auto member = [] (int ui::AppState::*m) { return [m] (const StateRig& r) { return (*r.state).*m; }; };
    // Not every value goes to the nearest limit. In "geriKayit", an unlisted "sure" such as 450
    // becomes 300, an object without "sure" gives 0, and a file without the object gives 300. A
    // missing "tus" brings back the default pair 121 and 3, even with "mod": 1 present, while a
    // "tus" without "mod" gives 0 modifiers. For wide integers the rows tell clamping from
    // wrapping: 4294967297 cut to 32 bits would be scene 1, but 3 is expected, and -4294967290
    // would be strip 6, but 0 is expected.
    const Case cases[] = {
        { R"("scene": 7)", member (&ui::AppState::currentScene), 3 },
        { R"("scene": -2)", member (&ui::AppState::currentScene), 0 },
        { R"("selected": 12)", member (&ui::AppState::selectedStrip), 7 },
        { R"("theme": 5)", member (&ui::AppState::theme), 2 },
        { R"("theme": "1 koyu")", member (&ui::AppState::theme), 1 },
        { R"("session": 0)", member (&ui::AppState::recordingNumber), 1 },
        { R"("session": 41)", member (&ui::AppState::recordingNumber), 41 },
        { R"("recordBus": 9)", member (&ui::AppState::recordBus), 9 },
        { "", member (&ui::AppState::recordBus), 2 },
        { R"("vuRefIn": -45)", [] (const StateRig& r) { return (int) r.state->vuRefIn; }, -30 },
        { R"("vuRefIn": 3)", [] (const StateRig& r) { return (int) r.state->vuRefIn; }, 0 },
        { R"("vuRefOut": -12)", [] (const StateRig& r) { return (int) r.state->vuRefOut; }, -12 },
        { "", [] (const StateRig& r) { return (int) r.state->vuRefOut; }, -9 },
        { R"("dinlemeCikis": 0)", [] (const StateRig& r) { return (int) r.engine->listenOutputs.load(); }, 1 },
        { R"("dinlemeCikis": 9)", [] (const StateRig& r) { return (int) r.engine->listenOutputs.load(); }, 3 },
        { R"("dinlemeCikis": 2)", [] (const StateRig& r) { return (int) r.engine->listenOutputs.load(); }, 2 },
        { R"("geriKayit": {"sure": 450})", member (&ui::AppState::retroSeconds), 300 },
        { R"("geriKayit": {"sure": 1200})", member (&ui::AppState::retroSeconds), 1200 },
        { R"("geriKayit": {"sure": 0})", member (&ui::AppState::retroSeconds), 0 },
        { R"("geriKayit": {})", member (&ui::AppState::retroSeconds), 0 },
        { "", member (&ui::AppState::retroSeconds), 300 },
        { R"("geriKayit": {"tus": 300, "mod": 9})", member (&ui::AppState::retroHotKey), 255 },
        { R"("geriKayit": {"tus": 300, "mod": 9})", member (&ui::AppState::retroHotKeyModifiers), 7 },
        { R"("geriKayit": {"tus": 65})", member (&ui::AppState::retroHotKeyModifiers), 0 },
        { R"("geriKayit": {"mod": 1})", member (&ui::AppState::retroHotKey), 121 },
        { R"("geriKayit": {"mod": 1})", member (&ui::AppState::retroHotKeyModifiers), 3 },
        { R"("geriKayit": {"bus": 7})", member (&ui::AppState::retroBus), 3 },
        { R"("geriKayit": {"bus": -5})", member (&ui::AppState::retroBus), -1 },
        { R"("geriKayit": {})", member (&ui::AppState::retroBus), -1 },
        { R"("geriKayit": {"acik": true})", [] (const StateRig& r) { return (int) r.state->retroEnabled; }, 1 },
        { "", [] (const StateRig& r) { return (int) r.state->keepInTray; }, 1 },
        { R"("tray": false)", [] (const StateRig& r) { return (int) r.state->keepInTray; }, 0 },
        { "", [] (const StateRig& r) { return (int) r.state->volumeKeys; }, 1 },
        { "", [] (const StateRig& r) { return (int) r.state->setupDone; }, 1 },
        { "", [] (const StateRig& r) { return (int) r.state->voicemeeterAsked; }, 0 },
        { R"("midi": {})", [] (const StateRig& r) { return (int) r.state->midiOutputs.logoEnabled; }, 1 },
        { R"("midi": {"logo": null})", [] (const StateRig& r) { return (int) r.state->midiOutputs.logoEnabled; }, 1 },
        { R"("midi": {"logo": false})", [] (const StateRig& r) { return (int) r.state->midiOutputs.logoEnabled; }, 0 },
        { R"("stripNames": ["a", "b", "c", "d", "e", "f", "g", "h", "i", "j"])",
          [] (const StateRig& r) { return (int) (r.state->trackNames[7] == "h"); }, 1 },
        { R"("stripNames": ["a", 5, true])",
          [] (const StateRig& r) { return (int) (r.state->trackNames[1] == "5" && r.state->trackNames[3] == "TRACK 4"); }, 1 },
        { R"("stripNames": [{"ad": "x"}, ["y"], "z"])",
          [] (const StateRig& r) { return (int) (r.state->trackNames[0] == "TRACK 1" && r.state->trackNames[2] == "z"); }, 1 },
        { R"("scene": 1e300)", member (&ui::AppState::currentScene), 3 },
        { R"("session": -1e300)", member (&ui::AppState::recordingNumber), 1 },
        { R"("theme": 1e20)", member (&ui::AppState::theme), 2 },
        { R"("geriKayit": {"tus": -1e99})", member (&ui::AppState::retroHotKey), 0 },
        { R"("uzamsal": {"bus": 7, "yanki": 250})",
          [] (const StateRig& r) { return (int) r.engine->spatializer.bus.load() * 1000 + (int) r.engine->spatializer.reflections.load(); }, 3100 },
        { "", [] (const StateRig& r) { return (int) r.engine->spatializer.reflections.load(); }, 35 },
        // 64-bit integers and huge numbers clamp to the edge instead of wrapping into the range.
        { R"("scene": 4294967297)", member (&ui::AppState::currentScene), 3 },
        { R"("selected": -4294967290)", member (&ui::AppState::selectedStrip), 0 },
        { R"("scene": "4294967297")", member (&ui::AppState::currentScene), 3 },
        { R"("session": "4294967296")", member (&ui::AppState::recordingNumber), std::numeric_limits<int>::max() },
        { R"("geriKayit": {"sure": 4294967356})", member (&ui::AppState::retroSeconds), 300 },
        { R"("uzamsal": {"bus": 1e300, "boyut": 4294967297})",
          [] (const StateRig& r) { return (int) r.engine->spatializer.bus.load() * 10 + (int) r.engine->spatializer.roomSize.load(); }, 32 },
        { R"("uzamsal": {"acik": [true]})", [] (const StateRig& r) { return (int) r.engine->spatializer.enabled.load(); }, 0 },
        // A text that converts to no number at all reads as missing; infinity clamps.
        { R"("vuRefIn": "nan")", [] (const StateRig& r) { return (int) r.state->vuRefIn; }, -18 },
        { R"("vuRefOut": "-inf")", [] (const StateRig& r) { return (int) r.state->vuRefOut; }, -30 },
        { R"("vuRefIn": 1e300)", [] (const StateRig& r) { return (int) r.state->vuRefIn; }, 0 },
        { R"("uzamsal": {"yanki": "nan", "kanallar": [{"mesafe": "nan", "genislik": "nan"}]})",
          [] (const StateRig& r)
          {
              const auto& sp = r.engine->spatializer;
              // Packs three readings into one number. The reflections default of 35 gives 3500,
              // and distance times 10 plus width times 1000 must add the remaining 5. Each part is
              // cut to an int before the sum.
              return (int) sp.reflections.load() * 100 + (int) (sp.channels[0].distance.load() * 10.0f)
                     + (int) (sp.channels[0].width.load() * 1000.0f);
          },
          3505 },
    };

    for (const auto& c : cases)
    {
        // A new rig for each row, so values loaded by one row cannot satisfy the next.
        StateRig rig (machine);
        writeText (rig.home.stateFile(), baseFile (c.extra));
        rig.state->load();
        EXPECT_EQ (c.read (rig), c.expected) << c.extra;
        // A current file without "kurulum" counts as already set up, the opposite of a first run.
        // This also catches a row whose file was rejected as a whole, where the expected value
        // might match by chance.
        EXPECT_TRUE (rig.state->setupDone || juce::String (c.extra).contains ("kurulum")) << c.extra;
    }
}

// The same engine object is loaded without and with kalvorOutDefaults. Its bus 2 has a device
// chosen by the user and its bus 3 is empty, so the two cases differ only in what happens to bus
// 3.
TEST (StateFile, BusDefaultsAreAddedOnlyToFilesFromBeforeThem)
{
    const auto engineKey = R"("engine": {"masterType": "Windows Audio", "masterOutput": "Speakers",
        "busDevices": ["", "Headset", "My Out", ""], "busTypes": ["", "", "Windows Audio", ""]})";

    {
        StateRig rig (machine);
        writeText (rig.home.stateFile(), juce::String (R"({"version": 2, )") + engineKey + "}");
        const auto setup = rig.state->load();
        // A named device is left alone; only the empty bus gets its virtual output, together with
        // the matching type.
        EXPECT_EQ (setup.busDevices[2], "My Out");
        EXPECT_EQ (setup.busDevices[3], virtualOut (1));
        EXPECT_EQ (setup.busTypes[3], "Bramo");
    }
    {
        StateRig rig (machine);
        writeText (rig.home.stateFile(),
                   juce::String (R"({"version": 2, "kalvorOutDefaults": true, )") + engineKey + "}");
        const auto setup = rig.state->load();
        // With the key present, an empty name is the user's choice and must not be filled again.
        EXPECT_TRUE (setup.busDevices[3].isEmpty());
    }
}

TEST (StateFile, EmptyMasterTypeGivesTheFirstRunSetupButReadsTheRest)
{
    StateRig rig (machine);
    // An empty master type discards the whole saved device choice, so "Gone" must not appear in
    // the result. The other keys are still read. Version 3 is accepted as well, so the version
    // works as a lower bound and not as an exact match.
    writeText (rig.home.stateFile(),
               R"({"version": 3, "engine": {"masterType": "", "masterOutput": "Gone"}, "theme": 1, "kurulum": true,
                   "stripNames": ["Vokal"]})");
    const auto setup = rig.state->load();
    EXPECT_EQ (setup.masterType, "Windows Audio");
    EXPECT_EQ (setup.masterOutput, "Speakers");
    EXPECT_EQ (rig.state->theme, 1);
    EXPECT_EQ (rig.state->trackNames[0], "Vokal");
    EXPECT_TRUE (rig.state->setupDone);
}

//==============================================================================
TEST (StateFile, AFileCutAnywhereLoadsAsAFirstRun)
{
    juce::String full;
    {
        // Only the text leaves this block. The rig with the filled state is destroyed before the
        // next one is built.
        StateRig rig (machine);
        fillEverything (rig);
        ASSERT_EQ (rig.state->save(), "");
        full = rig.home.stateFile().loadFileAsString();
    }
    // The cuts are made in UTF-8 bytes, not characters, so one may also fall inside a Turkish
    // letter.
    juce::MemoryBlock bytes (full.toRawUTF8(), full.getNumBytesAsUTF8());

    // Every load here is a first run, so one state serves them all: a cut that
    // was read in part would leave its values behind and fail the next checks.
    StateRig rig (machine);
    // Nothing has been saved in this home yet, and replaceWithData does not create missing
    // folders.
    rig.home.stateFile().getParentDirectory().createDirectory();
    // Lengths run 0, 10, 20 and so on, staying below the full size. replaceWithData deletes the
    // file when given zero bytes, so the first pass is a load with no file.
    for (size_t cut = 0; cut < bytes.getSize(); cut += 10)
    {
        ASSERT_TRUE (rig.home.stateFile().replaceWithData (bytes.getData(), cut));
        const auto setup = rig.state->load();
        SCOPED_TRACE (cut);
        expectFirstRunDefaults (rig, *rig.state, *rig.engine, setup);
        // Once a value has leaked into the shared state, later cuts would fail too, so the loop
        // ends at the first failure, which names the cut that caused it.
        if (::testing::Test::HasFailure())
            break;
    }
}

// Breaks one key of a good file at a time, then loads and saves it. The new file must match the
// good one in all unrelated keys, and the broken key must, with a few exceptions, hold what a
// newly built state writes.
TEST (StateFile, AWrongTypeInOneKeyReadsAsMissingAndKeepsTheRest)
{
    StateRig original (machine);
    fillEverything (original);
    ASSERT_EQ (original.state->save(), "");
    const auto file = original.home.stateFile();
    const auto good = readObject (file);

    // What reading a key as missing leaves: the state as it was built.
    Engine freshEngine (bramo::test::makeTypes (machine));
    const ui::AppState fresh (&freshEngine);
    const auto built = fresh.toVar();

    // Keys that follow from a broken one besides itself.
    const std::map<juce::String, std::set<juce::String>> followers {
        { "mix", { "scenes" } },   // the live desk is saved as the current scene
        { "scene", { "scenes" } }, // another scene is current, so another slot is live
        { "theme", { "dark" } },
    };

    for (const auto& property : good.getDynamicObject()->getProperties())
    {
        const auto key = property.name.toString();
        if (key == "version")
            continue; // a broken version means a first run, tested above

        const auto& value = property.value;
        // The replacements differ in kind from the good value: a list is replaced by a text and an
        // object, an object by a text and a list. Plain values get only an object and a list,
        // since another plain value would be converted and not read as missing.
        juce::Array<juce::var> wrongs;
        if (value.isArray())
            wrongs = { juce::var (fromUtf8 ("yanlış")), juce::JSON::parse (R"({"yanlis": 1})") };
        else if (value.isObject())
            wrongs = { juce::var (fromUtf8 ("yanlış")), juce::JSON::parse ("[1, 2]") };
        else
            wrongs = { juce::JSON::parse (R"({"yanlis": [1]})"), juce::JSON::parse ("[true]") };

        for (const auto& wrong : wrongs)
        {
            // A deep copy is needed because a var shares its object: setting the property on a
            // plain copy would also damage good for the following rounds.
            auto broken = good.clone();
            broken.getDynamicObject()->setProperty (property.name, wrong);
            ASSERT_TRUE (file.replaceWithText (juce::JSON::toString (broken)));

            // Loads the broken file; the save below then replaces it with what the load made of
            // it.
            Reloaded back;
            ASSERT_EQ (back.state->save(), "");
            const auto reread = readObject (file);
            SCOPED_TRACE (key.toStdString() + " = " + juce::JSON::toString (wrong, true).toStdString());

            std::set<juce::String> mayDiffer { key };
            if (auto it = followers.find (key); it != followers.end())
                mayDiffer.insert (it->second.begin(), it->second.end());

            for (const auto& p : reread.getDynamicObject()->getProperties())
            {
                const auto name = p.name.toString();
                if (mayDiffer.count (name) == 0)
                {
                    EXPECT_EQ (juce::JSON::toString (p.value), juce::JSON::toString (good[p.name])) << name;
                }
            }

            // The engine key is checked through the returned setup: it must be the first-run one,
            // with bus 2 on the first virtual output, in place of the saved setup.
            if (key == "engine")
            {
                EXPECT_EQ (back.setup.masterType, "Windows Audio");
                EXPECT_EQ (back.setup.busDevices[2], virtualOut (0));
            }
            else if (key != "dark" && key != "app" && key != "kalvorOutDefaults" && key != "scenes")
            {
                EXPECT_EQ (juce::JSON::toString (reread[property.name]), juce::JSON::toString (built[property.name]));
            }
        }
    }
}

// Texts give their leading number, so "12abc" is 12 and "x" is 0; true counts as 1, 0 as false,
// and 2.9 is cut to 2. The numbers chosen lie inside the accepted ranges, so the results show
// conversion and not clamping.
TEST (StateFile, ScalarsOfAnotherTypeFollowTheConversionRules)
{
    StateRig rig (machine);
    writeText (rig.home.stateFile(),
               baseFile (fromUtf8 (R"("theme": "2 açık", "session": "12abc", "selected": true, "scene": "x",
                            "tray": 0, "vuRefIn": "-24.5 dB", "recordFolder": 17,
                            "geriKayit": {"sure": "600", "tus": "65", "mod": 2.9, "bus": "1"})")));
    rig.state->load();
    const auto& s = *rig.state;
    EXPECT_EQ (s.theme, 2);
    EXPECT_EQ (s.recordingNumber, 12);
    EXPECT_EQ (s.selectedStrip, 1);
    EXPECT_EQ (s.currentScene, 0);
    EXPECT_FALSE (s.keepInTray);
    EXPECT_FLOAT_EQ (s.vuRefIn, -24.5f);
    EXPECT_EQ (s.recordFolder, rig.home.home.getChildFile ("Music").getChildFile ("Kalvor Tessel")); // no full path
    EXPECT_EQ (s.retroSeconds, 600);
    EXPECT_EQ (s.retroHotKey, 65);
    EXPECT_EQ (s.retroHotKeyModifiers, 2);
    EXPECT_EQ (s.retroBus, 1);
}

//==============================================================================
TEST (StateFile, TheEarlierFolderIsTakenOverOnce)
{
    StateRig rig (machine);
    const auto earlier = rig.home.earlierStateFile();
    writeText (earlier, baseFile (R"("theme": 1, "stripNames": ["Eski"])"));

    // With no current file present, load reads the earlier one, writes a copy to the current place
    // and leaves the earlier file where it was.
    rig.state->load();
    EXPECT_EQ (rig.state->theme, 1);
    EXPECT_EQ (rig.state->trackNames[0], "Eski");
    EXPECT_TRUE (rig.home.stateFile().existsAsFile());
    EXPECT_TRUE (earlier.existsAsFile());

    // From now on the current file is the one read and written.
    writeText (earlier, baseFile (R"("theme": 2)"));
    rig.state->theme = 0;
    ASSERT_EQ (rig.state->save(), "");
    rig.state->load();
    EXPECT_EQ (rig.state->theme, 0);
    EXPECT_EQ (earlier.loadFileAsString(), baseFile (R"("theme": 2)"));
}

TEST (StateFile, SaveCreatesTheFolder)
{
    StateRig rig (machine);
    ASSERT_FALSE (rig.home.configFolder().exists());
    EXPECT_EQ (rig.state->save(), "");
    EXPECT_TRUE (rig.home.stateFile().existsAsFile());
    // Exactly one file may remain in the folder, so a temporary file left behind by the save would
    // be noticed.
    EXPECT_EQ (rig.home.stateFile()
                   .getParentDirectory()
                   .findChildFiles (juce::File::findFiles, false, "*", juce::File::FollowSymlinks::no)
                   .size(),
               1);
}

//==============================================================================
TEST (SettingsFile, ExportWritesTheStateTextWithTheKalvorExtension)
{
    StateRig rig (machine);
    fillEverything (rig);
    const auto chosen = rig.home.root.getChildFile ("ayarlar.txt");
    const auto message = rig.state->exportSettings (chosen);

    // The chosen .txt ending is replaced, not extended, and nothing may appear under the name
    // first chosen. A name that already ends in .kalvor is kept, as the second export shows.
    const auto written = rig.home.root.getChildFile ("ayarlar.kalvor");
    EXPECT_EQ (message, "Ayarlar kaydedildi:\n" + written.getFullPathName());
    ASSERT_TRUE (written.existsAsFile());
    EXPECT_FALSE (chosen.exists());
    // Saves the unchanged state so that both texts can be compared: an export holds exactly what
    // the state file holds.
    ASSERT_EQ (rig.state->save(), "");
    EXPECT_EQ (written.loadFileAsString(), rig.home.stateFile().loadFileAsString());

    const auto again = rig.home.root.getChildFile ("ikinci.kalvor");
    EXPECT_EQ (rig.state->exportSettings (again), "Ayarlar kaydedildi:\n" + again.getFullPathName());
}

TEST (SettingsFile, ExportIntoAMissingFolderSaysItCouldNotWrite)
{
    StateRig rig (machine);
    // A plain file stands where the folder would have to be, so the folder cannot be created and
    // the write has to fail.
    const auto blocker = rig.home.root.getChildFile ("dosya");
    writeText (blocker, "x");
    const auto message = rig.state->exportSettings (blocker.getChildFile ("ayar.kalvor"));
    EXPECT_TRUE (message.startsWith (fromUtf8 ("Dosya yazılamadı."))) << message;
    EXPECT_GT (message.length(), fromUtf8 ("Dosya yazılamadı.").length()); // and why
}

TEST (SettingsFile, ImportTakesOnlySettingsFilesAndKeepsTheRunsOwnFlags)
{
    StateRig rig (machine);
    // Both flags are set opposite to the values in the file imported below, so the checks at the
    // end would show if the import took them over.
    rig.state->voicemeeterAsked = true;
    rig.state->setupDone = false;

    const auto notOurs = fromUtf8 ("Bu dosya bir Kalvor Tessel ayar dosyası değil.");
    // An object must have both "engine" and "mix" to be accepted, so each of the two is also tried
    // without the other.
    const char* rejected[] = { "", "[]", R"({"engine": {}})", R"({"mix": {}})", "{broken" };
    for (const char* text : rejected)
    {
        const auto file = rig.home.root.getChildFile ("x.json");
        writeText (file, text);
        EngineSetup setup;
        EXPECT_EQ (rig.state->importSettings (file, setup), notOurs) << text;
    }
    EXPECT_EQ (rig.state->trackNames[0], "TRACK 1");

    const auto file = rig.home.root.getChildFile ("ayar.kalvor");
    writeText (file, R"({"version": 2, "engine": {"masterType": "Windows Audio", "masterOutput": "Speakers",
                         "busDevices": ["", "", "X", "Y"]}, "mix": {"strips": [{"gain": -4}]}, "theme": 2,
                         "vmSoruldu": false, "kurulum": true, "stripNames": ["Yeni"]})");
    EngineSetup setup;
    // An empty message means success. The device setup is handed back through the second argument,
    // while names, theme and levels go directly into the state and the engine.
    EXPECT_EQ (rig.state->importSettings (file, setup), "");
    EXPECT_EQ (setup.masterOutput, "Speakers");
    EXPECT_EQ (rig.state->theme, 2);
    EXPECT_EQ (rig.state->trackNames[0], "Yeni");
    EXPECT_FLOAT_EQ (rig.engine->strips[0].levelDb.load(), -4.0f);
    EXPECT_TRUE (rig.state->voicemeeterAsked);
    EXPECT_FALSE (rig.state->setupDone);
}

TEST (StateFile, DeeplyNestedTextLoadsAsAFirstRunAndIsNoSettingsFile)
{
    StateRig rig (machine);
    // The brackets are balanced, so the text is well formed and only its depth is unusual. A
    // parser that calls itself for each level could run out of stack here.
    const auto deep = juce::String::repeatedString ("[", 300000) + juce::String::repeatedString ("]", 300000);
    // This one has the right version and both keys an import asks for, so its depth is what must
    // lead to the refusal.
    const auto deepObject = R"({"version": 2, "engine": {}, "mix": )"
                            + juce::String::repeatedString (R"({"a": )", 200000) + "1"
                            + juce::String::repeatedString ("}", 200000) + "}";
    for (const auto& text : { deep, deepObject })
    {
        writeText (rig.home.stateFile(), text);
        const auto setup = rig.state->load();
        expectFirstRunDefaults (rig, *rig.state, *rig.engine, setup);

        const auto file = rig.home.root.getChildFile ("tief.kalvor");
        writeText (file, text);
        EngineSetup toApply;
        EXPECT_EQ (rig.state->importSettings (file, toApply),
                   fromUtf8 ("Bu dosya bir Kalvor Tessel ayar dosyası değil."));
    }
}

TEST (StateFile, BracketsInsideTextsDoNotCountAsNesting)
{
    StateRig rig (machine);
    // In the file the name begins with an escaped quote and an apostrophe, followed by 4000
    // opening brackets that are never closed. A depth check that took either mark for the end of
    // the text would count the brackets and refuse the file. Once parsed, the backslash is gone,
    // as the expected name shows.
    const auto name = juce::String ("\\\"'") + juce::String::repeatedString ("[{", 2000);
    writeText (rig.home.stateFile(), baseFile (R"("theme": 1, "stripNames": [")" + name + R"("])"));
    rig.state->load();
    EXPECT_EQ (rig.state->theme, 1);
    EXPECT_EQ (rig.state->trackNames[0], "\"'" + juce::String::repeatedString ("[{", 2000));
}

TEST (StateFile, LivesInTheConfigurationFolderOfXdgConfigHomeNotUnderHome)
{
    StateRig rig (machine);
    // A file where JUCE's own folder would look (HOME/.config) is someone else's.
    writeText (rig.home.home.getChildFile (".config/Kalvor Tessel/state.json"), R"({"version": 2, "theme": 1})");
    writeText (rig.home.stateFile(), R"({"version": 2, "theme": 2})");
    // The test means something only if the two files lie in different folders; otherwise the
    // second write would have replaced the first.
    ASSERT_NE (rig.home.stateFile().getParentDirectory().getParentDirectory(), rig.home.home.getChildFile (".config"));

    rig.state->load();
    EXPECT_EQ (rig.state->theme, 2);
    EXPECT_EQ (rig.state->getStateFile(), rig.home.stateFile());

    // Saves a third value, so the checks can tell the file just written from both earlier texts.
    rig.state->theme = 0;
    EXPECT_EQ (rig.state->save(), "");
    EXPECT_EQ ((int) juce::JSON::parse (rig.home.stateFile().loadFileAsString())["theme"], 0);
    EXPECT_EQ (rig.home.home.getChildFile (".config/Kalvor Tessel/state.json").loadFileAsString(),
               R"({"version": 2, "theme": 1})");
}
