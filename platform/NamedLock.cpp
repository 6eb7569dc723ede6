#include "NamedLock.h"

#include "Folders.h"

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
    (void) makeDirectories (parentFolder (path), 0700); // a folder that cannot be made fails the open below

    const int handle = ::open (path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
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
