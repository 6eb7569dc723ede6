/*
 * Runs the main window without a native title bar, turns closing into hiding in the tray, and
 * lowers the display rate while the window is minimised or left alone. Two paths lead there. For
 * idling, touched() renews lastTouchMs and onVBlank() measures the quiet time since then. For
 * resting, the content's onFoundMinimised starts it, and onLookForReturn or broughtToFront() ends
 * it through wakeFromRest(). These steps need a native peer, so each checks for one first.
 */
#include "BramoApplication.h"

#include "MainComponent.h"

#include "engine/DeviceNames.h"
#include "ui/widgets/Palette.h"

namespace bramo
{

BramoApplication::MainWindow::MainWindow (BramoApplication& owner)
    : juce::DocumentWindow ("Kalvor Tessel", ui::makeBrandPalette()[ui::pal::windowBackground],
                            juce::DocumentWindow::minimiseButton | juce::DocumentWindow::closeButton, true),
      app (owner)
{
    setUsingNativeTitleBar (false);
    setTitleBarHeight (0);
    // The true also brings in events of nested children, without which touches on the content
    // covering the window would go unnoticed.
    addMouseListener (&touches, true);
}

BramoApplication::MainWindow::~MainWindow()
{
    // The Component base outlives this class's members, so it must not keep a pointer to touches.
    removeMouseListener (&touches);
}

bool BramoApplication::MainWindow::isCaptionAt (juce::Point<int> pointInWindow) const
{
    if (mainComponent == nullptr)
        return false;
    return mainComponent->isCaptionPoint (mainComponent->getLocalPoint (this, pointInWindow.toFloat()));
}

void BramoApplication::MainWindow::holdContent (ui::MainComponent* component)
{
    // The window now owns and deletes the component; mainComponent only points to it. The false
    // keeps the window from taking its size from the content. Both component and its content must
    // be non-null, as the callbacks are set on them at once.
    setContentOwned (component, false);
    mainComponent = component;
    component->content->onFoundMinimised = [this] {
        return getPeer() != nullptr && vBlankRest.rest (*getPeer(), juce::Time::getMillisecondCounterHiRes());
    };
    component->content->onLookForReturn = [this] {
        // Asking uses up the queued state events, so a return is reported once and must be acted
        // on here.
        if (! vBlankRest.leftIconicState())
            return false;
        wakeFromRest();
        return true;
    };
}

void BramoApplication::MainWindow::broughtToFront()
{
    juce::DocumentWindow::broughtToFront();
    wakeFromRest();
}

void BramoApplication::MainWindow::wakeFromRest()
{
    // Does nothing unless resting, so both the content's check and broughtToFront() may call it
    // for the same return.
    if (! vBlankRest.isResting() || getPeer() == nullptr)
        return;
    vBlankRest.wake (*getPeer());
    // Told only after the display's own rate is back.
    if (mainComponent != nullptr && mainComponent->content != nullptr)
        mainComponent->content->vBlankResumed();
}

void BramoApplication::MainWindow::touched()
{
    lastTouchMs = juce::Time::getMillisecondCounterHiRes();
    if (vBlankRest.isIdle() && getPeer() != nullptr)
        vBlankRest.busy (*getPeer());
}

void BramoApplication::MainWindow::onVBlank()
{
    auto* peer = getPeer();
    if (peer == nullptr)
        return;
    const auto now = juce::Time::getMillisecondCounterHiRes();
    // True means that a lowering asked for while idle went unheeded and was asked for again, so
    // the content is told again too.
    if (vBlankRest.onVBlank (*peer, now))
        leftAlone();
    if (vBlankRest.isIdle() || vBlankRest.isResting() || now - lastTouchMs <= VBlankRest::busyForMs)
        return;
    if (vBlankRest.idle (*peer, now))
        leftAlone();
    else // not lowered (no X): asked again a while later
        lastTouchMs = now;
}

void BramoApplication::MainWindow::leftAlone()
{
    if (mainComponent == nullptr)
        return;
    mainComponent->pointerRests();
    if (mainComponent->content != nullptr)
        mainComponent->content->vBlankSlowed();
}

void BramoApplication::MainWindow::resized()
{
    juce::DocumentWindow::resized();

    // A resize can come before the window has a peer; the window's own flag answers then.
    const bool fullScreen = isOnDesktop() && getPeer() != nullptr ? getPeer()->isFullScreen() : isFullScreen();
    if (fullScreen)
    {
        // The window never stays maximised: undo a maximise after this message.
        juce::WeakReference<MainWindow> self (this);
        // The weak reference covers a window deleted before the queued call runs.
        juce::MessageManager::callAsync ([self] {
            if (self != nullptr)
                self->setFullScreen (false);
        });
    }
}

juce::BorderSize<int> BramoApplication::MainWindow::getBorderThickness()
{
    return {};
}

void BramoApplication::MainWindow::closeButtonPressed()
{
    // Hiding needs a tray icon to bring the window back; without one, closing quits.
    if (mainComponent != nullptr && mainComponent->keepsRunningInTray() && app.getTrayIcon() != nullptr)
    {
        // Saved before hiding, while the window still has its peer.
        app.saveStateAndWindow (*this);
        hideInTray();
        if (! app.trayHintShown)
        {
            app.trayHintShown = true;
            app.getTrayIcon()->showBalloon (
                "Kalvor Tessel",
                fromUtf8 (
                    "Kalvor Tessel arka planda çalışmaya devam ediyor. Kapatmak için simgeye sağ tıkla → Çıkış."));
        }
        return;
    }
    app.systemRequestedQuit();
}

void BramoApplication::MainWindow::hideInTray()
{
    setVisible (false);
    // This destroys the peer, so the vblank and rest methods return early until showAgain() makes
    // a new one.
    removeFromDesktop();
}

void BramoApplication::MainWindow::showAgain()
{
    // The peer comes first, since restoring and raising act on it.
    if (! isOnDesktop())
        addToDesktop();
    setVisible (true);
    setMinimised (false);
    toFront (true);
}

} // namespace bramo
