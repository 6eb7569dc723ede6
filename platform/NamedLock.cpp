/*
 * Builds a lock between processes from an exclusive flock on a ".lock" file. tryEnter keeps the
 * descriptor open for as long as the lock is held, and exit, which the destructor also calls,
 * unlocks and closes it. A refused tryEnter records the device and inode of the busy file, and
 * holders looks for that pair in /proc/locks to find the process ids.
 */
#include "NamedLock.h"

#include "Folders.h"
#include "SafeFiles.h"

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <fstream>
#include <sstream>
#include <sys/sysmacros.h>
#include <sys/stat.h>
#include <sys/file.h>
#include <unistd.h>

namespace platform
{

NamedLock::NamedLock (std::string windowsName) : name (std::move (windowsName)) {}

NamedLock::~NamedLock()
{
    exit();
}

bool NamedLock::tryEnter()
{
    // Entering twice is not counted: one exit gives the lock up.
    if (fd >= 0)
        return true;
    busy = false;

    const auto path = objectPath (name) + ".lock";
    if (! prepareFolder (parentFolder (path), 0700).empty())
        return false;

    std::string error;
    const int handle = openTrustedFile (path, O_RDWR | O_CREAT, 0600, error);
    if (handle < 0)
        return false;

    // flock belongs to the open file, so a second NamedLock in the same process
    // is refused as well, as a second process would be.
    if (::flock (handle, LOCK_EX | LOCK_NB) != 0)
    {
        // Only EWOULDBLOCK means another holder; other failures leave busy false, so heldElsewhere
        // tells the two apart.
        busy = errno == EWOULDBLOCK;
        struct stat st
        {};
        if (busy && ::fstat (handle, &st) == 0)
        {
            busyDevice = st.st_dev;
            busyInode = st.st_ino;
        }
        ::close (handle);
        return false;
    }
    fd = handle;
    return true;
}

std::vector<int> NamedLock::holders() const
{
    std::vector<int> pids;
    if (! busy)
        return pids;
    // Lines read "1: FLOCK  ADVISORY  WRITE 1234 08:01:5678 0 EOF"; requests
    // still waiting carry "->" after the number and hold nothing.
    std::ifstream table ("/proc/locks");
    for (std::string line; std::getline (table, line);)
    {
        std::istringstream fields (line);
        std::string number, kind, mode, access, file;
        long pid = 0;
        if (! (fields >> number >> kind) || kind != "FLOCK" || ! (fields >> mode >> access >> pid >> file))
            continue;
        // The device numbers are hexadecimal and the inode decimal: 08:01:5678 is major 8, minor
        // 1, inode 5678.
        unsigned major = 0, minor = 0;
        unsigned long long inode = 0;
        if (std::sscanf (file.c_str(), "%x:%x:%llu", &major, &minor, &inode) == 3 && inode == busyInode
            && major == ::major (busyDevice) && minor == ::minor (busyDevice) && pid > 0)
            pids.push_back ((int) pid);
    }
    return pids;
}

std::string NamedLock::prepareForEveryone (const std::string& windowsName)
{
    const auto path = objectPath (windowsName) + ".lock";
    std::string error;
    const int handle = openTrustedFile (path, O_RDWR | O_CREAT, 0666, error);
    if (handle < 0)
        return error;
    struct stat st
    {};
    // A file of another owner keeps its mode. A umask of 022, for one, turns 0666 into 0644.
    if (::fstat (handle, &st) == 0 && st.st_uid == ::geteuid() && (st.st_mode & 0777) != 0666)
        ::fchmod (handle, 0666); // the umask took write access from others
    ::close (handle);
    return {};
}

void NamedLock::exit()
{
    if (fd >= 0)
    {
        ::flock (fd, LOCK_UN);
        ::close (fd);
        fd = -1;
    }
}

} // namespace platform
