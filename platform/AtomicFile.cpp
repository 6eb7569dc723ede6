/*
 * Replaces a file by filling a temporary one, syncing it and renaming it over the target, so a
 * reader of the path meets either the old content or the new. Every step up to the rename can fail
 * and leaves through the same helper, which fills errorNumber and builds the text.
 */
#include "AtomicFile.h"

#include "Folders.h"
#include "SafeFiles.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform
{

std::string writeFileAtomically (const std::string& path, const std::string& bytes, unsigned mode, int* errorNumber,
                                 const std::string& temporaryPath)
{
    auto fail = [errorNumber] (int e, const std::string& what) {
        if (errorNumber != nullptr)
            *errorNumber = e;
        return what + ": " + std::strerror (e);
    };

    const auto slash = path.find_last_of ('/');
    if (slash != std::string::npos && slash > 0)
        if (auto error = prepareFolder (path.substr (0, slash)); ! error.empty())
            return fail (EACCES, error);

    // The process id keeps two processes that write the same target from sharing a temporary.
    const auto temp = temporaryPath.empty() ? path + ".tmp" + std::to_string (::getpid()) : temporaryPath;
    // A leftover temporary from a crash is replaced; anything that is not a
    // plain file (a device, a folder, a link) is never written or removed.
    struct stat existing
    {};
    if (::lstat (temp.c_str(), &existing) == 0 && ! S_ISREG (existing.st_mode))
        return fail (EEXIST, "gecici dosya yolu kullanilamiyor: " + temp);
    std::string openError;
    const int fd = openTrustedFile (temp, O_WRONLY | O_CREAT | O_TRUNC, mode, openError);
    if (fd < 0)
        return fail (errno, "gecici dosya acilamadi: " + temp);
    ::fchmod (fd, (mode_t) mode);

    // A write may take fewer bytes than asked: of 10000 with 4096 taken, the next round starts at
    // 4096 with 5904 left.
    for (std::size_t done = 0; done < bytes.size();)
    {
        const auto n = ::write (fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
        {
            // A write that returns 0 sets no errno, so ENOSPC stands in for it.
            const int e = n < 0 ? errno : ENOSPC;
            ::close (fd);
            ::unlink (temp.c_str());
            return fail (e, "dosyaya yazilamadi: " + temp);
        }
        done += (std::size_t) n;
    }
    if (::fsync (fd) != 0)
    {
        // Kept before close and unlink, which may change errno.
        const int e = errno;
        ::close (fd);
        ::unlink (temp.c_str());
        return fail (e, "dosya diske yazilamadi: " + temp);
    }
    if (::close (fd) != 0)
    {
        const int e = errno;
        ::unlink (temp.c_str());
        return fail (e, "dosya kapatilamadi: " + temp);
    }
    // Rename swaps the name in one step only within one file system, so a caller's temporaryPath
    // must lie on the same one as the target; otherwise this fails and the target stays.
    if (::rename (temp.c_str(), path.c_str()) != 0)
    {
        const int e = errno;
        ::unlink (temp.c_str());
        return fail (e, "dosya yerine konamadi: " + path);
    }
    // The rename itself reaches the disk with its folder.
    if (slash != std::string::npos)
    {
        const auto folder = slash == 0 ? std::string ("/") : path.substr (0, slash);
        // The new file is already in place here, so a folder that cannot be opened or synced is
        // not reported as a failure.
        const int dir = ::open (folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (dir >= 0)
        {
            ::fsync (dir);
            ::close (dir);
        }
    }
    return {};
}

} // namespace platform
