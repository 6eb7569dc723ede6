#include "NamedLock.h"

#include "Folders.h"
#include "SafeFiles.h"

#include <cerrno>
#include <fcntl.h>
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
        busy = errno == EWOULDBLOCK;
        ::close (handle);
        return false;
    }
    fd = handle;
    return true;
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
