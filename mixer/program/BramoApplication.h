#pragma once

#include "InstanceChannel.h"
#include "NotificationArea.h"
#include "QuitSignals.h"
#include "TrayBalloon.h"
#include "VBlankRest.h"

#include <juce_gui_extra/juce_gui_extra.h>

#include <memory>

namespace bramo::ui
{
class MainComponent;
}

namespace bramo
{

// The mixer program's application object: start-up, the one running copy, the
// main window with its tray icon, and shut-down. With "--guncelle" the same
// program runs only as the update window.
class BramoApplication : public juce::JUCEApplication
{
public:
    class MainWindow;
    class TrayIcon;

    BramoApplication();
    ~BramoApplication() override;

    const juce::String getApplicationName() override;
    const juce::String getApplicationVersion() override;
    bool moreThanOneInstanceAllowed() override;
    void initialise (const juce::String& commandLine) override;
    void shutdown() override;
    void anotherInstanceStarted (const juce::String& commandLine) override;
    void systemRequestedQuit() override;

    // Saves the state, then the window's width to "pencere.txt".
    void saveStateAndWindow (MainWindow& window);

    // The X display is gone: what the shut-down keeps is kept without touching
    // the window (every X call would fail), and the audio devices are let go.
    void endAfterLostDisplay();

    // Shows the main window, out of the minimised state and in front.
    void showMainWindow();

    MainWindow* getMainWindow() const noexcept { return mainWindow.get(); }
    TrayIcon* getTrayIcon() const noexcept { return trayIcon.get(); }

    bool trayHintShown = false;

private:
    void initialiseUpdateWindow (const juce::String& commandLine);
    void startUpdateCheck (bool tray);

    std::unique_ptr<MainWindow> mainWindow;
    std::unique_ptr<TrayIcon> trayIcon;
    std::unique_ptr<juce::DocumentWindow> updateWindow;

    std::unique_ptr<InstanceChannel> instanceChannel;
    std::unique_ptr<QuitSignals> quitSignals;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (BramoApplication)
};

// The frameless main window: no system caption and no JUCE title bar; the free
// parts of the content's top bar work as its caption.
class BramoApplication::MainWindow : public juce::DocumentWindow
{
public:
    explicit MainWindow (BramoApplication& owner);
    ~MainWindow() override;

    // Whether a point (window coordinates) is caption: pressing and dragging there
    // moves the window, a double click there maximises it.
    bool isCaptionAt (juce::Point<int> pointInWindow) const;

    // The window's content: shown in it, told when the window comes back.
    void holdContent (ui::MainComponent* component);

    void resized() override;
    // Mapped again, on its way back from minimised among others.
    void broughtToFront() override;
    juce::BorderSize<int> getBorderThickness() override;
    void closeButtonPressed() override;

    // Hidden in the tray the window leaves the desktop: no X window, none of
    // its timers. Showing it again puts it back, painted whole.
    void hideInTray();
    void showAgain();

    BramoApplication& app;
    ui::MainComponent* mainComponent = nullptr;

private:
    // Back from minimised: the repaint timer at the display's rate again.
    void wakeFromRest();
    // Any pointer event over the window or its content: the display's rate again.
    void touched();
    void onVBlank();
    // A while after the last touch: the tick on its own timer, no tooltip polls.
    void leftAlone();

    struct Touches : juce::MouseListener
    {
        explicit Touches (MainWindow& w) : window (w) {}
        void mouseMove (const juce::MouseEvent&) override { window.touched(); }
        void mouseEnter (const juce::MouseEvent&) override { window.touched(); }
        void mouseExit (const juce::MouseEvent&) override { window.touched(); }
        void mouseDown (const juce::MouseEvent&) override { window.touched(); }
        void mouseDrag (const juce::MouseEvent&) override { window.touched(); }
        void mouseUp (const juce::MouseEvent&) override { window.touched(); }
        void mouseWheelMove (const juce::MouseEvent&, const juce::MouseWheelDetails&) override { window.touched(); }
        MainWindow& window;
    } touches { *this };

    // Minimised or left alone, the window's repaint timer rests: the tick
    // keeps its own timer (and, shown, paints what it moved itself).
    VBlankRest vBlankRest;
    double lastTouchMs = 0.0;
    juce::VBlankAttachment vBlank { this, [this] { onVBlank(); } };

    JUCE_DECLARE_WEAK_REFERENCEABLE (MainWindow)
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MainWindow)
};

// The notification-area icon: a click brings the window back, a right click
// opens its menu.
class BramoApplication::TrayIcon
{
public:
    explicit TrayIcon (BramoApplication& owner);
    ~TrayIcon();

    // A press of an X button on the icon (1 left, 3 right).
    void pressed (int button);

    // The menu of a right click, built afresh each time, and what a choice does.
    static juce::PopupMenu makeMenu();
    static void menuItemChosen (BramoApplication& app, int itemId);

    // The notice beside the icon; the last one shown, if any.
    void showBalloon (const juce::String& title, const juce::String& text);
    TrayBalloon* getBalloon() const noexcept { return balloon.get(); }

    BramoApplication& app;

private:
    std::unique_ptr<TrayBalloon> balloon;
    NotificationAreaIcon icon;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (TrayIcon)
};

} // namespace bramo
