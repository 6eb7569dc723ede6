#pragma once

#include "ui/widgets/FlatButton.h"
#include "update/Durum.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <atomic>
#include <functional>
#include <memory>

namespace bramo::guncelleme
{

namespace gorunum
{
struct Step;
}

// The update window's content: a worker thread that drives the update through the
// service and a view of how far it has come.
class Ekran : public juce::Component, private juce::Timer, private juce::Thread
{
public:
    // What the view shows; changed by the worker through updateView only.
    struct Gorunum
    {
        int stage = 0; // 0 checking, 1 downloading, 2 installing, 3 done, 4 message
        juce::String currentVersion, newVersion, notes, title, detail;
        bool mandatory = false;
        juce::int64 totalBytes = 0, downloadedBytes = 0;
    };

    // What the worker needs from the world, so tests can run it against a
    // scripted service on a clock of their own.
    struct Hooks
    {
        std::function<Durum (const juce::String& command)> query;
        // Pauses; ends early when the thread is asked to stop. False when it must stop.
        std::function<bool (int milliseconds)> pause;
        std::function<juce::uint32()> now;
    };

    Ekran (const juce::File& target, bool fromTray, Hooks hooks = {});
    ~Ekran() override;

    void mouseDown (const juce::MouseEvent&) override;
    void mouseDrag (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;
    void paint (juce::Graphics&) override;
    void resized() override;

    void updateView (const std::function<void (Gorunum&)>& change);
    void showMessage (const juce::String& title, const juce::String& detail);
    // Starts the target with "--guncelleme-atla" (and "--tray") and quits the
    // application 700 ms later.
    void launchTarget();
    // "Tekrar dene": the worker starts again from the beginning.
    void retry();

    Gorunum view() const;
    int getLastStep() const;
    juce::Rectangle<float> getNotNowArea() const noexcept { return notNowArea; }
    bool takeSkipRequest() { return skipRequested.exchange (false); }
    bool isSkipRequested() const noexcept { return skipRequested.load(); }
    int launchCount() const noexcept { return launches.load(); }
    bool isWorkerRunning() const { return isThreadRunning(); }
    bool waitForWorker (int timeoutMs) const { return waitForThreadToExit (timeoutMs); }
    const juce::File& getTarget() const noexcept { return target; }
    bool isFromTray() const noexcept { return fromTray; }
    float getPhase() const noexcept { return phase; }
    void setPhase (float p) noexcept { phase = p; }

    bramo::ui::FlatButton retryButton, openButton;

    static constexpr int width = 520, height = 372;
    static constexpr int quitDelayMs = 700;

private:
    void run() override;
    void timerCallback() override;
    void stopWorker (int timeoutMs);

    // The worker's steps; false when the run ends there, its message shown.
    bool reachService (Durum&);
    bool waitForCheck (Durum&);
    bool followDownload (Durum&);
    bool pollStatus (Durum&, int pauseMs);
    bool waitForInstaller (Durum&, const juce::String& newVersion, juce::StringPairArray& status);
    void finishUpdate (const juce::String& newVersion);
    void showUnreachable();
    juce::File installLog() const;

    // The parts of the view.
    void paintBackground (juce::Graphics&, juce::Colour accent);
    void paintHeader (juce::Graphics&, const Gorunum&, juce::Colour accent);
    void paintStageText (juce::Graphics&, const Gorunum&, float contentWidth);
    void paintProgressBar (juce::Graphics&, const Gorunum&, juce::Colour accent, float contentWidth);
    void paintSteps (juce::Graphics&, const Gorunum&, int lastStep, juce::Colour accent, float contentWidth);
    void paintStepCircle (juce::Graphics&, const gorunum::Step&, float centreX, juce::Colour accent);
    void paintStepLabel (juce::Graphics&, const gorunum::Step&, int step, float contentWidth);
    void paintNotes (juce::Graphics&, const Gorunum&, juce::Colour accent, float contentWidth);
    void paintFooter (juce::Graphics&, const Gorunum&);

    juce::File target;
    bool fromTray = false;
    Hooks hooks;

    mutable juce::CriticalSection lock;
    Gorunum gorunum;
    int lastStep = -1;
    std::atomic<bool> skipRequested { false };
    std::atomic<int> launches { 0 };

    float phase = 0.0f;
    juce::Rectangle<float> notNowArea;
    juce::ComponentDragger dragger;
    std::unique_ptr<juce::Drawable> logo;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (Ekran)
};

// The frameless window that holds the Ekran.
class Pencere : public juce::DocumentWindow
{
public:
    Pencere (const juce::File& target, bool fromTray, Ekran::Hooks hooks = {});
    ~Pencere() override;

    juce::BorderSize<int> getBorderThickness() override;
    void closeButtonPressed() override;

    Ekran* getEkran() const;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (Pencere)
};

// The program's update-window start: claims the one update window for the whole
// system and makes it for the target of the command line; null while another
// process holds it.
std::unique_ptr<Pencere> createUpdateWindow (const juce::String& commandLine);

// The worker's texts and limits.
namespace ekran
{
inline constexpr int denetleRetries = 20;
inline constexpr int denetleRetryMs = 400;
inline constexpr int checkPollMs = 300;
inline constexpr int maxCheckPolls = 150;
inline constexpr int downloadPollMs = 200;
inline constexpr int installPollMs = 400;
inline constexpr juce::uint32 reaskAfterMs = 8000;
inline constexpr juce::uint32 installLimitMs = 300000;
inline constexpr int versionPolls = 40;
inline constexpr int versionPollMs = 500;
inline constexpr int beforeLaunchMs = 600;

juce::String serviceUnreachableDetail();

// The status folder of a target: "guncelleme" beside it.
juce::File statusFolder (const juce::File& target);

// Writes "yenilikler.txt": the version, then the notes, CR LF line ends, through
// a temporary file. An error text, empty on success.
juce::String writeReleaseNotes (const juce::File& file, const juce::String& version, const juce::String& notes);
} // namespace ekran

// What the view paints, as pure functions of the view state, so the rules can be
// tested without painting.
namespace gorunum
{
juce::String stageTitle (const Ekran::Gorunum&);
juce::String stageText (const Ekran::Gorunum&);
// Empty when no new version is known.
juce::String versionBadge (const Ekran::Gorunum&);

struct Step
{
    bool done = false;
    bool marked = false; // current step, or the failed one in a message
};
// The current step: 0, 1 or 2, or -1 when there is none.
int currentStep (int stage);
std::array<Step, 3> steps (const Ekran::Gorunum&, int lastStep);
// Whether the line from step i to step i + 1 is lit.
bool linkLit (int leftStep, int stage);
float stepCentreX (int step, float contentWidth);

// Left edge of the sweeping segment of a bar without a known fill.
float sweepStart (float phase, float contentWidth);
// Centre of the highlight that runs over the filled part.
float highlightCentre (float phase, float filledWidth);
// Filled fraction of the bar in stage 1 with a known size, 0 to 1.
float fillFraction (const Ekran::Gorunum&);
bool barSweeps (const Ekran::Gorunum&);

bool showsNotes (const Ekran::Gorunum&);
// The notes on one line ("  ·  " for every line feed), or the default text.
juce::String notesText (const Ekran::Gorunum&);
bool showsHint (const Ekran::Gorunum&);
// Where the "Şimdi değil" link goes; empty when it is not shown.
juce::Rectangle<float> notNowBox (const Ekran::Gorunum&, int w, int h);

juce::Colour accent (const Ekran::Gorunum&);
inline constexpr juce::uint32 messageAccent = 0xFFEF5A3C;
} // namespace gorunum

} // namespace bramo::guncelleme
