/*
 * Carries an update through from the first check to the restart of the program, in a small
 * frameless window. Ekran's worker thread sends commands to the update service, follows the
 * download, then watches a status file until the installer is done, and finally leaves the release
 * notes and starts the target. The worker and the painting side share one view state behind a
 * lock; clicks reach the worker through an atomic flag, and the worker reaches components only by
 * posted messages. Each step returns false once the run is over, having shown a message, launched
 * the target or been told to stop. Pencere owns the Ekran, and createUpdateWindow makes one only
 * while it holds the system-wide lock.
 */
#include "ui/update/UpdateWindow.h"

#include "app/ReplaceFile.h"
#include "platform/ChildProcess.h"
#include "platform/NamedLock.h"
#include "platform/Process.h"
#include "ui/widgets/Icons.h"
#include "ui/widgets/Palette.h"
#include "ui/update/UpdateIndicator.h"
#include "update/UpdateLaunch.h"
#include "update/UpdatePipeClient.h"

namespace bramo::guncelleme
{
namespace pal = bramo::ui::pal;

namespace ekran
{
juce::String serviceUnreachableDetail()
{
    return juce::String::fromUTF8 (
        "Kalvor Tessel hizmeti çalışmıyor olabilir. Bilgisayarı yeniden başlatmak çoğu zaman düzeltir.");
}

juce::File statusFolder (const juce::File& target)
{
    return target.getParentDirectory().getChildFile (updateWindowFolderName);
}

// The layout is the one parseReleaseNotes reads back: everything up to the first line feed is the
// version, so the version itself must not contain one. Notes of "a\r\nb\rc" are handed on as
// "a\nbc". A missing folder is created first, and its error text is returned if that fails.
juce::String writeReleaseNotes (const juce::File& file, const juce::String& version, const juce::String& notes)
{
    if (! file.getParentDirectory().isDirectory())
        if (const auto made = file.getParentDirectory().createDirectory(); made.failed())
            return made.getErrorMessage();
    // Line ends of the notes become CR LF like the rest; a stray CR alone is dropped.
    const auto text = version + "\n" + notes.replace ("\r\n", "\n").removeCharacters ("\r");
    return replaceFileWithText (file, text, true);
}
} // namespace ekran

namespace
{
// juce::String's plain const char* constructor expects ASCII, so literals with Turkish letters
// have to come through here.
juce::String T (const char* utf8)
{
    return juce::String::fromUTF8 (utf8);
}
} // namespace

//==============================================================================
Ekran::Ekran (const juce::File& t, bool tray, Hooks h)
    : juce::Thread ("Kalvor Tessel guncelleme"), target (t), fromTray (tray), hooks (std::move (h))
{
    // Each hook is filled in separately, so a caller may replace just one and keep the defaults
    // for the others.
    if (! hooks.query)
        hooks.query = queryService;
    if (! hooks.pause)
        hooks.pause = [this] (int ms) {
            if (threadShouldExit())
                return false;
            // The wait ends early when stopWorker calls notify; the test after it turns that into
            // false, and the worker's steps then unwind.
            wait (ms);
            return ! threadShouldExit();
        };
    if (! hooks.now)
        hooks.now = [] { return juce::Time::getMillisecondCounter(); };

    setSize (width, height);
    setOpaque (true);

    logo = bramo::ui::makeLogo (bramo::ui::pc (pal::logo));

    retryButton.text = "Tekrar dene";
    retryButton.on = true;
    retryButton.onClick = [this] { retry(); };
    openButton.text = T ("Kalvor Tessel'i aç");
    openButton.onClick = [this] { launchTarget(); };
    // Both buttons start hidden; showMessage brings them up and retry hides them again.
    addChildComponent (retryButton);
    addChildComponent (openButton);

    // Last, since run may use the hooks and the view as soon as the thread starts.
    startThread();
    startTimer (16);
}

Ekran::~Ekran()
{
    // The worker uses the hooks, lock and view of this object, so it has to end here, before any
    // member is destroyed.
    stopTimer();
    stopWorker (4000);
}

// Blocks the calling message thread until the worker has ended. The worker must therefore never
// wait for the message thread; it only posts to it.
void Ekran::stopWorker (int timeoutMs)
{
    signalThreadShouldExit();
    notify();
    // Never killed: a pipe transaction is bounded, and a killed thread could
    // leave the view's lock held. One still inside a transaction ends soon after.
    if (! waitForThreadToExit (timeoutMs))
        waitForThreadToExit (-1);
}

void Ekran::updateView (const std::function<void (Gorunum&)>& change)
{
    const juce::ScopedLock sl (lock);
    change (gorunum);
    // lastStep remembers how far the run got. A message (stage 4) leaves it untouched, so the view
    // can still mark the step that failed.
    if (gorunum.stage == 1)
        lastStep = 0;
    else if (gorunum.stage == 2)
        lastStep = 1;
}

// Returns a copy, so a reader gets one consistent state and need not hold the lock while using it.
Ekran::Gorunum Ekran::view() const
{
    const juce::ScopedLock sl (lock);
    return gorunum;
}

int Ekran::getLastStep() const
{
    const juce::ScopedLock sl (lock);
    return lastStep;
}

void Ekran::showMessage (const juce::String& title, const juce::String& detail)
{
    updateView ([&] (Gorunum& v) {
        v.stage = 4;
        v.title = title;
        v.detail = detail;
    });
    juce::Component::SafePointer<Ekran> self (this);
    // Called from the worker, while components belong to the message thread, so the buttons follow
    // in a posted message. The text is already in the view by then.
    juce::MessageManager::callAsync ([self] {
        if (self == nullptr)
            return;
        self->retryButton.setVisible (true);
        self->openButton.setVisible (true);
    });
}

void Ekran::launchTarget()
{
    ++launches;
    // Copies, so that the posted message needs nothing from this window. It can be called from the
    // worker and from the button alike.
    const auto program = target;
    const bool tray = fromTray;
    juce::MessageManager::callAsync ([program, tray] {
        std::vector<std::string> arguments { program.getFullPathName().toStdString(), "--guncelleme-atla" };
        if (tray)
            arguments.push_back ("--tray");
        // An argument vector, never a shell: the path comes from the command line.
        if (program != juce::File() && program.exists())
        {
            platform::ChildProcess child;
            platform::ChildProcess::Options options;
            options.captureOutput = false;
            (void) child.start (arguments, options);
        }
        // The quit is scheduled outside the test above, so the update window goes away even when
        // there is no target to start.
        juce::Timer::callAfterDelay (quitDelayMs, [] {
            if (auto* app = juce::JUCEApplicationBase::getInstance())
                app->systemRequestedQuit();
        });
    });
}

void Ekran::retry()
{
    retryButton.setVisible (false);
    openButton.setVisible (false);
    // The old worker has to be gone before the view is reset, or it could write its state over the
    // fresh one. startThread clears the stop flag for the new run. Of the old view only the
    // current version is kept.
    stopWorker (2000);
    updateView ([] (Gorunum& v) {
        Gorunum fresh;
        fresh.currentVersion = v.currentVersion;
        v = fresh;
    });
    startThread();
}

//==============================================================================
void Ekran::run()
{
    // d always holds the latest reply; the steps below overwrite it as they poll. The first query
    // is made here, and reachService repeats it only if no reply came.
    auto d = hooks.query ("denetle");
    if (! reachService (d) || ! waitForCheck (d))
        return;

    // Nothing to install.
    if (d.asama == Stage::guncel)
    {
        updateView ([] (Gorunum& v) { v.stage = 3; });
        launchTarget();
        return;
    }

    // Anything but an update under way.
    if (d.yeni.isEmpty() || (d.asama != Stage::indiriliyor && d.asama != Stage::hazir && d.asama != Stage::kuruluyor))
    {
        showMessage (T ("Güncelleme yapılamadı"),
                     d.hata.isNotEmpty() ? d.hata : T ("Hizmetten beklenmeyen yanıt: ") + d.asama);
        return;
    }

    // Kept apart from d, because later replies replace d while the installer's result is still
    // compared with this version.
    const auto newVersion = d.yeni;
    updateView ([&] (Gorunum& v) {
        v.newVersion = d.yeni;
        v.notes = d.notlar;
        v.mandatory = d.zorunlu;
        v.totalBytes = d.boyut;
    });

    // Returns true on any stage other than downloading, which is why a failed download is sorted
    // out after it.
    if (! followDownload (d))
        return;
    if (d.asama == Stage::hata)
    {
        showMessage (T ("İndirme tamamlanamadı"), d.hata);
        return;
    }

    // Installing: a ready download is handed to the installer.
    updateView ([] (Gorunum& v) {
        v.stage = 2;
        v.downloadedBytes = v.totalBytes;
    });
    // Only a ready download needs the command; if the service is already installing, the worker
    // goes straight on to watching the status file.
    if (d.asama == Stage::hazir)
        d = hooks.query ("guncelle");

    juce::StringPairArray status;
    if (! waitForInstaller (d, newVersion, status))
        return;

    // The installer's exit code.
    const int code = status["kod"].getIntValue();
    if (code != 0)
    {
        showMessage (T ("Kurulum tamamlanamadı"), T ("Eski sürüm çalışmaya devam ediyor (kod ") + juce::String (code)
                                                      + T ("). Ayrıntı: ") + installLog().getFullPathName());
        return;
    }
    finishUpdate (newVersion);
}

void Ekran::showUnreachable()
{
    showMessage (T ("Hizmete ulaşılamadı"), ekran::serviceUnreachableDetail());
}

juce::File Ekran::installLog() const
{
    return ekran::statusFolder (target).getChildFile ("kurulum.log");
}

bool Ekran::reachService (Durum& d)
{
    // Up to 20 more tries 400 ms apart, about 8 s of pauses, give a service that is still starting
    // time to answer.
    for (int i = 0; i < ekran::denetleRetries && ! d.yanitAlindi; ++i)
    {
        if (! hooks.pause (ekran::denetleRetryMs))
            return false;
        d = hooks.query ("denetle");
    }
    if (! d.yanitAlindi)
    {
        showUnreachable();
        return false;
    }
    updateView ([&] (Gorunum& v) { v.currentVersion = d.surum; });
    return true;
}

bool Ekran::waitForCheck (Durum& d)
{
    // An empty stage counts as still checking. n is tested after the poll, so the limit of 150
    // strikes at n = 151, the 152nd poll, after about 46 s of pauses.
    for (int n = 0; d.asama == Stage::denetleniyor || d.asama == Stage::bos; ++n)
    {
        if (! pollStatus (d, ekran::checkPollMs))
            return false;
        if (n > ekran::maxCheckPolls)
        {
            showMessage (T ("Sunucuya ulaşılamadı"), T ("İnternet bağlantını denetleyip tekrar dene."));
            return false;
        }
    }
    return true;
}

// Without a time limit: a download takes what the line gives it.
bool Ekran::followDownload (Durum& d)
{
    while (d.asama == Stage::indiriliyor)
    {
        // The view is updated before each poll, so the figures of the reply that started the loop
        // are shown as well.
        updateView ([&] (Gorunum& v) {
            v.stage = 1;
            v.totalBytes = d.boyut;
            v.downloadedBytes = d.indirilen;
        });
        if (! pollStatus (d, ekran::downloadPollMs))
            return false;
    }
    return true;
}

// One poll while the user may still skip: a skip starts the target at once.
bool Ekran::pollStatus (Durum& d, int pauseMs)
{
    // Taking the request also clears it, so one click launches once. A click made during the pause
    // or query is seen at the next poll. The installer wait does not come through here, so
    // skipping ends with the download.
    if (takeSkipRequest())
    {
        launchTarget();
        return false;
    }
    if (! hooks.pause (pauseMs))
        return false;
    d = hooks.query ("durum");
    if (! d.yanitAlindi)
    {
        showUnreachable();
        return false;
    }
    return true;
}

// Until the installer child's status file says the new version is in; asks the
// service once more when the file stays empty.
bool Ekran::waitForInstaller (Durum& d, const juce::String& newVersion, juce::StringPairArray& status)
{
    const auto statusFile = ekran::statusFolder (target).getChildFile ("sonuc.txt");
    const auto start = hooks.now();
    bool reasked = false;
    if (! hooks.pause (ekran::installPollMs))
        return false;
    for (;;)
    {
        status = parseStatusReply (statusFile.existsAsFile() ? statusFile.loadFileAsString() : juce::String());
        // The version must match as well as the stage, so a result left by an update to another
        // version is not taken for this one.
        if (status["asama"] == "bitti" && status["surum"] == newVersion)
            return true;
        // Unsigned subtraction stays right when the millisecond counter wraps: from 4294967000 to
        // 200 it gives 496.
        const juce::uint32 elapsed = hooks.now() - start;
        // Eight seconds without a stage in the file suggest that the installer never started. The
        // service is asked once; if the download is still only ready, the install command is sent
        // again. An error reported here ends the run.
        if (status["asama"].isEmpty() && elapsed > ekran::reaskAfterMs && ! reasked)
        {
            d = hooks.query ("durum");
            if (d.asama == Stage::hazir)
                d = hooks.query ("guncelle");
            if (d.asama == Stage::hata)
            {
                showMessage (T ("Kurulum başlatılamadı"), d.hata);
                return false;
            }
            reasked = true;
        }
        // The limit of 300000 ms is five minutes. It ends only this wait and points the user to
        // the log.
        if (elapsed > ekran::installLimitMs)
        {
            showMessage (T ("Kurulum çok uzun sürdü"), T ("Ayrıntı: ") + installLog().getFullPathName());
            return false;
        }
        if (! hooks.pause (ekran::installPollMs))
            return false;
    }
}

// The service reports the new version (or we go on all the same), the notes
// are left for the mixer's next start, and the target starts.
void Ekran::finishUpdate (const juce::String& newVersion)
{
    updateView ([] (Gorunum& v) { v.stage = 3; });
    // At most 40 polls 500 ms apart, about 20 s. Running out of polls is no error, as the
    // installer has already reported success.
    for (int i = 0; i < ekran::versionPolls; ++i)
    {
        const auto r = hooks.query ("durum");
        if (r.yanitAlindi && r.surum == newVersion)
            break;
        if (! hooks.pause (ekran::versionPollMs))
            return;
    }

    (void) ekran::writeReleaseNotes (releaseNotesFile(), newVersion, view().notes);

    if (! hooks.pause (ekran::beforeLaunchMs))
        return;
    // The notes file has to be written before this: the indicator in the started program looks for
    // it once, when it is constructed.
    launchTarget();
}

//==============================================================================
void Ekran::resized()
{
    // At 520 by 372 the retry button covers 360 to 492 and the open button 186 to 350, a gap of 10
    // and a right margin of 28.
    const int w = getWidth(), h = getHeight();
    retryButton.setBounds (w - 160, h - 52, 132, 34);
    openButton.setBounds (w - 334, h - 52, 164, 34);
}

void Ekran::timerCallback()
{
    // Repainting on each tick also brings the worker's changes to the screen, so updateView need
    // not ask for a repaint.
    phase += 1.0f / 60.0f;
    repaint();
}

void Ekran::mouseDown (const juce::MouseEvent& e)
{
    // The window has no title bar, so its content is the handle for moving it. Positions are taken
    // relative to the window, since that is what moves.
    if (auto* window = getTopLevelComponent())
        dragger.startDraggingComponent (window, e.getEventRelativeTo (window));
}

void Ekran::mouseDrag (const juce::MouseEvent& e)
{
    if (auto* window = getTopLevelComponent())
        dragger.dragComponent (window, e.getEventRelativeTo (window), nullptr);
}

void Ekran::mouseUp (const juce::MouseEvent& e)
{
    if (e.mouseWasDraggedSinceMouseDown())
        return;
    // Only sets the flag; the worker acts on it in pollStatus. The drag test above keeps moving
    // the window by this spot from counting as a skip.
    if (notNowArea.contains (e.position))
        skipRequested.exchange (true);
}

//==============================================================================
Pencere::Pencere (const juce::File& target, bool fromTray, Ekran::Hooks hooks)
    : juce::DocumentWindow ("Kalvor Tessel", bramo::ui::pc (pal::windowBackground), 0, true)
{
    setUsingNativeTitleBar (false);
    setTitleBarHeight (0);
    // Ekran sets its own size in its constructor and the window adopts it, which is where the
    // getWidth and getHeight used for centring come from. The worker is already running when this
    // returns.
    setContentOwned (new Ekran (target, fromTray, std::move (hooks)), true);
    setResizable (false, false);
    centreWithSize (getWidth(), getHeight());
    setVisible (true);
    // Rounded corners are a desktop-window-manager request on Windows; X has no
    // such request, so there is nothing to ask for here.
    toFront (true);
}

Pencere::~Pencere()
{
    // Deletes the Ekran, and so joins its worker, while the window around it is still intact.
    clearContentComponent();
}

juce::BorderSize<int> Pencere::getBorderThickness()
{
    // No border at all, so the window is exactly as large as its content.
    return {};
}

// A close request is ignored, so the window cannot be shut in the middle of an installation; it
// goes when the application quits.
void Pencere::closeButtonPressed() {}

Ekran* Pencere::getEkran() const
{
    return dynamic_cast<Ekran*> (getContentComponent());
}

std::unique_ptr<Pencere> createUpdateWindow (const juce::String& commandLine)
{
    // Held until the process ends: every other start sees an update window open.
    static platform::NamedLock windowLock (updateWindowLockName);
    // The first test lets a later call in the same process through, as it already holds the lock.
    if (! windowLock.isHeld() && ! windowLock.tryEnter())
        return {};
    const juce::File self (juce::String (platform::Process::executablePath()));
    return std::make_unique<Pencere> (updateTarget (commandLine, self), startedFromTray (commandLine));
}

} // namespace bramo::guncelleme
