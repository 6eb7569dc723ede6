#include "NamedEvent.h"

#include "SharedMemory.h"
#include "linux/EventRecord.h"

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <ctime>
#include <thread>

namespace platform
{

using detail::EventRecord;

namespace
{
EventRecord& recordOf (SharedMemory& memory)
{
    return *static_cast<EventRecord*> (memory.data());
}

std::uint32_t loadMagic (EventRecord& r)
{
    return std::atomic_ref<std::uint32_t> (r.magic).load (std::memory_order_acquire);
}

// A holder that died with the mutex leaves it for the next one to recover. The
// fields it guards are single words, so they are never half-written.
bool lock (EventRecord& r)
{
    int rc = pthread_mutex_lock (&r.mutex);
    if (rc == EOWNERDEAD)
        rc = pthread_mutex_consistent (&r.mutex);
    return rc == 0;
}

void unlock (EventRecord& r)
{
    pthread_mutex_unlock (&r.mutex);
}

std::string initialise (EventRecord& r, bool manualReset, bool initiallySet)
{
    pthread_mutexattr_t ma;
    pthread_mutexattr_init (&ma);
    pthread_mutexattr_setpshared (&ma, PTHREAD_PROCESS_SHARED);
    pthread_mutexattr_setrobust (&ma, PTHREAD_MUTEX_ROBUST);
    int rc = pthread_mutex_init (&r.mutex, &ma);
    pthread_mutexattr_destroy (&ma);
    if (rc != 0)
        return std::strerror (rc);

    pthread_condattr_t ca;
    pthread_condattr_init (&ca);
    pthread_condattr_setpshared (&ca, PTHREAD_PROCESS_SHARED);
    pthread_condattr_setclock (&ca, CLOCK_MONOTONIC);
    rc = pthread_cond_init (&r.changed, &ca);
    pthread_condattr_destroy (&ca);
    if (rc != 0)
        return std::strerror (rc);

    r.version = detail::eventVersion;
    r.manualReset = manualReset ? 1 : 0;
    r.signalled = initiallySet ? 1 : 0;
    r.waiters = 0;
    r.pendingWakes = 0;
    r.generation = 0;
    std::atomic_ref<std::uint32_t> (r.magic).store (detail::eventMagic, std::memory_order_release);
    return {};
}

// The creator publishes the magic right after setting up the record; an opener
// that comes in between waits for it a little.
bool waitUntilReady (EventRecord& r)
{
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds (2);
    while (loadMagic (r) != detail::eventMagic)
    {
        if (std::chrono::steady_clock::now() > until)
            return false;
        std::this_thread::sleep_for (std::chrono::milliseconds (1));
    }
    return r.version == detail::eventVersion;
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

// One sleep on the condition; false when the deadline has passed.
bool sleepOnce (EventRecord& r, int timeoutMs, const timespec& deadline)
{
    int rc = timeoutMs == NamedEvent::infinite ? pthread_cond_wait (&r.changed, &r.mutex)
                                               : pthread_cond_timedwait (&r.changed, &r.mutex, &deadline);
    if (rc == EOWNERDEAD)
        pthread_mutex_consistent (&r.mutex);
    return rc != ETIMEDOUT;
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
        if (! waitUntilReady (r))
        {
            result.error = "olay hazir degil: " + name;
            return result;
        }
    }
    else if (auto e = initialise (r, manualReset, initiallySet); ! e.empty())
    {
        result.error = "olay olusturulamadi: " + name + ": " + e;
        return result;
    }
    result.event.reset (new NamedEvent());
    result.event->memory = std::move (made.memory);
    result.alreadyExisted = made.alreadyExisted;
    return result;
}

std::unique_ptr<NamedEvent> NamedEvent::open (const std::string& name, std::string& error)
{
    error.clear();
    std::string memoryError;
    auto memory = SharedMemory::open (detail::eventMemoryName (name), SharedMemory::Access::readWrite, memoryError);
    if (memory == nullptr)
    {
        error = memoryError.rfind (SharedMemory::notFoundText, 0) == 0 ? "olay bulunamadi: " + name
                                                                       : "olay acilamadi: " + name + ": " + memoryError;
        return {};
    }
    if (memory->size() < sizeof (EventRecord) || ! waitUntilReady (recordOf (*memory)))
    {
        error = "olay hazir degil: " + name;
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
    if (! lock (r))
        return false;
    if (r.manualReset != 0)
    {
        if (r.signalled == 0)
        {
            r.signalled = 1;
            ++r.generation;
        }
    }
    else if (r.waiters > r.pendingWakes)
    {
        ++r.pendingWakes; // hand the release straight to one blocked waiter
    }
    else
    {
        r.signalled = 1;
    }
    unlock (r);
    // Everyone wakes and checks the record: a waiter that died inside the
    // condition can then never swallow a wake meant for a live one.
    pthread_cond_broadcast (&r.changed);
    return true;
}

bool NamedEvent::reset()
{
    auto& r = recordOf (*memory);
    if (! lock (r))
        return false;
    r.signalled = 0;
    unlock (r);
    return true;
}

NamedEvent::WaitResult NamedEvent::wait (int timeoutMs)
{
    auto& r = recordOf (*memory);
    if (timeoutMs < 0)
        timeoutMs = infinite;
    const auto deadline = deadlineAfter (timeoutMs == infinite ? 0 : timeoutMs);
    if (! lock (r))
        return WaitResult::failed;

    auto result = WaitResult::signalled;
    if (r.manualReset != 0)
    {
        // Released by any set that happens while we wait, even when a reset follows at once.
        const auto seen = r.generation;
        while (r.signalled == 0 && r.generation == seen)
        {
            if (timeoutMs == 0 || ! sleepOnce (r, timeoutMs, deadline))
            {
                if (r.signalled == 0 && r.generation == seen)
                    result = WaitResult::timedOut;
                break;
            }
        }
    }
    else if (r.signalled != 0)
    {
        r.signalled = 0;
    }
    else
    {
        ++r.waiters;
        while (r.pendingWakes == 0)
        {
            if (timeoutMs == 0 || ! sleepOnce (r, timeoutMs, deadline))
                break;
        }
        if (r.pendingWakes > 0)
            --r.pendingWakes;
        else
            result = WaitResult::timedOut;
        --r.waiters;
    }
    unlock (r);
    return result;
}

} // namespace platform
