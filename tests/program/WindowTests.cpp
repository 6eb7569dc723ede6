#include "ProgramTestSupport.h"

#include "CaptionTest.h"
#include "MainComponent.h"
#include "TrayBalloon.h"
#include "VBlankRest.h"

#include "support/JackServer.h"
#include "ui/content/Content.h"
#include "ui/overlays/KurulumRehberi.h"
#include "ui/update/UpdateIndicator.h"
#include "ui/widgets/BramoLookAndFeel.h"
#include "ui/widgets/Palette.h"
#include "ui/widgets/WindowButtons.h"

#include <unistd.h>

namespace bramo::test
{

namespace
{
// A top bar with one button of its own at (10, 10, 50, 50).
class TopBarWithButton : public juce::Component
{
public:
    TopBarWithButton()
    {
        addAndMakeVisible (button);
        button.setBounds (10, 10, 50, 50);
    }
    juce::TextButton button;
};

struct PartsScope
{
    explicit PartsScope (ui::ContentParts parts) : saved (ui::contentParts())
    {
        ui::contentParts() = std::move (parts);
    }
    ~PartsScope() { ui::contentParts() = saved; }
    ui::ContentParts saved;
};

ui::ContentParts partsWithTopBarButton()
{
    ui::ContentParts parts;
    parts.topBar = [] (ui::Content&) { return std::make_unique<TopBarWithButton>(); };
    return parts;
}

juce::MouseEvent mouseAt (juce::Component& c, juce::Point<float> p)
{
    const auto now = juce::Time::getCurrentTime();
    return juce::MouseEvent (juce::Desktop::getInstance().getMainMouseSource(), p, {},
                             juce::MouseInputSource::defaultPressure, 0.0f, 0.0f, 0.0f, 0.0f, &c, &c, now, p, now, 1,
                             false);
}
} // namespace

// Everything that builds a content loads and saves the state: each in its own folders.
class CaptionTest : public IsolatedFolders
{};
class MainComponentLayout : public IsolatedFolders
{};
class ContentLayout : public IsolatedFolders
{};
class ContentPages : public IsolatedFolders
{};

TEST (SceneSelector, BoundsIncludeLowerAndExcludeUpper)
{
    const std::tuple<int, int, bool> cases[] = {
        { 1286, 80, false },  { 1285, 80, true },   { 1246, 64, true },   { 1245, 64, false },  { 1250, 104, false },
        { 1450, 103, true },  { 1489, 80, true },   { 1490, 80, false },  { 1300, 108, true },  { 1323, 131, true },
        { 1324, 120, false }, { 1336, 120, false }, { 1337, 120, true },  { 1374, 108, true },  { 1411, 120, true },
        { 1434, 120, true },  { 1435, 120, false }, { 1300, 132, false }, { 1300, 107, false }, { 100, 10, false },
    };
    for (const auto& [x, y, selector] : cases)
        EXPECT_EQ (isSceneSelectorPoint ({ x, y }), selector) << x << ", " << y;
}

TEST_F (CaptionTest, OnlyFreeTopBarPointsAreCaption)
{
    PartsScope scope (partsWithTopBarButton());
    Engine engine;
    ui::Content content (&engine, nullptr);
    content.setVisible (true);
    auto* bar = content.getTopBar();
    ASSERT_NE (bar, nullptr);

    const auto inBar = [] (int x, int y) { return juce::Point<int> (137 + x, y); };
    const std::tuple<juce::Point<int>, bool, const char*> cases[] = {
        { inBar (1286, 80), true, "just right of the previous-scene arrow" },
        { inBar (1285, 80), false, "on the previous-scene arrow" },
        { inBar (1310, 120), false, "on a scene slot" },
        { inBar (600, 30), true, "free top bar" },
        { inBar (20, 20), false, "a button of the top bar" },
        { { 1600, 15 }, false, "the window buttons" },
        { { 60, 40 }, false, "the sidebar" },
        { { 500, 400 }, false, "the mixer page" },
        { { 1700, 10 }, false, "outside the content" },
    };
    for (const auto& [point, caption, what] : cases)
        EXPECT_EQ (isCaptionPointInContent (content, bar, point), caption) << what;

    EXPECT_FALSE (isCaptionPointInContent (content, nullptr, inBar (600, 30)));
}

TEST_F (MainComponentLayout, ContentIsScaledAndCentred)
{
    ui::MainComponent main;
    struct Case
    {
        int w, h;
        float scale;
        float offsetX, offsetY;
    };
    const Case cases[] = {
        { 3308, 897, 1.0f, 827.0f, 0.0f },
        { 1654, 1897, 1.0f, 0.0f, 500.0f },
        { 827, 448, 448.0f / 897.0f, (827.0f - 1654.0f * 448.0f / 897.0f) / 2.0f, 0.0f },
    };
    for (const auto& c : cases)
    {
        main.setSize (c.w, c.h);
        ASSERT_NE (main.content, nullptr);
        EXPECT_EQ (main.content->getBounds(), juce::Rectangle<int> (0, 0, 1654, 897));
        const auto t = main.content->getTransform();
        float x = 0.0f, y = 0.0f;
        t.transformPoint (x, y);
        EXPECT_NEAR (x, c.offsetX, 0.01f) << c.w << "x" << c.h;
        EXPECT_NEAR (y, c.offsetY, 0.01f) << c.w << "x" << c.h;
        float x2 = 1654.0f, y2 = 897.0f;
        t.transformPoint (x2, y2);
        EXPECT_NEAR (x2 - x, 1654.0f * c.scale, 0.01f);
        EXPECT_NEAR (y2 - y, 897.0f * c.scale, 0.01f);
    }

    // The caption test runs through the scale: the top bar's free area at 827 + 137 + 1215
    // (between YAKALA and the scenes).
    main.setSize (3308, 897);
    EXPECT_TRUE (main.isCaptionPoint ({ 827.0f + 137.0f + 1215.0f, 30.0f }));
    EXPECT_FALSE (main.isCaptionPoint ({ 400.0f, 30.0f }));                    // the empty band
    EXPECT_FALSE (main.isCaptionPoint ({ 827.0f + 137.0f + 1250.0f, 80.0f })); // a scene arrow
}

// The window's background is not painted below the main component, nor the
// main component's below the whole pixels of the scaled content, nor the
// content's below the effects page: each pixel must come out as it did with
// all of them painted (the window's background below everything, the page
// not opaque), whatever else lay below, on every page and in every theme.
// Unscaled, the content is not transformed and JUCE paints nothing below it
// already: there it must come out as with a page that is not opaque.
TEST_F (MainComponentLayout, EveryPixelComesOutAsWithEverythingBelowPainted)
{
    ui::MainComponent main;
    auto& content = *main.content;
    const auto shot = [&main] (juce::Colour below) {
        juce::Image image (juce::Image::ARGB, main.getWidth(), main.getHeight(), false);
        image.clear (image.getBounds(), below);
        juce::Graphics g (image);
        main.paintEntireComponent (g, false);
        return image;
    };
    for (int theme = 0; theme < 3; ++theme)
    {
        content.state.theme = theme;
        ui::palette() = ui::makePalette (theme);
        ui::BramoLookAndFeel::applyPalette (*main.lookAndFeel);
        for (auto size : { juce::Point<int> (1654, 897), juce::Point<int> (1500, 844), juce::Point<int> (1500, 813),
                           juce::Point<int> (1203, 652) })
        {
            main.setSize (size.x, size.y);
            const bool scaled = size.x != 1654;
            for (int page = 0; page < 5; ++page)
            {
                content.setPage (page);
                content.fxPage->setOpaque (false);
                const auto painted = shot (scaled ? ui::pc (ui::pal::windowBackground) : juce::Colour());
                content.fxPage->setOpaque (true);
                for (auto below : { juce::Colour (0xff00ff00), juce::Colour (0x00ff00ff), juce::Colour() })
                    if (scaled || below.isTransparent() || page == ui::effectsPage)
                        EXPECT_EQ (differingPixels (painted, shot (below)), 0)
                            << "theme " << theme << ", " << size.x << "x" << size.y << ", page " << page << ", below "
                            << below.toDisplayString (true);
            }
        }
    }
}

TEST_F (MainComponentLayout, StartsAtItsOwnSizeWithTheLookAndFeelInstalled)
{
    ui::MainComponent main;
    EXPECT_EQ (main.getWidth(), 1500);
    EXPECT_EQ (main.getHeight(), 844);
    EXPECT_EQ (&juce::LookAndFeel::getDefaultLookAndFeel(), main.lookAndFeel.get());
}

TEST_F (ContentLayout, FixedRectanglesWhateverTheSize)
{
    Engine engine;
    ui::Content content (&engine, nullptr);
    for (auto size : { juce::Point<int> (1654, 897), juce::Point<int> (800, 600) })
    {
        content.setSize (size.x, size.y);
        const std::pair<juce::Component*, juce::Rectangle<int>> cases[] = {
            { content.sidebar.get(), { 0, 0, 130, 897 } },
            { content.topBar.get(), { 137, 0, 1517, 150 } },
            { content.mixerPanel.get(), { 137, 157, 1000, 740 } },
            { content.rightPanel.get(), { 1144, 157, 510, 740 } },
            { content.fxPage.get(), { 137, 157, 1517, 740 } },
            { content.settingsPage.get(), { 137, 157, 1517, 740 } },
            { content.midiPage.get(), { 137, 157, 1517, 740 } },
            { content.spatialPage.get(), { 137, 157, 1517, 740 } },
            { content.learnOverlay.get(), { 0, 0, 1654, 897 } },
            { content.setupGuide.get(), { 0, 0, 1654, 897 } },
            { content.tour.get(), { 0, 0, 1654, 897 } },
            { &content.windowButtons, { 1568, 6, 80, 26 } },
            { content.updateNotice.get(), { 5, 5, 32, 32 } },
            { content.notice.get(), { 497, 166, 660, 46 } },
        };
        for (const auto& [child, bounds] : cases)
            EXPECT_EQ (child->getBounds(), bounds) << bounds.toString();
    }

    // The window buttons and the update indicator lie over everything else.
    const int last = content.getNumChildComponents() - 1;
    EXPECT_TRUE (content.getChildComponent (last) == content.updateNotice.get()
                 || content.getChildComponent (last) == &content.windowButtons);
    EXPECT_EQ (content.getIndexOfChildComponent (content.notice.get())
                   < content.getIndexOfChildComponent (&content.windowButtons),
               true);
}

TEST_F (ContentPages, ExactlyThePageShownIsVisible)
{
    Engine engine;
    ui::Content content (&engine, nullptr);
    EXPECT_EQ (content.currentPage, ui::mixerPage);
    for (int page = 0; page < 5; ++page)
    {
        content.setPage (page);
        EXPECT_EQ (content.currentPage, page);
        EXPECT_EQ (content.mixerPanel->isVisible(), page == 0);
        EXPECT_EQ (content.rightPanel->isVisible(), page == 0);
        EXPECT_EQ (content.fxPage->isVisible(), page == 1);
        EXPECT_EQ (content.midiPage->isVisible(), page == 2);
        EXPECT_EQ (content.settingsPage->isVisible(), page == 3);
        EXPECT_EQ (content.spatialPage->isVisible(), page == 4);
    }
    EXPECT_FALSE (content.learnOverlay->isVisible());
    EXPECT_FALSE (content.setupGuide->isVisible());
    EXPECT_FALSE (content.notice->isVisible());

    content.setPage (3);
    content.openSetupGuide();
    EXPECT_TRUE (content.setupGuide->isVisible());
    EXPECT_EQ (content.currentPage, ui::mixerPage);

    content.learnOverlay->setVisible (true);
    content.openMidiPageFromLearnMode();
    EXPECT_FALSE (content.learnOverlay->isVisible());
    EXPECT_EQ (content.currentPage, ui::midiPageIndex);
}

TEST (ContentStatusTexts, RateBufferAndLatency)
{
    const std::pair<double, const char*> rates[] = {
        { 44100.0, "44.1 kHz" }, { 48000.0, "48 kHz" }, { 88200.0, "88 kHz" }, { 96000.0, "96 kHz" },
        { 44100.5, "44.1 kHz" }, { 22500.0, "22 kHz" }, { 23500.0, "24 kHz" },
    };
    for (const auto& [rate, text] : rates)
        EXPECT_EQ (ui::Content::sampleRateText (true, rate), text) << rate;
    EXPECT_EQ (ui::Content::sampleRateText (false, 48000.0), "-");

    EXPECT_EQ (ui::Content::bufferText (true, 128, true),
               juce::String (juce::CharPointer_UTF8 ("128 \xc2\xb7 Kalvor saati")));
    EXPECT_EQ (ui::Content::bufferText (true, 256, false), "256");
    EXPECT_EQ (ui::Content::bufferText (false, 256, false), "-");

    EXPECT_EQ (ui::Content::latencyText (true, 2.5, 3.0), "5.5 ms");
    EXPECT_EQ (ui::Content::latencyText (false, 2.5, 3.0), juce::String (juce::CharPointer_UTF8 ("kapal\xc4\xb1")));
}

namespace
{
// A document window that counts its close-button presses.
class CountingWindow : public juce::DocumentWindow
{
public:
    CountingWindow() : juce::DocumentWindow ("test", juce::Colours::black, 0, false) {}
    void closeButtonPressed() override { ++closes; }
    int closes = 0;
};
} // namespace

TEST (WindowButtonsClick, CloseActsOnTheWindowOnlyWhenReleasedInside)
{
    CountingWindow window;
    auto* host = new juce::Component();
    window.setContentOwned (host, false);
    ui::WindowButtons buttons;
    host->addAndMakeVisible (buttons);
    buttons.setBounds (0, 0, 80, 26);

    auto& close = *buttons.buttons[1];
    EXPECT_EQ (close.getBounds(), juce::Rectangle<int> (40, 0, 40, 26));
    EXPECT_EQ (buttons.buttons[0]->getBounds(), juce::Rectangle<int> (0, 0, 40, 26));

    close.mouseUp (mouseAt (close, { 50.0f, 10.0f })); // dragged out, released outside
    EXPECT_EQ (window.closes, 0);
    close.mouseUp (mouseAt (close, { 40.0f, 5.0f })); // x == width is outside
    EXPECT_EQ (window.closes, 0);
    close.mouseUp (mouseAt (close, { 39.0f, 25.0f }));
    EXPECT_EQ (window.closes, 1);

    auto& minimise = *buttons.buttons[0];
    minimise.mouseUp (mouseAt (minimise, { 10.0f, 10.0f }));
    EXPECT_EQ (window.closes, 1);

    EXPECT_EQ (close.getTooltip(), "Kapat");
    EXPECT_EQ (minimise.getTooltip(), juce::String (juce::CharPointer_UTF8 ("K\xc3\xbc\xc3\xa7\xc3\xbclt")));
    host->removeChildComponent (&buttons);
}

TEST (WindowButtonsClick, WithoutADocumentWindowNothingHappens)
{
    // A window of its own that is no document window: the buttons find no
    // window to act on, so it stays on the desktop and is not minimised.
    juce::Component host;
    host.setBounds (0, 0, 200, 100);
    host.addToDesktop (0);
    host.setVisible (true);
    ASSERT_NE (host.getPeer(), nullptr);
    ui::WindowButtons buttons;
    host.addAndMakeVisible (buttons);
    buttons.setBounds (0, 0, 80, 26);
    buttons.buttons[1]->mouseUp (mouseAt (*buttons.buttons[1], { 10.0f, 10.0f }));
    buttons.buttons[0]->mouseUp (mouseAt (*buttons.buttons[0], { 10.0f, 10.0f }));
    EXPECT_TRUE (host.isOnDesktop());
    EXPECT_TRUE (host.isVisible());
    EXPECT_FALSE (host.getPeer()->isMinimised());
    EXPECT_EQ (buttons.getParentComponent(), &host);
    host.removeChildComponent (&buttons);
    host.removeFromDesktop();
}

TEST (WindowButtonsPaint, GlyphsInTheCaptionColourWithoutHover)
{
    auto saved = ui::palette();
    ui::palette()[ui::pal::displayCaption] = juce::Colour (0xFF10E020);
    ui::WindowButtons buttons;
    buttons.setBounds (0, 0, 80, 26);

    for (auto* b : buttons.buttons)
    {
        juce::Image image (juce::Image::ARGB, 40, 26, true);
        {
            juce::Graphics g (image);
            b->paintEntireComponent (g, true);
        }
        // The glyph passes through the centre; the corners stay empty (no hover background).
        const auto centre = image.getPixelAt (20, 13);
        EXPECT_GT (centre.getAlpha(), 0xA0) << (b->isClose ? "close" : "minimise");
        const auto want = juce::Colour (0xFF10E020);
        EXPECT_NEAR (centre.getRed(), want.getRed(), 3);
        EXPECT_NEAR (centre.getGreen(), want.getGreen(), 3);
        EXPECT_NEAR (centre.getBlue(), want.getBlue(), 3);
        EXPECT_EQ (image.getPixelAt (1, 1).getAlpha(), 0);
        EXPECT_EQ (image.getPixelAt (20, 3).getAlpha(), 0) << "nothing above the glyph";
        // Close draws diagonals, minimise one line.
        EXPECT_EQ (image.getPixelAt (16, 9).getAlpha() > 0, b->isClose);
    }
    ui::palette() = saved;
}

} // namespace bramo::test

namespace bramo::test
{

TEST_F (ContentPages, EffectsPageAlwaysMetersOneOfTheEightChannels)
{
    Engine engine;
    ui::Content content (&engine, nullptr);
    const std::pair<int, int> cases[] = { { -3, 0 }, { 0, 0 }, { 5, 5 }, { 12, 7 } };
    for (const auto& [selected, metered] : cases)
    {
        content.state.selectedStrip = selected;
        content.setPage (ui::effectsPage);
        EXPECT_EQ (engine.meteredStrip.load(), metered) << selected;
        content.setPage (ui::mixerPage);
        EXPECT_EQ (engine.meteredStrip.load(), -1);
    }
}

TEST_F (ContentPages, StateIsLoadedWithItsThemeAndSavedAtTheEnd)
{
    const auto stateFile = appData().getChildFile ("state.json");
    {
        Engine engine;
        ui::Content content (&engine, nullptr);
        EXPECT_FALSE (content.state.setupDone) << "no state file: the first run";
        content.state.theme = 2;
        content.state.currentScene = 2;
    }
    ASSERT_TRUE (stateFile.existsAsFile());

    const auto saved = ui::palette();
    {
        Engine engine;
        ui::Content content (&engine, nullptr);
        EXPECT_EQ (content.state.theme, 2);
        EXPECT_EQ (ui::palette()[ui::pal::windowBackground], ui::makePalette (2)[ui::pal::windowBackground]);
        EXPECT_EQ (content.statusTexts.scene, content.state.sceneNames[2]);
    }
    ui::palette() = saved;
}

class ContentEngineError : public IsolatedFolders
{};

// Until the device-apply message box exists, a failed open must still reach the
// screen: the error text stands over the pages while no A1 device runs.
TEST_F (ContentEngineError, ErrorOfTheFirstOpenIsShownWhileNoA1DeviceRuns)
{
    const auto snapshotOfTextArea = [] (ui::Content& content) {
        return content.createComponentSnapshot (content.engineErrorText.getBounds(), false);
    };

    juce::Image withoutError;
    {
        ui::ContentParts parts;
        parts.openEngine = [] (ui::Content&) { return juce::String(); };
        PartsScope scope (parts);
        Engine engine;
        ui::Content content (&engine, nullptr);
        EXPECT_FALSE (content.engineErrorText.isVisible());
        withoutError = snapshotOfTextArea (content);
    }

    const auto error = juce::String (juce::CharPointer_UTF8 ("A1 cihaz hatas\xc4\xb1: no channels"));
    ui::ContentParts parts;
    parts.openEngine = [error] (ui::Content&) { return error; };
    PartsScope scope (parts);
    Engine engine;
    ui::Content content (&engine, nullptr);
    ASSERT_FALSE (engine.getStatus().masterRunning);

    EXPECT_TRUE (content.engineErrorText.isVisible());
    EXPECT_EQ (content.engineErrorText.getText(), error);
    EXPECT_TRUE (content.getLocalBounds().contains (content.engineErrorText.getBounds()));
    // Above the pages, below the overlays.
    EXPECT_GT (content.getIndexOfChildComponent (&content.engineErrorText),
               content.getIndexOfChildComponent (content.mixerPanel.get()));
    EXPECT_LT (content.getIndexOfChildComponent (&content.engineErrorText),
               content.getIndexOfChildComponent (content.setupGuide.get()));

    // Something is drawn there that is not there without the error.
    const auto withError = snapshotOfTextArea (content);
    int differing = 0;
    for (int y = 0; y < withError.getHeight(); ++y)
        for (int x = 0; x < withError.getWidth(); ++x)
            differing += withError.getPixelAt (x, y) != withoutError.getPixelAt (x, y) ? 1 : 0;
    EXPECT_GT (differing, withError.getWidth() * withError.getHeight() / 2);

    // A refresh while the devices are still closed keeps it.
    content.refresh();
    EXPECT_TRUE (content.engineErrorText.isVisible());
}

// A stored A1 that names no JACK client: the engine runs on the server's
// "system" instead, and the window and the log say which was asked for and
// which was opened, while the state keeps the user's choice.
TEST_F (ContentEngineError, AFallbackToTheDefaultA1IsShownAndLoggedWhileItRuns)
{
    const auto serverName = "kalvor-window-" + std::to_string (::getpid());
    testsupport::JackServer jackd (serverName);
    if (const auto why = jackd.start(); ! why.empty())
        GTEST_SKIP() << "jackd cannot start here: " << why;

    // Without an input, and with the server's own input (JUCE would open that
    // alone and play A1 into no port).
    for (const char* input : { "", "system" })
    {
        SCOPED_TRACE (std::string ("masterInput ") + input);
        setenv ("JACK_DEFAULT_SERVER", serverName.c_str(), 1);
        setenv ("JACK_NO_START_SERVER", "1", 1);
        appData().deleteRecursively();
        appData().createDirectory();
        ASSERT_TRUE (
            appData()
                .getChildFile ("state.json")
                .replaceWithText (
                    R"({"version": 2, "kurulum": true, "engine": {"masterType": "JACK", "masterOutput": "yok_boyle_istemci",
                "masterInput": ")"
                    + juce::String (input) + R"(", "sampleRate": 48000, "bufferSize": 128}})"));

        ui::ContentParts parts; // the real opening
        PartsScope scope (parts);
        Engine engine;
        ui::Content content (&engine, nullptr);
        unsetenv ("JACK_DEFAULT_SERVER");
        unsetenv ("JACK_NO_START_SERVER");
        ASSERT_TRUE (engine.getStatus().masterRunning) << content.engineError;
        ASSERT_TRUE (content.state.onDefaultDevice);
        EXPECT_EQ (engine.setup.masterOutput, "system");

        const auto expected = juce::String (
            juce::CharPointer_UTF8 ("A1 cihaz\xc4\xb1 a\xc3\xa7\xc4\xb1lamad\xc4\xb1: yok_boyle_istemci; A1 olarak "
                                    "istenen \"yok_boyle_istemci\" yerine varsay\xc4\xb1lan \"system\" "
                                    "a\xc3\xa7\xc4\xb1ld\xc4\xb1"));
        content.refresh();
        EXPECT_TRUE (content.engineErrorText.isVisible());
        EXPECT_EQ (content.engineErrorText.getText(), expected);
        const auto log = appData().getChildFile ("acilis.log").loadFileAsString();
        EXPECT_TRUE (log.contains ("motor acildi: " + expected + " (varsayilan cihazla calisiyor)")) << log;
        EXPECT_EQ (content.state.storedSetup.masterOutput, "yok_boyle_istemci");
    }
}

TEST (ContentStartupLog, EngineLineNamesTheErrorAndTheClosedDevices)
{
    struct Case
    {
        const char* error;
        bool onDefault;
        int ins, outs;
        const char* line;
    };
    const Case cases[] = {
        { "", false, 0, 0, "motor acildi, acilamayan 0 giris 0 cikis" },
        { "", true, 1, 2, "motor acildi, acilamayan 1 giris 2 cikis" },
        { "cihaz yok", false, 0, 0, "motor acildi: cihaz yok, acilamayan 0 giris 0 cikis" },
        { "cihaz yok", true, 3, 0,
          "motor acildi: cihaz yok (varsayilan cihazla calisiyor), acilamayan 3 giris 0 cikis" },
    };
    for (const auto& c : cases)
        EXPECT_EQ (ui::Content::engineOpenedLogLine (c.error, c.onDefault, c.ins, c.outs), c.line);
}

// The close-to-tray notice: JUCE's own bubble does nothing here, so this one must
// really reach the screen, beside the notification area, and go on a click.
TEST (TrayBalloonWindow, ShowsAtTheBottomRightAndGoesOnAClick)
{
    if (juce::SystemStats::getEnvironmentVariable ("DISPLAY", {}).isEmpty())
        GTEST_SKIP() << "needs an X display";
    auto* display = juce::Desktop::getInstance().getDisplays().getPrimaryDisplay();
    ASSERT_NE (display, nullptr);

    TrayBalloon balloon ("Kalvor Tessel", "arka planda");
    EXPECT_FALSE (balloon.isOnDesktop());

    for (int round = 0; round < 2; ++round)
    {
        balloon.show();
        EXPECT_TRUE (balloon.isOnDesktop());
        EXPECT_TRUE (balloon.isShowing());
        const auto bounds = balloon.getScreenBounds();
        EXPECT_TRUE (display->userArea.contains (bounds)) << bounds.toString();
        EXPECT_EQ (display->userArea.getRight() - bounds.getRight(), 16);
        EXPECT_EQ (display->userArea.getBottom() - bounds.getBottom(), 16);

        balloon.mouseUp (mouseAt (balloon, { 10.0f, 10.0f }));
        EXPECT_FALSE (balloon.isVisible());
        EXPECT_FALSE (balloon.isOnDesktop()) << "a hidden notice keeps no window and no timer of its own";
    }
}

// A display that tells no refresh rate is painted at the common 60 Hz, not at
// JUCE's 100 Hz fallback; a rate of its own stays.
TEST (VBlankRates, ADisplayWithoutARateGetsTheCommonOne)
{
    auto& displays = const_cast<juce::Displays&> (juce::Desktop::getInstance().getDisplays()).displays;
    if (displays.isEmpty())
        GTEST_SKIP() << "needs an X display";
    const auto own = displays.getReference (0).verticalFrequencyHz;
    struct Case
    {
        std::optional<double> told;
        double painted;
        bool given;
    };
    for (const auto& c : { Case { std::nullopt, 60.0, true }, Case { 0.0, 60.0, true }, Case { 0.4, 60.0, true },
                           Case { 75.0, 75.0, false }, Case { 59.94, 59.94, false } })
    {
        SCOPED_TRACE (c.told.value_or (-1.0));
        displays.getReference (0).verticalFrequencyHz = c.told;
        EXPECT_EQ (VBlankRest::giveUnknownRatesTheCommonRate(), c.given);
        EXPECT_EQ (displays.getReference (0).verticalFrequencyHz, std::optional<double> (c.painted));
        EXPECT_FALSE (VBlankRest::giveUnknownRatesTheCommonRate()) << "given twice";
    }
    displays.getReference (0).verticalFrequencyHz = own;
}

// The window's peer's vblanks carry the tick while they come, shown or
// minimised (where they were not made to rest), each tick on the first one at
// or after it is due; without a peer the timer ticks again. Showing and
// hiding are told once each.
TEST_F (ContentPages, TheTickRidesTheWindowsVBlanksWhileThePeerHasThem)
{
    if (juce::SystemStats::getEnvironmentVariable ("DISPLAY", {}).isEmpty())
        GTEST_SKIP() << "needs an X display";
    Engine engine;
    ui::Content content (&engine, nullptr);
    double now = 0.0;
    content.clock = [&] { return now; };
    std::vector<bool> told;
    content.onWindowShownChanged = [&] (bool shown) { told.push_back (shown); };
    content.runTick();
    content.runTick();
    EXPECT_EQ (told, std::vector<bool> { false }) << "off the desktop nothing shows";

    // On the desktop and shown: the timer's first tick hands over.
    content.addToDesktop (0);
    content.setVisible (true);
    const int before = content.tickCounter;
    for (int i = 0; i < 250 && content.tickCounter == before; ++i)
        juce::MessageManager::getInstance()->runDispatchLoopUntil (20);
    ASSERT_EQ (content.tickCounter, before + 1);
    ASSERT_TRUE (content.getTickPacer().ridesVBlank());
    EXPECT_EQ (told, (std::vector<bool> { false, true }));

    const auto vBlanksUntil = [&] (int lastMs) {
        for (int ms = (int) now + 10; ms <= lastMs; ms += 10)
        {
            now = ms;
            content.vBlankCallback();
        }
    };
    vBlanksUntil (990);
    EXPECT_EQ (content.tickCounter, before + 1 + 30);

    // Minimised, its repaint timer not made to rest: the vblanks carry on.
    content.windowMinimised = true;
    vBlanksUntil (1980);
    EXPECT_EQ (content.tickCounter, before + 1 + 60);
    EXPECT_TRUE (content.getTickPacer().ridesVBlank());
    EXPECT_EQ (told, (std::vector<bool> { false, true, false }));

    // Off the desktop no vblank comes: the timer's watch ticks and keeps it.
    content.removeFromDesktop();
    now = 2100.0;
    const int off = content.tickCounter;
    for (int i = 0; i < 250 && content.tickCounter == off; ++i)
        juce::MessageManager::getInstance()->runDispatchLoopUntil (20);
    ASSERT_EQ (content.tickCounter, off + 1);
    EXPECT_FALSE (content.getTickPacer().ridesVBlank());
    EXPECT_EQ (content.getTickPacer().timerIntervalMs(), ui::TickPacer::tickMs);
}

// Left alone, the window's repaint timer rests: the tick leaves its vblanks at
// once, keeps its pace on its own timer and paints what it moved itself; a
// touch brings the vblanks back, and the tick rides them again.
TEST_F (ContentPages, LeftAloneTheTickKeepsItsPaceAndPaintsWhatItMoved)
{
    if (juce::SystemStats::getEnvironmentVariable ("DISPLAY", {}).isEmpty())
        GTEST_SKIP() << "needs an X display";
    VBlankRest::giveUnknownRatesTheCommonRate();
    Engine engine;
    ui::Content content (&engine, nullptr);
    struct Moved : juce::Component
    {
        int paints = 0;
        void paint (juce::Graphics&) override { ++paints; }
    } moved;
    content.addAndMakeVisible (moved);
    moved.setBounds (10, 10, 20, 20);
    content.addToDesktop (0);
    content.setVisible (true);
    const auto pumpFor = [&] (int ms) {
        const auto until = juce::Time::getMillisecondCounterHiRes() + ms;
        while (juce::Time::getMillisecondCounterHiRes() < until)
        {
            moved.repaint(); // something moves between the ticks
            juce::MessageManager::getInstance()->runDispatchLoopUntil (5);
        }
    };
    for (int i = 0; i < 250 && ! content.getTickPacer().ridesVBlank(); ++i)
        pumpFor (20);
    ASSERT_TRUE (content.getTickPacer().ridesVBlank());

    VBlankRest rest;
    int vBlanks = 0;
    // As the window does: an ask the window missed is asked again.
    juce::VBlankAttachment seen (&content, [&] {
        ++vBlanks;
        if (rest.onVBlank (*content.getPeer(), juce::Time::getMillisecondCounterHiRes()))
            content.vBlankSlowed();
    });
    ASSERT_TRUE (rest.idle (*content.getPeer(), juce::Time::getMillisecondCounterHiRes()));
    content.vBlankSlowed();
    EXPECT_FALSE (content.getTickPacer().ridesVBlank()) << "the tick waited on vblanks that slow down";
    pumpFor (1200);

    const int ticks = content.tickCounter, paints = moved.paints, blanks = vBlanks;
    pumpFor (1000);
    EXPECT_LE (vBlanks - blanks, 3) << "the repaint timer did not rest";
    EXPECT_GE (content.tickCounter - ticks, 15) << "the tick lost its pace";
    // A tick whose last paint the X server has not yet taken leaves its
    // repaints to the next: on a loaded machine not every tick paints.
    EXPECT_GE (moved.paints - paints, (content.tickCounter - ticks) / 2) << "the tick's repaints waited for a vblank";
    EXPECT_FALSE (content.getTickPacer().ridesVBlank());

    rest.busy (*content.getPeer());
    for (int i = 0; i < 150 && ! content.getTickPacer().ridesVBlank(); ++i)
        pumpFor (20);
    ASSERT_TRUE (content.getTickPacer().ridesVBlank()) << "touched, the tick never rode the vblanks again";
    const int rode = vBlanks, ticked = content.tickCounter;
    pumpFor (500);
    EXPECT_GE (vBlanks - rode, 20) << "the display's rate did not come back";
    EXPECT_GE (content.tickCounter - ticked, 8) << "the tick lost its pace on the vblanks";
    EXPECT_TRUE (content.getTickPacer().ridesVBlank());
    content.removeFromDesktop();
}

// The setup guide's own timer (its microphone meter) and the update notice's
// pulse wake the program 30 times a second each: only while the window shows.
TEST_F (ContentPages, TheOverlaysTimersRunOnlyWhileTheWindowShows)
{
    if (juce::SystemStats::getEnvironmentVariable ("DISPLAY", {}).isEmpty())
        GTEST_SKIP() << "needs an X display";
    Engine engine;
    ui::Content content (&engine, nullptr);
    auto* guide = dynamic_cast<ui::KurulumRehberi*> (content.setupGuide.get());
    auto* indicator = dynamic_cast<guncelleme::UygulamaIci*> (content.updateNotice.get());
    ASSERT_NE (guide, nullptr);
    ASSERT_NE (indicator, nullptr);
    const auto running = [&] { return std::pair { guide->isTimerRunning(), indicator->isAnimating() }; };
    content.addToDesktop (0);
    content.setVisible (true);
    content.runTick();
    content.openSetupGuide();
    guncelleme::Durum ready;
    ready.yanitAlindi = true;
    ready.asama = "hazir";
    ready.yeni = "1.1.0";
    indicator->setStatus (ready);
    ASSERT_TRUE (guide->isVisible());
    EXPECT_EQ (running(), std::pair (true, true));

    content.setVisible (false);
    content.runTick();
    EXPECT_EQ (running(), std::pair (false, false)) << "a hidden window's overlays kept their timers";
    indicator->setStatus (ready); // news while hidden
    EXPECT_FALSE (indicator->isAnimating());
    content.setVisible (true);
    content.runTick();
    EXPECT_EQ (running(), std::pair (true, true));
    EXPECT_EQ (guide->getTimerInterval(), 33);

    // Opened while nothing shows, the guide waits for the window.
    guide->finish (false);
    EXPECT_FALSE (guide->isTimerRunning());
    content.setVisible (false);
    content.runTick();
    content.openSetupGuide();
    EXPECT_FALSE (guide->isTimerRunning());
    content.setVisible (true);
    content.runTick();
    EXPECT_TRUE (guide->isTimerRunning());
    content.removeFromDesktop();
}

TEST_F (ContentPages, StateFileProblemsAreLoggedAndShownOnce)
{
    const auto stateFile = appData().getChildFile ("state.json");
    ASSERT_TRUE (stateFile.getParentDirectory().createDirectory());
    ASSERT_TRUE (stateFile.replaceWithText (R"({"version": 2, "theme": 2, "stripNames": ["Mik)"));

    juce::StringArray shown;
    ui::ContentParts parts;
    parts.showNotice = [&shown] (ui::Content&, const juce::String& text, bool problem) {
        EXPECT_TRUE (problem);
        shown.add (text);
    };
    PartsScope scope (parts);

    juce::File kept;
    {
        Engine engine;
        ui::Content content (&engine, nullptr);
        kept = content.state.keptStateFile;
        ASSERT_TRUE (kept.existsAsFile());
        ASSERT_EQ (shown.size(), 1);
        EXPECT_TRUE (shown[0].contains (kept.getFullPathName())) << shown[0];
        EXPECT_EQ (content.lastNotice, shown[0]);
    }
    EXPECT_EQ (kept.loadFileAsString(), R"({"version": 2, "theme": 2, "stripNames": ["Mik)");
    EXPECT_TRUE (stateFile.existsAsFile()) << "the defaults went to a new file";
    EXPECT_EQ (shown.size(), 1);

    // A folder in the file's place: the saves fail, once told and logged.
    ASSERT_TRUE (stateFile.deleteFile());
    ASSERT_TRUE (stateFile.createDirectory());
    {
        Engine engine;
        ui::Content content (&engine, nullptr);
        EXPECT_NE (content.state.save(), "");
        EXPECT_NE (content.state.save(), "");
        ASSERT_EQ (shown.size(), 2);
        EXPECT_TRUE (shown[1].startsWith (juce::String (juce::CharPointer_UTF8 ("Ayarlar kaydedilemedi: "))))
            << shown[1];
    }
    EXPECT_EQ (shown.size(), 2) << "the last save at the end says nothing new";

    const auto log = appData().getChildFile ("acilis.log").loadFileAsString();
    EXPECT_TRUE (log.contains ("durum dosyasi: " + shown[0])) << log;
    EXPECT_TRUE (log.contains ("durum dosyasi: " + shown[1])) << log;
}

} // namespace bramo::test
