#pragma once

#include "ui/content/ContentParts.h"
#include "ui/content/TickSchedule.h"
#include "ui/content/TickTimer.h"
#include "ui/pages/TickViews.h"
#include "app/AppState.h"
#include "midi/MidiTargetContext.h"
#include "ui/widgets/WindowButtons.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>
#include <vector>

namespace bramo
{
class Engine;
class KalvorBaglanti;
} // namespace bramo

namespace bramo::ui
{

class BramoLookAndFeel;
struct PeriodicSteps;

enum PageIndex : int
{
    mixerPage = 0,
    effectsPage = 1,
    midiPageIndex = 2,
    settingsPageIndex = 3,
    spatialPageIndex = 4
};

// The sidebar's four status texts, as the last refresh made them.
struct StatusTexts
{
    juce::String scene;
    juce::String sampleRate { "-" };
    juce::String buffer { "-" };
    juce::String latency { "-" };
};

// The whole visible interface of the main window, laid out at the fixed design
// size 1654 × 897; the main component scales it to the window.
class Content : public juce::Component
{
public:
    Content (Engine* engine, BramoLookAndFeel* lookAndFeel);
    ~Content() override;

    void setPage (int page);
    void refresh();
    void openMidiPageFromLearnMode();
    void openSetupGuide();
    // Opens the setup guide while the setup is not done, else offers the
    // Voicemeeter import; runs once, this long after construction.
    void runStartupCheck();
    static constexpr int startupCheckDelayMs = 1500;

    // One notice line for the user, through the content's notice part.
    void showNotice (const juce::String& text, bool problem);

    void paint (juce::Graphics&) override;
    void resized() override;

    // Texts of the sidebar's status lines for a master device's figures.
    static juce::String sampleRateText (bool running, double sampleRate);
    static juce::String bufferText (bool running, int bufferSize, bool clockMode);
    static juce::String latencyText (bool running, double inputLatencyMs, double outputLatencyMs);

    Engine* getEngine() const noexcept { return engine; }
    juce::Component* getTopBar() const noexcept { return topBar.get(); }

    Engine* const engine;
    AppState state;
    BramoLookAndFeel* const lookAndFeel;

    WindowButtons windowButtons;
    std::unique_ptr<juce::Component> sidebar, topBar, mixerPanel, rightPanel, fxPage, settingsPage, midiPage,
        spatialPage, learnOverlay, setupGuide, tour;
    int midiRescanCounter = 0;
    std::unique_ptr<juce::Component> updateNotice, notice;
    int currentPage = mixerPage;
    int settingsRepaintCounter = 0;
    int tickCounter = 0;
    bool linkStateShown = false;
    // The window was found minimised; its next paint (the expose on its return) ends that.
    bool windowMinimised = false;
    // Told when the window starts or stops showing anything (hidden, minimised, back).
    std::function<void (bool shown)> onWindowShownChanged;
    // Told when the tick finds the window minimised; returns whether the
    // vblank rests (the tick then keeps its own timer) until vBlankResumed().
    std::function<bool()> onFoundMinimised;
    // Asked twice a second while the vblank rests: whether the window is back
    // and its vblank woken. A window manager that keeps a minimised window
    // mapped maps nothing on its way back; this look sees it without a round
    // trip to X.
    std::function<bool()> onLookForReturn;
    void vBlankResumed() noexcept { vBlankResting = false; }
    // The window's vblanks were asked to slow right down while it is left
    // alone: the tick leaves them at once, keeps its pace on its own timer and
    // paints what it moved itself, until vblanks come at a tick's pace again
    // slowHoldMs after the last such ask: longer than the window takes to
    // see an ask missed and ask again, and a vblank before then may still
    // come at the old rate.
    void vBlankSlowed();
    static constexpr double slowHoldMs = 1000.0;
    std::unique_ptr<KalvorBaglanti> link; // the companion link; null without an engine

    // The 33 ms tick (the timer's callback); tests run it by hand.
    void runTick();
    static constexpr float tickSeconds = 0.033333335f;
    // A vblank of the window's peer: the tick rides these while they come.
    void vBlankCallback();
    const TickPacer& getTickPacer() const noexcept { return tickPacer; }

    // The retrospective buffer switched by a long press of the capture key; the
    // seams of the same names take their place when set.
    void startBuffer (int seconds);
    void stopBuffer();

    // The retrospective recorder's controls: the capture hot key, its buffer
    // menu and saving the recent moments (0 seconds: the whole buffer).
    void applyCaptureHotkey();
    // The volume keys' handler, set only while the setting wants it.
    void applyVolumeKeys();
    void handleCaptureKey (bool pressed);
    void showBufferMenu();
    void handleBufferMenuResult (int id);
    void saveRecentMoments (double seconds);

    // The buffer menu as the user sees it; an item with id 0 is a separator.
    struct BufferMenuItem
    {
        int id = 0;
        juce::String text;
        bool enabled = true;
        bool ticked = false;
    };
    struct BufferMenu
    {
        juce::String header;
        std::vector<BufferMenuItem> items;
    };
    static BufferMenu makeBufferMenu (const AppState& state);
    static constexpr int bufferLengths[7] = { 60, 120, 300, 600, 900, 1200, 0 };

    // The MIDI page's and the learn overlay's tick members: the page's own
    // once it is one, else the content's stand-in.
    MidiPageTick& midiPageTick();
    LearnOverlayTick* learnOverlayTick();

    midi::MidiTargetContext targetContext;
    double capturePressMs = -1.0;   // -1 while the capture key is up
    bool volumeKeysHandled = false; // this content's volume-key handler is set
    bool captureLongPressHandled = false;
    // The high-resolution millisecond counter; tests give their own.
    std::function<double()> clock;

    StatusTexts statusTexts;
    juce::String engineError; // the error text of opening the devices at start
    juce::String lastNotice;  // the text of the last notice shown
    // That error, on screen while no A1 device runs: a first start on a machine
    // whose devices fail must not look like a working desk.
    juce::Label engineErrorText;

    // The start-up log line about the devices opened at start.
    static juce::String engineOpenedLogLine (const juce::String& error, bool onDefaultDevice, int closedInputs,
                                             int closedOutputs);

private:
    void buildChildren (const ContentParts& parts);
    void loadStateAndOpenEngine (const ContentParts& parts);
    void setUpEngineErrorText();
    void startLink();
    void timerCallback();
    void showPage (int page);
    void tickMeters();
    // The tick's steps, in the order runTick takes them.
    void noteWindowShown();
    void tickShownPage (float dt, MidiPageTick& midiPageState);
    void tickMidi (float dt, MidiPageTick& midiPageState);
    void runPeriodicSteps (const PeriodicSteps& periodic);
    void handleCaptureLongPress();
    void showLinkState();
    // Runs the tick, then lets the pacer choose what wakes the next one.
    void tickAndPace();

    MidiPageTick ownMidiPageTick;
    // The children's tick views, looked up once when they are built: the tick
    // runs 30 times a second, shown or not.
    struct TickViews
    {
        TopBarTick* topBar = nullptr;
        MixerPanelTick* mixerPanel = nullptr;
        RightPanelTick* rightPanel = nullptr;
        FxPageTick* fxPage = nullptr;
        MidiPageTick* midiPage = nullptr;
        LearnOverlayTick* learnOverlay = nullptr;
    } tickViews;
    // The setup guide's own timer (its microphone meter) and the update
    // notice's pulse run only while the window shows.
    void runOverlayTimers (bool run);
    TickPacer tickPacer;
    TickTimer tickTimer { [this] { timerCallback(); } };
    bool windowShownNoted = true;
    bool vBlankResting = false;
    bool vBlankSlow = false;
    double lastVBlankMs = -1.0e9, slowedMs = 0.0;
    juce::VBlankAttachment vBlank { this, [this] { vBlankCallback(); } };

    JUCE_DECLARE_WEAK_REFERENCEABLE (Content)
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (Content)
};

std::unique_ptr<Content> makeContent (Engine* engine, BramoLookAndFeel* lookAndFeel);

} // namespace bramo::ui
