#include "NamedEvent.h"

#include "SharedMemory.h"
#include "linux/EventRecord.h"

#include <atomic>
#include <cerrno>
#include <chrono>
#include <climits>
#include <ctime>
#include <linux/futex.h>
#include <sys/syscall.h>
#include <thread>
#include <unistd.h>

namespace platform
{

using detail::EventRecord;
using detail::eventSignalled;
using detail::eventUnit;

// set and reset run on audio threads: they only ever change the state word
// atomically and, when someone waits, make one wake call. Nothing here locks,
// so a holder that dies or stops anywhere cannot hold anyone else up.

namespace
{
EventRecord& recordOf (SharedMemory& memory)
{
    return *static_cast<EventRecord*> (memory.data());
}

std::atomic_ref<std::uint32_t> stateOf (EventRecord& r)
{
    return std::atomic_ref<std::uint32_t> (r.state);
}

std::atomic_ref<std::uint32_t> waitersOf (EventRecord& r)
{
    return std::atomic_ref<std::uint32_t> (r.waiters);
}

std::uint32_t loadMagic (EventRecord& r)
{
    return std::atomic_ref<std::uint32_t> (r.magic).load (std::memory_order_acquire);
}

// The word lives in a shared mapping, so these are the process-shared futex
// calls, not the private ones. false when the call itself failed.
bool wake (EventRecord& r, int count, long& woken)
{
    woken = syscall (SYS_futex, &r.state, FUTEX_WAKE, count, nullptr, nullptr, 0);
    return woken >= 0;
}

// Sleeps while the word still holds expected; deadline is absolute on
// CLOCK_MONOTONIC, null for no limit. 0 or the errno of the call.
int sleepWhile (EventRecord& r, std::uint32_t expected, const timespec* deadline)
{
    if (syscall (SYS_futex, &r.state, FUTEX_WAIT_BITSET, expected, deadline, nullptr, FUTEX_BITSET_MATCH_ANY) == 0)
        return 0;
    return errno;
}

void initialise (EventRecord& r, bool manualReset, bool initiallySet)
{
    r.version = detail::eventVersion;
    r.manualReset = manualReset ? 1 : 0;
    r.state = initiallySet ? eventSignalled : 0;
    r.waiters = 0;
    std::atomic_ref<std::uint32_t> (r.magic).store (detail::eventMagic, std::memory_order_release);
}

enum class Readiness
{
    ready,
    notReady,
    otherVersion
};

// The creator publishes the magic right after setting up the record; an opener
// that comes in between waits for it a little.
Readiness waitUntilReady (EventRecord& r)
{
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds (2);
    while (loadMagic (r) != detail::eventMagic)
    {
        if (std::chrono::steady_clock::now() > until)
            return Readiness::notReady;
        std::this_thread::sleep_for (std::chrono::milliseconds (1));
    }
    return r.version == detail::eventVersion ? Readiness::ready : Readiness::otherVersion;
}

std::string readinessError (Readiness readiness, const std::string& name)
{
    return readiness == Readiness::otherVersion ? "olay uyumsuz bir surumden: " + name : "olay hazir degil: " + name;
}

timespec deadlineAfter (int timeoutMs)
{
    timespec t {};
    clock_gettime (CLOCK_MONOTONIC, &t);
    t.tv_sec += timeoutMs / 1000;
    t.tv_nsec += (long) (timeoutMs % 1000) * 1000000L;
    if (t.tv_nsec >= 1000000000L)
    {
        t.tv_sec += 1;
        t.tv_nsec -= 1000000000L;
    }
    return t;
}

// Auto-reset: takes a release handed to a woken waiter, or else the signalled
// state. Any waiter may take either: each set still releases exactly one.
bool tryTake (EventRecord& r, std::uint32_t& seen)
{
    auto state = stateOf (r);
    seen = state.load();
    for (;;)
    {
        std::uint32_t next;
        if (seen >= eventUnit)
            next = seen - eventUnit;
        else if ((seen & eventSignalled) != 0)
            next = seen & ~eventSignalled;
        else
            return false;
        if (state.compare_exchange_weak (seen, next))
            return true;
    }
}

// Manual-reset: released by the signalled state or by any set since `initial`
// was read, even when a reset followed at once.
bool releasedSince (std::uint32_t initial, std::uint32_t now)
{
    return (now & eventSignalled) != 0 || now != initial;
}
} // namespace

NamedEvent::CreateResult NamedEvent::create (const std::string& name, bool manualReset, bool initiallySet,
                                             unsigned mode)
{
    CreateResult result;
    auto made = SharedMemory::create (detail::eventMemoryName (name), sizeof (EventRecord), mode);
    if (made.memory == nullptr)
    {
        result.error = "olay olusturulamadi: " + name + ": " + made.error;
        return result;
    }
    auto& r = recordOf (*made.memory);
    if (made.alreadyExisted)
    {
        if (auto readiness = waitUntilReady (r); readiness != Readiness::ready)
        {
            result.error = readinessError (readiness, name);
            return result;
        }
    }
    else
    {
        initialise (r, manualReset, initiallySet);
    }
    result.event.reset (new NamedEvent());
    result.event->memory = std::move (made.memory);
    result.alreadyExisted = made.alreadyExisted;
    return result;
}

NamedEvent::OpenResult NamedEvent::open (const std::string& name)
{
    OpenResult result;
    result.event = openEvent (name, result.error);
    return result;
}

std::unique_ptr<NamedEvent> NamedEvent::openEvent (const std::string& name, std::string& error)
{
    error.clear();
    auto [memory, memoryError] = SharedMemory::open (detail::eventMemoryName (name), SharedMemory::Access::readWrite);
    if (memory == nullptr)
    {
        error = memoryError.rfind (SharedMemory::notFoundText, 0) == 0 ? "olay bulunamadi: " + name
                                                                       : "olay acilamadi: " + name + ": " + memoryError;
        return {};
    }
    if (memory->size() < sizeof (EventRecord))
    {
        error = readinessError (Readiness::notReady, name);
        return {};
    }
    if (auto readiness = waitUntilReady (recordOf (*memory)); readiness != Readiness::ready)
    {
        error = readinessError (readiness, name);
        return {};
    }
    std::unique_ptr<NamedEvent> event (new NamedEvent());
    event->memory = std::move (memory);
    return event;
}

NamedEvent::~NamedEvent() = default;

bool NamedEvent::set()
{
    auto& r = recordOf (*memory);
    auto state = stateOf (r);
    long woken = 0;

    if (r.manualReset != 0)
    {
        auto seen = state.load();
        while ((seen & eventSignalled) == 0)
        {
            if (state.compare_exchange_weak (seen, (seen + eventUnit) | eventSignalled))
                return waitersOf (r).load() == 0 || wake (r, INT_MAX, woken);
        }
        return true; // already set: every waiter has seen it or been woken by that set
    }

    // Set and nobody waiting: the release would only become the signalled state
    // it already is. A waiter that comes now finds that state and takes it, so
    // the block-rate sets of an event nobody takes cost no locked write.
    if (state.load() == eventSignalled && waitersOf (r).load() == 0)
        return true;

    // Hand a release to one sleeping waiter; when the kernel finds none asleep,
    // the release becomes the signalled state instead. A waiter that died
    // leaves its count behind, which costs at most a wake call that finds nobody.
    state.fetch_add (eventUnit);
    bool ok = true;
    if (waitersOf (r).load() != 0)
        ok = wake (r, 1, woken);
    if (woken <= 0)
    {
        auto seen = state.load();
        while (seen >= eventUnit && ! state.compare_exchange_weak (seen, (seen - eventUnit) | eventSignalled))
        {
        }
    }
    return ok;
}

bool NamedEvent::reset()
{
    stateOf (recordOf (*memory)).fetch_and (~eventSignalled);
    return true;
}

NamedEvent::WaitResult NamedEvent::wait (int timeoutMs)
{
    auto& r = recordOf (*memory);
    const bool manual = r.manualReset != 0;
    if (timeoutMs < 0)
        timeoutMs = infinite;

    std::uint32_t seen = 0;
    if (manual)
    {
        seen = stateOf (r).load();
        if ((seen & eventSignalled) != 0)
            return WaitResult::signalled;
    }
    else if (tryTake (r, seen))
    {
        return WaitResult::signalled;
    }
    if (timeoutMs == 0)
        return WaitResult::timedOut;

    const auto deadline = deadlineAfter (timeoutMs == infinite ? 0 : timeoutMs);
    const auto initial = seen;
    waitersOf (r).fetch_add (1);
    auto result = WaitResult::timedOut;
    bool expired = false;
    for (;;)
    {
        // Checked after every return, a wake or a time-out alike: a release handed
        // to this waiter just as its time ran out is still taken.
        if (manual ? releasedSince (initial, seen = stateOf (r).load()) : tryTake (r, seen))
        {
            result = WaitResult::signalled;
            break;
        }
        if (expired)
            break;
        const int rc = sleepWhile (r, seen, timeoutMs == infinite ? nullptr : &deadline);
        if (rc == ETIMEDOUT)
            expired = true;
        else if (rc != 0 && rc != EAGAIN && rc != EINTR)
        {
            result = WaitResult::failed;
            break;
        }
    }
    waitersOf (r).fetch_sub (1);
    return result;
}

} // namespace platform
