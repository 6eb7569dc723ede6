#pragma once

#include <cstdint>
#include <pthread.h>
#include <string>

namespace platform::detail
{

// The shared record behind a NamedEvent. Lives at the start of its mapping;
// only NamedEvent and tests that play a crashed holder touch it.
struct EventRecord
{
    std::uint32_t magic;        // eventMagic once the creator has set up the rest
    std::uint32_t version;
    std::uint32_t manualReset;
    std::uint32_t signalled;
    std::uint32_t waiters;      // auto-reset: threads blocked in wait
    std::uint32_t pendingWakes; // auto-reset: releases granted to blocked waiters, not yet taken
    std::uint64_t generation;   // manual-reset: bumped by every set that signals
    pthread_mutex_t mutex;      // process-shared, robust
    pthread_cond_t changed;     // process-shared, CLOCK_MONOTONIC
};

constexpr std::uint32_t eventMagic = 0x4b455654; // "KEVT"
constexpr std::uint32_t eventVersion = 1;

// Events keep their own file beside the mappings, so an event and a mapping of
// the same name never share a record.
inline std::string eventMemoryName (const std::string& name)
{
    return name + ".event";
}

} // namespace platform::detail
