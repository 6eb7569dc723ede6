/*
 * Feeds stop signals and new logons to one handler and reports the service's state to systemd by
 * datagram. registerHandler stores the handler, then sets up a process-wide pipe, the signal
 * actions and two threads, in that order. A signal travels as a byte through the pipe to
 * signalLoop, while logonLoop compares the logon records once a second. The two threads call the
 * handler independently, so it must bear overlapping calls. setStatus keeps the state in atomics
 * that lastStatus can read from another thread.
 */
#include "ServiceHost.h"

#include "Sessions.h"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <set>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace platform
{

namespace
{
// Global because a signal handler is given no object; -1 means the pipe is not made yet.
int signalPipe[2] = { -1, -1 };

extern "C" void onStopSignal (int)
{
    // The write may change errno while the interrupted code is about to read it, so the old value
    // is put back.
    const int saved = errno;
    const char c = 's';
    if (signalPipe[1] >= 0)
        (void) ! ::write (signalPipe[1], &c, 1);
    errno = saved;
}

// A process id can be used again, so the start time and line are part of the key: pid 812, since
// 50 on tty2 gives "812/50/tty2".
std::string keyOf (const LogonRecord& r)
{
    return std::to_string (r.pid) + "/" + std::to_string (r.since) + "/" + r.line;
}
} // namespace

bool notifyServiceManager (const std::string& message)
{
    const char* socketPath = std::getenv ("NOTIFY_SOCKET");
    if (socketPath == nullptr || *socketPath == '\0')
        return false;
    sockaddr_un address {};
    address.sun_family = AF_UNIX;
    const std::size_t length = std::strlen (socketPath);
    if (length >= sizeof (address.sun_path) || (socketPath[0] != '/' && socketPath[0] != '@'))
        return false;
    std::memcpy (address.sun_path, socketPath, length);
    if (socketPath[0] == '@')
        address.sun_path[0] = '\0'; // an abstract socket
    const int fd = ::socket (AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return false;
    // The length counts the name's own bytes; for an abstract socket, trailing zeros would become
    // part of the name. "@abc" gives the offset of sun_path plus 4.
    const auto size = static_cast<socklen_t> (offsetof (sockaddr_un, sun_path) + length);
    const bool sent = ::sendto (fd, message.data(), message.size(), MSG_NOSIGNAL, (const sockaddr*) &address, size)
                      == (ssize_t) message.size();
    ::close (fd);
    return sent;
}

bool SystemdServiceHost::startedByServiceManager()
{
    const char* v = std::getenv ("NOTIFY_SOCKET");
    return v != nullptr && *v != '\0';
}

SystemdServiceHost::~SystemdServiceHost()
{
    ending = true;
    // Both threads only wait; they end with the process.
    if (signals.joinable())
        signals.detach();
    if (logons.joinable())
        logons.detach();
}

int SystemdServiceHost::registerHandler (const std::string&, Handler h)
{
    if (handler)
        return EEXIST;
    handler = std::move (h);
    // The pipe must exist before the signal actions are set, or an early signal would be lost.
    if (signalPipe[0] < 0 && ::pipe2 (signalPipe, O_CLOEXEC) != 0)
        return errno;
    struct sigaction action
    {};
    action.sa_handler = onStopSignal;
    sigemptyset (&action.sa_mask);
    action.sa_flags = SA_RESTART;
    ::sigaction (SIGTERM, &action, nullptr);
    ::sigaction (SIGINT, &action, nullptr);
    try
    {
        signals = std::thread ([this] { signalLoop(); });
        logons = std::thread ([this] { logonLoop(); });
    }
    catch (const std::system_error& e)
    {
        return e.code().value();
    }
    return 0;
}

void SystemdServiceHost::signalLoop()
{
    for (;;)
    {
        char c = 0;
        const auto n = ::read (signalPipe[0], &c, 1);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return;
        handler (ServiceCodes::controlStop, 0, nullptr);
    }
}

void SystemdServiceHost::logonLoop()
{
    // Logons before the start are not news; the start-up launch covers the console.
    std::set<std::string> known;
    for (const auto& r : readLogons (utmpPath()))
        known.insert (keyOf (r));
    while (! ending)
    {
        std::this_thread::sleep_for (std::chrono::seconds (1));
        const auto now = readLogons (utmpPath());
        std::set<std::string> present;
        for (const auto& r : now)
        {
            const auto key = keyOf (r);
            present.insert (key);
            if (known.count (key) != 0)
                continue;
            SessionNotification n;
            n.sessionId = r.pid;
            handler (ServiceCodes::controlSessionChange, ServiceCodes::sessionLogon, &n);
        }
        // Replacing the set forgets logons that ended, so it does not grow with each new one.
        known = std::move (present);
    }
}

void SystemdServiceHost::setStatus (const ServiceStatus& status)
{
    state = status.state;
    exitCode = status.win32ExitCode;
    switch (status.state)
    {
        case ServiceCodes::startPending: notifyServiceManager ("STATUS=başlıyor"); break;
        // The unit is Type=notify, so systemd counts the start as finished at READY=1.
        case ServiceCodes::running: notifyServiceManager ("READY=1\nSTATUS=çalışıyor"); break;
        case ServiceCodes::stopPending: notifyServiceManager ("STOPPING=1\nSTATUS=duruyor"); break;
        case ServiceCodes::stopped:
            notifyServiceManager ("STOPPING=1\nSTATUS=durdu (" + std::to_string (status.win32ExitCode) + ")");
            break;
        default: break;
    }
}

ServiceStatus SystemdServiceHost::lastStatus() const
{
    ServiceStatus s;
    s.state = state;
    s.win32ExitCode = exitCode;
    return s;
}

} // namespace platform
