#include "NamedLock.h"

#include "Folders.h"
#include "SafeFiles.h"

#include <fcntl.h>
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
        ::close (handle);
        return false;
    }
    fd = handle;
    return true;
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
