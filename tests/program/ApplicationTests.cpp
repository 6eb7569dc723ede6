#include "ProgramTestSupport.h"

#include "AutostartSetting.h"
#include "BramoApplication.h"
#include "InstanceChannel.h"

#include "engine/DeviceNames.h"

#include <condition_variable>
#include <mutex>

namespace bramo::test
{

class InstanceChannelTest : public IsolatedFolders
{};

TEST_F (InstanceChannelTest, LaterStartsHandTheirCommandLineToTheFirstCopy)
{
    std::mutex lock;
    std::condition_variable changed;
    juce::StringArray received;

    InstanceChannel first ("KalvorTesselTest");
    ASSERT_EQ (first.claim (
                   "",
                   [&] (const juce::String& line) {
        const std::lock_guard<std::mutex> guard (lock);
        received.add (line);
        changed.notify_all();
                   }),
               InstanceChannel::Claim::firstCopy);

    const juce::String lines[] = { "", "--tray", "--kapat", fromUtf8 ("\"/yol/ğüşiöç\" --tray") };
    for (const auto& line : lines)
    {
        InstanceChannel later ("KalvorTesselTest");
        EXPECT_EQ (later.claim (line, {}), InstanceChannel::Claim::handedOver) << line;
    }

    {
        std::unique_lock<std::mutex> guard (lock);
        changed.wait_for (guard, std::chrono::seconds (10), [&] { return received.size() == 4; });
        ASSERT_EQ (received.size(), 4);
        for (int i = 0; i < 4; ++i)
            EXPECT_EQ (received[i], lines[i]);
    }

    // Once the first copy is gone, the next start is the first copy.
    first.close();
    InstanceChannel next ("KalvorTesselTest");
    EXPECT_EQ (next.claim ("", {}), InstanceChannel::Claim::firstCopy);
}

TEST_F (InstanceChannelTest, ChannelsOfOtherNamesNeverMeet)
{
    InstanceChannel a ("KalvorTesselTestA");
    InstanceChannel b ("KalvorTesselTestB");
    EXPECT_EQ (a.claim ("", {}), InstanceChannel::Claim::firstCopy);
    EXPECT_EQ (b.claim ("", {}), InstanceChannel::Claim::firstCopy);
}

TEST_F (InstanceChannelTest, ACopyOfAnotherUserOrSessionHoldingTheMachineLockKeepsTheCables)
{
    // Another user's channel has another name; only the machine lock is shared.
    const std::string machine = "Global\\KalvorTesselTestUygulama";
    ASSERT_EQ (platform::NamedLock::prepareForEveryone (machine), "");
    {
        platform::NamedLock otherUsersCopy (machine);
        ASSERT_TRUE (otherUsersCopy.tryEnter());
        InstanceChannel later ("KalvorTesselTestB", machine);
        EXPECT_EQ (later.claim ("--tray", {}), InstanceChannel::Claim::otherSession);
    }
    InstanceChannel later ("KalvorTesselTestB", machine);
    EXPECT_EQ (later.claim ("--tray", {}), InstanceChannel::Claim::firstCopy);
    // Its own second start is handed over as before.
    InstanceChannel again ("KalvorTesselTestB", machine);
    EXPECT_EQ (again.claim ("--tray", {}), InstanceChannel::Claim::handedOver);
}

class Application : public IsolatedFolders
{
protected:
    BramoApplication app;
};

TEST_F (Application, NameAndVersion)
{
    EXPECT_EQ (app.getApplicationName(), "Kalvor Tessel");
    EXPECT_EQ (app.getApplicationVersion(), "1.0.0");
}

TEST_F (Application, TrayMenuShowsAutostartAndTogglesIt)
{
    // The icon itself needs a notification area; its menu does not.
    using Icon = BramoApplication::TrayIcon;
    const auto items = [&] {
        std::vector<std::tuple<int, juce::String, bool>> list;
        const auto menu = Icon::makeMenu();
        for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
        {
            const auto& item = it.getItem();
            list.emplace_back (item.isSeparator ? 0 : item.itemID, item.text, item.isTicked);
        }
        return list;
    };

    using Item = std::tuple<int, juce::String, bool>;
    const std::vector<Item> off {
        { 1, fromUtf8 ("Kalvor Tessel'i göster"), false },
        { 0, {}, false },
        { 2, fromUtf8 ("Oturumla başlat"), false },
        { 0, {}, false },
        { 3, fromUtf8 ("Çıkış"), false },
    };
    EXPECT_EQ (items(), off);

    Icon::menuItemChosen (app, 2);
    EXPECT_TRUE (isAutostartEnabled());
    EXPECT_TRUE (std::get<2> (items()[2]));

    Icon::menuItemChosen (app, 2);
    EXPECT_FALSE (isAutostartEnabled());

    // Dismissing the menu and "show" without a main window do nothing.
    Icon::menuItemChosen (app, 0);
    Icon::menuItemChosen (app, 1);
    EXPECT_FALSE (isAutostartEnabled());
}

} // namespace bramo::test
