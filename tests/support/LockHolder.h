#pragma once

// A program of its own that takes a file's flock and keeps it until it is
// ended: one process, so ending it lets the lock go. Test-only helper.

#include <string>
#include <vector>

namespace testsupport
{

inline std::vector<std::string> flockHolderCommand (const std::string& path)
{
    return { "/usr/bin/python3", "-c",
             "import fcntl, sys, time\nf = open(sys.argv[1])\nfcntl.flock(f, fcntl.LOCK_EX)\ntime.sleep(600)\n", path };
}

} // namespace testsupport
