#pragma once

#include <memory>
#include <string>

namespace platform
{

class SharedMemory;

// A named event, auto- or manual-reset, shared between processes. Its record
// lives in a mapping of its own (the name with ".event"), so it has a mapping's
// lifetime: gone with its last holder, and a holder that dies or stops anywhere
// hangs nobody. set and reset never lock, so an audio thread may call them.
// create of an existing event keeps its kind and state.
class NamedEvent
{
public:
    enum class WaitResult
    {
        signalled,
        timedOut,
        failed
    };

    struct [[nodiscard]] CreateResult
    {
        std::unique_ptr<NamedEvent> event;
        bool alreadyExisted = false;
        std::string error;
    };

    static constexpr int infinite = -1;

    static CreateResult create (const std::string& name, bool manualReset, bool initiallySet, unsigned mode = 0600);
    struct [[nodiscard]] OpenResult
    {
        std::unique_ptr<NamedEvent> event; // null on failure
        std::string error;                 // empty on success
    };

    static OpenResult open (const std::string& name);

    ~NamedEvent();

    bool set();
    bool reset();
    // Waits up to timeoutMs milliseconds (infinite: no limit). An auto-reset event
    // releases exactly one waiter per set and clears itself.
    WaitResult wait (int timeoutMs);

    NamedEvent (const NamedEvent&) = delete;
    NamedEvent& operator= (const NamedEvent&) = delete;

private:
    static std::unique_ptr<NamedEvent> openEvent (const std::string& name, std::string& error);
    NamedEvent() = default;
    std::unique_ptr<SharedMemory> memory;
};

} // namespace platform
