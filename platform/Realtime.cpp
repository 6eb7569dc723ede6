/*
 * Raises the scheduling of the calling thread step by step: SCHED_FIFO at the clamped level, then
 * at the resource limit, then a lower nice value. A later step runs only when the earlier ones
 * were refused, and the result records what was reached. The log target and the once-only flag are
 * atomics shared by the whole process, so several threads may be promoted at once.
 */
#include "Realtime.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <pthread.h>
#include <sched.h>
#include <sys/resource.h>
#include <unistd.h>

namespace platform
{

namespace
{
// The nice value a refused audio thread settles for, when the limits allow it.
constexpr int wantedNice = -10;

void logToStderr (const std::string& line)
{
    std::fprintf (stderr, "%s\n", line.c_str());
}

std::atomic<RealtimeLogFunction> logFunction { logToStderr };
std::atomic<bool> refusalLogged { false };

rlim_t softLimit (int resource)
{
    rlimit l {};
    return getrlimit (resource, &l) == 0 ? l.rlim_cur : 0;
}

// 0 on success, else the error code.
int tryFifo (int priority)
{
    sched_param p {};
    p.sched_priority = priority;
    return pthread_setschedparam (pthread_self(), SCHED_FIFO, &p);
}
} // namespace

void setRealtimeLog (RealtimeLogFunction function)
{
    // Null brings back the stderr writer, so the stored pointer can be called without a check.
    logFunction.store (function != nullptr ? function : logToStderr);
}

RealtimeResult promoteToRealtime (const std::string& taskName, int priorityHint)
{
    RealtimeResult result;
    const int lowest = sched_get_priority_min (SCHED_FIFO);
    const int highest = sched_get_priority_max (SCHED_FIFO);
    const int wanted = std::clamp (priorityHint, lowest, highest);

    int err = tryFifo (wanted);
    if (err == 0)
    {
        result.kind = RealtimeResult::Kind::realtime;
        result.priority = wanted;
        return result;
    }
    // Without the privilege, RLIMIT_RTPRIO is the highest level we may take.
    const auto limit = softLimit (RLIMIT_RTPRIO);
    // Retries only when the limit is a valid level below the one just refused: wanted 80 with
    // limit 20 tries 20, while limit 0 lies under the lowest level and goes on to the nice value.
    if (limit != RLIM_INFINITY && (rlim_t) lowest <= limit && limit < (rlim_t) wanted)
    {
        const int allowed = (int) limit;
        err = tryFifo (allowed);
        if (err == 0)
        {
            result.kind = RealtimeResult::Kind::realtime;
            result.priority = allowed;
            return result;
        }
    }
    result.refusal = std::strerror (err);

    // setpriority on a thread id changes that thread alone on Linux.
    const auto tid = (id_t) gettid();
    errno = 0;
    const int current = getpriority (PRIO_PROCESS, tid);
    // RLIMIT_NICE allows nice values down to 20 - limit.
    const auto niceLimit = softLimit (RLIMIT_NICE);
    // A thread already at -15 gives min(-15, -10) = -15, which equals current, so no call is made.
    int target = std::min (current, wantedNice); // never worse than what the thread has
    if (target < current && setpriority (PRIO_PROCESS, tid, target) != 0)
    {
        // A limit of 25 allows 20 - 25 = -5, so the target is max(-10, -5) = -5. Capping the limit
        // at 40 keeps the cast and the subtraction in range.
        target = niceLimit == RLIM_INFINITY ? wantedNice
                                            : std::max (wantedNice, 20 - (int) std::min<rlim_t> (niceLimit, 40));
        if (target >= current || setpriority (PRIO_PROCESS, tid, target) != 0)
            target = current;
    }
    if (target < current)
    {
        result.kind = RealtimeResult::Kind::raisedPriority;
        result.priority = target;
    }
    else
    {
        result.priority = current;
    }

    // Testing and setting in one step lets just one of several refused threads write the line.
    if (! refusalLogged.exchange (true))
    {
        std::string line = taskName + ": gercek zamanli oncelik alinamadi (" + result.refusal + "); ";
        line += result.kind == RealtimeResult::Kind::raisedPriority ? "nice " + std::to_string (target) + " ile suruyor"
                                                                    : "oncelik degismedi";
        logFunction.load() (line);
    }
    return result;
}

} // namespace platform
