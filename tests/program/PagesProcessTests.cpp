// The pages of the running program driven with the real pointer and keyboard:
// what each control changes is read back from the engine (its sound on JACK)
// or from the state file the program writes.
#include "ProgramFixture.h"

#include "support/Child.h"
#include "support/JackProbe.h"
#include "support/JackServer.h"

#include <unistd.h>

namespace bramo::test
{

namespace
{
// The content is drawn at scale 1 at this window width: content coordinates
// are window coordinates.
constexpr int fullWidth = 1654;

class Pages : public Program
{
protected:
    // Starts the program with a done setup and the given state keys; its main window.
    std::optional<XDisplay::WindowInfo> startWith (const juce::String& stateKeys)
    {
        appData().createDirectory();
        appData().getChildFile ("pencere.txt").replaceWithText (juce::String (fullWidth));
        appData()
            .getChildFile ("state.json")
            .replaceWithText ("{\"version\": 2, \"kurulum\": true" + (stateKeys.isEmpty() ? "" : ", " + stateKeys)
                              + "}");
        program = &start ({ "--guncelleme-atla" });
        if (! waitForViewable (*program, true) || ! waitForReady())
            return std::nullopt;
        window = mainWindow (*program);
        if (window && window->bounds.getWidth() != fullWidth)
            return std::nullopt;
        return window;
    }

    std::string id() const { return std::to_string (window->id); }

    void moveTo (int x, int y) { xdotool ({ "mousemove", "--window", id(), std::to_string (x), std::to_string (y) }); }

    void clickAt (int x, int y, int button = 1)
    {
        moveTo (x, y);
        xdotool ({ "click", std::to_string (button) });
    }

    void dragFromTo (int x0, int y0, int x1, int y1)
    {
        moveTo (x0, y0);
        xdotool ({ "mousedown", "1" });
        for (int step = 1; step <= 4; ++step)
            moveTo (x0 + (x1 - x0) * step / 4, y0 + (y1 - y0) * step / 4);
        xdotool ({ "mouseup", "1" });
    }

    std::optional<juce::Colour> pixelAt (int x, int y) { return display.pixel (window->id, x, y); }

    bool waitForColour (int x, int y, juce::Colour colour, int timeoutMs = 10000)
    {
        return waitFor ([&] { return pixelAt (x, y) == colour; }, timeoutMs);
    }

    // A page shown through the sidebar: its item at the sidebar's slot.
    void showPageInSlot (int slot) { clickAt (65, 114 + 72 * slot + 31); }

    // Opens a popup menu by a click and waits for its window.
    bool openMenu (int x, int y, int button = 1)
    {
        const auto before = display.windowsOf (program->processId()).size();
        clickAt (x, y, button);
        return waitFor (
            [&] {
            size_t shown = 0;
            for (const auto& w : display.windowsOf (program->processId()))
                shown += w.viewable ? 1 : 0;
            return shown > before || display.windowsOf (program->processId()).size() > before;
            },
            10000);
    }

    // Chooses a menu item by the keyboard, as the menu's own navigation does.
    void chooseByKeys (const std::vector<std::string>& keys)
    {
        for (const auto& k : keys)
            xdotool ({ "key", k });
        xdotool ({ "key", "Return" });
    }

    juce::var stateFile() const { return juce::JSON::parse (appData().getChildFile ("state.json").loadFileAsString()); }

    // Waits until the saved state shows what the predicate looks for.
    template <typename Predicate>
    bool waitForState (Predicate predicate, int timeoutMs = 10000)
    {
        return waitFor ([&] { return predicate (stateFile()); }, timeoutMs);
    }

    juce::var quitAndRead()
    {
        quitCopy (*program);
        return stateFile();
    }

    platform::ChildProcess* program = nullptr;
    std::optional<XDisplay::WindowInfo> window;
};

// The top bar at x 137 of the content.
constexpr int topX = 137;
int sceneDotX (int i)
{
    return topX + 1312 + 37 * i;
}
constexpr int sceneDotY = 120;
} // namespace

// Scenes by the arrows and the dots, and the meters' sensitivity menus: the
// selector shows the scene that the state holds, and a chosen sensitivity is
// stored for its own meter.
TEST_F (Pages, TopBarScenesFollowTheArrowsAndDotsAndTheMeterMenusStoreTheirChoice)
{
    ASSERT_TRUE (startWith (R"("scene": 0, "vuRefIn": -18, "vuRefOut": -24)")) << log();

    ASSERT_TRUE (waitFor ([&] { return pixelAt (sceneDotX (0), sceneDotY) != pixelAt (sceneDotX (1), sceneDotY); }))
        << "the current scene's dot is not drawn apart";
    const auto lit = *pixelAt (sceneDotX (0), sceneDotY);
    const auto unlit = *pixelAt (sceneDotX (1), sceneDotY);
    const auto nameArea = [&] {
        auto image = display.capture (window->id);
        return image ? image->getClippedImage ({ topX + 1284, 66, 168, 36 }).createCopy() : juce::Image();
    };
    const auto firstName = nameArea();

    struct Step
    {
        const char* what;
        int x, y;
        int scene;
    };
    const Step steps[] = {
        { "next arrow", topX + 1470, 84, 1 },
        { "dot 4", sceneDotX (3), sceneDotY, 3 },
        { "next arrow past the last scene", topX + 1470, 84, 0 },
        { "previous arrow before the first scene", topX + 1266, 84, 3 },
        { "dot 3", sceneDotX (2), sceneDotY, 2 },
    };
    for (const auto& step : steps)
    {
        clickAt (step.x, step.y);
        EXPECT_TRUE (waitFor ([&] {
            for (int i = 0; i < 4; ++i)
                if (pixelAt (sceneDotX (i), sceneDotY) != (i == step.scene ? lit : unlit))
                    return false;
            return true;
        })) << step.what
            << ": the dots do not show scene " << step.scene + 1;
    }
    EXPECT_FALSE (sameImage (nameArea(), firstName)) << "the scene's name stayed that of scene 1";

    // The input meter's menu: the second item, "Normal", is -9 dBFS.
    ASSERT_TRUE (openMenu (topX + 20 + 165, 14 + 60)) << "no menu on the input meter";
    chooseByKeys ({ "Down", "Down" });
    EXPECT_TRUE (waitForState ([] (const juce::var& s) { return (double) s["vuRefIn"] == -9.0; }))
        << juce::JSON::toString (stateFile()["vuRefIn"]);
    // The output meter's menu: its last item, "Varsayılana dön", is -9 dBFS for it.
    ASSERT_TRUE (openMenu (topX + 362 + 165, 14 + 60)) << "no menu on the output meter";
    chooseByKeys ({ "Up" });
    EXPECT_TRUE (waitForState ([] (const juce::var& s) { return (double) s["vuRefOut"] == -9.0; }))
        << juce::JSON::toString (stateFile()["vuRefOut"]);

    // YAKALA's buffer menu by a right click: its second length, two minutes, starts the buffer.
    ASSERT_TRUE (openMenu (topX + 1136 + 33, 40 + 30, 3)) << "no buffer menu on YAKALA";
    chooseByKeys ({ "Down", "Down" });

    const auto saved = quitAndRead();
    EXPECT_EQ ((int) saved["scene"], 2);
    EXPECT_EQ ((double) saved["vuRefIn"], -9.0) << "each menu stores its own meter";
    EXPECT_TRUE ((bool) saved["geriKayit"]["acik"]) << juce::JSON::toString (saved["geriKayit"]);
    EXPECT_EQ ((int) saved["geriKayit"]["sure"], 120) << juce::JSON::toString (saved["geriKayit"]);
}

namespace
{
// A JACK server with the program's A1 on it and a tone of the test's own in
// its first input pair; a meter on A1's left output.
class SoundPages : public Pages
{
protected:
    void SetUp() override
    {
        Pages::SetUp();
        if (IsSkipped())
            return;
        jackServerName = "kalvor-pages-" + std::to_string (::getpid());
        jackd = std::make_unique<testsupport::JackServer> (jackServerName);
        if (const auto why = jackd->start(); ! why.empty())
            GTEST_SKIP() << "jackd cannot start here: " << why;
    }

    // The engine setup on JACK with the tone's pair as the source of channel `channel`.
    static juce::String jackEngine (int channel)
    {
        juce::String sources;
        for (int c = 0; c < 8; ++c)
            sources << (c > 0 ? ", " : "")
                    << (c == channel ? R"({"type": "JACK", "device": "@master", "channel": 0, "stereo": true})"
                                     : R"({"type": "", "device": ""})");
        return R"("engine": {"masterType": "JACK", "masterOutput": "system", "masterInput": "system", )"
               R"("sampleRate": 48000, "bufferSize": 128, "sources": [)"
               + sources + "]}";
    }

    // Wires the tone into the program's inputs and its A1 into the meter.
    void wireProbe()
    {
        probe = std::make_unique<testsupport::JackProbe> (jackServerName, "pages-probe", 1, 2);
        ASSERT_TRUE (probe->ok()) << probe->openStatus;
        ASSERT_TRUE (waitFor ([&] {
            return probe->connect ("pages-probe:out_1", "Kalvor Tessel:in_1")
                   && probe->connect ("pages-probe:out_2", "Kalvor Tessel:in_2")
                   && probe->connect ("Kalvor Tessel:out_1", "pages-probe:in_1");
        })) << "the program's JACK ports are not there\n"
            << log();
    }

    // Half a second of A1 measured afresh: its RMS.
    double measuredRms()
    {
        probe->resetMeasurement();
        if (! waitFor ([&] { return probe->framesMeasured() >= 24000; }))
            return -1.0;
        return probe->rms();
    }

    // Waits until A1 sounds (the tone's RMS is 0.35) or is still.
    bool waitForSound (bool sounding)
    {
        return waitFor ([&] {
            const double rms = measuredRms();
            return sounding ? rms > 0.1 : (rms >= 0.0 && rms < 0.01);
        });
    }

    std::unique_ptr<testsupport::JackServer> jackd;
    std::unique_ptr<testsupport::JackProbe> probe;
};

// The effects page at x 137, y 157 of the content.
constexpr int fxX = 137, fxY = 157;
int fxChannel (int k)
{
    return fxY + 90 + 84 * k;
}
} // namespace

// A channel's input menu on the mixer page: the stereo pair of A1's inputs,
// chosen from it, brings the tone into the channel and out of A1.
TEST_F (SoundPages, TheChannelInputMenuTakesTheChosenInput)
{
    ASSERT_TRUE (startWith (jackEngine (-1) + R"(, "mix": {"strips": [{}, {"routes": 1}]})")) << log();
    wireProbe();
    ASSERT_TRUE (waitForSound (false)) << "no channel has an input yet";

    // Channel 2's strip at x 137 + 131, y 157 + 34; its input box from y 74 to 110.
    ASSERT_TRUE (openMenu (137 + 131 + 60, 157 + 34 + 92)) << "no input menu";
    // "Giriş yok", then under A1's header "Giriş (1 + 1) mono" and "Giriş (1 + 2) stereo".
    chooseByKeys ({ "Down", "Down", "Down" });
    EXPECT_TRUE (waitForSound (true)) << "the chosen input does not reach channel 2\n" << probe->describe();

    const auto saved = quitAndRead();
    const auto source = saved["engine"]["sources"][1];
    EXPECT_EQ (source["device"].toString(), "@master") << juce::JSON::toString (source);
    EXPECT_EQ ((int) source["channel"], 0);
    EXPECT_TRUE ((bool) source["stereo"]);
}

// The effects page on the channel it edits: its channel list, the bypass, the
// switches of both tabs, the preset menu and copy / paste act on that channel
// in the engine, heard on A1 and saved in the mix.
TEST_F (SoundPages, EffectsPageControlsActOnTheEditedChannel)
{
    // Channel 2 carries the tone through a gate that never opens.
    const juce::String strips = R"("mix": {"strips": [{}, {"gateOn": true, "gate": 0, "eqOn": true, "routes": 1}]})";
    ASSERT_TRUE (startWith (jackEngine (1) + ", \"selected\": 0, " + strips)) << log();
    wireProbe();
    ASSERT_TRUE (waitForSound (false)) << "the gate lets the tone through";

    showPageInSlot (1);
    clickAt (fxX + 136, fxChannel (1)); // channel 2 in the page's list
    const int bypassX = fxX + 1224 + 130, bypassY = fxY + 674 + 18;
    clickAt (bypassX, bypassY);
    EXPECT_TRUE (waitForSound (true)) << "EFEKTSİZ DİNLE did not take the effects off channel 2";
    clickAt (bypassX, bypassY);
    EXPECT_TRUE (waitForSound (false)) << "the second press did not put them back";

    // The gate's switch opens the way.
    clickAt (fxX + 309, fxY + 461);
    EXPECT_TRUE (waitForSound (true)) << "the gate switch did not reach the engine";

    // A preset from the menu: its first item, "Mikrofon: Konuşma (temiz)".
    ASSERT_TRUE (openMenu (fxX + 993 + 78, fxY + 35)) << "no preset menu";
    chooseByKeys ({ "Down" });

    // EQ off, then reverb and delay on the second tab.
    clickAt (fxX + 309, fxY + 87);
    clickAt (fxX + 625, fxY + 415);
    clickAt (fxX + 309, fxY + 461);
    clickAt (fxX + 777, fxY + 461);

    // Copied onto channel 3.
    clickAt (fxX + 1157 + 56, fxY + 35);
    clickAt (fxX + 136, fxChannel (2));
    clickAt (fxX + 1277 + 56, fxY + 35);

    const auto saved = quitAndRead();
    const auto edited = saved["mix"]["strips"][1], pasted = saved["mix"]["strips"][2],
               first = saved["mix"]["strips"][0];
    ASSERT_TRUE (edited.isObject()) << juce::JSON::toString (saved["mix"]);
    EXPECT_EQ ((double) edited["lowCut"], 80.0) << "the preset";
    EXPECT_EQ ((double) edited["ratio"], 3.0) << "the preset";
    EXPECT_TRUE ((bool) edited["gateOn"]) << "the preset";
    EXPECT_FALSE ((bool) edited["eqOn"]);
    EXPECT_TRUE ((bool) edited["revOn"]);
    EXPECT_TRUE ((bool) edited["dlyOn"]);
    for (const char* key : { "lowCut", "ratio", "gateOn", "eqOn", "revOn", "dlyOn", "gate", "makeup" })
        EXPECT_EQ (juce::JSON::toString (pasted[key]), juce::JSON::toString (edited[key])) << "pasted " << key;
    EXPECT_FALSE ((bool) first["revOn"]) << "channel 1 was never edited";
    EXPECT_TRUE ((bool) first["eqOn"]) << "channel 1 was never edited";
    EXPECT_EQ ((int) saved["selected"], 2) << "the page's list selects the channel";
}

// The master panel under the signal flow: A1's mute button silences A1 and
// brings it back, a tab selects the bus its knob sets, a right click on a tab
// mutes that bus.
TEST_F (SoundPages, MasterPanelMutesAndSetsTheChosenOutput)
{
    ASSERT_TRUE (
        startWith (jackEngine (1) + R"(, "mix": {"strips": [{}, {"routes": 1}], "buses": [{}, {"gain": -20}]})"))
        << log();
    wireProbe();
    ASSERT_TRUE (waitForSound (true)) << "channel 2 does not reach A1";

    // The panel at x 1144, y 157 + 488 of the content.
    const int px = 1144, py = 157 + 488;
    const auto muteButton = [&] (int bus) { clickAt (px + 352 + 69, py + 22 + 46 * bus + 20); };
    const auto tab = [&] (int bus, int button = 1) { clickAt (px + 128 + 50 * bus + 23, py + 22, button); };

    muteButton (0);
    EXPECT_TRUE (waitForSound (false)) << "A1's mute button did not silence A1";
    muteButton (0);
    EXPECT_TRUE (waitForSound (true)) << "the second press did not bring A1 back";

    // A2's tab, then a double click on the knob: A2 back to 0 dB, A1 untouched.
    tab (1);
    moveTo (px + 25 + 80, py + 40 + 80);
    xdotool ({ "click", "--repeat", "2", "--delay", "80", "1" });
    tab (2, 3); // B1 muted by a right click

    const auto saved = quitAndRead();
    const auto buses = saved["mix"]["buses"];
    ASSERT_TRUE (buses.isArray()) << juce::JSON::toString (saved["mix"]);
    EXPECT_EQ ((double) buses[1]["gain"], 0.0) << "the knob sets the selected bus";
    EXPECT_EQ ((double) buses[0]["gain"], 0.0) << "A1 keeps its level";
    EXPECT_FALSE ((bool) buses[0]["mute"]);
    EXPECT_TRUE ((bool) buses[2]["mute"]) << "the right click on B1's tab";
    EXPECT_FALSE ((bool) buses[1]["mute"]);
}

namespace
{
// The spatial page at x 137, y 157 of the content.
constexpr int roomX = 137, roomY = 157;
} // namespace

// The 3-D page's controls: the room switch, the applied output, the
// reflections, the room size, a channel's switch and its distance, each in
// the engine's spatial settings that the state file holds.
TEST_F (Pages, SpatialPageControlsReachTheEngine)
{
    juce::String places;
    for (int c = 0; c < 8; ++c)
        places << (c > 0 ? ", " : "")
               << (c == 2 ? R"({"aci": 0, "mesafe": 2, "genislik": 0.4, "dahil": true})"
                          : R"({"aci": 180, "mesafe": 3.5, "genislik": 0.4, "dahil": true})");
    ASSERT_TRUE (startWith (R"("uzamsal": {"acik": false, "bus": 3, "yanki": 35, "boyut": 2, "hazir": 0, "kanallar": [)"
                            + places + "]}"))
        << log();
    showPageInSlot (3);
    const auto room = [] (const juce::var& s) { return s["uzamsal"]; };

    clickAt (roomX + 1425 + 26, roomY + 40 + 14);
    EXPECT_TRUE (waitForState ([&] (const juce::var& s) { return (bool) room (s)["acik"]; })) << "room switch";

    // The first item of the output segment is A1.
    clickAt (roomX + 972 + 3 + 12, roomY + 114 + 19);
    EXPECT_TRUE (waitForState ([&] (const juce::var& s) { return (int) room (s)["bus"] == 0; }))
        << "UYGULANAN ÇIKIŞ: " << juce::JSON::toString (room (stateFile())["bus"]);

    // Reflections at 80 % of the slider's travel, stored when the press ends.
    clickAt (roomX + 972 + 8 + juce::roundToInt ((505 - 16) * 0.8f), roomY + 304 + 22);
    EXPECT_TRUE (waitForState ([&] (const juce::var& s) { return std::abs ((double) room (s)["yanki"] - 80.0) < 0.5; }))
        << juce::JSON::toString (room (stateFile())["yanki"]);

    // The first room size, "Küçük oda".
    clickAt (roomX + 972 + 3 + 12, roomY + 354 + 17);
    EXPECT_TRUE (waitForState ([&] (const juce::var& s) { return (int) room (s)["boyut"] == 0; }))
        << juce::JSON::toString (room (stateFile())["boyut"]);

    // Channel 3 chosen by its marker, taken out of the room, its distance set.
    clickAt (roomX + 474, roomY + 228);
    clickAt (roomX + 1415 + 23, roomY + 419 + 13);
    EXPECT_TRUE (waitForState ([&] (const juce::var& s) { return ! (bool) room (s)["kanallar"][2]["dahil"]; }))
        << "channel switch";
    const auto saved = quitAndRead();
    const auto places2 = room (saved)["kanallar"];
    for (int c = 0; c < 8; ++c)
        EXPECT_EQ ((bool) places2[c]["dahil"], c != 2) << "channel " << c + 1;
    EXPECT_EQ ((int) room (saved)["bus"], 0);
    EXPECT_TRUE ((bool) room (saved)["acik"]);
}

// The MIDI page's macros: a new macro, then a target from the target menu's
// submenu of channel 2, stored with the macro.
TEST_F (Pages, MidiPageTargetMenuAddsTheChosenTarget)
{
    ASSERT_TRUE (startWith ({})) << log();
    showPageInSlot (2);
    const int mx = 137, my = 157;
    clickAt (mx + 949 + 68, my + 16 + 20); // "YENİ MAKRO"
    EXPECT_TRUE (waitForState ([] (const juce::var& s) { return s["midi"]["makrolar"].size() == 1; }))
        << juce::JSON::toString (stateFile()["midi"]);

    // A new macro lights its keys in colour, which puts the button lower.
    ASSERT_TRUE (openMenu (mx + 1373 + 55, my + 446 + 14)) << "no target menu";
    // Channel 2's submenu, its second target: the pan.
    chooseByKeys ({ "Down", "Down", "Right", "Down" });

    const auto saved = quitAndRead();
    const auto macros = saved["midi"]["makrolar"];
    ASSERT_EQ (macros.size(), 1) << juce::JSON::toString (saved["midi"]);
    EXPECT_EQ (juce::JSON::toString (macros[0]["hedefler"][0]["id"]), "\"s2.pan\"") << juce::JSON::toString (macros[0]);
}

namespace
{
// The settings page at x 137, y 157 of the content.
constexpr int setX = 137, setY = 157;
int settingsTabY (int tab)
{
    return setY + 64 + 48 * tab + 22;
}
} // namespace

// On JACK the page shows the server's period, not the size the setup asked
// for, and cannot drag it; "Uygula" restarts the engine and every connection
// that others made to its ports stands again afterwards.
TEST_F (SoundPages, SettingsOnJackShowTheServersPeriodAndApplyKeepsTheConnections)
{
    ASSERT_TRUE (startWith (jackEngine (1).replace ("\"bufferSize\": 128", "\"bufferSize\": 480")
                            + R"(, "mix": {"strips": [{}, {"routes": 1}]})"))
        << log();
    wireProbe();
    ASSERT_TRUE (waitForSound (true)) << "channel 2 does not reach A1:\n" << probe->describe();

    showPageInSlot (4);
    clickAt (setX + 100, settingsTabY (0));
    // The slider cannot be dragged to 1024: the server decides.
    dragFromTo (setX + 700, setY + 280, setX + 1015, setY + 280);
    const auto before = probe->clientId ("Kalvor Tessel");
    clickAt (setX + 328, setY + 522); // "Uygula"
    // The restart opens the program's client anew.
    ASSERT_TRUE (waitFor ([&] {
        const auto now = probe->clientId ("Kalvor Tessel");
        return ! now.empty() && now != before;
    })) << "no restart";
    EXPECT_TRUE (waitFor ([&] {
        return probe->connected ("pages-probe:out_1", "Kalvor Tessel:in_1")
               && probe->connected ("Kalvor Tessel:out_1", "pages-probe:in_1");
    })) << "the restart dropped the connections:\n"
        << probe->describe();
    EXPECT_TRUE (waitForSound (true)) << "A1 is not heard again after the restart";

    const auto saved = quitAndRead();
    EXPECT_EQ ((int) saved["engine"]["bufferSize"], 128);
}

// The cable service as a real process: while it runs, the virtual-device tab
// and the engine's device list show its devices ready (green); once it is gone
// neither shows them as ready any more.
TEST_F (SoundPages, VirtualDevicesShowTheServiceGoneAsAFailure)
{
    testsupport::Child service (
        { std::string (KALVOR_BINARY_DIR) + "/service/kalvor_hizmet", "konsol", "--port", "0" });
    ASSERT_TRUE (service.started());
    ASSERT_FALSE (service.waitForText ("hazır: ", 20000).empty());

    // Channel 3 takes its sound from a virtual input: a device of the list.
    juce::String sources;
    for (int c = 0; c < 8; ++c)
        sources << (c > 0 ? ", " : "")
                << (c == 2 ? R"({"type": "Bramo", "device": "Kalvor Giriş 1", "channel": 0, "stereo": true})"
                           : R"({"type": "", "device": ""})");
    ASSERT_TRUE (startWith (R"("engine": {"masterType": "JACK", "masterOutput": "system", "masterInput": "system", )"
                            R"("sampleRate": 48000, "bufferSize": 128, "sources": [)"
                            + sources + "]}"))
        << log();
    showPageInSlot (4);
    clickAt (setX + 100, settingsTabY (1));

    const juce::Colour green (0xFF22C55E);
    // The driver card's dot, and the first row's dot of the engine's device list.
    const int driverX = setX + 349, driverY = setY + 146;
    const int rowX = setX + 1093, rowY = setY + 248;
    EXPECT_TRUE (waitForColour (driverX, driverY, green, 20000))
        << "the running service is not shown ready: " << pixelAt (driverX, driverY)->toDisplayString (true);
    // Channels 3, 6, 7 and 8 take virtual inputs, B1 and B2 go to virtual outputs: six rows.
    const auto rowsGreen = [&] {
        int n = 0;
        for (int row = 0; row < 6; ++row)
            n += pixelAt (rowX, rowY + 36 * row) == green ? 1 : 0;
        return n;
    };
    EXPECT_TRUE (waitFor ([&] { return rowsGreen() == 6; }, 20000))
        << rowsGreen() << " of the virtual devices listed ready";

    // Gone without a word, as a crash leaves it: its memory stays, the heartbeat stops.
    service.signal (SIGKILL);
    EXPECT_TRUE (waitFor ([&] { return pixelAt (driverX, driverY) != green; }, 20000))
        << "the driver card still says the devices are ready";
    EXPECT_TRUE (waitFor ([&] { return rowsGreen() == 0; }, 20000))
        << "the device list still shows " << rowsGreen() << " virtual devices ready";
    quitCopy (*program);
}

} // namespace bramo::test
