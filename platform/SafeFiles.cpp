#include "SafeFiles.h"

#include "Folders.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform
{

namespace
{
bool isUnder (const std::string& path, const std::string& base)
{
    return ! base.empty() && (path == base || path.rfind (base + "/", 0) == 0);
}

std::string modeText (mode_t mode)
{
    char text[8];
    std::snprintf (text, sizeof (text), "%04o", (unsigned) (mode & 07777));
    return text;
}

std::string expectedOwnerText()
{
    return geteuid() == 0 ? std::string ("root") : "root ya da uid " + std::to_string (geteuid());
}

std::string ownerProblem (const struct stat& st)
{
    if (! isTrustedOwner (st.st_uid))
        return "sahibi uid " + std::to_string (st.st_uid) + ", beklenen " + expectedOwnerText();
    return {};
}

std::string writableProblem (const struct stat& st)
{
    return (st.st_mode & 022) != 0 ? "başkaları yazabiliyor (kip " + modeText (st.st_mode) + ")" : std::string();
}

std::string folderProblem (const struct stat& st, bool stickyRootPasses = false)
{
    if (! S_ISDIR (st.st_mode))
        return "klasör değil";
    if (auto problem = ownerProblem (st); ! problem.empty())
        return problem;
    if (stickyRootPasses && st.st_uid == 0 && (st.st_mode & S_ISVTX) != 0)
        return {};
    return writableProblem (st);
}

// O_PATH needs no read right, so a 0711 folder can be checked by anyone.
int openFolderPath (const std::string& path)
{
    return ::open (path.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
}

std::string refusal (const std::string& path, const std::string& why)
{
    return "klasör reddedildi: " + path + ": " + why;
}

// Checks one folder; missing is set when it does not exist.
std::string checkOne (const std::string& path, bool& missing)
{
    missing = false;
    const int fd = openFolderPath (path);
    if (fd < 0)
    {
        const int e = errno;
        if (e == ENOENT)
        {
            missing = true;
            return refusal (path, "yok");
        }
        if (e == ELOOP || e == ENOTDIR)
            return refusal (path, "bağlantı ya da klasör olmayan bir şey");
        return refusal (path, std::strerror (e));
    }
    struct stat st
    {};
    const int r = ::fstat (fd, &st);
    const int e = errno;
    ::close (fd);
    if (r != 0)
        return refusal (path, std::strerror (e));
    if (auto problem = folderProblem (st); ! problem.empty())
        return refusal (path, problem);
    return {};
}

// Makes one folder with exactly the mode (the umask does not apply) and checks
// it; one that someone else made meanwhile is only checked.
std::string makeOne (const std::string& path, unsigned mode)
{
    if (::mkdir (path.c_str(), 0700) == 0)
    {
        const int fd = ::open (path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (fd < 0 || ::fchmod (fd, (mode_t) mode) != 0)
        {
            const int e = errno;
            if (fd >= 0)
                ::close (fd);
            return refusal (path, std::strerror (e));
        }
        ::close (fd);
    }
    else if (errno != EEXIST)
    {
        return "klasör oluşturulamadı: " + path + ": " + std::strerror (errno);
    }
    bool missing = false;
    return checkOne (path, missing);
}

} // namespace

bool isTrustedOwner (uid_t owner)
{
    return owner == 0 || owner == geteuid();
}

std::string checkTrustedFolder (const std::string& path)
{
    bool missing = false;
    return checkOne (path, missing);
}

std::string checkTrustedProgram (const std::string& path)
{
    if (path.empty() || path[0] != '/')
        return "dosya reddedildi: " + path + ": tam yol değil";
    struct stat st
    {};
    if (::lstat (path.c_str(), &st) != 0)
        return "dosya denetlenemedi: " + path + ": " + std::strerror (errno);
    std::string why = S_ISREG (st.st_mode) ? ownerProblem (st) : "düz dosya değil";
    if (why.empty())
        why = writableProblem (st);
    if (! why.empty())
        return "dosya reddedildi: " + path + ": " + why;
    for (auto folder = parentFolder (path);; folder = parentFolder (folder))
    {
        if (::lstat (folder.c_str(), &st) != 0)
            return refusal (folder, std::strerror (errno));
        if (auto problem = S_ISLNK (st.st_mode) ? "bağlantı" : folderProblem (st, true); ! problem.empty())
            return refusal (folder, problem);
        if (folder == "/")
            return {};
    }
}

std::string prepareFolder (const std::string& path, unsigned mode)
{
    const auto system = systemDir();
    const auto user = userDir();
    std::string base;
    unsigned baseMode = 0;
    bool mayCreateBase = true;
    // The longer match first, in case one folder was set inside the other.
    const bool inSystem = isUnder (path, system), inUser = isUnder (path, user);
    if (inSystem && (! inUser || system.size() >= user.size()))
    {
        base = system;
        baseMode = 0711; // names are known; nobody needs to list them
        const char* explicitDir = std::getenv ("KALVOR_SYSTEM_DIR");
        mayCreateBase = geteuid() == 0 || (explicitDir != nullptr && *explicitDir != 0);
    }
    else if (inUser)
    {
        base = user;
        baseMode = 0700;
    }
    else
    {
        return makeDirectories (path, mode);
    }

    bool missing = false;
    auto error = checkOne (base, missing);
    if (missing)
    {
        if (! mayCreateBase)
            return "sistem klasörü yok: " + base + " (yalnızca root oluşturur)";
        if (auto e = makeDirectories (platform::parentFolder (base), 0755); ! e.empty())
            return e;
        error = makeOne (base, baseMode);
    }
    if (! error.empty())
        return error;

    // Each folder below the base, one at a time, so none is ever followed.
    if (path.size() > base.size())
    {
        for (std::size_t pos = base.size(); pos != std::string::npos;)
        {
            pos = path.find ('/', pos + 1);
            const auto partial = path.substr (0, pos);
            error = checkOne (partial, missing);
            if (missing)
                error = makeOne (partial, mode);
            if (! error.empty())
                return error;
        }
    }
    return {};
}

std::string checkOpenedFile (int fd, const std::string& path, bool othersMayWrite)
{
    struct stat st
    {};
    if (::fstat (fd, &st) != 0)
        return "dosya denetlenemedi: " + path + ": " + std::strerror (errno);
    std::string why;
    if (! S_ISREG (st.st_mode))
        why = "düz dosya değil";
    else if (! isTrustedOwner (st.st_uid))
        why = ownerProblem (st);
    else if (st.st_nlink != 1)
        why = std::to_string ((unsigned long) st.st_nlink) + " adı var";
    else if (! othersMayWrite)
        why = writableProblem (st);
    return why.empty() ? std::string() : "dosya reddedildi: " + path + ": " + why;
}

int openTrustedFile (const std::string& path, int flags, unsigned mode, std::string& error, bool othersMayWrite)
{
    error.clear();
    // Truncation waits for the checks, so a file that is refused keeps its bytes;
    // O_NONBLOCK keeps a planted FIFO from holding the open up.
    const bool truncate = (flags & O_TRUNC) != 0;
    const int fd = ::open (path.c_str(), (flags & ~O_TRUNC) | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK, (mode_t) mode);
    if (fd < 0)
    {
        const int e = errno;
        error = e == ELOOP ? "dosya reddedildi: " + path + ": bağlantı izlenmez"
                           : "dosya açılamadı: " + path + ": " + std::strerror (e);
        errno = e;
        return -1;
    }
    if (error = checkOpenedFile (fd, path, othersMayWrite); ! error.empty())
    {
        // No name left: its last holder removed it after the open. That is a
        // file that is gone, not one to refuse, so callers may make it anew.
        struct stat st
        {};
        const bool removed = ::fstat (fd, &st) == 0 && S_ISREG (st.st_mode) && st.st_nlink == 0;
        ::close (fd);
        if (removed)
            error = "dosya açılamadı: " + path + ": " + std::strerror (ENOENT);
        errno = removed ? ENOENT : EPERM;
        return -1;
    }
    ::fcntl (fd, F_SETFL, ::fcntl (fd, F_GETFL) & ~O_NONBLOCK);
    if (truncate && ::ftruncate (fd, 0) != 0)
    {
        const int e = errno;
        error = "dosya boşaltılamadı: " + path + ": " + std::strerror (e);
        ::close (fd);
        errno = e;
        return -1;
    }
    return fd;
}

std::string readTrustedFile (const std::string& path, std::string& bytes, bool& missing, bool othersMayWrite)
{
    bytes.clear();
    missing = false;
    std::string error;
    const int fd = openTrustedFile (path, O_RDONLY, 0, error, othersMayWrite);
    if (fd < 0)
    {
        if (errno == ENOENT)
        {
            missing = true;
            return {};
        }
        return error;
    }
    char chunk[16384];
    for (;;)
    {
        const auto n = ::read (fd, chunk, sizeof (chunk));
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
        {
            error = "dosya okunamadı: " + path + ": " + std::strerror (errno);
            break;
        }
        if (n == 0)
            break;
        bytes.append (chunk, (std::size_t) n);
    }
    ::close (fd);
    return error;
}

} // namespace platform
