#include "TestSupport.h"

#include "platform/Process.h"
#include "support/Wait.h"

#include <climits>
#include <cstdlib>

using namespace platform;
using namespace platformtest;

class ProcessTest : public TempFolders
{};

TEST_F (ProcessTest, AliveAndExecutablePaths)
{
    EXPECT_TRUE (Process::isAlive (Process::currentPid()));
    EXPECT_EQ (Process::currentPid(), (int) getpid());
    EXPECT_FALSE (Process::isAlive (0));
    EXPECT_FALSE (Process::isAlive (-1));
    EXPECT_FALSE (Process::isAlive (INT_MAX));

    char self[PATH_MAX];
    ASSERT_NE (realpath ("/proc/self/exe", self), nullptr);
    EXPECT_EQ (Process::executablePath(), self);
    EXPECT_EQ (Process::executablePath (Process::currentPid()), self);
    EXPECT_EQ (Process::executablePath (INT_MAX), "");

    Peer peer ({ "map-create", "Local\\ProcessCheck", "64" }); // holds until told to go
    ASSERT_EQ (peer.readLine().rfind ("existed=", 0), 0u);
    char peerPath[PATH_MAX];
    ASSERT_NE (realpath (PEER, peerPath), nullptr);
    EXPECT_EQ (Process::executablePath (peer.processId()), peerPath);
    EXPECT_TRUE (Process::isAlive (peer.processId()));
}

TEST_F (ProcessTest, EndedChildIsNotAliveEvenBeforeItIsReaped)
{
    pid_t pid = fork();
    ASSERT_GE (pid, 0);
    if (pid == 0)
        _exit (0);
    // Until waited for it lingers as a zombie; poll, since we cannot tell when it ends.
    testsupport::eventually ([&] { return ! Process::isAlive (pid); }, patienceMs, 1);
    EXPECT_FALSE (Process::isAlive (pid));
    siginfo_t info {};
    EXPECT_EQ (waitid (P_PID, (id_t) pid, &info, WEXITED | WNOHANG | WNOWAIT), 0);
    EXPECT_EQ (info.si_pid, pid) << "still a zombie, yet not alive";
    waitpid (pid, nullptr, 0);
    EXPECT_FALSE (Process::isAlive (pid));
}
