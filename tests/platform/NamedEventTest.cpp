#include "TestSupport.h"

#include "platform/Folders.h"
#include "platform/NamedEvent.h"
#include "platform/SharedMemory.h"
#include "platform/linux/EventRecord.h"
#include "support/Wait.h"

#include <atomic>
#include <dlfcn.h>
#include <fstream>
#include <functional>
#include <future>
#include <mutex>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <thread>

using namespace platform;
using namespace platformtest;

namespace
{
// Counts the mutex locks each thread takes, so a test can show that set and
// reset take none. Every call still goes on to the real lock.
thread_local int mutexLocksTaken = 0;
} // namespace

extern "C" int pthread_mutex_lock (pthread_mutex_t* mutex)
{
    using Lock = int (*) (pthread_mutex_t*);
    static std::atomic<Lock> real { nullptr };
    auto f = real.load();
    if (f == nullptr)
    {
        f = reinterpret_cast<Lock> (dlsym (RTLD_NEXT, "pthread_mutex_lock"));
        real.store (f);
    }
    ++mutexLocksTaken;
    return f (mutex);
}

namespace
{
class NamedEventTest : public TempFolders
{};

using R = NamedEvent::WaitResult;

bool eventually (const std::function<bool()>& condition)
{
    return testsupport::eventually (condition, patienceMs, 2);
}

// A second view of an event's record, to see how many waiters it counts.
struct RecordView
{
    explicit RecordView (const std::string& name)
    {
        memory = SharedMemory::open (detail::eventMemoryName (name), SharedMemory::Access::readWrite).memory;
    }

    std::uint32_t waiters() const
    {
        auto* r = static_cast<detail::EventRecord*> (memory->data());
        return std::atomic_ref<std::uint32_t> (r->waiters).load();
    }

    std::unique_ptr<SharedMemory> memory;
};

// True once the peer is blocked in the futex call, not merely on its way there.
bool asleepInWait (Peer& p)
{
    std::ifstream in ("/proc/" + std::to_string (p.processId()) + "/syscall");
    std::string number;
    in >> number;
    return number == std::to_string (SYS_futex);
}

// Starts a peer that waits without limit and returns once it is asleep.
void startBlockedWaiter (Peer& p)
{
    ASSERT_EQ (p.readLine(), "waiting");
    ASSERT_TRUE (eventually ([&] { return asleepInWait (p); }));
}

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
        {
            EXPECT_GE (std::chrono::steady_clock::now() - before, std::chrono::milliseconds (c.timeoutMs));
        }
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
    const auto opened = NamedEvent::open ("Local\\NoSuchEvent");
    EXPECT_EQ (opened.event, nullptr);
    EXPECT_EQ (opened.error, "olay bulunamadi: Local\\NoSuchEvent");

    Peer peer ({ "event-wait", "Global\\NoSuchEvent", "0" });
    EXPECT_EQ (peer.readLine(), "error olay bulunamadi: Global\\NoSuchEvent");
    EXPECT_EQ (peer.finish(), 1);
}

TEST_F (NamedEventTest, WaiterKilledInTheMiddleOfAWaitLeavesNoStaleRelease)
{
    for (bool manual : { false, true })
    {
        SCOPED_TRACE (manual ? "manual" : "auto");
        const std::string name = manual ? "Local\\KilledManual" : "Local\\KilledAuto";
        auto r = NamedEvent::create (name, manual, false);
        ASSERT_NE (r.event, nullptr) << r.error;
        RecordView view (name);
        ASSERT_NE (view.memory, nullptr);
        {
            Peer doomed ({ "event-wait", name, "-1" });
            startBlockedWaiter (doomed);
            doomed.kill();
            doomed.waitExitCode();
        }
        EXPECT_EQ (view.waiters(), 1u) << "the dead waiter's count stays behind";

        // Later openers and waiters get past it, and it banks no extra release.
        Peer setter ({ "event-set", name });
        EXPECT_EQ (setter.readLine(), "set");
        EXPECT_EQ (setter.finish(), 0);
        ASSERT_TRUE (r.event->set());
        EXPECT_EQ (r.event->wait (patienceMs), R::signalled);
        EXPECT_EQ (r.event->wait (0), manual ? R::signalled : R::timedOut);
        ASSERT_TRUE (r.event->reset());

        Peer waiter ({ "event-wait", name, "-1" });
        startBlockedWaiter (waiter);
        ASSERT_TRUE (r.event->set());
        EXPECT_EQ (waiter.readLine(), "signalled");
        EXPECT_EQ (waiter.finish(), 0);
        EXPECT_EQ (r.event->wait (0), manual ? R::signalled : R::timedOut) << "the release went to the live waiter";
    }
}

TEST_F (NamedEventTest, AutoResetSetsInQuickSuccessionReleaseOneSleeperEach)
{
    auto r = NamedEvent::create ("Local\\Burst", false, false);
    ASSERT_NE (r.event, nullptr) << r.error;
    std::vector<std::unique_ptr<Peer>> sleepers;
    for (int i = 0; i < 3; ++i)
    {
        sleepers.push_back (std::make_unique<Peer> (std::vector<std::string> { "event-wait", "Local\\Burst", "-1" }));
        startBlockedWaiter (*sleepers.back());
    }
    // No waiter has run yet when the next set comes: none of the sets may merge.
    for (int i = 0; i < 3; ++i)
        ASSERT_TRUE (r.event->set());
    for (auto& p : sleepers)
        EXPECT_EQ (p->readLine(), "signalled");
    EXPECT_EQ (r.event->wait (0), R::timedOut);
    ASSERT_TRUE (r.event->set());
    EXPECT_EQ (r.event->wait (0), R::signalled) << "with nobody waiting, a set stays for one wait";
}

TEST_F (NamedEventTest, SetAndResetTakeNoLock)
{
    {
        std::mutex probe;
        const int before = mutexLocksTaken;
        probe.lock();
        probe.unlock();
        ASSERT_EQ (mutexLocksTaken, before + 1) << "the lock counter sees locks";
    }
    for (bool manual : { false, true })
    {
        SCOPED_TRACE (manual ? "manual" : "auto");
        const std::string name = manual ? "Local\\NoLockManual" : "Local\\NoLockAuto";
        auto r = NamedEvent::create (name, manual, false);
        ASSERT_NE (r.event, nullptr) << r.error;

        mutexLocksTaken = 0;
        ASSERT_TRUE (r.event->set()); // nobody waits
        ASSERT_TRUE (r.event->set());
        ASSERT_TRUE (r.event->reset());
        EXPECT_EQ (mutexLocksTaken, 0);

        Peer waiter ({ "event-wait", name, "-1" });
        startBlockedWaiter (waiter);
        mutexLocksTaken = 0;
        ASSERT_TRUE (r.event->set()); // wakes the waiter
        ASSERT_TRUE (r.event->reset());
        EXPECT_EQ (mutexLocksTaken, 0);
        EXPECT_EQ (waiter.readLine(), "signalled");
    }
}

TEST_F (NamedEventTest, SetReturnsWhileAWaiterIsStoppedAndTheStoppedWaiterGetsIt)
{
    for (bool manual : { false, true })
    {
        SCOPED_TRACE (manual ? "manual" : "auto");
        const std::string name = manual ? "Local\\StoppedManual" : "Local\\StoppedAuto";
        auto r = NamedEvent::create (name, manual, false);
        ASSERT_NE (r.event, nullptr) << r.error;
        Peer waiter ({ "event-wait", name, "-1" });
        startBlockedWaiter (waiter);
        waiter.kill (SIGSTOP);

        auto setting = std::async (std::launch::async, [&] { return r.event->set(); });
        ASSERT_EQ (setting.wait_for (std::chrono::milliseconds (patienceMs)), std::future_status::ready);
        EXPECT_TRUE (setting.get());

        waiter.kill (SIGCONT);
        EXPECT_EQ (waiter.readLine(), "signalled");
        EXPECT_EQ (waiter.finish(), 0);
        EXPECT_EQ (r.event->wait (0), manual ? R::signalled : R::timedOut);
    }
}

TEST_F (NamedEventTest, CreatorKilledAloneLeavesNothingBehind)
{
    Peer creator ({ "event-create", "Global\\Gone", "auto", "set" });
    ASSERT_EQ (creator.readLine(), "existed=0");
    ASSERT_EQ (creator.readLine(), "done");
    creator.kill();
    creator.waitExitCode();

    const auto opened = NamedEvent::open ("Global\\Gone");
    EXPECT_EQ (opened.event, nullptr);
    EXPECT_EQ (opened.error, "olay bulunamadi: Global\\Gone");

    auto r = NamedEvent::create ("Global\\Gone", false, false);
    ASSERT_NE (r.event, nullptr) << r.error;
    EXPECT_FALSE (r.alreadyExisted);
    EXPECT_EQ (r.event->wait (0), R::timedOut) << "a fresh event, not the dead one's set state";
}

TEST_F (NamedEventTest, RecordNotReadyOrOfAnotherLayoutIsRefused)
{
    struct Case
    {
        const char* name;
        std::uint32_t magic, version;
        const char* error;
    };
    // A creator that has not published the record yet, and a file left by a build
    // with another record layout (bigger than today's).
    const Case cases[] = {
        { "Local\\Unready", 0, 0, "olay hazir degil: Local\\Unready" },
        { "Local\\OldLayout", detail::eventMagic, 1, "olay uyumsuz bir surumden: Local\\OldLayout" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        auto raw = SharedMemory::create (detail::eventMemoryName (c.name), 128);
        ASSERT_NE (raw.memory, nullptr) << raw.error;
        auto* record = static_cast<detail::EventRecord*> (raw.memory->data());
        record->version = c.version;
        record->magic = c.magic;

        const auto opened = NamedEvent::open (c.name);
        EXPECT_EQ (opened.event, nullptr);
        EXPECT_EQ (opened.error, c.error);
        auto again = NamedEvent::create (c.name, false, false);
        EXPECT_EQ (again.event, nullptr);
        EXPECT_EQ (again.error, c.error);
    }
}
