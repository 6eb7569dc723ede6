#pragma once

#include <pthread.h>

namespace platform
{

// A mutex with priority inheritance: a time-critical thread that waits for it
// lends its priority to the holder, so an ordinary thread preempted while it
// holds the lock cannot stall the time-critical one.
class PiMutex
{
public:
    PiMutex() noexcept
    {
        pthread_mutexattr_t attr;
        pthread_mutexattr_init (&attr);
        pthread_mutexattr_setprotocol (&attr, PTHREAD_PRIO_INHERIT);
        pthread_mutex_init (&mutex, &attr);
        pthread_mutexattr_destroy (&attr);
    }

    ~PiMutex() { pthread_mutex_destroy (&mutex); }

    void lock() noexcept { pthread_mutex_lock (&mutex); }
    void unlock() noexcept { pthread_mutex_unlock (&mutex); }
    bool try_lock() noexcept { return pthread_mutex_trylock (&mutex) == 0; }

    PiMutex (const PiMutex&) = delete;
    PiMutex& operator= (const PiMutex&) = delete;

private:
    pthread_mutex_t mutex;
};

} // namespace platform
