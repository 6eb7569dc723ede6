/*
 * Tests thread priority, random bytes and uptime against the real kernel. The priority cases run
 * in a forked child, because lowered limits and dropped capabilities could not be taken back in
 * the test process. The child sums up what it saw in one string and sends it through a pipe, and
 * the parent compares that string with a table.
 */
#include "TestSupport.h"

#include "platform/Random.h"
#include "platform/Realtime.h"
#include "platform/Uptime.h"

#include <array>
#include <fstream>
#include <iostream>
#include <linux/capability.h>
#include <pthread.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <thread>

using namespace platform;
using namespace platformtest;

namespace
{
// The parent never logs, so each forked child starts from 0 and counts only its own lines.
int logCount = 0;
std::string lastLog;

void countLog (const std::string& line)
{
    ++logCount;
    lastLog = line;
}

// Clears the calling thread's capabilities, which threads started later inherit. Version 3 of the
// call takes two data blocks, both zero here.
bool dropAllCapabilities()
{
    __user_cap_header_struct header { _LINUX_CAPABILITY_VERSION_3, 0 };
    __user_cap_data_struct data[2] {};
    return syscall (SYS_capset, &header, data) == 0;
}

// Runs promoteToRealtime twice on a fresh thread of a child process limited as
// given, and returns what it says: "<kind> <priority> <logs> <checks>|<log line>".
std::string promoteInChild (bool dropPrivilege, rlim_t rtprio, rlim_t nice, int hint)
{
    int fds[2];
    if (pipe (fds) != 0)
        return "pipe";
    pid_t pid = fork();
    if (pid == 0)
    {
        close (fds[0]);
        std::string answer;
        if (dropPrivilege)
        {
            // The limits come before the capabilities, since raising a hard limit needs one of
            // those dropped next. A nice limit of n allows values down to 20 - n, so 25 permits
            // -5.
            rlimit rt { rtprio, rtprio }, ni { nice, nice };
            if (setrlimit (RLIMIT_RTPRIO, &rt) != 0 || setrlimit (RLIMIT_NICE, &ni) != 0)
                answer = "limits refused";
            else if (! dropAllCapabilities())
                answer = "setup failed";
        }
        if (answer.empty())
        {
            setRealtimeLog (countLog);
            std::thread worker ([&] {
                auto r = promoteToRealtime ("Pro Audio", hint);
                // The second call must report the same result and log nothing, which is why the
                // expected count is 1 and not 2.
                auto again = promoteToRealtime ("Pro Audio", hint);
                // What the thread really runs at must be what was reported.
                int policy = 0;
                sched_param p {};
                pthread_getschedparam (pthread_self(), &policy, &p);
                // On Linux the nice value belongs to a thread, so the thread's own id is asked
                // for.
                const int niceNow = getpriority (PRIO_PROCESS, (id_t) gettid());
                bool consistent = again.kind == r.kind && again.priority == r.priority;
                if (r.kind == RealtimeResult::Kind::realtime)
                    consistent = consistent && policy == SCHED_FIFO && p.sched_priority == r.priority
                                 && r.refusal.empty();
                else
                    consistent = consistent && policy == SCHED_OTHER && niceNow == r.priority && ! r.refusal.empty();
                // Indexed by the enum's value, so the words must stay in the order of Kind.
                const char* kinds[] = { "realtime", "raised", "unchanged" };
                answer = std::string (kinds[(int) r.kind]) + " " + std::to_string (r.priority) + " "
                         + std::to_string (logCount) + (consistent ? " consistent" : " inconsistent") + "|" + lastLog;
            });
            worker.join();
            // Only the promoted thread changes.
            if (getpriority (PRIO_PROCESS, (id_t) gettid()) != 0 || sched_getscheduler (0) != SCHED_OTHER)
                answer += " main-thread-changed";
        }
        (void) ! write (fds[1], answer.data(), answer.size());
        // _exit skips the exit handlers and buffered output that the child copied from the test
        // process.
        _exit (0);
    }
    // While the parent keeps its own write end open, the read loop would never see the end of the
    // data.
    close (fds[1]);
    std::string answer;
    char chunk[512];
    for (ssize_t n; (n = read (fds[0], chunk, sizeof chunk)) > 0;)
        answer.append (chunk, (size_t) n);
    close (fds[0]);
    waitpid (pid, nullptr, 0);
    return answer;
}
} // namespace

TEST (Realtime, ReachesWhatTheLimitsAllowAndLogsARefusalOnce)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "needs root to set the limits it tests";
    struct Case
    {
        bool drop;
        rlim_t rtprio, nice;
        int hint;
        std::string expected; // before the log line
        std::string logged;
    };
    // A hint of 500 is cut to 99, and a hint of 20 under a limit of 5 gives 5. With no realtime
    // allowed the nice value is raised instead, but not past -10, although a limit of 40 would
    // permit -20.
    const Case cases[] = {
        { false, 0, 0, 20, "realtime 20 0 consistent", "" },
        { false, 0, 0, 500, "realtime 99 0 consistent", "" },
        { true, 5, 0, 20, "realtime 5 0 consistent", "" },
        { true, 0, 25, 20, "raised -5 1 consistent",
          "Pro Audio: gercek zamanli oncelik alinamadi (Operation not permitted); nice -5 ile suruyor" },
        { true, 0, 40, 20, "raised -10 1 consistent",
          "Pro Audio: gercek zamanli oncelik alinamadi (Operation not permitted); nice -10 ile suruyor" },
        { true, 0, 0, 20, "unchanged 0 1 consistent",
          "Pro Audio: gercek zamanli oncelik alinamadi (Operation not permitted); oncelik degismedi" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.expected);
        const auto answer = promoteInChild (c.drop, c.rtprio, c.nice, c.hint);
        if (answer == "limits refused")
        {
            // Raising a hard limit needs CAP_SYS_RESOURCE, which some containers withhold.
            std::cout << "skipped (hard limits cannot be raised here): " << c.expected << std::endl;
            continue;
        }
        EXPECT_EQ (answer, c.expected + "|" + c.logged);
    }
}

TEST (Random, FillsBuffersOfAnySize)
{
    // Both start as zeros, so a call that reports success without writing leaves them equal and is
    // caught.
    std::array<unsigned char, 32> a {}, b {};
    ASSERT_TRUE (randomBytes (a.data(), a.size()));
    ASSERT_TRUE (randomBytes (b.data(), b.size()));
    EXPECT_NE (a, b);
    EXPECT_TRUE (randomBytes (nullptr, 0));

    // Larger than one getrandom call returns; every part of it gets filled.
    std::vector<unsigned char> big (40u << 20, 0);
    ASSERT_TRUE (randomBytes (big.data(), big.size()));
    size_t zeroRun = 0, longest = 0;
    for (auto byte : big)
    {
        // The buffer began as zeros, so an unfilled part shows up as a long run, while 16 random
        // zero bytes in a row are practically impossible.
        zeroRun = byte == 0 ? zeroRun + 1 : 0;
        longest = std::max (longest, zeroRun);
    }
    EXPECT_LT (longest, 16u) << "a part of the buffer was left unfilled";
}

TEST (Uptime, CountsFromBootInMilliseconds)
{
    double seconds = 0;
    // The first number in the file is seconds since boot. If it cannot be read, seconds ends up 0
    // and the assertion below stops the test.
    std::ifstream ("/proc/uptime") >> seconds;
    const auto ms = uptimeMs();
    ASSERT_GT (seconds, 0.0);
    // Both count boot time; allow for a loaded machine between the two reads.
    EXPECT_NEAR ((double) ms, seconds * 1000.0, 60000.0);
    EXPECT_GE (uptimeMs(), ms);
}
