#pragma once

#include <cstdint>
#include <string>

namespace platform::detail
{

// The shared record behind a NamedEvent. Lives at the start of its mapping;
// only NamedEvent and tests that play a crashed holder touch it. Every field
// is a word changed atomically, so a holder that dies leaves no half-done
// update and nothing to unlock.
struct EventRecord
{
    std::uint32_t magic; // eventMagic once the creator has set up the rest
    std::uint32_t version;
    std::uint32_t manualReset;
    std::uint32_t state;   // the futex word, see below
    std::uint32_t waiters; // threads inside wait; only decides whether set makes a wake call
};

// state, bit 0: signalled.
// Auto-reset, bits 1..31: releases handed to waiters that set has woken and
// that have not taken them yet.
// Manual-reset, bits 1..31: a count bumped by every set that signals, so a
// waiter sees a set even when a reset follows at once.
constexpr std::uint32_t eventSignalled = 1;
constexpr std::uint32_t eventUnit = 2;

constexpr std::uint32_t eventMagic = 0x4b455654; // "KEVT"
constexpr std::uint32_t eventVersion = 2;

// Events keep their own file beside the mappings, so an event and a mapping of
// the same name never share a record.
inline std::string eventMemoryName (const std::string& name)
{
    return name + ".event";
}

} // namespace platform::detail
