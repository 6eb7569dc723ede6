/*
 * Checks type, owner and write rights of files and folders before they are used, and creates
 * folders that are missing. Files are opened first and checked through the descriptor, so the file
 * that was checked is the one then read or written. Folders are prepared from a known base
 * downwards, one level at a time, while a program's folders are checked from its own up to the
 * root. Most results are error texts, empty on success; opening a file also sets errno, which
 * reading relies on to tell a missing file from a refused one.
 */
#include "SafeFiles.h"

#include "Folders.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <algorithm>
#include <cstdint>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

namespace platform
{

namespace
{
// The added slash keeps "/data2" from counting as under "/data"; an empty base holds nothing.
bool isUnder (const std::string& path, const std::string& base)
{
    return ! base.empty() && (path == base || path.rfind (base + "/", 0) == 0);
}

// The mask cuts off the file type bits: 0100664 becomes "0664".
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

// 022 are the write bits of group and others: 0775 leaves 020 and is a problem, 0755 leaves 0 and
// passes.
std::string writableProblem (const struct stat& st)
{
    return (st.st_mode & 022) != 0 ? "başkaları yazabiliyor (kip " + modeText (st.st_mode) + ")" : std::string();
}

// With stickyRootPasses, a root-owned folder such as /tmp with mode 1777 passes although others
// may write in it, because the sticky bit stops users from renaming or removing entries they do
// not own. The type and owner checks still come first.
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
        // ENOTDIR also comes when a folder above is not one: then nothing is here.
        struct stat st
        {};
        // lstat tells the two ENOTDIR cases apart. If "/a/f" is a file, asking for "/a/f/x" fails
        // in lstat too and counts as missing, while asking for "/a/f" itself succeeds there and is
        // refused below.
        if (e == ENOENT || (e == ENOTDIR && ::lstat (path.c_str(), &st) != 0))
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
    // Saved before close, which may overwrite errno.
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
    // Starting at 0700 keeps other users out until fchmod sets the final mode. That goes through a
    // descriptor opened without following links, so the mode cannot land on a link's target.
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

// The effective uid counts, so a process running as root accepts root's files alone.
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
    // lstat does not follow a link, so a link to a program is refused here as not a regular file.
    std::string why = S_ISREG (st.st_mode) ? ownerProblem (st) : "düz dosya değil";
    if (why.empty())
        why = writableProblem (st);
    if (! why.empty())
        return "dosya reddedildi: " + path + ": " + why;
    // Whoever may write in a folder further up could swap what lies beneath it, so the climb
    // checks every level: "/opt/x/run" needs "/opt/x", "/opt" and "/" to pass.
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

std::string checkTrustedFolder (const std::string& path, bool& missing)
{
    return checkOne (path, missing);
}

std::string prepareFolder (const std::string& path, unsigned mode)
{
    struct Base
    {
        std::string path;
        unsigned mode;
        bool mayCreate;
    };
    // The system folder may be created by root, or by anyone when this variable names one; an
    // empty variable counts as unset.
    const char* explicitSystem = std::getenv ("KALVOR_SYSTEM_DIR");
    const Base bases[] = {
        // Names in the system folder are known; nobody needs to list them.
        { systemDir(), 0711, geteuid() == 0 || (explicitSystem != nullptr && *explicitSystem != 0) },
        { userDir(), 0700, true },
        { dataDir(), 0755, true },
    };
    // The longest match, in case one folder was set inside another.
    const Base* found = nullptr;
    // With bases "/a" and "/a/b", the path "/a/b/c" belongs to "/a/b" and takes that base's mode
    // and creation rule.
    for (const auto& b : bases)
        if (isUnder (path, b.path) && (found == nullptr || b.path.size() > found->path.size()))
            found = &b;
    if (found == nullptr)
        return makeDirectories (path, mode);
    const auto& base = found->path;

    bool missing = false;
    auto error = checkOne (base, missing);
    if (missing)
    {
        if (! found->mayCreate)
            return "sistem klasörü yok: " + base + " (yalnızca root oluşturur)";
        if (auto e = makeDirectories (platform::parentFolder (base), 0755); ! e.empty())
            return e;
        // Replaces the error that only said the base was missing; makeOne checks the new folder
        // again.
        error = makeOne (base, found->mode);
    }
    if (! error.empty())
        return error;

    // Each folder below the base, one at a time, so none is ever followed.
    if (path.size() > base.size())
    {
        // With base "/d" and path "/d/a/b", the first round handles "/d/a". The next finds no
        // further slash, so pos becomes npos, partial is the whole path, and the loop ends after
        // it.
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

// Checks type, owner, link count and write bits in that order and reports the first problem. A
// second hard link is refused because the same file could then be reached under another name.
// othersMayWrite lifts the last check only.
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

// Returns a descriptor the caller must close, or -1 with error filled and errno set. Links are
// refused only for the last part of the path; the folders above it are not checked here.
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
        // ENXIO: a FIFO without a reader, a socket or a device without one.
        error = e == ELOOP   ? "dosya reddedildi: " + path + ": bağlantı izlenmez"
                : e == ENXIO ? "dosya reddedildi: " + path + ": düz dosya değil"
                             : "dosya açılamadı: " + path + ": " + std::strerror (e);
        // Building the message may change errno, so the saved code is put back for the caller.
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
        // A refused file gives EPERM, so readTrustedFile cannot take it for a missing one.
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

namespace
{
// The kernel's form of an access list (the "system.posix_acl_access" value):
// a version word, then entries sorted by tag and id.
enum AclTag : std::uint16_t
{
    aclUserObj = 0x01,
    aclUser = 0x02,
    aclGroupObj = 0x04,
    aclMask = 0x10,
    aclOther = 0x20,
};
constexpr std::uint32_t aclVersion = 2, aclNoId = 0xFFFFFFFF;
constexpr std::uint16_t aclReadWrite = 06;

// Writes the lowest byte first: 0x0102 in 2 bytes becomes 02 01.
void putLe (std::string& out, std::uint32_t value, int bytes)
{
    for (int i = 0; i < bytes; ++i)
        out.push_back ((char) ((value >> (8 * i)) & 0xFF));
}

void putEntry (std::string& out, AclTag tag, std::uint16_t perm, std::uint32_t id)
{
    putLe (out, tag, 2);
    putLe (out, perm, 2);
    putLe (out, id, 4);
}
} // namespace

// Replaces the file's access list so that its owner and the given users may read and write, and
// group and others get nothing. With named users the mode's group bits show the mask, giving 0660,
// so a later openTrustedFile on it needs othersMayWrite.
std::string limitToUsers (int fd, const std::vector<uid_t>& users)
{
    struct stat st
    {};
    if (::fstat (fd, &st) != 0)
        return std::string ("erişim listesi yazılamadı: ") + std::strerror (errno);
    std::vector<uid_t> named;
    // The owner already has the aclUserObj entry. For owner 1000, users 1002, 1000, 1001, 1002
    // leave 1001 and 1002 after sorting and removing doubles; the list is then 4 + 6 * 8 = 52
    // bytes.
    for (const auto u : users)
        if (u != st.st_uid)
            named.push_back (u);
    std::sort (named.begin(), named.end());
    named.erase (std::unique (named.begin(), named.end()), named.end());

    std::string acl;
    putLe (acl, aclVersion, 4);
    putEntry (acl, aclUserObj, aclReadWrite, aclNoId);
    for (const auto u : named)
        putEntry (acl, aclUser, aclReadWrite, (std::uint32_t) u);
    putEntry (acl, aclGroupObj, 0, aclNoId);
    if (! named.empty())
        putEntry (acl, aclMask, aclReadWrite, aclNoId); // named entries need one
    putEntry (acl, aclOther, 0, aclNoId);
    // The kernel sets the mode bits from the list too.
    if (::fsetxattr (fd, "system.posix_acl_access", acl.data(), acl.size(), 0) == 0)
        return {};
    const int e = errno;
    // Without support for access lists the fallback is owner-only mode bits. The text is still
    // returned, because the named users get no access.
    if (e == EOPNOTSUPP)
    {
        ::fchmod (fd, 0600);
        return "bu dosya sistemi erişim listesi tutmuyor; yalnızca sahibi açabilir";
    }
    return std::string ("erişim listesi yazılamadı: ") + std::strerror (e);
}

std::string readTrustedFile (const std::string& path, std::string& bytes, bool& missing, bool othersMayWrite)
{
    bytes.clear();
    missing = false;
    std::string error;
    const int fd = openTrustedFile (path, O_RDONLY, 0, error, othersMayWrite);
    if (fd < 0)
    {
        // This relies on the errno openTrustedFile leaves behind. A missing file returns an empty
        // text like a success, so callers have to look at missing as well.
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
            // bytes keeps what was read before the failure, so it is complete only when the
            // returned text is empty.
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
