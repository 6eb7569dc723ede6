#include "TestSupport.h"

#include "platform/Folders.h"
#include "platform/NamedEvent.h"
#include "platform/SharedMemory.h"
#include "platform/linux/EventRecord.h"

#include <sys/stat.h>

using namespace platform;
using namespace platformtest;

namespace
{
class NamedEventTest : public TempFolders
{
};

using R = NamedEvent::WaitResult;

// True when the peer has printed nothing more within a short look. Only ever
// used to confirm that something did not happen, so load cannot fail it.
bool staysQuiet (Peer& p)
{
    return p.readLine (300) == "<timeout>";
}
} // namespace

TEST_F (NamedEventTest, SetInOneProcessWakesAWaiterInAnother)
{
    for (bool manual : { false, true })
    {
        SCOPED_TRACE (manual ? "manual" : "auto");
        const std::string name = manual ? "Local\\WakeManual" : "Global\\WakeAuto";
        auto r = NamedEvent::create (name, manual, false);
        ASSERT_NE (r.event, nullptr) << r.error;

        Peer waiter ({ "event-wait", name, "-1" });
        ASSERT_EQ (waiter.readLine(), "waiting");
        EXPECT_TRUE (staysQuiet (waiter));
        ASSERT_TRUE (r.event->set());
        EXPECT_EQ (waiter.readLine(), "signalled");
        EXPECT_EQ (waiter.finish(), 0);
    }
}

TEST_F (NamedEventTest, WaiterInThisProcessIsWokenBySetFromAnother)
{
    auto r = NamedEvent::create ("Local\\FromPeer", false, false);
    ASSERT_NE (r.event, nullptr) << r.error;
    Peer setter ({ "event-set", "Local\\FromPeer" });
    EXPECT_EQ (r.event->wait (NamedEvent::infinite), R::signalled);
    EXPECT_EQ (setter.readLine(), "set");
    EXPECT_EQ (setter.finish(), 0);
}

TEST_F (NamedEventTest, AutoResetReleasesExactlyOneWaiterPerSet)
{
    auto r = NamedEvent::create ("Local\\One", false, false);
    ASSERT_NE (r.event, nullptr) << r.error;
    Peer a ({ "event-wait", "Local\\One", "-1" });
    Peer b ({ "event-wait", "Local\\One", "-1" });
    ASSERT_EQ (a.readLine(), "waiting");
    ASSERT_EQ (b.readLine(), "waiting");

    ASSERT_TRUE (r.event->set());
    // Whichever wakes first, the other must stay blocked until the next set.
    Peer* first = nullptr;
    Peer* second = nullptr;
    while (first == nullptr)
    {
        if (a.readLine (50) == "signalled")
            first = &a, second = &b;
        else if (b.readLine (50) == "signalled")
            first = &b, second = &a;
    }
    EXPECT_TRUE (staysQuiet (*second));
    EXPECT_EQ (r.event->wait (0), R::timedOut) << "the set was used up by the one waiter";

    ASSERT_TRUE (r.event->set());
    EXPECT_EQ (second->readLine(), "signalled");
    EXPECT_EQ (a.finish(), 0);
    EXPECT_EQ (b.finish(), 0);
}

TEST_F (NamedEventTest, AutoResetSetWithoutWaiterStaysSetForOneWait)
{
    auto r = NamedEvent::create ("Local\\Latch", false, false);
    ASSERT_NE (r.event, nullptr) << r.error;
    ASSERT_TRUE (r.event->set());
    ASSERT_TRUE (r.event->set()); // a second set on a set event changes nothing

    Peer first ({ "event-wait", "Local\\Latch", "0" });
    EXPECT_EQ (first.readLine(), "waiting");
    EXPECT_EQ (first.readLine(), "signalled");
    Peer second ({ "event-wait", "Local\\Latch", "0" });
    EXPECT_EQ (second.readLine(), "waiting");
    EXPECT_EQ (second.readLine(), "timedOut");
}

TEST_F (NamedEventTest, ManualResetReleasesEveryWaiterUntilReset)
{
    auto r = NamedEvent::create ("Local\\All", true, false);
    ASSERT_NE (r.event, nullptr) << r.error;
    Peer a ({ "event-wait", "Local\\All", "-1" });
    Peer b ({ "event-wait", "Local\\All", "-1" });
    ASSERT_EQ (a.readLine(), "waiting");
    ASSERT_EQ (b.readLine(), "waiting");

    ASSERT_TRUE (r.event->set());
    EXPECT_EQ (a.readLine(), "signalled");
    EXPECT_EQ (b.readLine(), "signalled");
    EXPECT_EQ (r.event->wait (0), R::signalled) << "stays set";
    EXPECT_EQ (r.event->wait (10), R::signalled);

    ASSERT_TRUE (r.event->reset());
    EXPECT_EQ (r.event->wait (0), R::timedOut);
    Peer c ({ "event-wait", "Local\\All", "50" });
    EXPECT_EQ (c.readLine(), "waiting");
    EXPECT_EQ (c.readLine(), "timedOut");
}

TEST_F (NamedEventTest, ManualResetSetThenResetStillReleasesThoseWaiting)
{
    auto r = NamedEvent::create ("Local\\Pulse", true, false);
    ASSERT_NE (r.event, nullptr) << r.error;
    Peer a ({ "event-wait", "Local\\Pulse", "-1" });
    ASSERT_EQ (a.readLine(), "waiting");
    // Give the peer time to block; if it has not yet, it sees the set state or misses
    // the pulse, and this test cannot tell: it only ever fails on a real fault.
    EXPECT_TRUE (staysQuiet (a));
    ASSERT_TRUE (r.event->set());
    ASSERT_TRUE (r.event->reset());
    EXPECT_EQ (a.readLine(), "signalled");
}

TEST_F (NamedEventTest, WaitWhoseTimeOutPassesSaysTimedOut)
{
    struct Case
    {
        bool manual;
        bool initiallySet;
        int timeoutMs;
        R expected;
    };
    const Case cases[] = {
        { false, false, 0, R::timedOut },  { false, false, 30, R::timedOut }, { true, false, 30, R::timedOut },
        { false, true, 30, R::signalled }, { true, true, 0, R::signalled },
    };
    int n = 0;
    for (const auto& c : cases)
    {
        SCOPED_TRACE (n);
        const auto name = "Local\\Timed" + std::to_string (n++);
        auto r = NamedEvent::create (name, c.manual, c.initiallySet);
        ASSERT_NE (r.event, nullptr) << r.error;
        const auto before = std::chrono::steady_clock::now();
        EXPECT_EQ (r.event->wait (c.timeoutMs), c.expected);
        if (c.expected == R::timedOut)
            EXPECT_GE (std::chrono::steady_clock::now() - before, std::chrono::milliseconds (c.timeoutMs));
    }
}

TEST_F (NamedEventTest, CreateOfExistingEventKeepsItsState)
{
    Peer owner ({ "event-create", "Local\\Shared", "manual", "set" });
    ASSERT_EQ (owner.readLine(), "existed=0");
    ASSERT_EQ (owner.readLine(), "done");
    auto r = NamedEvent::create ("Local\\Shared", false, false);
    ASSERT_NE (r.event, nullptr) << r.error;
    EXPECT_TRUE (r.alreadyExisted);
    // Still the manual-reset event, still set.
    EXPECT_EQ (r.event->wait (0), R::signalled);
    EXPECT_EQ (r.event->wait (0), R::signalled);
    EXPECT_EQ (owner.finish(), 0);
}

TEST_F (NamedEventTest, OpeningAMissingEventFailsWithItsName)
{
    std::string error;
    EXPECT_EQ (NamedEvent::open ("Local\\NoSuchEvent", error), nullptr);
    EXPECT_EQ (error, "olay bulunamadi: Local\\NoSuchEvent");

    Peer peer ({ "event-wait", "Global\\NoSuchEvent", "0" });
    EXPECT_EQ (peer.readLine(), "error olay bulunamadi: Global\\NoSuchEvent");
    EXPECT_EQ (peer.finish(), 1);
}

TEST_F (NamedEventTest, HolderKilledInsideTheMutexDoesNotHangOthers)
{
    auto r = NamedEvent::create ("Local\\Robust", false, false);
    ASSERT_NE (r.event, nullptr) << r.error;
    Peer holder ({ "event-lock", "Local\\Robust" });
    ASSERT_EQ (holder.readLine(), "locked");
    holder.kill();
    holder.waitStatus();

    // Another process sets it and this one takes it: both get past the dead lock.
    Peer setter ({ "event-set", "Local\\Robust" });
    EXPECT_EQ (setter.readLine(), "set");
    EXPECT_EQ (setter.finish(), 0);
    EXPECT_EQ (r.event->wait (patienceMs), R::signalled);

    Peer waiter ({ "event-wait", "Local\\Robust", "-1" });
    ASSERT_EQ (waiter.readLine(), "waiting");
    ASSERT_TRUE (r.event->set());
    EXPECT_EQ (waiter.readLine(), "signalled");
}

TEST_F (NamedEventTest, CreatorKilledAloneLeavesNothingBehind)
{
    Peer creator ({ "event-create", "Global\\Gone", "auto", "set" });
    ASSERT_EQ (creator.readLine(), "existed=0");
    ASSERT_EQ (creator.readLine(), "done");
    creator.kill();
    creator.waitStatus();

    std::string error;
    EXPECT_EQ (NamedEvent::open ("Global\\Gone", error), nullptr);
    EXPECT_EQ (error, "olay bulunamadi: Global\\Gone");

    auto r = NamedEvent::create ("Global\\Gone", false, false);
    ASSERT_NE (r.event, nullptr) << r.error;
    EXPECT_FALSE (r.alreadyExisted);
    EXPECT_EQ (r.event->wait (0), R::timedOut) << "a fresh event, not the dead one's set state";
}

TEST_F (NamedEventTest, OpenerWaitsForACreatorStillSettingUp)
{
    // A record whose creator has not published it yet: openers give up with a text.
    auto raw = SharedMemory::create (detail::eventMemoryName ("Local\\Unready"), sizeof (detail::EventRecord));
    ASSERT_NE (raw.memory, nullptr) << raw.error;
    std::string error;
    EXPECT_EQ (NamedEvent::open ("Local\\Unready", error), nullptr);
    EXPECT_EQ (error, "olay hazir degil: Local\\Unready");
    auto again = NamedEvent::create ("Local\\Unready", false, false);
    EXPECT_EQ (again.event, nullptr);
    EXPECT_EQ (again.error, "olay hazir degil: Local\\Unready");
}
