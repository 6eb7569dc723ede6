#pragma once

// A TCP port on the loopback address that nothing listens on right now, for a
// service started by the test. Test-only helper.

#include <arpa/inet.h>
#include <cstdint>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace testsupport
{

inline std::uint16_t freePort()
{
    const int fd = ::socket (AF_INET, SOCK_STREAM, 0);
    sockaddr_in a {};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl (INADDR_LOOPBACK);
    ::bind (fd, (sockaddr*) &a, sizeof (a));
    socklen_t len = sizeof (a);
    ::getsockname (fd, (sockaddr*) &a, &len);
    ::close (fd);
    return ntohs (a.sin_port);
}

} // namespace testsupport
