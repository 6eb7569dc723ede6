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

BramoApplication::TrayIcon::TrayIcon (BramoApplication& owner) : app (owner)
{
    const auto image = ui::trayImage();
    setSize (image.getWidth() > 0 ? image.getWidth() : 32, image.getHeight() > 0 ? image.getHeight() : 32);
    setIconImage (image, image);
    setIconTooltip ("Kalvor Tessel");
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

void BramoApplication::TrayIcon::mouseDown (const juce::MouseEvent& e)
{
    if (! e.mods.isRightButtonDown())
    {
        app.showMainWindow();
        return;
    }

    juce::Component::SafePointer<TrayIcon> self (this);
    makeMenu().showMenuAsync (juce::PopupMenu::Options().withMousePosition(), [self] (int result) {
        if (self != nullptr)
            menuItemChosen (self->app, result);
    });
}

void BramoApplication::TrayIcon::mouseDoubleClick (const juce::MouseEvent&)
{
    app.showMainWindow();
}

} // namespace bramo
