#pragma once

// Logon records for a test's own utmp file, which the service reads through
// $KALVOR_UTMP. Test-only helper.

#include <cstring>
#include <ctime>
#include <fstream>
#include <string>
#include <sys/types.h>
#include <utmpx.h>

namespace testsupport
{

// Appends a logged-on session of that user, led by the live process pid.
inline void writeLogon (const std::string& utmp, const std::string& user, pid_t pid, const char* line)
{
    utmpx u {};
    u.ut_type = USER_PROCESS;
    u.ut_pid = pid;
    std::strncpy (u.ut_user, user.c_str(), sizeof u.ut_user);
    std::strncpy (u.ut_line, line, sizeof u.ut_line);
    std::strncpy (u.ut_host, ":0", sizeof u.ut_host);
    u.ut_tv.tv_sec = (int) ::time (nullptr);
    std::ofstream (utmp, std::ios::app | std::ios::binary).write ((const char*) &u, sizeof u);
}

// Everybody logged off.
inline void clearLogons (const std::string& utmp)
{
    std::ofstream (utmp, std::ios::trunc | std::ios::binary);
}

} // namespace testsupport
