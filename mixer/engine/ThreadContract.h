#pragma once

#include <juce_events/juce_events.h>

// The threads of the mixer, as the doc comments of its public methods name them:
// [message thread] the JUCE message loop's thread (UI, timers, device opening);
// [audio thread]   a device callback (the master's, or a secondary device's own);
// [any thread]     either, without a lock on the audio path.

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

// Asserts a message-thread entry point once a message loop exists.
#define BRAMO_ASSERT_MESSAGE_THREAD jassert (::bramo::calledOnMessageThread())
