#include "ProgramTestSupport.h"

#include "AutostartSetting.h"
#include "BramoApplication.h"
#include "InstanceChannel.h"

#include "engine/DeviceNames.h"
#include "platform/ChildProcess.h"
#include "platform/Folders.h"
#include "platform/NamedLock.h"
#include "platform/Process.h"
#include "support/Environment.h"
#include "support/LockHolder.h"
#include "support/OtherUser.h"
#include "support/Wait.h"

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <thread>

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

// Run by the test below as a process of its own: a copy of this program that
// holds the machine's lock until it is ended.
TEST (MachineLockHolder, HoldsTheLockItIsGiven)
{
    const char* name = std::getenv ("KALVOR_TEST_HOLD_LOCK");
    if (name == nullptr)
        GTEST_SKIP() << "only run as a holder by another test";
    platform::NamedLock held (name);
    ASSERT_TRUE (held.tryEnter());
    std::this_thread::sleep_for (std::chrono::minutes (10));
}

// Any account may open the machine's lock: holding it keeps a later start from
// running only when the holder is a copy of the program.
TEST_F (InstanceChannelTest, OnlyACopyOfTheProgramHoldingTheMachineLockKeepsTheCables)
{
    const std::string machine = "Global\\KalvorTesselTestUygulama";
    ASSERT_EQ (platform::NamedLock::prepareForEveryone (machine), "");
    const auto lockFile = platform::objectPath (machine) + ".lock";

    struct Case
    {
        const char* what;
        std::vector<std::string> holder;
        InstanceChannel::Claim expected;
    };
    std::vector<Case> cases = {
        { "a copy of the program",
          { platform::Process::executablePath(), "--gtest_filter=MachineLockHolder.*" },
          InstanceChannel::Claim::otherSession },
        { "another program", testsupport::flockHolderCommand (lockFile), InstanceChannel::Claim::firstCopy },
    };
    if (testsupport::canActAsOtherUser())
        cases.push_back ({ "another account's program",
                           testsupport::asOtherUser (testsupport::flockHolderCommand (lockFile)),
                           InstanceChannel::Claim::firstCopy });

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        platform::ChildProcess holder;
        platform::ChildProcess::Options options;
        auto env = testsupport::currentEnvironment();
        env["KALVOR_TEST_HOLD_LOCK"] = machine;
        options.environment = env;
        ASSERT_EQ (holder.start (c.holder, options), "");
        ASSERT_TRUE (testsupport::eventually (
            [&] {
            platform::NamedLock probe (machine);
            return ! probe.tryEnter() && probe.heldElsewhere();
            },
            30000))
            << holder.output();

        {
            InstanceChannel later ("KalvorTesselTestB", machine);
            EXPECT_EQ (later.claim ("--tray", {}), c.expected);
            if (c.expected == InstanceChannel::Claim::firstCopy)
            {
                // This user's own second start is still handed over.
                InstanceChannel again ("KalvorTesselTestB", machine);
                EXPECT_EQ (again.claim ("--tray", {}), InstanceChannel::Claim::handedOver);
            }
        }
        holder.kill();
        holder.wait (10000);
    }

    // With the holder gone the lock is ours again.
    InstanceChannel later ("KalvorTesselTestB", machine);
    EXPECT_EQ (later.claim ("--tray", {}), InstanceChannel::Claim::firstCopy);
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

// Hidden in the tray the window leaves the desktop (no X window, no peer timers)
// and comes back where it was.
TEST_F (Application, HiddenInTheTrayTheWindowLeavesTheDesktopAndComesBack)
{
    if (juce::SystemStats::getEnvironmentVariable ("DISPLAY", {}).isEmpty())
        GTEST_SKIP() << "needs an X display";
    BramoApplication::MainWindow window (app);
    window.setBounds (100, 80, 827, 449);
    window.setVisible (true);
    ASSERT_TRUE (window.isOnDesktop());

    window.hideInTray();
    EXPECT_FALSE (window.isVisible());
    EXPECT_FALSE (window.isOnDesktop());
    EXPECT_EQ (window.getPeer(), nullptr);

    for (int round = 0; round < 2; ++round)
    {
        window.showAgain();
        EXPECT_TRUE (window.isOnDesktop());
        EXPECT_TRUE (window.isVisible());
        EXPECT_NE (window.getPeer(), nullptr);
        EXPECT_EQ (window.getBounds(), juce::Rectangle<int> (100, 80, 827, 449));
    }
    window.hideInTray();
    EXPECT_FALSE (window.isOnDesktop());
}

// The icon waits in the tray without a JUCE window (whose repaint timer would
// wake the program a hundred times a second).
TEST_F (Application, TheTrayIconKeepsNoJuceWindow)
{
    if (juce::SystemStats::getEnvironmentVariable ("DISPLAY", {}).isEmpty())
        GTEST_SKIP() << "needs an X display";
    const int peers = juce::ComponentPeer::getNumPeers();
    BramoApplication::TrayIcon icon (app);
    EXPECT_EQ (juce::ComponentPeer::getNumPeers(), peers);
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
