#include "TestSupport.h"

#include "platform/PeerAccounts.h"
#include "support/OtherUser.h"
#include "support/Wait.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace
{
struct Listener
{
    int fd = ::socket (AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    int port = 0;

    Listener()
    {
        sockaddr_in a {};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl (INADDR_LOOPBACK);
        socklen_t length = sizeof (a);
        if (::bind (fd, (sockaddr*) &a, sizeof (a)) == 0 && ::listen (fd, 8) == 0
            && ::getsockname (fd, (sockaddr*) &a, &length) == 0)
            port = ntohs (a.sin_port);
    }
    ~Listener() { ::close (fd); }

    // The next accepted connection, -1 when none came in time.
    int next() const
    {
        pollfd p { fd, POLLIN, 0 };
        return ::poll (&p, 1, platformtest::patienceMs) == 1 ? ::accept4 (fd, nullptr, nullptr, SOCK_CLOEXEC) : -1;
    }
};
} // namespace

TEST (PeerAccounts, ALoopbackConnectionTellsWhoseItIs)
{
    Listener listener;
    ASSERT_GT (listener.port, 0);

    const int own = ::socket (AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a {};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl (INADDR_LOOPBACK);
    a.sin_port = htons ((uint16_t) listener.port);
    ASSERT_EQ (::connect (own, (sockaddr*) &a, sizeof (a)), 0);
    const int accepted = listener.next();
    ASSERT_GE (accepted, 0);
    EXPECT_EQ (platform::loopbackPeerUid (accepted), ::getuid());
    ::close (accepted);
    ::close (own);

    int pair[2];
    ASSERT_EQ (::socketpair (AF_UNIX, SOCK_STREAM, 0, pair), 0);
    EXPECT_EQ (platform::loopbackPeerUid (pair[0]), (uid_t) -1) << "not a TCP connection";
    ::close (pair[0]);
    ::close (pair[1]);

    if (! testsupport::canActAsOtherUser())
        GTEST_SKIP() << "needs root to act as another user";
    platform::ChildProcess other;
    platform::ChildProcess::Options options;
    options.inputPipe = true;
    ASSERT_EQ (
        other.start (testsupport::asOtherUser ({ "/usr/bin/python3", "-c",
                                                 "import socket, sys\n"
                                                 "s = socket.create_connection(('127.0.0.1', int(sys.argv[1])))\n"
                                                 "print('bagli', flush=True)\n"
                                                 "sys.stdin.read()\n",
                                                 std::to_string (listener.port) }),
                     options),
        "");
    const int theirs = listener.next();
    ASSERT_GE (theirs, 0);
    ASSERT_TRUE (testsupport::eventually ([&] { return other.output().find ("bagli") != std::string::npos; },
                                          platformtest::patienceMs));
    EXPECT_EQ (platform::loopbackPeerUid (theirs), testsupport::otherUid);
    other.closeInput();
    EXPECT_TRUE (other.wait (platformtest::patienceMs));
    ::close (theirs);
}

TEST (PeerAccounts, SlotsAreCountedPerAccount)
{
    platform::PeerSlots slots (2);
    EXPECT_TRUE (slots.take (65534));
    EXPECT_TRUE (slots.take (65534));
    EXPECT_FALSE (slots.take (65534)) << "that account's allowance is spent";
    EXPECT_TRUE (slots.take (0)) << "another account's is not";
    slots.give (65534);
    EXPECT_TRUE (slots.take (65534));
    EXPECT_FALSE (slots.take (65534));
    slots.give (1000); // nothing held: no more slots come of it
    EXPECT_TRUE (slots.take (1000));
    EXPECT_TRUE (slots.take (1000));
    EXPECT_FALSE (slots.take (1000));
}
