#include "BramoApplication.h"

#include "AutostartSetting.h"

#include "engine/DeviceNames.h"
#include "ui/widgets/Icons.h"

namespace bramo
{

namespace
{
enum MenuItem
{
    showItem = 1,
    autostartItem = 2,
    quitItem = 3
};
} // namespace

BramoApplication::TrayIcon::TrayIcon (BramoApplication& owner)
    : app (owner), icon (ui::trayImage(), [this] (int button) { pressed (button); })
{
}

BramoApplication::TrayIcon::~TrayIcon() = default;

void BramoApplication::TrayIcon::showBalloon (const juce::String& title, const juce::String& text)
{
    // JUCE's own info bubble does nothing on this desktop.
    balloon = std::make_unique<TrayBalloon> (title, text);
    balloon->show();
}

juce::PopupMenu BramoApplication::TrayIcon::makeMenu()
{
    juce::PopupMenu menu;
    menu.addItem (showItem, fromUtf8 ("Kalvor Tessel'i göster"));
    menu.addSeparator();
    menu.addItem (autostartItem, fromUtf8 ("Oturumla başlat"), true, isAutostartEnabled());
    menu.addSeparator();
    menu.addItem (quitItem, fromUtf8 ("Çıkış"));
    return menu;
}

void BramoApplication::TrayIcon::menuItemChosen (BramoApplication& app, int itemId)
{
    switch (itemId)
    {
        case showItem: app.showMainWindow(); break;
        case autostartItem: setAutostartEnabled (! isAutostartEnabled()); break;
        case quitItem: app.systemRequestedQuit(); break;
        default: break;
    }
}

void BramoApplication::TrayIcon::pressed (int button)
{
    // A double click is two presses: the window is shown either way.
    if (button != 3)
    {
        app.showMainWindow();
        return;
    }

    makeMenu().showMenuAsync (juce::PopupMenu::Options().withMousePosition(), [] (int result) {
        if (auto* running = dynamic_cast<BramoApplication*> (juce::JUCEApplicationBase::getInstance()))
            menuItemChosen (*running, result);
    });
    // The press went to a window JUCE does not know: the menu takes the keyboard
    // itself, or it would close at once as if another program had been chosen.
    if (auto* menu = juce::Component::getCurrentlyModalComponent())
        if (auto* peer = menu->getPeer())
            peer->grabFocus();
}

} // namespace bramo
