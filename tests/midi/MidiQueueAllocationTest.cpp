// The tick reads the MIDI input queue thirty times a second, nearly always
// empty. This binary counts the test thread's allocations (operator new is
// replaced here, so the check has a binary of its own).
#include "midi/MidiGirisleri.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <new>

namespace
{
thread_local bool counting = false;
thread_local int allocations = 0;
} // namespace

void* operator new (std::size_t n)
{
    if (counting)
        ++allocations;
    if (void* p = std::malloc (n > 0 ? n : 1))
        return p;
    throw std::bad_alloc();
}
void operator delete (void* p) noexcept
{
    std::free (p);
}
void operator delete (void* p, std::size_t) noexcept
{
    std::free (p);
}

TEST (MidiInputQueue, AnEmptyQueueIsReadWithoutAllocating)
{
    bramo::midi::MidiGirisleri inputs;
    counting = true;
    for (int i = 0; i < 30; ++i)
        EXPECT_TRUE (inputs.takePendingEvents().empty());
    counting = false;
    EXPECT_EQ (allocations, 0);
}
