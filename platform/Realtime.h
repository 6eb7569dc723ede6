#pragma once

#include <string>

namespace platform
{

// What promoteToRealtime reached for the calling thread.
struct RealtimeResult
{
    enum class Kind
    {
        realtime,
        raisedPriority,
        unchanged
    };

    Kind kind = Kind::unchanged;
    int priority = 0;    // the SCHED_FIFO level when realtime, the nice value when raisedPriority
    std::string refusal; // why realtime scheduling was refused; empty when realtime
};

// Joins the calling thread to a realtime task ("Pro Audio"): SCHED_FIFO at
// priorityHint (1-99, clamped to what the system and RLIMIT_RTPRIO allow), else a
// better nice value for this thread alone. A refusal is logged once per process and
// never stops the thread: it runs on at whatever was reached.
RealtimeResult promoteToRealtime (const std::string& taskName, int priorityHint);

// Where that one log line goes; the default writes it to stderr.
using RealtimeLogFunction = void (*) (const std::string& line);
void setRealtimeLog (RealtimeLogFunction function);

} // namespace platform
