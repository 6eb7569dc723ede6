#pragma once

#include "ThreadCheckHook.h"

#include <juce_events/juce_events.h>

// The threads of the mixer, as the doc comments of its public methods name them:
// [message thread]  the JUCE message loop's thread (UI, timers, device opening);
// [audio thread]    a device callback (the master's, or a secondary device's own);
// [any thread]      either, without a lock on the audio path;
// [link thread]     the companion link's socket thread ("Kalvor baglantisi");
// [recorder thread] the retrospective recorder's worker ("Kalvor geri kayit");
// [export thread]   the recorder's disk-mode save, started by its worker.

namespace bramo
{

// True on the message thread, and wherever no message loop exists yet (the
// engine's tests and benchmarks drive it from their own thread).
inline bool calledOnMessageThread() noexcept
{
    auto* mm = juce::MessageManager::getInstanceWithoutCreating();
    return mm == nullptr || mm->isThisTheMessageThread();
}

} // namespace bramo

// Checks a message-thread entry point once a message loop exists; a call from
// another thread goes to the installed handler (the test build's fails the test).
#define BRAMO_ASSERT_MESSAGE_THREAD                                                                                    \
    do                                                                                                                 \
    {                                                                                                                  \
        if (const auto threadCheckHandler = ::bramo::threadcheck::handler.load (std::memory_order_relaxed);            \
            threadCheckHandler != nullptr && ! ::bramo::calledOnMessageThread())                                       \
            threadCheckHandler (__FILE__, __LINE__);                                                                   \
    } while (false)
