/*
 * Provides named local pipes on top of Unix SOCK_SEQPACKET sockets, which keep message boundaries.
 * A server opens a name as a socket file and then waits in accept, while a client connects to the
 * same path; both sides end up with a connection object that owns its descriptor and carries the
 * peer's user and process ids. Reading takes one whole message from the socket and hands it out in
 * pieces. To stop a server, shutdown wakes the waiting accept, and close then removes the socket
 * file.
 */
#include "LocalPipe.h"

#include "Folders.h"
#include "SafeFiles.h"

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <thread>
#include <unistd.h>

namespace platform
{

namespace
{
// The path must leave room for the terminating null that the memset provides: with Linux's
// 108-byte sun_path, 107 bytes is the longest that fits.
bool fillAddress (const std::string& path, sockaddr_un& address)
{
    std::memset (&address, 0, sizeof (address));
    address.sun_family = AF_UNIX;
    if (path.size() >= sizeof (address.sun_path))
        return false;
    std::memcpy (address.sun_path, path.c_str(), path.size());
    return true;
}

// The socket file gets its mode as bind makes it: the socket's own mode (set
// with fchmod) less the umask, which is lifted for that moment. A chmod by path
// afterwards would follow whatever had been put there meanwhile. The umask is
// the process's, so binds take turns.
bool bindWithMode (int fd, const sockaddr_un& address, unsigned mode)
{
    static std::mutex umaskLock;
    if (::fchmod (fd, (mode_t) mode) != 0)
        return false;
    std::lock_guard<std::mutex> g (umaskLock);
    // The mask is the complement of the wanted mode: 0600 gives 0177, so bind takes away nothing
    // that was asked for.
    const mode_t old = ::umask ((mode_t) (~mode & 0777));
    const int r = ::bind (fd, (const sockaddr*) &address, sizeof (address));
    // The caller reads errno after a failure, so bind's value is carried past the restoring call.
    const int e = errno;
    ::umask (old);
    errno = e;
    return r == 0;
}

std::string errorText (const std::string& what, int code)
{
    return what + " (" + std::to_string (code) + ": " + std::strerror (code) + ")";
}
} // namespace

std::string localPipePath (const std::string& pipeName)
{
    // "\\.\pipe\N" (and a plain N) is the system's, "Local\N" one user's own.
    std::string name = pipeName;
    std::string folder = systemDir();
    const std::string prefix = "\\\\.\\pipe\\";
    const std::string local = "Local\\";
    if (name.rfind (prefix, 0) == 0)
        name = name.substr (prefix.size());
    else if (name.rfind (local, 0) == 0)
    {
        name = name.substr (local.size());
        folder = userDir();
    }
    // "Local\a\b" becomes "pipe-a_b" in the user folder. Because of the "pipe-" prefix, names such
    // as ".." need no special case.
    for (auto& c : name)
        if (c == '\\' || c == '/')
            c = '_';
    return folder + "/pipe-" + name;
}

//==============================================================================
LocalPipeConnection::LocalPipeConnection (int f, uid_t u, pid_t p) : fd (f), uid (u), pid (p) {}

LocalPipeConnection::~LocalPipeConnection()
{
    close();
}

// Setting fd to -1 makes a second call harmless. Bytes already in pending can still be read
// afterwards.
void LocalPipeConnection::close()
{
    if (fd >= 0)
        ::close (fd);
    fd = -1;
}

void LocalPipeConnection::setReadTimeout (int milliseconds)
{
    if (fd < 0)
        return;
    // 1500 becomes 1 s and 500000 µs. A value of 0 means no timeout, so reads wait without limit.
    timeval tv {};
    tv.tv_sec = milliseconds / 1000;
    tv.tv_usec = (milliseconds % 1000) * 1000;
    setsockopt (fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof (tv));
}

// A message longer than maxBytes is spread over several calls: 10 bytes read with room for 4
// arrive as 4, 4 and 2, and only then is the next message fetched.
long LocalPipeConnection::read (void* buffer, size_t maxBytes)
{
    if (pendingPos >= pending.size())
    {
        pending.clear();
        pendingPos = 0;
        if (fd < 0)
        {
            errorNumber = EBADF;
            return -1;
        }
        // The next message's whole length, so nothing of it is cut off.
        ssize_t length = -1;
        for (;;)
        {
            // MSG_TRUNC returns the real length although no buffer is given, and MSG_PEEK leaves
            // the message queued for the second recv. That pairing needs a single reader at a
            // time.
            length = ::recv (fd, nullptr, 0, MSG_PEEK | MSG_TRUNC);
            if (length >= 0 || errno != EINTR)
                break;
        }
        if (length < 0)
        {
            // An expired read timeout shows up as EAGAIN; it is renamed so callers can tell it
            // from other errors.
            errorNumber = (errno == EAGAIN || errno == EWOULDBLOCK) ? ETIMEDOUT : errno;
            return -1;
        }
        pending.resize ((size_t) length);
        ssize_t got = ::recv (fd, pending.data(), pending.size(), 0);
        if (got < 0)
        {
            errorNumber = errno;
            pending.clear();
            return -1;
        }
        pending.resize ((size_t) got);
        if (got == 0)
            return 0; // end of stream (an empty message reads the same way)
    }
    const size_t n = std::min (maxBytes, pending.size() - pendingPos);
    std::memcpy (buffer, pending.data() + pendingPos, n);
    pendingPos += n;
    return (long) n;
}

std::string LocalPipeConnection::write (const void* data, size_t size)
{
    if (fd < 0)
        return errorText ("boruya yazılamadı", EBADF);
    for (;;)
    {
        // One send is one message, sent whole or not at all, so there is no loop for a remainder.
        // MSG_NOSIGNAL turns a vanished peer into an EPIPE error instead of a SIGPIPE that could
        // end the process.
        ssize_t sent = ::send (fd, data, size, MSG_NOSIGNAL);
        if (sent >= 0)
            return {};
        if (errno != EINTR)
        {
            errorNumber = errno;
            return std::strerror (errno);
        }
    }
}

//==============================================================================
LocalPipeServer::LocalPipeServer() : wakeFd (::eventfd (0, EFD_CLOEXEC)) {}

LocalPipeServer::~LocalPipeServer()
{
    close();
    if (wakeFd >= 0)
        ::close (wakeFd);
}

std::string LocalPipeServer::open (const std::string& pipeName, unsigned socketMode)
{
    // Must come before path is overwritten, since close unlinks the file that path names.
    close();
    path = localPipePath (pipeName);
    auto folder = parentFolder (path);
    if (auto error = prepareFolder (folder, 0700); ! error.empty())
    {
        errorNumber = EACCES;
        return error;
    }

    sockaddr_un address {};
    if (! fillAddress (path, address))
    {
        errorNumber = ENAMETOOLONG;
        return errorText (path, ENAMETOOLONG);
    }

    // A socket file left by a process that is gone is replaced; one that
    // a live server answers on is not.
    {
        int probe = ::socket (AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0);
        if (probe >= 0)
        {
            // A live server sees this probe as a client that leaves at once. ECONNREFUSED means a
            // file without a listener; with other errors, such as a missing file, bind decides.
            int r = ::connect (probe, (sockaddr*) &address, sizeof (address));
            int e = errno;
            ::close (probe);
            if (r == 0 || e == EAGAIN)
            {
                errorNumber = EADDRINUSE;
                return errorText (path, EADDRINUSE);
            }
            if (e == ECONNREFUSED)
                ::unlink (path.c_str());
        }
    }

    fd = ::socket (AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0);
    if (fd < 0)
    {
        errorNumber = errno;
        return errorText (path, errno);
    }
    if (! bindWithMode (fd, address, socketMode) || ::listen (fd, 16) != 0)
    {
        errorNumber = errno;
        // The text is built before the descriptor is closed, because closing may change errno.
        auto text = errorText (path, errno);
        ::close (fd);
        fd = -1;
        return text;
    }
    return {};
}

std::unique_ptr<LocalPipeConnection> LocalPipeServer::accept()
{
    if (fd < 0)
    {
        errorNumber = EBADF;
        return nullptr;
    }
    for (;;)
    {
        pollfd fds[2] = { { fd, POLLIN, 0 }, { wakeFd, POLLIN, 0 } };
        int r = ::poll (fds, wakeFd >= 0 ? 2 : 1, -1);
        if (r < 0)
        {
            if (errno == EINTR)
                continue;
            errorNumber = errno;
            return nullptr;
        }
        // Checked before the client socket, so a shutdown wins over a waiting client. The eventfd
        // is not read back and stays readable, so later calls end the same way.
        if (wakeFd >= 0 && (fds[1].revents & POLLIN) != 0)
        {
            errorNumber = ECANCELED;
            return nullptr;
        }
        int client = ::accept4 (fd, nullptr, nullptr, SOCK_CLOEXEC);
        if (client < 0)
        {
            // The client can give up between poll and accept4; that is no fault of the server, so
            // it waits for the next one.
            if (errno == EINTR || errno == ECONNABORTED)
                continue;
            errorNumber = errno;
            return nullptr;
        }
        ucred cred {};
        socklen_t len = sizeof (cred);
        // If the credentials cannot be read, the user id stays at -1, so an unknown peer is not
        // mistaken for root, whose id is 0.
        uid_t uid = (uid_t) -1;
        pid_t pid = 0;
        if (getsockopt (client, SOL_SOCKET, SO_PEERCRED, &cred, &len) == 0)
        {
            uid = cred.uid;
            pid = cred.pid;
        }
        return std::make_unique<LocalPipeConnection> (client, uid, pid);
    }
}

// Touches only the eventfd, so another thread may call it while accept is still using the
// listening socket.
void LocalPipeServer::shutdown()
{
    if (wakeFd >= 0)
    {
        uint64_t one = 1;
        [[maybe_unused]] auto w = ::write (wakeFd, &one, sizeof (one));
    }
}

void LocalPipeServer::close()
{
    // The file is removed only while this object holds a listening socket. After open failed with
    // EADDRINUSE, path names another server's file, which must stay.
    if (fd >= 0)
    {
        ::close (fd);
        fd = -1;
        ::unlink (path.c_str());
    }
}

//==============================================================================
std::unique_ptr<LocalPipeConnection> connectLocalPipe (const std::string& pipeName, int retries, int retryMs,
                                                       int& errorNumber)
{
    sockaddr_un address {};
    if (! fillAddress (localPipePath (pipeName), address))
    {
        errorNumber = ENAMETOOLONG;
        return nullptr;
    }
    // retries counts the attempts after the first: 3 allows four connects with three pauses
    // between them.
    for (int attempt = 0;; ++attempt)
    {
        // Non-blocking, so a full queue at the server returns EAGAIN at once and the pauses here
        // control the wait. The flag is cleared once connected, because read is meant to block.
        int fd = ::socket (AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
        if (fd < 0)
        {
            errorNumber = errno;
            return nullptr;
        }
        if (::connect (fd, (sockaddr*) &address, sizeof (address)) == 0)
        {
            int flags = fcntl (fd, F_GETFL);
            fcntl (fd, F_SETFL, flags & ~O_NONBLOCK);
            // The server's credentials as it bound the socket: callers check who serves the name.
            ucred cred {};
            socklen_t len = sizeof (cred);
            if (getsockopt (fd, SOL_SOCKET, SO_PEERCRED, &cred, &len) == 0)
                return std::make_unique<LocalPipeConnection> (fd, cred.uid, cred.pid);
            return std::make_unique<LocalPipeConnection> (fd);
        }
        errorNumber = errno;
        ::close (fd);
        // Only a full queue is worth another try; a missing file or a refused connection fails at
        // once.
        if (errorNumber != EAGAIN || attempt >= retries)
            return nullptr;
        std::this_thread::sleep_for (std::chrono::milliseconds (retryMs));
    }
}

} // namespace platform
