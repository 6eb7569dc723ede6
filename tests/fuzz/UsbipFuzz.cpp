// One input is the byte stream a client sends on one USB/IP connection: the
// real handler reads it over loopback TCP, management phase and URB phase with
// its completions included, while a peer thread takes every reply.

#include "main.h"
#include "ortak_bellek.h"
#include "sunucu.h"

#include "platform/SharedMemory.h"
#include "support/ServiceFolders.h"
#include "support/TempDir.h"

#include <arpa/inet.h>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <netinet/in.h>
#include <poll.h>
#include <string>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

namespace
{
struct Harness
{
    testsupport::TempDir folder;
    std::shared_ptr<sunucu::ServerShared> shared;
    int listenSocket = -1;
    std::uint16_t port = 0;

    Harness()
    {
        if (folder.path().empty())
            std::abort();
        testsupport::pointServiceFolders (folder.path());
        auto created = platform::SharedMemory::create (ortak::cableMemoryName, ortak::cableMemorySize);
        if (created.memory == nullptr)
        {
            std::fprintf (stderr, "cable memory: %s\n", created.error.c_str());
            std::abort();
        }
        shared = std::make_shared<sunucu::ServerShared>();
        shared->devices = main::build_device_table();
        shared->memory = std::make_shared<ortak::CableMemoryView> (std::move (created.memory));
        shared->pidCheck = false;
        // Queued URBs complete within a few milliseconds, so that every input
        // has ended before the next one starts.
        shared->limits.maxIsoLead = std::chrono::milliseconds (5);
        std::string error;
        listenSocket = sunucu::open_listener (0, error);
        if (listenSocket < 0)
        {
            std::fprintf (stderr, "listener: %s\n", error.c_str());
            std::abort();
        }
        port = sunucu::local_port (listenSocket);
    }

    ~Harness() { ::close (listenSocket); }

    static Harness& instance()
    {
        static Harness h;
        return h;
    }
};

int connectTo (std::uint16_t port)
{
    const int fd = ::socket (AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a {};
    a.sin_family = AF_INET;
    a.sin_port = htons (port);
    a.sin_addr.s_addr = htonl (INADDR_LOOPBACK);
    if (fd < 0)
    {
        std::perror ("harness socket");
        std::abort();
    }
    if (::connect (fd, (sockaddr*) &a, sizeof (a)) == 0)
        return fd;
    // libFuzzer's timer signal can interrupt a connect whose SYN had to be sent
    // again; the connect goes on, so wait for its outcome.
    int error = errno;
    if (error == EINTR)
    {
        pollfd p { fd, POLLOUT, 0 };
        while (::poll (&p, 1, -1) < 0 && errno == EINTR)
        {
        }
        socklen_t length = sizeof (error);
        if (::getsockopt (fd, SOL_SOCKET, SO_ERROR, &error, &length) != 0)
            error = errno;
    }
    if (error != 0)
    {
        std::fprintf (stderr, "harness connect: %s\n", std::strerror (error));
        std::abort();
    }
    return fd;
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, std::size_t size)
{
    auto& h = Harness::instance();
    const int client = connectTo (h.port);
    int server = -1;
    while ((server = ::accept4 (h.listenSocket, nullptr, nullptr, SOCK_CLOEXEC)) < 0 && errno == EINTR)
    {
    }
    if (server < 0)
    {
        std::perror ("harness accept");
        std::abort();
    }
    // Thousands of connections a second: closing with a reset leaves no
    // TIME_WAIT behind to collide with a later connection's port.
    const linger reset { 1, 0 };
    ::setsockopt (server, SOL_SOCKET, SO_LINGER, &reset, sizeof (reset));

    // Writing and reading apart: the server may answer before it has read all.
    std::thread writer ([client, data, size] {
        std::size_t done = 0;
        while (done < size)
        {
            const auto n = ::send (client, data + done, size - done, MSG_NOSIGNAL);
            if (n <= 0)
                break;
            done += (std::size_t) n;
        }
        ::shutdown (client, SHUT_WR);
    });
    std::thread reader ([client] {
        std::uint8_t sink[65536];
        while (::recv (client, sink, sizeof (sink), 0) > 0)
        {
        }
    });

    sunucu::client_handler (h.shared, server, "fuzz");
    writer.join();
    // The end of the stream comes once the handler has closed the socket.
    reader.join();
    ::close (client);
    return 0;
}
