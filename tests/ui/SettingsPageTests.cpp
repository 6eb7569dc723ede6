// The settings page on a real application state and engine (device types that
// only list names): what refresh shows, what clicks change, the settings file,
// the Voicemeeter offer and the elevated restart through a stand-in pkexec.

#include "UiTestSupport.h"

#include "app/AppTestSupport.h"

#include "app/ReplaceFile.h"
#include "app/ServiceRestart.h"
#include "engine/Engine.h"
#include "platform/ChildProcess.h"
#include "ui/widgets/Palette.h"
#include "ui/pages/settings/SettingsPage.h"

#include <cerrno>
#include <cstdlib>
#include <sys/stat.h>

using namespace bramo;
using namespace bramo::ui;
using bramo::test::StateRig;
using bramo::test::writeText;
using bramo::ui::test::mouseAt;

namespace
{
// Timers and posted calls run only while the message loop does, so a test must pump after causing
// one. The loop runs for 50 ms, and what falls due later is not seen by the checks that follow.
void pumpMessages()
{
    juce::MessageManager::getInstance()->runDispatchLoopUntil (50);
}

// JUCE takes a plain char literal as ASCII, so text with Turkish letters or a middle dot goes
// through the UTF-8 decoder.
juce::String u (const char* text)
{
    return fromUtf8 (text);
}

// Holds a page on a rigged state and replaces its ways out, such as message boxes, the file
// manager and the driver query, by lambdas that record the call. Tests then act through mouse
// events, button handlers or the page's own methods and read the page, the state, the engine or
// these records.
class SettingsPageTest : public ::testing::Test
{
protected:
    SettingsPageTest()
    {
        rig.state->showDeviceError = [this] (const juce::String& e) { deviceErrors.add (e); };
        rig.state->recordFolder = rig.home.root.getChildFile ("kayitlar");
        makePage();
    }

    ~SettingsPageTest() override
    {
        // The page's callbacks write to members declared after it, which would be destroyed first,
        // so the page goes while they are still alive. The key seam outlives the test and may hold
        // a lambda over that test's locals, so it is emptied as well.
        page.reset();
        keyCaptureSeam() = {};
    }

    void makePage()
    {
        page = std::make_unique<SettingsPage> (*rig.state);
        // Clicks in the tests are given in pixels, so they hold for this size alone. The parent is
        // needed too: dialogs are added to it and not to the page.
        parent.setSize (1517, 740);
        parent.addAndMakeVisible (*page);
        page->setBounds (0, 0, 1517, 740);
        page->showMessage = [this] (const juce::String& text, bool warning) { messages.push_back ({ text, warning }); };
        page->openInFileManager = [this] (const juce::File& f) { opened.push_back (f); };
        page->describeDriverAndService = [this] {
            ++statusQueries;
            return u ("Kalvor hizmeti çalışmıyor");
        };
        page->physicalMemory = [] { return 8ull << 30; };
        page->refresh();
    }

    void click (float x, float y)
    {
        // The handlers are called directly, without JUCE's search for the component under the
        // mouse, so a child lying at that point does not get the click.
        page->mouseDown (mouseAt (*page, { x, y }));
        page->mouseUp (mouseAt (*page, { x, y }));
    }

    // Rows start at y = 64 and are 48 apart, and the click goes 20 below the row's top: tab 2 is
    // clicked at 64 + 96 + 20 = 180.
    void showTab (int tab) { click (20, 64 + 48.0f * (float) tab + 20); }

    // Declared first, so this palette is in place before the rig and the page are built, and its
    // scope ends after they are gone.
    bramo::ui::test::PaletteScope scope { makePalette (0) };
    StateRig rig { {
        { "Windows Audio", { u ("Hoparlör"), u ("Kulaklık") }, { "Mikrofon" } },
        { "Windows Audio (Low Latency Mode)", { u ("Hoparlör") }, { "Mikrofon" } },
        { "ASIO", { "Kart ASIO" }, { "Kart ASIO" }, false },
    } };
    juce::Component parent;
    std::unique_ptr<SettingsPage> page;
    std::vector<std::pair<juce::String, bool>> messages;
    std::vector<juce::File> opened;
    juce::StringArray deviceErrors;
    int statusQueries = 0;
};

//==============================================================================
TEST_F (SettingsPageTest, RefreshShowsTheEnginesSetupAndKeepsPendingChanges)
{
    // 100 is not one of the default sizes; it has to be sorted into the list between 64 and 128
    // rather than be rounded or put at the end.
    rig.engine->setup.bufferSize = 100;
    rig.engine->setup.sampleRate = 48000;
    page->refresh();

    // No A1 device open: the default lists, with the engine's odd size among them.
    EXPECT_EQ (page->sampleRateChoice.items, (juce::StringArray { u ("44,1 kHz"), "48 kHz", "96 kHz" }));
    EXPECT_EQ (page->sampleRateChoice.selectedIndex, 1);
    EXPECT_EQ (page->bufferSizeChoices, (juce::Array<int> { 64, 100, 128, 256, 512, 1024 }));
    EXPECT_EQ (page->a1DeviceField.text, u ("Cihaz seçilmedi: tıkla, A1 cihazını seç"));
    EXPECT_TRUE (page->a1DeviceField.dim);
    EXPECT_TRUE (page->a1DeviceField.tag.isEmpty());
    EXPECT_TRUE (page->windowsAudioAvailable);

    page->chooseSampleRate (2);
    EXPECT_TRUE (page->settingsPending);
    // The engine changes behind a choice that is not yet applied: refresh must keep the user's 96
    // kHz, or the choice would be lost at the next update.
    rig.engine->setup.sampleRate = 44100;
    page->refresh();
    EXPECT_EQ (page->pendingSampleRate, 96000.0);
    EXPECT_EQ (page->sampleRateChoice.selectedIndex, 2);

    page->chooseSampleRate (7); // no such item
    EXPECT_EQ (page->pendingSampleRate, 96000.0);
}

TEST_F (SettingsPageTest, RetroAndRecordChoicesFollowTheState)
{
    // The page has no items for 45 seconds, bus -1 or bus 7. The length falls back to 5 minutes,
    // and both buses go to index 3, the last one, even for the negative number.
    rig.state->retroSeconds = 45;
    rig.state->retroBus = -1;
    rig.state->recordBus = 7;
    rig.state->outputNames = { "Kulak", "Hop", "Yayin", "Sohbet" };
    page->refresh();
    EXPECT_EQ (page->retroLengthChoice.selectedIndex, 2); // "5 dk"
    EXPECT_EQ (page->retroBusChoice.selectedIndex, 3);    // B2
    EXPECT_EQ (page->retroBusChoice.items[3], u ("B2 · Sohbet"));
    EXPECT_EQ (page->recordBusChoice.selectedIndex, 3);
    EXPECT_EQ (page->recordBusChoice.tooltips[0], u ("A1 (Kulak) çıkışını kaydet"));

    rig.state->retroSeconds = 0;
    rig.state->retroBus = 1;
    page->refresh();
    EXPECT_EQ (page->retroLengthChoice.selectedIndex, 6);
    EXPECT_EQ (page->retroBusChoice.selectedIndex, 1);
}

TEST_F (SettingsPageTest, NavigationSelectsTabsAndOnlyTheSharedViewFlashes)
{
    double now = 1000.0;
    page->clock = [&] { return now; };

    showTab (1);
    EXPECT_EQ (page->currentTab, 1);
    EXPECT_EQ (page->highlightedTab, -1);
    EXPECT_TRUE (page->restartVirtualDevicesButton.isVisible());
    EXPECT_FALSE (page->applyButton.isVisible());

    showTab (5);
    EXPECT_EQ (page->currentTab, 5);
    EXPECT_EQ (page->highlightedTab, 5);
    EXPECT_EQ (page->highlightStartMs, 1000.0);
    EXPECT_TRUE (page->exportButton.isVisible());
    EXPECT_FALSE (page->restartVirtualDevicesButton.isVisible());

    now = 1800.0;
    showTab (5); // again: the flash starts over
    EXPECT_EQ (page->highlightStartMs, 1800.0);

    // Between rows 0 and 1: no tab, the click goes to the current tab's controls.
    click (20, 110);
    // That click at y = 110 is 2 pixels above the second row, which starts at 64 + 48 = 112. The
    // clickable rows are thus shorter than their spacing, and a click in the gap neither changes
    // the tab nor restarts the flash.
    EXPECT_EQ (page->currentTab, 5);
    EXPECT_EQ (page->highlightStartMs, 1800.0);
}

TEST_F (SettingsPageTest, FlashEndsOnItsTimerAfterFourteenHundredMilliseconds)
{
    double now = 0.0;
    page->clock = [&] { return now; };
    showTab (6);
    ASSERT_EQ (page->highlightedTab, 6);
    // The limit itself still belongs to the flash, which ends once more than 1400 ms have passed.
    // The elapsed time comes from the test's clock, but the timer that checks it is real and needs
    // the pump.
    now = 1400.0; // not yet over
    pumpMessages();
    EXPECT_EQ (page->highlightedTab, 6);
    now = 1401.0;
    pumpMessages();
    EXPECT_EQ (page->highlightedTab, -1);
}

TEST_F (SettingsPageTest, AsioMasterNarrowsTheDeviceFieldForItsPanelButton)
{
    rig.engine->setup.masterType = "ASIO";
    rig.engine->setup.masterOutput = "Kart ASIO";
    page->refresh();
    EXPECT_EQ (page->a1DeviceField.getBounds(), juce::Rectangle<int> (288, 176, 607, 44));
    EXPECT_TRUE (page->asioPanelButton.isVisible());
    EXPECT_EQ (page->a1DeviceField.text, "Kart ASIO");
    EXPECT_EQ (page->a1DeviceField.tag, deviceTypeShortName ("ASIO"));
    EXPECT_FALSE (page->a1DeviceField.dim);

    rig.engine->setup.masterType = "Windows Audio";
    page->refresh();
    EXPECT_EQ (page->a1DeviceField.getWidth(), 737);
    EXPECT_FALSE (page->asioPanelButton.isVisible());
}

TEST_F (SettingsPageTest, BufferSliderDragsToTheEndsAndApplyOpensTheNewSize)
{
    page->refresh();                                 // 64 .. 1024
    page->mouseDown (mouseAt (*page, { 600, 280 })); // left of the slider: no drag
    page->mouseDrag (mouseAt (*page, { 2000, 280 }));
    EXPECT_FALSE (page->settingsPending);

    // A drag counts only if the press was on the slider. Once it has begun, the mouse may leave: x
    // = 600 is held at the first size and x = 2000 at the last.
    page->mouseDown (mouseAt (*page, { 700, 280 }));
    page->mouseDrag (mouseAt (*page, { 600, 280 }));
    EXPECT_EQ (page->pendingBufferSize, 64);
    page->mouseDrag (mouseAt (*page, { 2000, 280 }));
    EXPECT_EQ (page->pendingBufferSize, 1024);
    EXPECT_TRUE (page->settingsPending);

    page->chooseSampleRate (0);
    // Calling onClick runs the handler at once, with no message loop. Both pending values go to
    // the engine in one setup, and the pending mark is cleared.
    page->applyButton.onClick();
    EXPECT_FALSE (page->settingsPending);
    EXPECT_TRUE (rig.state->setupStored);
    EXPECT_EQ (rig.state->storedSetup.bufferSize, 1024);
    EXPECT_EQ (rig.state->storedSetup.sampleRate, 44100.0);
    EXPECT_EQ (rig.engine->setup.bufferSize, 1024);

    // Nothing pending: the engine's own values again.
    page->refresh();
    page->applyEngineSettings();
    EXPECT_EQ (rig.state->storedSetup.bufferSize, 1024);
}

TEST_F (SettingsPageTest, WindowsModeSwapsTheOtherBusesAndSnapsBackWithoutTheType)
{
    rig.engine->setup.masterType = "Windows Audio";
    rig.engine->setup.secondaryType = "Windows Audio";
    rig.engine->setup.sources[1].type = "Windows Audio";
    rig.engine->setup.sources[2].type = "ASIO";
    rig.engine->setup.busTypes = { "", "Windows Audio", "", "ASIO" };
    // Mode 1 rewrites the type where it is "Windows Audio" outside the master: on the second
    // device, the sources and the buses. ASIO entries and the master keep theirs.
    page->setWindowsMode (1);
    const auto& s = rig.state->storedSetup;
    EXPECT_EQ (s.secondaryType, "Windows Audio (Low Latency Mode)");
    EXPECT_EQ (s.sources[1].type, "Windows Audio (Low Latency Mode)");
    EXPECT_EQ (s.sources[2].type, "ASIO");
    EXPECT_EQ (s.busTypes[1], "Windows Audio (Low Latency Mode)");
    EXPECT_EQ (s.busTypes[3], "ASIO");
    EXPECT_EQ (s.masterType, "Windows Audio");

    // An engine without the low-latency type: nothing is applied, "Normal" again.
    StateRig plain { { { "Windows Audio", { u ("Hoparlör") }, {} } } };
    SettingsPage other (*plain.state);
    other.refresh();
    // The choice is set to 1 by hand, as a click would leave it, so that the return to 0 can be
    // seen.
    other.windowsModeChoice.selectedIndex = 1;
    other.setWindowsMode (1);
    EXPECT_FALSE (plain.state->setupStored);
    EXPECT_EQ (other.windowsModeChoice.selectedIndex, 0);
}

TEST_F (SettingsPageTest, BusDeviceChoiceIdTable)
{
    // Menu ids from 100 on are 100 plus the index in this list: 101 means "Kart ASIO", and 102 is
    // past the end.
    const std::vector<DeviceChoice> choices { { "Windows Audio", u ("Hoparlör") }, { "ASIO", "Kart ASIO" } };
    auto base = rig.engine->setup;
    base.busDevices = { "", "Eski", "", "" };
    base.busTypes = { "", "Windows Audio", "", "" };
    // Source 0 listens to the master device, so a change to a master without an input has to reset
    // it.
    base.sources[0].device = EngineSetup::masterDeviceName;
    base.sources[0].channel = 3;

    struct Case
    {
        int id, bus, buffer;
        std::function<void (const EngineSetup&)> check;
        bool applied = true;
    };
    // Id 0 applies nothing. Id 1 clears the bus, while 50 and 102 keep its device but still apply
    // the setup. Bus 0 is the master, where the buffer follows the type: ASIO brings 512 down to
    // 256 and leaves 128, Windows Audio raises 128 to 480 and leaves 512. The rig lists "Hoparlör"
    // as an output without an input of that name, so source 0 is reset in that case.
    const Case cases[] = {
        {0, 0, 128, {}, false},
        {1, 1, 128,
         [] (const EngineSetup& s)
         {
             EXPECT_EQ (s.busDevices[1], "");
             EXPECT_EQ (s.busTypes[1], "");
         }},
        {50, 1, 128, [] (const EngineSetup& s) { EXPECT_EQ (s.busDevices[1], "Eski"); }},
        {102, 1, 128, [] (const EngineSetup& s) { EXPECT_EQ (s.busDevices[1], "Eski"); }},
        {101, 2, 128,
         [] (const EngineSetup& s)
         {
             EXPECT_EQ (s.busDevices[2], "Kart ASIO");
             EXPECT_EQ (s.busTypes[2], "ASIO");
         }},
        {101, 0, 512,
         [] (const EngineSetup& s)
         {
             EXPECT_EQ (s.masterType, "ASIO");
             EXPECT_EQ (s.masterInput, "Kart ASIO");
             EXPECT_EQ (s.bufferSize, 256);
             EXPECT_EQ (s.sources[0].device, EngineSetup::masterDeviceName);
         }},
        {101, 0, 128, [] (const EngineSetup& s) { EXPECT_EQ (s.bufferSize, 128); }},
        {100, 0, 128,
         [] (const EngineSetup& s)
         {
             EXPECT_EQ (s.masterOutput, u ("Hoparlör"));
             EXPECT_EQ (s.masterInput, "");
             EXPECT_EQ (s.bufferSize, 480);
             EXPECT_EQ (s.sources[0].device, "");
             EXPECT_EQ (s.sources[0].channel, 0);
             EXPECT_TRUE (s.sources[0].stereo);
             EXPECT_EQ (s.sources[0].dawMix, -1);
         }},
        {100, 0, 512, [] (const EngineSetup& s) { EXPECT_EQ (s.bufferSize, 512); }},
    };
    for (const auto& c : cases)
    {
        // The flag and the setup are put back for each case; otherwise a true left by the case
        // before would pass for this one, and changes would add up.
        rig.state->setupStored = false;
        rig.engine->setup = base;
        rig.engine->setup.bufferSize = c.buffer;
        rig.state->handleBusDeviceMenuResult (c.bus, c.id, choices);
        EXPECT_EQ (rig.state->setupStored, c.applied) << c.id << " bus " << c.bus;
        // The case that applies nothing has no check, and calling an empty std::function throws.
        if (c.check)
            c.check (rig.state->storedSetup);
    }
}

TEST_F (SettingsPageTest, HotKeyCaptureTakesOnlyKeysThatCannotDisturbTyping)
{
    KeyCaptured armed;
    // Stands in for the key hook: the page hands over a callback to arm it and an empty one to
    // disarm it, so armed also tells whether a capture is running.
    keyCaptureSeam() = [&] (KeyCaptured f) { armed = std::move (f); };
    int changes = 0;
    page->onRetroSettingsChanged = [&] { ++changes; };

    page->hotKeyButton.onClick();
    EXPECT_TRUE (page->capturingHotKey);
    EXPECT_EQ (page->hotKeyButton.text, u ("Vazgeç"));
    ASSERT_TRUE (armed);

    // The hook only posts; the page takes it on the message loop.
    armed ('A', 0);
    EXPECT_TRUE (page->capturingHotKey);
    pumpMessages();
    EXPECT_FALSE (page->capturingHotKey);
    EXPECT_EQ (page->hotKeyButton.text, u ("Değiştir"));
    // A bare letter is needed for typing, so it is refused: the capture ends with a hint, the
    // stored key stays 121 and no change is reported.
    EXPECT_TRUE (page->hotKeyHint.startsWith ("Yaz"));
    EXPECT_EQ (rig.state->retroHotKey, 121);
    EXPECT_EQ (changes, 0);

    struct Case
    {
        int key, mods, storedKey, storedMods;
    };
    // 'A' is taken once it comes with modifiers, and 123 is taken even without. Key 27 stores
    // nothing and gives no hint, which leaves 123 in place and the count of changes at 2.
    const Case cases[] = { { 'A', 5, 'A', 5 }, { 123, 0, 123, 0 }, { 27, 0, 123, 0 } };
    for (const auto& c : cases)
    {
        page->toggleHotKeyCapture();
        EXPECT_TRUE (page->hotKeyHint.isEmpty());
        armed (c.key, c.mods);
        pumpMessages();
        EXPECT_EQ (rig.state->retroHotKey, c.storedKey) << c.key;
        EXPECT_EQ (rig.state->retroHotKeyModifiers, c.storedMods) << c.key;
        EXPECT_TRUE (page->hotKeyHint.isEmpty()) << c.key;
    }
    EXPECT_EQ (changes, 2);

    // "Vazgeç" disarms; a key posted for a page that is gone is dropped.
    page->toggleHotKeyCapture();
    page->toggleHotKeyCapture();
    EXPECT_FALSE (armed);
    page->toggleHotKeyCapture();
    // The copy matters: closing the page may clear armed, while a call already on its way still
    // holds the callback. That call must find out that the page is gone instead of reaching into
    // it.
    auto pending = armed;
    page.reset();
    pending ('B', 1);
    pumpMessages();
    EXPECT_EQ (rig.state->retroHotKey, 123);
}

TEST_F (SettingsPageTest, SaveNowAsksHowMuchOnlyForTheUnlimitedBuffer)
{
    std::vector<double> saved;
    std::vector<settings::SaveNowItem> menu;
    page->onSaveRecentMoments = [&] (double s) { saved.push_back (s); };
    page->showSaveNowMenu = [&] (const std::vector<settings::SaveNowItem>& items) { menu = items; };
    auto& recorder = rig.engine->geriKayit;
    recorder.sampleRate = 48000.0;
    recorder.availableFrames = 100 * 48000;

    rig.state->retroSeconds = 300;
    recorder.active = true;
    page->saveNowButton.onClick();
    EXPECT_EQ (saved, (std::vector<double> { 0.0 }));
    EXPECT_TRUE (menu.empty());

    rig.state->retroSeconds = 0;
    page->saveRecentMomentsNow();
    ASSERT_EQ (menu.size(), 7u);
    EXPECT_TRUE (menu[0].enabled);
    // Just 100 seconds are recorded, so a length the buffer cannot fill yet is shown but cannot be
    // picked.
    EXPECT_FALSE (menu[1].enabled);
    EXPECT_EQ (menu[6].text, u ("Tamamı (1:40)"));

    // Result 0 saves nothing, 10 is the whole buffer and passes 0.0, and 3 is the 15-minute item,
    // passed on as 900 seconds.
    page->onSaveNowMenuResult (0);
    page->onSaveNowMenuResult (10);
    page->onSaveNowMenuResult (3);
    EXPECT_EQ (saved, (std::vector<double> { 0.0, 0.0, 900.0 }));

    // A stopped recorder saves at once, whatever the length.
    recorder.active = false;
    menu.clear();
    page->saveRecentMomentsNow();
    EXPECT_EQ (saved.size(), 4u);
    EXPECT_TRUE (menu.empty());
}

TEST_F (SettingsPageTest, RetroSwitchAndChoicesChangeTheState)
{
    int changes = 0;
    page->onRetroSettingsChanged = [&] { ++changes; };
    showTab (2);
    EXPECT_FALSE (page->saveNowButton.isEnabled());
    click (1000, 130);
    EXPECT_TRUE (rig.state->retroEnabled);
    EXPECT_TRUE (page->saveNowButton.isEnabled());
    click (1040, 130); // beside the switch
    EXPECT_TRUE (rig.state->retroEnabled);

    page->setRetroLength (6);
    EXPECT_EQ (rig.state->retroSeconds, 0);
    page->setRetroBus (9);
    EXPECT_EQ (rig.state->retroBus, 3);
    EXPECT_EQ (changes, 3);
}

TEST_F (SettingsPageTest, FolderButtonsOpenTheLastFileOrTheRecordFolder)
{
    const auto last = rig.home.root.getChildFile ("baska").getChildFile ("Son anlar 1.wav");
    writeText (last, "RIFF");
    rig.state->lastRetroFile = last;
    page->openRetroFolder();
    ASSERT_EQ (opened.size(), 1u);
    EXPECT_EQ (opened[0], last.getParentDirectory());

    // With the file gone its path is of no use, and the record folder is opened instead. It is
    // created first, since the fixture only named it.
    last.deleteFile();
    page->openRetroFolder();
    ASSERT_EQ (opened.size(), 2u);
    EXPECT_EQ (opened[1], rig.state->recordFolder);
    EXPECT_TRUE (rig.state->recordFolder.isDirectory());

    const auto chosen = rig.home.root.getChildFile ("yeni");
    page->onRecordFolderChosen (chosen); // not there
    EXPECT_NE (rig.state->recordFolder, chosen);
    chosen.createDirectory();
    page->onRecordFolderChosen (chosen);
    EXPECT_EQ (rig.state->recordFolder, chosen);
    EXPECT_TRUE (rig.home.stateFile().loadFileAsString().contains ("yeni"));
}

TEST_F (SettingsPageTest, SharedViewRowsToggleAndThemeCardsReportTheirIndex)
{
    std::vector<int> themes;
    page->onThemeChanged = [&] (int t) { themes.push_back (t); };
    showTab (3);
    click (700, 150);
    click (1469, 150); // the right edge of the last card
    click (680, 150);  // the gap between two cards
    EXPECT_EQ (themes, (std::vector<int> { 1, 2 }));

    const bool autostart = page->isAutostartOn();
    click (300, 330);
    EXPECT_NE (page->isAutostartOn(), autostart);
    click (300, 330);
    EXPECT_EQ (page->isAutostartOn(), autostart);

    click (300, 400);
    EXPECT_FALSE (rig.state->keepInTray);
    // The content sets or drops the volume keys' hook as the row changes.
    int volumeKeyChanges = 0;
    page->onVolumeKeysChanged = [&] { ++volumeKeyChanges; };
    click (300, 470);
    EXPECT_FALSE (rig.state->volumeKeys);
    EXPECT_TRUE (rig.home.stateFile().existsAsFile());
    click (860, 470); // right of the rows
    EXPECT_FALSE (rig.state->volumeKeys);
    EXPECT_EQ (volumeKeyChanges, 1);

    page->setRecordBus (0);
    EXPECT_EQ (rig.state->recordBus, 0);
}

TEST_F (SettingsPageTest, TooltipIsTheLastRegionUnderTheMouse)
{
    showTab (0);
    auto image = bramo::ui::test::render (*page); // the status card rebuilds its regions
    EXPECT_TRUE (page->tooltipRegions.empty());   // no secondary devices
    // The two regions overlap from 50 to 100, so at (60, 60) both match and the later one in the
    // list must win.
    page->tooltipRegions = { { 0, 0, 100, 100, "bir" }, { 50, 50, 100, 100, "iki" } };
    page->mouseMove (mouseAt (*page, { 60, 60 }));
    EXPECT_EQ (page->getTooltip(), "iki");
    page->mouseMove (mouseAt (*page, { 10, 10 }));
    EXPECT_EQ (page->getTooltip(), "bir");
    page->mouseMove (mouseAt (*page, { 300, 300 }));
    EXPECT_EQ (page->getTooltip(), "");

    showTab (2);
    image = bramo::ui::test::render (*page);
    // Stands for a region left from another tab: painting has to empty the list even where no card
    // fills it again, or an old tooltip would linger.
    page->tooltipRegions = { { 0, 0, 10, 10, "x" } };
    image = bramo::ui::test::render (*page);
    EXPECT_TRUE (page->tooltipRegions.empty());
}

TEST_F (SettingsPageTest, DriverStatusIsAskedOncePerSecondHoweverOftenItPaints)
{
    showTab (1);
    (void) bramo::ui::test::render (*page);
    (void) bramo::ui::test::render (*page);
    (void) bramo::ui::test::render (*page);
    EXPECT_EQ (statusQueries, 1);
}

//==============================================================================
TEST_F (SettingsPageTest, ExportAndImportRoundTripKeepsAllButTheRunsOwnFlags)
{
    rig.state->theme = 2;
    rig.state->trackNames[0] = u ("Mikrofonum");
    rig.state->recordBus = 1;
    rig.state->voicemeeterAsked = false;
    rig.state->setupDone = true;
    rig.state->retroBus = 1;
    rig.state->handleBusDeviceMenuResult (0, 100, { { "ASIO", "Kart ASIO" } });
    auto setup = rig.engine->setup; // channels 6 to 8 as every read of a state file ties them
    setup.normaliseSources();
    rig.state->applyEngineSetup (setup);
    const auto exported = rig.state->toVar();

    // The ending is replaced, not added to: yedek.json becomes yedek.kalvor, and no file is left
    // under the name that was asked for.
    page->exportSettingsFile (rig.home.root.getChildFile ("yedek.json"));
    const auto file = rig.home.root.getChildFile ("yedek.kalvor");
    ASSERT_EQ (messages.size(), 1u);
    EXPECT_EQ (messages[0].first, "Ayarlar kaydedildi:\n" + file.getFullPathName());
    EXPECT_FALSE (messages[0].second);
    ASSERT_TRUE (file.existsAsFile());
    EXPECT_FALSE (rig.home.root.getChildFile ("yedek.json").exists());

    // CR LF line ends, none doubled.
    juce::MemoryBlock bytes;
    file.loadFileAsData (bytes);
    // Looking for a doubled return catches line ends that were converted twice; taking out the CR
    // LF pairs and finding no line feed left catches those never converted.
    const auto text = bytes.toString();
    EXPECT_TRUE (text.contains ("\r\n"));
    EXPECT_FALSE (text.contains ("\r\r"));
    EXPECT_EQ (text.replace ("\r\n", "").indexOfChar ('\n'), -1);

    // A plain JSON tool reads it.
    platform::ChildProcess jq;
    // An empty text from start means that the child was started, so on a machine without jq the
    // test stops here.
    ASSERT_EQ (jq.start ({ "jq", "-r", ".app", file.getFullPathName().toStdString() }), "");
    ASSERT_TRUE (jq.wait (10000));
    EXPECT_EQ (jq.exitCode(), 0);
    EXPECT_EQ (jq.output(), "Kalvor Tessel\n");

    rig.state->theme = 0;
    rig.state->trackNames[0] = "Başka";
    rig.state->recordBus = 3;
    rig.state->voicemeeterAsked = true;
    rig.state->setupDone = false;
    std::vector<int> themes;
    page->onThemeChanged = [&] (int t) { themes.push_back (t); };
    page->importSettingsFile (file);

    EXPECT_EQ (themes, (std::vector<int> { 2 }));
    EXPECT_TRUE (rig.state->voicemeeterAsked);
    EXPECT_FALSE (rig.state->setupDone);
    auto after = rig.state->toVar();
    // The import left these two flags alone, so they are set to their exported values by hand; all
    // the rest can then be compared as one text.
    after.getDynamicObject()->setProperty ("vmSoruldu", false);
    after.getDynamicObject()->setProperty ("kurulum", true);
    EXPECT_EQ (juce::JSON::toString (after), juce::JSON::toString (exported));
    EXPECT_EQ (messages.size(), 1u); // a good import says nothing
    EXPECT_TRUE (rig.home.stateFile().loadFileAsString().contains ("Mikrofonum"));
}

TEST_F (SettingsPageTest, ImportRefusesWhatIsNoSettingsObjectAndChangesNothing)
{
    rig.state->theme = 1;
    const auto before = juce::JSON::toString (rig.state->toVar());
    int themeCalls = 0;
    page->onThemeChanged = [&] (int) { ++themeCalls; };
    // An array, text that is not JSON, and objects with just one of engine and mix are all
    // refused.
    const char* texts[] = { "[1, 2]", R"({"engine": {}, "theme": 2})", "yok", R"({"mix": {}})" };
    for (const char* t : texts)
    {
        const auto file = rig.home.root.getChildFile ("x.json");
        writeText (file, t);
        page->importSettingsFile (file);
        ASSERT_FALSE (messages.empty());
        EXPECT_EQ (messages.back().first, u ("Bu dosya bir Kalvor Tessel ayar dosyası değil.")) << t;
        EXPECT_TRUE (messages.back().second);
    }
    EXPECT_EQ (juce::JSON::toString (rig.state->toVar()), before);
    EXPECT_EQ (themeCalls, 0);
    EXPECT_FALSE (rig.state->setupStored);

    // A folder or a missing file: nothing at all.
    messages.clear();
    page->importSettingsFile (rig.home.root);
    page->importSettingsFile (rig.home.root.getChildFile ("yok.kalvor"));
    page->exportSettingsFile (juce::File());
    EXPECT_TRUE (messages.empty());
}

namespace
{
// Fails the way write does on a full disk: -1 as the result and the reason in errno.
ssize_t failingWrite (int, const void*, size_t)
{
    errno = ENOSPC;
    return -1;
}
} // namespace

TEST_F (SettingsPageTest, ExportThatCannotWriteKeepsTheOldFile)
{
    const auto file = rig.home.root.getChildFile ("eski.kalvor");
    writeText (file, "eski hali");
    auto& calls = FileWriteCalls::active();
    // calls is a reference to the shared table and saved a copy of it. The copy is put back before
    // the checks, because a failed ASSERT leaves the test early and later tests would meet the
    // failing write.
    const auto saved = calls;
    calls.write = failingWrite;
    page->exportSettingsFile (file);
    calls = saved;

    ASSERT_EQ (messages.size(), 1u);
    EXPECT_TRUE (messages[0].first.startsWith (u ("Dosya yazılamadı."))) << messages[0].first;
    EXPECT_TRUE (messages[0].second);
    EXPECT_EQ (file.loadFileAsString(), "eski hali");
    EXPECT_EQ (rig.home.root.findChildFiles (juce::File::findFiles, false, ".*").size(), 0); // no temporary left
}

//==============================================================================
class VoicemeeterOffer : public SettingsPageTest
{
protected:
    juce::File documents() const { return rig.home.home.getChildFile ("Documents").getChildFile ("Voicemeeter"); }

    // The file name decides the edition and the fixture only the contents, so one layout serves
    // for several editions. The folder has to exist before the copy.
    juce::File putFile (const char* name, const char* fixture = "layout_5_3_5.xml")
    {
        const auto file = documents().getChildFile (name);
        documents().createDirectory();
        juce::File (KALVOR_SOURCE_DIR)
            .getChildFile ("tests/fixtures/voicemeeter")
            .getChildFile (fixture)
            .copyFileTo (file);
        return file;
    }
};

TEST_F (VoicemeeterOffer, IsMadeOnceEvenWhenTheUserSaysNo)
{
    rig.state->voicemeeterAsked = false;
    showVoicemeeterImport (*page, false);
    EXPECT_EQ (page->activeDialog, nullptr); // no file: the automatic offer is silent
    // With no file the user has not been asked anything, so the offer must stay open for a later
    // start.
    EXPECT_FALSE (rig.state->voicemeeterAsked);

    putFile ("VoicemeeterPotato_LastSettings.xml");
    showVoicemeeterImport (*page, false);
    ASSERT_NE (page->activeDialog, nullptr);
    // A bare pointer kept for its address: it tells below whether the same dialog is still there
    // or a new one has been made.
    auto* offer = page->activeDialog.get();
    EXPECT_EQ (offer->title, u ("Voicemeeter ayarlarını aktar"));
    EXPECT_TRUE (offer->subtitle.startsWith (u ("Voicemeeter Potato  ·  son kayıt "))) << offer->subtitle;
    EXPECT_EQ (offer->listItems.size(), 5);
    EXPECT_EQ (offer->getParentComponent(), &parent);
    EXPECT_EQ (offer->getBounds(), parent.getLocalBounds());
    // The mark is set and saved when the dialog appears, not when it is answered, so leaving the
    // program without an answer does not bring the offer back.
    EXPECT_TRUE (rig.state->voicemeeterAsked);
    EXPECT_TRUE (rig.home.stateFile().loadFileAsString().contains ("\"vmSoruldu\": true"));

    offer->finish (false); // "Vazgeç"
    pumpMessages();
    EXPECT_EQ (page->activeDialog.get(), offer);
    const auto levelBefore = rig.engine->strips[0].levelDb.load();

    showVoicemeeterImport (*page, false);
    EXPECT_EQ (page->activeDialog.get(), offer); // not again
    showVoicemeeterImport (*page, true);
    EXPECT_NE (page->activeDialog.get(), offer); // the button always offers it
    EXPECT_EQ (rig.engine->strips[0].levelDb.load(), levelBefore);
}

TEST_F (VoicemeeterOffer, AskedWithoutAFileSaysNotFound)
{
    showVoicemeeterImport (*page, true);
    ASSERT_NE (page->activeDialog, nullptr);
    EXPECT_EQ (page->activeDialog->title, u ("Voicemeeter ayarı bulunamadı"));
    EXPECT_EQ (page->activeDialog->kind, 3);
    EXPECT_FALSE (rig.state->voicemeeterAsked);
}

TEST_F (VoicemeeterOffer, EditionNamesTheDetailLineAndTheResultShowsTheReport)
{
    const auto plain = putFile ("Voicemeeter_LastSettings.xml");
    showVoicemeeterImport (*page, true);
    ASSERT_NE (page->activeDialog, nullptr);
    // The line is built from the product's name and the edition in the file name. The plain
    // edition is itself called Voicemeeter, so the word stands twice.
    EXPECT_TRUE (page->activeDialog->subtitle.startsWith (u ("Voicemeeter Voicemeeter  ·  son kayıt ")));

    page->activeDialog->finish (true); // "Aktar"
    pumpMessages();
    ASSERT_NE (page->activeDialog, nullptr);
    EXPECT_EQ (page->activeDialog->title, u ("Voicemeeter ayarları aktarıldı"));
    EXPECT_EQ (page->activeDialog->kind, 1);
    EXPECT_TRUE (page->activeDialog->message.isNotEmpty());

    const auto broken = putFile ("VoicemeeterBanana_LastSettings.xml", "malformed.txt");
    page->runVoicemeeterImport (true, rig.home.root.getChildFile ("yok.xml"));
    EXPECT_EQ (page->activeDialog->title, u ("Voicemeeter ayarları aktarılamadı"));
    EXPECT_EQ (page->activeDialog->kind, 2);
    (void) broken;
    (void) plain;
}

TEST_F (VoicemeeterOffer, WithoutAParentTheDialogIsDropped)
{
    // This page was never added to a component, so there is nowhere to put the dialog, and it must
    // not be kept as the active one either.
    SettingsPage alone (*rig.state);
    putFile ("VoicemeeterBanana_LastSettings.xml");
    showVoicemeeterImport (alone, true);
    EXPECT_EQ (alone.activeDialog, nullptr);
}

//==============================================================================
// The elevated restart through a stand-in pkexec given by its path: a real
// child process that records its arguments and answers with the given exit
// code. Another stand-in first in PATH must never be the one asked.
class ElevatedRestart : public SettingsPageTest
{
protected:
    ElevatedRestart()
    {
        const char* old = std::getenv ("PATH");
        // Copied at once: setenv may make the pointer from getenv invalid, and a std::string
        // cannot be built from null.
        savedPath = old != nullptr ? old : "";
        bin = rig.home.root.getChildFile ("bin");
        bin.createDirectory();
        pathBin = rig.home.root.getChildFile ("path-bin");
        pathBin.createDirectory();
        // If a lookup through PATH finds this script, its record file appears, and the tests check
        // that it does not. The folder goes in front and the old PATH stays behind it, so other
        // programs are still found.
        writeRecorder (pathBin.getChildFile ("pkexec"), pathArgs(), 0);
        ::setenv ("PATH", (pathBin.getFullPathName().toStdString() + ":" + savedPath).c_str(), 1);
    }

    ~ElevatedRestart() override { ::setenv ("PATH", savedPath.c_str(), 1); }

    void writeRecorder (const juce::File& script, const juce::File& record, int exitCode)
    {
        // Arguments go on lines of their own, and the quoted "$@" keeps one with spaces whole, so
        // a test can compare the list exactly. The record is written before the exit, so it is
        // there after a refusal too.
        writeText (script, "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done > \"" + record.getFullPathName()
                               + "\"\nexit " + juce::String (exitCode) + "\n");
        ::chmod (script.getFullPathName().toRawUTF8(), 0755);
    }

    // The stand-in the page's button asks.
    void fakePkexec (int exitCode)
    {
        const auto script = bin.getChildFile ("pkexec");
        writeRecorder (script, args(), exitCode);
        usePkexec (script.getFullPathName().toStdString());
    }

    void usePkexec (const std::string& path)
    {
        // path is captured by value, since the page calls the function after the caller's string
        // is gone.
        page->restartServiceElevated = [path] (juce::String& error) {
            return guncelleme::restartServiceElevated (&error, path);
        };
    }

    juce::File args() const { return bin.getChildFile ("args.txt"); }
    juce::File pathArgs() const { return pathBin.getChildFile ("args.txt"); }

    std::string savedPath;
    juce::File bin, pathBin;
};

TEST_F (ElevatedRestart, GrantedRunsTheFixedRestartCommand)
{
    fakePkexec (0);
    juce::String error;
    EXPECT_TRUE (
        guncelleme::restartServiceElevated (&error, bin.getChildFile ("pkexec").getFullPathName().toStdString()));
    EXPECT_TRUE (error.isEmpty());
    // One program by its full path and its arguments: no shell, nothing looked up.
    EXPECT_EQ (juce::StringArray::fromLines (args().loadFileAsString().trimEnd()),
               juce::StringArray ({ "/usr/bin/systemctl", "--no-block", "restart", "kalvortessel.service" }));

    ASSERT_TRUE (args().deleteFile());
    page->restartVirtualDevicesButton.onClick();
    EXPECT_TRUE (args().existsAsFile());
    EXPECT_TRUE (messages.empty());
    EXPECT_FALSE (pathArgs().existsAsFile()) << "a pkexec found through PATH was asked";
}

// The button as the program builds it asks the system's pkexec and no other.
TEST_F (ElevatedRestart, APkexecFirstInPathIsNeverAsked)
{
    juce::String error;
    const bool started = guncelleme::restartServiceElevated (&error);
    EXPECT_FALSE (pathArgs().existsAsFile()) << "a pkexec found through PATH was asked";
    // On a machine with pkexec the answer depends on the system's rules and is not checked;
    // without it the start must fail and the error must name it.
    if (! juce::File (platform::Elevation::pkexecPath).existsAsFile())
    {
        EXPECT_FALSE (started);
        EXPECT_TRUE (error.contains ("pkexec")) << error;
    }
}

TEST_F (ElevatedRestart, DeclinedIsSilentAndNoPkexecSaysWhy)
{
    // pkexec exits with 126 when the user closes its dialog. That is a decision and no error, so
    // it stays silent, while a pkexec that cannot be started gives a warning.
    fakePkexec (126);
    page->restartVirtualDevices();
    EXPECT_TRUE (args().existsAsFile());
    EXPECT_TRUE (messages.empty());

    usePkexec (rig.home.root.getChildFile ("bos/pkexec").getFullPathName().toStdString());
    page->restartVirtualDevices();
    ASSERT_EQ (messages.size(), 1u);
    EXPECT_TRUE (messages[0].first.contains ("pkexec")) << messages[0].first;
    EXPECT_TRUE (messages[0].first.startsWith (u ("Yönetici izni istenemedi")));
    EXPECT_TRUE (messages[0].second);
}

//==============================================================================
// Every tab painted in the brand theme, kept as PNG files beside the test
// binary for a look, with a few pixels where the page fixes them.
TEST_F (SettingsPageTest, EveryTabPaintsAndIsKeptAsAnImage)
{
    rig.state->retroEnabled = true;
    rig.state->lastRetroFile = juce::File();
    const auto folder = juce::File (KALVOR_BINARY_DIR).getChildFile ("settings-tabs");
    folder.createDirectory();
    for (int tab = 0; tab < 7; ++tab)
    {
        showTab (tab);
        juce::Image image (juce::Image::ARGB, 1517, 740, true);
        {
            juce::Graphics g (image);
            page->paintEntireComponent (g, true);
        }
        const auto file = folder.getChildFile ("tab-" + juce::String (tab) + ".png");
        // JUCE's FileOutputStream opens an existing file at its end, so an old image would stay in
        // front of the new one.
        file.deleteFile();
        juce::FileOutputStream out (file);
        ASSERT_TRUE (juce::PNGImageFormat().writeImageToStream (image, out));

        // The selected row's accent bar, and the other rows' dots.
        const float y = 64.0f + 48.0f * (float) tab;
        EXPECT_TRUE (bramo::ui::test::near (image.getPixelAt (15, (int) y + 22), pc (pal::accent))) << tab;
        const int other = tab == 0 ? 1 : 0;
        EXPECT_TRUE (bramo::ui::test::near (image.getPixelAt (32, 64 + 48 * other + 22), pc (pal::strongBorder)))
            << tab;
    }
}

} // namespace
