#include "BramoApplication.h"

#include "CommandLine.h"
#include "MainComponent.h"
#include "UpdateClient.h"
#include "WindowSize.h"

#include "platform/MixerInstanceLock.h"
#include "ui/content/StartupLog.h"

namespace bramo
{

BramoApplication::BramoApplication() = default;

BramoApplication::~BramoApplication()
{
    updateWindow.reset();
    trayIcon.reset();
    mainWindow.reset();
}

const juce::String BramoApplication::getApplicationName()
{
    return "Kalvor Tessel";
}

const juce::String BramoApplication::getApplicationVersion()
{
    return "1.0.0";
}

bool BramoApplication::moreThanOneInstanceAllowed()
{
    // JUCE's own check cannot hand the command line over on this desktop (and its
    // lock is shared by every user); the program's instance channel does both.
    return true;
}

void BramoApplication::initialise (const juce::String& commandLine)
{
    juce::Process::setPriority (juce::Process::HighPriority);

    // A logout or a service manager ends the program as the tray menu's quit does.
    quitSignals = std::make_unique<QuitSignals> ([this] { systemRequestedQuit(); });

    if (hasCommandLineOption (commandLine, "--guncelle"))
    {
        initialiseUpdateWindow (commandLine);
        return;
    }

    // A second start hands its command line to the running copy and ends.
    instanceChannel = std::make_unique<InstanceChannel> ("KalvorTessel", platform::mixerInstanceLockName);
    const auto claim = instanceChannel->claim (commandLine, [] (const juce::String& line) {
        juce::MessageManager::callAsync ([line] {
            if (auto* app = dynamic_cast<BramoApplication*> (juce::JUCEApplicationBase::getInstance()))
                app->anotherInstanceStarted (line);
        });
    });
    if (claim == InstanceChannel::Claim::otherSession)
        writeStartupLog ("baska bir oturumda calisan kopya var; cikiliyor");
    if (claim != InstanceChannel::Claim::firstCopy)
    {
        instanceChannel.reset();
        quit();
        return;
    }

    if (commandLineContains (commandLine, "--kapat"))
    {
        quit();
        return;
    }

    const bool tray = commandLineContains (commandLine, "--tray");
    writeStartupLog (tray ? "uygulama basladi (--tray)" : "uygulama basladi");

    const bool skipUpdate = hasCommandLineOption (commandLine, "--guncelleme-atla");
    if (! skipUpdate && updateClient().isUpdateWindowOpen && updateClient().isUpdateWindowOpen())
    {
        quit();
        return;
    }

    if (isNotificationAreaAvailable())
        trayIcon = std::make_unique<TrayIcon> (*this);
    writeStartupLog (trayIcon != nullptr ? "tepsi simgesi" : "tepsi simgesi yok: bildirim alani bulunamadi");

    // Before any window: each reads its display's rate as it is made.
    VBlankRest::giveUnknownRatesTheCommonRate();
    auto window = std::make_unique<MainWindow> (*this);

    auto* component = new ui::MainComponent();
    window->holdContent (component);
    window->setResizable (true, true);

    const auto limits = getWindowSizeLimits();
    if (auto* constrainer = window->getConstrainer())
    {
        constrainer->setFixedAspectRatio ((double) designWidth / (double) designHeight);
        constrainer->setSizeLimits (limits[0], limits[1], limits[2], limits[3]);
        constrainer->setMinimumOnscreenAmounts (40, 120, 40, 120);
    }

    const float scale = initialWindowScale (getDisplayFitScale(), readWindowWidth(), limits);
    window->centreWithSize (juce::roundToInt (scale * (float) designWidth),
                            juce::roundToInt (scale * (float) designHeight));

    // Without a notification area a hidden window could never be reached again.
    if (! tray || trayIcon == nullptr)
        window->setVisible (true);
    else
        window->hideInTray();

    mainWindow = std::move (window);
    // After the window: JUCE installs its own handler when it opens the display.
    installDisplayLossHandler ([this] { endAfterLostDisplay(); });
    writeStartupLog ("pencere ve motor hazir");

    if (! skipUpdate)
        startUpdateCheck (tray);
}

void BramoApplication::startUpdateCheck (bool tray)
{
    juce::Component::SafePointer<MainWindow> window (mainWindow.get());
    juce::Thread::launch ([window, tray] {
        const auto check = updateClient().checkNow;
        if (! check)
            return;
        const auto status = check();
        if (! status.isUpdateUnderway())
            return;
        juce::MessageManager::callAsync ([window, tray] {
            if (window == nullptr)
                return;
            const auto open = updateClient().openUpdateWindow;
            if (open && open (tray))
                if (auto* app = juce::JUCEApplicationBase::getInstance())
                    app->systemRequestedQuit();
        });
    });
}

void BramoApplication::initialiseUpdateWindow (const juce::String& commandLine)
{
    // The window claims the system's one update window itself; none while
    // another process holds it.
    if (const auto make = updateClient().makeUpdateWindow)
        updateWindow = make (commandLine);

    // Without an update window there is nothing to run for.
    if (updateWindow == nullptr)
        quit();
}

void BramoApplication::shutdown()
{
    if (mainWindow != nullptr)
        saveStateAndWindow (*mainWindow);

    trayIcon.reset();
    mainWindow.reset();
    updateWindow.reset();
    instanceChannel.reset();
    quitSignals.reset();
}

void BramoApplication::anotherInstanceStarted (const juce::String& commandLine)
{
    if (commandLineContains (commandLine, "--kapat"))
    {
        systemRequestedQuit();
        return;
    }
    if (! commandLineContains (commandLine, "--tray"))
        showMainWindow();
}

void BramoApplication::systemRequestedQuit()
{
    quit();
}

void BramoApplication::saveStateAndWindow (MainWindow& window)
{
    if (window.mainComponent != nullptr && window.mainComponent->content != nullptr)
        (void) window.mainComponent->content->state.save(); // a failure is reported through the state's own notice
    if (! writeWindowWidth (window.getWidth()))
        writeStartupLog ("pencere.txt yazilamadi: " + getWindowSizeFile().getFullPathName());
}

void BramoApplication::endAfterLostDisplay()
{
    writeStartupLog ("X sunucusuyla baglanti koptu; durum kaydedilip cikiliyor");
    if (mainWindow == nullptr)
        return;
    saveStateAndWindow (*mainWindow);
    if (auto* component = mainWindow->mainComponent)
    {
        // A recording gets its header, and the sound server sees the client leave.
        component->engine.stopRecording();
        component->engine.closeDevices();
    }
}

void BramoApplication::showMainWindow()
{
    if (mainWindow != nullptr)
        mainWindow->showAgain();
}

} // namespace bramo
