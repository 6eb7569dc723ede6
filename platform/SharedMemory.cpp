#include "SharedMemory.h"

#include "Folders.h"
#include "SafeFiles.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

// Lifetime as on Windows: every holder keeps a shared flock on the backing file.
// The last holder out (an exclusive try-lock succeeds once its own lock is gone)
// unlinks the file, and a file that nobody holds is what a dead creator left
// behind: it counts as gone. A new mapping is built complete (size, mode, lock)
// in an unnamed file and only then linked under its name, so nobody ever sees
// a half-made one.

namespace platform
{

namespace
{
std::string errnoText (int code)
{
    return std::strerror (code);
}

std::string folderOf (const std::string& path)
{
    return parentFolder (path);
}

bool samePlace (int fd, const std::string& path)
{
    struct stat held
    {
    }, named {};
    if (fstat (fd, &held) != 0 || stat (path.c_str(), &named) != 0)
        return false;
    return held.st_dev == named.st_dev && held.st_ino == named.st_ino;
}

// Removes the name when it still denotes the file behind fd. The caller holds
// the exclusive lock, so under this protocol nobody else can remove or replace it.
void unlinkIfSame (int fd, const std::string& path)
{
    if (samePlace (fd, path))
        unlink (path.c_str());
}

enum class Join
{
    joined,
    stale,
    vanished,
    failed
};

// Joins the file behind fd as a holder. "stale": nobody held it (removed here);
// "vanished": its name went away or was reused before the lock was taken.
Join joinExisting (int fd, const std::string& path, int& err)
{
    if (flock (fd, LOCK_EX | LOCK_NB) == 0)
    {
        unlinkIfSame (fd, path);
        return Join::stale;
    }
    if (errno != EWOULDBLOCK)
    {
        err = errno;
        return Join::failed;
    }
    // Someone holds it: share. An exclusive holder only removes the file and lets go.
    while (flock (fd, LOCK_SH) != 0)
    {
        if (errno != EINTR)
        {
            err = errno;
            return Join::failed;
        }
    }
    return samePlace (fd, path) ? Join::joined : Join::vanished;
}

// An unnamed file in the folder, already sized, with its mode and our lock.
int makeUnnamed (const std::string& folder, const std::string& path, std::size_t size, unsigned mode,
                 std::string& tempPath, int& err)
{
    int fd = open (folder.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
    if (fd < 0)
    {
        if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL)
        {
            err = errno;
            return -1;
        }
        // No O_TMPFILE on this file system: a named temporary beside it.
        for (int attempt = 0; attempt < 100 && fd < 0; ++attempt)
        {
            tempPath = path + ".tmp-" + std::to_string (getpid()) + "-" + std::to_string (attempt);
            fd = open (tempPath.c_str(), O_CREAT | O_EXCL | O_RDWR | O_CLOEXEC | O_NOFOLLOW, 0600);
            if (fd < 0 && errno != EEXIST)
                break;
        }
        if (fd < 0)
        {
            err = errno;
            tempPath.clear();
            return -1;
        }
    }

    auto fail = [&] (int code) {
        err = code;
        if (! tempPath.empty())
            unlink (tempPath.c_str());
        tempPath.clear();
        close (fd);
        return -1;
    };

    // fchmod is not subject to the umask, so the mode is exactly the one asked for.
    if (fchmod (fd, (mode_t) mode) != 0)
        return fail (errno);
    if (ftruncate (fd, (off_t) size) != 0)
        return fail (errno);
    // Reserve the pages now: on tmpfs a full device would otherwise surface as
    // SIGBUS on some later write.
    if (int r = posix_fallocate (fd, 0, (off_t) size); r != 0 && r != EOPNOTSUPP && r != EINVAL)
        return fail (r);
    if (flock (fd, LOCK_SH) != 0)
        return fail (errno);
    return fd;
}

bool publish (int fd, const std::string& tempPath, const std::string& path, int& err)
{
    int r;
    if (tempPath.empty())
        r = linkat (AT_FDCWD, ("/proc/self/fd/" + std::to_string (fd)).c_str(), AT_FDCWD, path.c_str(),
                    AT_SYMLINK_FOLLOW);
    else
        r = link (tempPath.c_str(), path.c_str());
    err = r == 0 ? 0 : errno;
    if (! tempPath.empty())
        unlink (tempPath.c_str());
    return r == 0;
}

} // namespace

SharedMemory::CreateResult SharedMemory::mapPublished (const std::string& name, const std::string& path,
                                                       std::size_t size, int fd)
{
    CreateResult result;
    void* base = mmap (nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    if (base == MAP_FAILED)
    {
        const int err = errno;
        if (flock (fd, LOCK_EX | LOCK_NB) == 0)
            unlinkIfSame (fd, path);
        close (fd);
        result.error = "paylasilan bellek eslenemedi: " + name + ": " + errnoText (err);
        return result;
    }
    std::unique_ptr<SharedMemory> memory (new SharedMemory (base, size, fd, path));
    result.memory = std::move (memory);
    return result;
}

bool SharedMemory::joinTaken (const std::string& name, const std::string& path, std::size_t size, CreateResult& result)
{
    std::string openError;
    const int fd = openTrustedFile (path, O_RDWR, 0, openError);
    if (fd < 0)
    {
        if (errno == ENOENT)
            return false; // its last holder just left
        result.error = "paylasilan bellek acilamadi: " + name + ": " + openError;
        return true;
    }
    int err = 0;
    const auto joined = joinExisting (fd, path, err);
    if (joined != Join::joined)
    {
        close (fd);
        if (joined == Join::failed)
        {
            result.error = "paylasilan bellek acilamadi: " + name + ": " + errnoText (err);
            return true;
        }
        return false; // stale or gone: make a fresh one
    }

    struct stat st
    {};
    fstat (fd, &st);
    if ((std::size_t) st.st_size < size)
    {
        close (fd);
        result.error = "paylasilan bellek zaten var ama daha kucuk: " + name + " ("
                       + std::to_string ((long long) st.st_size) + " < " + std::to_string (size) + " bayt)";
        return true;
    }
    void* base = mmap (nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    if (base == MAP_FAILED)
    {
        err = errno;
        close (fd);
        result.error = "paylasilan bellek eslenemedi: " + name + ": " + errnoText (err);
        return true;
    }
    std::unique_ptr<SharedMemory> memory (new SharedMemory (base, size, fd, path));
    result.memory = std::move (memory);
    result.alreadyExisted = true;
    return true;
}

SharedMemory::CreateResult SharedMemory::create (const std::string& name, std::size_t size, unsigned mode)
{
    CreateResult result;
    if (size == 0)
    {
        result.error = "paylasilan bellek boyutu sifir olamaz: " + name;
        return result;
    }

    const auto path = objectPath (name);
    const auto folder = folderOf (path);
    // The system folder is made by root alone and neither folder may be one
    // that someone else controls.
    if (auto e = prepareFolder (folder, 0700); ! e.empty())
    {
        result.error = "paylasilan bellek olusturulamadi: " + name + ": " + e;
        return result;
    }

    // A few rounds cover the races with holders that leave or a stale file that
    // is removed meanwhile; each round makes progress unless others keep racing.
    for (int round = 0; round < 50; ++round)
    {
        int err = 0;
        std::string tempPath;
        const int fd = makeUnnamed (folder, path, size, mode, tempPath, err);
        if (fd < 0)
        {
            result.error = "paylasilan bellek olusturulamadi: " + name + ": " + errnoText (err);
            return result;
        }

        if (publish (fd, tempPath, path, err))
            return mapPublished (name, path, size, fd);
        close (fd);
        if (err != EEXIST)
        {
            result.error = "paylasilan bellek olusturulamadi: " + name + ": " + errnoText (err);
            return result;
        }

        // The name is taken: join it when it is alive.
        if (joinTaken (name, path, size, result))
            return result;
    }
    result.error = "paylasilan bellek olusturulamadi: " + name + ": surekli degisiyor";
    return result;
}

SharedMemory::OpenResult SharedMemory::open (const std::string& name, Access access)
{
    OpenResult result;
    result.memory = openMapping (name, access, result.error);
    return result;
}

std::unique_ptr<SharedMemory> SharedMemory::openMapping (const std::string& name, Access access, std::string& error)
{
    error.clear();
    const auto path = objectPath (name);
    const std::string notFound = notFoundText + name;

    bool folderMissing = false;
    if (auto e = checkTrustedFolder (folderOf (path)); ! e.empty())
    {
        struct stat st
        {};
        folderMissing = ::lstat (folderOf (path).c_str(), &st) != 0 && errno == ENOENT;
        error = folderMissing ? notFound : "paylasilan bellek acilamadi: " + name + ": " + e;
        return {};
    }

    for (int round = 0; round < 50; ++round)
    {
        std::string openError;
        int fd = openTrustedFile (path, access == Access::readOnly ? O_RDONLY : O_RDWR, 0, openError);
        if (fd < 0)
        {
            error = errno == ENOENT || errno == ENOTDIR ? notFound
                                                        : "paylasilan bellek acilamadi: " + name + ": " + openError;
            return {};
        }
        int err = 0;
        const auto joined = joinExisting (fd, path, err);
        if (joined == Join::vanished)
        {
            close (fd);
            continue; // replaced under us: look again
        }
        if (joined != Join::joined)
        {
            close (fd);
            error = joined == Join::stale ? notFound : "paylasilan bellek acilamadi: " + name + ": " + errnoText (err);
            return {};
        }

        struct stat st
        {};
        fstat (fd, &st);
        if (st.st_size <= 0)
        {
            close (fd);
            error = "paylasilan bellek bos: " + name;
            return {};
        }
        const auto size = (std::size_t) st.st_size;
        const int prot = access == Access::readOnly ? PROT_READ : PROT_READ | PROT_WRITE;
        void* base = mmap (nullptr, size, prot, MAP_SHARED, fd, 0);
        if (base == MAP_FAILED)
        {
            err = errno;
            close (fd);
            error = "paylasilan bellek eslenemedi: " + name + ": " + errnoText (err);
            return {};
        }
        std::unique_ptr<SharedMemory> memory (new SharedMemory (base, size, fd, path));
        return memory;
    }
    error = "paylasilan bellek acilamadi: " + name + ": surekli degisiyor";
    return {};
}

SharedMemory::~SharedMemory()
{
    if (base != nullptr)
        munmap (base, length);
    if (fd >= 0)
    {
        // Trading our shared lock for an exclusive one only succeeds when no other
        // holder is left; then the mapping ends with us.
        if (flock (fd, LOCK_EX | LOCK_NB) == 0)
            unlinkIfSame (fd, filePath);
        close (fd);
    }
}

SharedMemoryPresence::SharedMemoryPresence (const std::string& name) : path (objectPath (name)) {}

bool SharedMemoryPresence::mayBeThere() const noexcept
{
    struct stat st
    {};
    return ::lstat (path.c_str(), &st) == 0 || (errno != ENOENT && errno != ENOTDIR);
}

} // namespace platform
