#pragma once

// Runs a program as a real unprivileged user ("nobody", through setpriv), so a
// test can plant links and files the way an ordinary user of the machine can.
// Only root can switch users: tests that need one skip when not root.

#include <spawn.h>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace testsupport
{

constexpr uid_t otherUid = 65534;
constexpr gid_t otherGid = 65534;

// An ordinary account of no name, for a program that must run as neither root
// nor the other user (whom the test makes the intruder).
constexpr uid_t plainUid = 61234;
constexpr gid_t plainGid = 61234;

inline bool canActAsOtherUser()
{
    return ::geteuid() == 0 && ::access ("/usr/bin/setpriv", X_OK) == 0;
}

// A third account, for tests that need two users apart from root. It needs no
// passwd entry: setpriv takes the number.
constexpr uid_t thirdUid = 65533;
constexpr gid_t thirdGid = 65533;

inline std::vector<std::string> asUser (uid_t uid, gid_t gid, const std::vector<std::string>& argv)
{
    std::vector<std::string> all { "/usr/bin/setpriv", "--reuid=" + std::to_string (uid),
                                   "--regid=" + std::to_string (gid), "--clear-groups", "--" };
    all.insert (all.end(), argv.begin(), argv.end());
    return all;
}

inline std::vector<std::string> asOtherUser (const std::vector<std::string>& argv)
{
    return asUser (otherUid, otherGid, argv);
}

// The exit code of the program run as the other user (-1 when it could not run).
inline int runAsOtherUser (const std::vector<std::string>& argv)
{
    auto all = asOtherUser (argv);
    std::vector<char*> args;
    for (auto& a : all)
        args.push_back (a.data());
    args.push_back (nullptr);
    pid_t pid = -1;
    if (::posix_spawn (&pid, args[0], nullptr, nullptr, args.data(), environ) != 0)
        return -1;
    int status = 0;
    if (::waitpid (pid, &status, 0) != pid || ! WIFEXITED (status))
        return -1;
    return WEXITSTATUS (status);
}

} // namespace testsupport

#define KALVOR_SKIP_UNLESS_ROOT()                                                                                      \
    do                                                                                                                 \
    {                                                                                                                  \
        if (! testsupport::canActAsOtherUser())                                                                        \
            GTEST_SKIP() << "needs root to act as another user";                                                       \
    } while (0)
