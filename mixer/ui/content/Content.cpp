/*
 * Builds the window's whole interface as a component of fixed size and carries it from start-up to
 * shutdown. Construction makes the children from the factories in contentParts(), loads the stored
 * state, opens the engine's devices, starts the companion link and finally the tick timer.
 * Afterwards page switches go through setPage(), which changes what is visible and then calls
 * refresh() to turn the state and engine status into texts and let the shown page reload. The
 * engine may be null: device status, metering and the link are then skipped while layout and pages
 * still work. The destructor stops the tick before it takes the rest apart and saves the state
 * last.
 */
#include "ui/content/Content.h"
#include "ui/update/UpdateIndicator.h"

#include "ui/widgets/BramoLookAndFeel.h"
#include "ui/content/ContentWiring.h"
#include "ui/overlays/KurulumRehberi.h"
#include "ui/widgets/Palette.h"
#include "ui/widgets/ShownKey.h"
#include "ui/content/StartupLog.h"

#include "bridges/KalvorBaglanti.h"
#include "app/VoicemeeterImport.h"
#include "engine/DeviceNames.h"
#include "engine/Engine.h"

#include <cmath>

namespace bramo::ui
{

namespace
{
// Never returns null, so the layout and visibility code can dereference the children unchecked. An
// empty factory and one that returns null both end in a plain component.
std::unique_ptr<juce::Component> build (const ContentParts::Factory& factory, Content& content)
{
    if (factory)
        if (auto made = factory (content))
            return made;
    return std::make_unique<juce::Component>();
}
} // namespace

// The order matters: the children must exist before setSize(), because that calls resized(), which
// positions them. They also come before the state is loaded, since a load problem is shown through
// the notice part. The tick timer starts last, when everything a tick may touch is in place.
Content::Content (Engine* e, BramoLookAndFeel* lf)
    : engine (e), state (e), lookAndFeel (lf), clock ([] { return juce::Time::getMillisecondCounterHiRes(); })
{
    targetContext.engine = engine;

    const auto& parts = contentParts();
    buildChildren (parts);
    setSize (1654, 897);

    loadStateAndOpenEngine (parts);
    setUpEngineErrorText();

    state.midiInputs.updateOpenInputs();
    state.midiOutputs.rescan();

    startLink();

    wireContent (*this);

    showPage (mixerPage);
    refresh();
    tickTimer.start (tickPacer.timerIntervalMs());

    // The window is on screen by then.
    juce::Timer::callAfterDelay (startupCheckDelayMs, [safe = juce::Component::SafePointer<Content> (this)] {
        // The content can be destroyed within the delay; the safe pointer is null by then and the
        // check is dropped.
        if (safe != nullptr)
            safe->runStartupCheck();
    });
}

void Content::buildChildren (const ContentParts& parts)
{
    sidebar = build (parts.sidebar, *this);
    topBar = build (parts.topBar, *this);
    mixerPanel = build (parts.mixerPanel, *this);
    rightPanel = build (parts.rightPanel, *this);
    fxPage = build (parts.fxPage, *this);
    settingsPage = build (parts.settingsPage, *this);
    midiPage = build (parts.midiPage, *this);
    spatialPage = build (parts.spatialPage, *this);
    learnOverlay = build (parts.learnOverlay, *this);
    setupGuide = build (parts.setupGuide, *this);
    tour = build (parts.tour, *this);
    updateNotice = build (parts.updateNotice, *this);
    notice = build (parts.notice, *this);

    learnOverlay->setWantsKeyboardFocus (true);
    notice->setInterceptsMouseClicks (false, false);
    tickViews = {
        dynamic_cast<TopBarTick*> (topBar.get()),         dynamic_cast<MixerPanelTick*> (mixerPanel.get()),
        dynamic_cast<RightPanelTick*> (rightPanel.get()), dynamic_cast<FxPageTick*> (fxPage.get()),
        dynamic_cast<MidiPageTick*> (midiPage.get()),     dynamic_cast<LearnOverlayTick*> (learnOverlay.get())
    };

    // It fills itself whole: the main component's background is never painted below.
    setOpaque (true);

    // Later children lie on top.
    addAndMakeVisible (windowButtons);
    for (auto* c : { sidebar.get(), topBar.get(), mixerPanel.get(), rightPanel.get(), fxPage.get(), settingsPage.get(),
                     midiPage.get(), spatialPage.get() })
        addAndMakeVisible (c);
    addChildComponent (engineErrorText);
    for (auto* c : { learnOverlay.get(), setupGuide.get(), tour.get(), updateNotice.get(), notice.get() })
        addChildComponent (c);
}

// The state file, the palette it names, and the engine on the stored setup.
void Content::loadStateAndOpenEngine (const ContentParts& parts)
{
    // Both hooks are set before load(), otherwise a problem met while loading would go unreported.
    state.writeLog = [] (const juce::String& line) { writeStartupLog (line); };

    // A state file kept aside at load and a failed save are logged and shown.
    state.onStateFileProblem = [this] (const juce::String& text) {
        writeStartupLog ("durum dosyasi: " + text);
        showNotice (text, true);
    };

    const auto loadedSetup = state.load();

    // The theme is known only after the load, and the look and feel takes its colours from the
    // palette, so these steps cannot be swapped.
    palette() = makePalette (state.theme);
    if (lookAndFeel != nullptr)
        BramoLookAndFeel::applyPalette (*lookAndFeel);

    // The stored setup has to be in the state before either way of opening the devices runs,
    // because they read it from there.
    state.storedSetup = loadedSetup;
    state.setupStored = true;
    if (parts.openEngine)
        engineError = parts.openEngine (*this);
    else if (engine != nullptr)
        engineError = state.openEngineWithFallback();
    writeStartupLog (engineOpenedLogLine (engineError, state.onDefaultDevice,
                                          engine != nullptr ? engine->getClosedSecondaryDevices (true).size() : 0,
                                          engine != nullptr ? engine->getClosedSecondaryDevices (false).size() : 0));
}

void Content::setUpEngineErrorText()
{
    engineErrorText.setText (engineError, juce::dontSendNotification);
    engineErrorText.setJustificationType (juce::Justification::centred);
    engineErrorText.setFont (juce::Font (17.0f, juce::Font::bold));
    engineErrorText.setInterceptsMouseClicks (false, false);
}

void Content::startLink()
{
    // Without a listener or an announcement the mixer simply runs unlinked.
    if (engine == nullptr)
        return;
    // The link keeps pointers into the engine, so the engine must outlive it. The return memory is
    // set before listening starts, so that it is in place for the first request.
    link = std::make_unique<KalvorBaglanti> (&engine->linkSend, "1.0.0");
    link->returnMemory = &engine->linkReturn;
    link->startListening();
}

void Content::runStartupCheck()
{
    writeStartupLog (state.setupDone ? "kurulum yapilmis" : "kurulum rehberi aciliyor");
    if (! state.setupDone)
        openSetupGuide();
    else if (const auto& offer = contentParts().offerVoicemeeterImport)
        offer (*this);
}

Content::~Content()
{
    // The tick goes first, as it uses the children, the state and the link that are taken down
    // below. The problem hook is replaced before the final save because the old one would show a
    // notice on a content that is going away.
    tickTimer.stop();
    TickPaints::held = false; // only a content's tick holds them
    unwireContent (*this);
    link.reset();
    // Nothing can be shown any more, but a failed last save is still logged.
    state.onStateFileProblem = [] (const juce::String& text) { writeStartupLog ("durum dosyasi: " + text); };
    (void) state.save(); // reported through the log above
}

// The default-device remark appears only together with an error. Error "X" on the default device
// with one closed input gives "motor acildi: X (varsayilan cihazla calisiyor), acilamayan 1 giris
// 0 cikis".
juce::String Content::engineOpenedLogLine (const juce::String& error, bool onDefaultDevice, int closedInputs,
                                           int closedOutputs)
{
    auto line = juce::String ("motor acildi");
    if (error.isNotEmpty())
        line << ": " << error << (onDefaultDevice ? " (varsayilan cihazla calisiyor)" : "");
    line << ", acilamayan " << closedInputs << " giris " << closedOutputs << " cikis";
    return line;
}

void Content::paint (juce::Graphics& g)
{
    // Being painted means the window is showing again. The fill below must cover the whole area,
    // since the component is declared opaque.
    windowMinimised = false;
    g.fillAll (pc (pal::windowBackground));
}

// The numbers belong to the fixed design size and leave gaps of 7: the sidebar ends at 130 and the
// next column starts at 137, the mixer panel ends at 1137 and the right panel starts at 1144. The
// right edges meet 1654 and the bottom edges 897, so a changed width must be balanced in its
// neighbour.
void Content::resized()
{
    sidebar->setBounds (0, 0, 130, 897);
    topBar->setBounds (137, 0, 1517, 150);
    mixerPanel->setBounds (137, 157, 1000, 740);
    rightPanel->setBounds (1144, 157, 510, 740);
    for (auto* page : { fxPage.get(), settingsPage.get(), midiPage.get(), spatialPage.get() })
        page->setBounds (137, 157, 1517, 740);
    for (auto* overlay : { learnOverlay.get(), setupGuide.get(), tour.get() })
        overlay->setBounds (0, 0, 1654, 897);

    windowButtons.setBounds (1568, 6, 80, 26);
    // The window buttons were added first and would lie under the full-size overlays; raising them
    // keeps them clickable. The false argument leaves the keyboard focus where it is.
    windowButtons.toFront (false);
    updateNotice->setBounds (5, 5, 32, 32);
    updateNotice->toFront (false);
    notice->setBounds (497, 166, 660, 46);
    engineErrorText.setBounds (147, 847, 1497, 40);
}

// Switches visibility and metering only, without reloading anything; setPage() adds the refresh.
// On the effects page a selected strip of 9 is metered as 7, and on other pages -1 is stored.
void Content::showPage (int page)
{
    currentPage = page;
    mixerPanel->setVisible (page == mixerPage);
    rightPanel->setVisible (page == mixerPage);

    // Only the effects page meters a channel, always one of the eight.
    const int metered = page == effectsPage ? juce::jlimit (0, 7, state.selectedStrip) : -1;
    if (engine != nullptr)
        engine->meteredStrip.exchange (metered);

    fxPage->setVisible (page == effectsPage);
    midiPage->setVisible (page == midiPageIndex);
    settingsPage->setVisible (page == settingsPageIndex);
    spatialPage->setVisible (page == spatialPageIndex);
}

void Content::setPage (int page)
{
    showPage (page);
    refresh();
}

void Content::refresh()
{
    // Clamped so that an index outside the four scenes still names one: 5 reads the last entry.
    statusTexts.scene = state.sceneNames[(size_t) juce::jlimit (0, 3, state.currentScene)];
    if (engine != nullptr)
    {
        const auto status = engine->getStatus();
        statusTexts.sampleRate = sampleRateText (status.masterRunning, status.sampleRate);
        statusTexts.buffer = bufferText (status.masterRunning, status.bufferSize, status.clockMode);
        statusTexts.latency = latencyText (status.masterRunning, status.inputLatencyMs, status.outputLatencyMs);
        // The error from start-up stays visible while the master is stopped or the default device
        // stands in for the stored one. It disappears once neither holds, though the text itself
        // is kept.
        engineErrorText.setVisible (engineError.isNotEmpty() && (! status.masterRunning || state.onDefaultDevice));
    }
    // An imported state may have turned the volume keys on or off.
    applyVolumeKeys();
    // After the status texts: the sidebar shows them.
    if (const auto& refreshPage = contentParts().refreshPage)
        refreshPage (*this, currentPage);

    // Set again on each refresh so that the label follows a changed palette.
    engineErrorText.setColour (juce::Label::textColourId, pc (pal::text));
    engineErrorText.setColour (juce::Label::backgroundColourId, pc (pal::raised));
    engineErrorText.setColour (juce::Label::outlineColourId, pc (pal::accent));
    sidebar->repaint();
}

// The overlay's target is cleared so that no half-chosen control remains when learn mode is
// entered again. Calling resized() restores the bounds and puts the window buttons and update
// notice back on top.
void Content::openMidiPageFromLearnMode()
{
    learnOverlay->setVisible (false);
    if (auto* overlay = learnOverlayTick())
        overlay->target = {};
    setPage (midiPageIndex);
    resized();
    (void) state.save(); // the next save tries again
}

void Content::showNotice (const juce::String& text, bool problem)
{
    lastNotice = text;
    if (const auto& show = contentParts().showNotice)
        show (*this, text, problem);
}

// Learn mode is left first because that path ends on the MIDI page; the switch to the mixer page
// must come after it to win.
void Content::openSetupGuide()
{
    if (learnOverlay->isVisible())
        openMidiPageFromLearnMode();

    tour->setVisible (false);
    setPage (mixerPage);

    // The guide's lists start from a fresh scan.
    if (engine != nullptr)
        engine->scanAllDeviceTypes();

    auto* guide = dynamic_cast<KurulumRehberi*> (setupGuide.get());
    if (guide != nullptr)
    {
        const auto voicemeeterFile = findVoicemeeterSettingsFile();
        guide->resetForOpening (voicemeeterFile.getFullPathName(), state.keepInTray);
        // The guide's own button takes the place of the separate offer.
        if (voicemeeterFile.existsAsFile())
            state.voicemeeterAsked = true;
        guide->goToStep (0);
    }

    setupGuide->setVisible (true);
    setupGuide->toFront (true);
    // Must follow setVisible (true), as the guide's timer starts only for a visible guide. While
    // tick paints are held the timers stay stopped.
    runOverlayTimers (! TickPaints::held);
    windowButtons.toFront (false);
}

void Content::runOverlayTimers (bool run)
{
    if (auto* indicator = dynamic_cast<guncelleme::UygulamaIci*> (updateNotice.get()))
        indicator->setWindowShown (run);
    auto* guide = dynamic_cast<KurulumRehberi*> (setupGuide.get());
    if (guide == nullptr)
        return;
    if (run && guide->isVisible())
        guide->startTimer (33);
    else
        guide->stopTimer();
}

// The 1 Hz tolerance accepts a measured rate: 44099.6 still reads "44.1 kHz". Other rates are
// rounded to whole kilohertz, so 47999.8 reads "48 kHz".
juce::String Content::sampleRateText (bool running, double rate)
{
    if (! running)
        return "-";
    if (std::abs (rate - 44100.0) < 1.0)
        return "44.1 kHz";
    return juce::String ((long long) std::nearbyint (rate / 1000.0)) + " kHz";
}

// A running device with 480 samples gives "480", followed by the clock remark in clock mode.
juce::String Content::bufferText (bool running, int bufferSize, bool clockMode)
{
    if (! running)
        return "-";
    return juce::String (bufferSize) + (clockMode ? bramo::fromUtf8 (" · Kalvor saati") : juce::String());
}

// The sum is rounded, not its parts: 5.24 and 10.0 give "15.2 ms".
juce::String Content::latencyText (bool running, double inputMs, double outputMs)
{
    if (! running)
        return bramo::fromUtf8 ("kapalı");
    return juce::String (inputMs + outputMs, 1) + " ms";
}

std::unique_ptr<Content> makeContent (Engine* engine, BramoLookAndFeel* lookAndFeel)
{
    return std::make_unique<Content> (engine, lookAndFeel);
}

} // namespace bramo::ui
