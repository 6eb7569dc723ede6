/*
 * Asks the kernel over netlink which user owns the far end of a local IPv4 TCP connection, and
 * counts slots per user id. The lookup keeps nothing between calls and gives -1 when a step fails.
 * The counts are guarded by a mutex, and each successful take needs one give.
 */
#include "PeerAccounts.h"

#include <cstring>
#include <linux/inet_diag.h>
#include <linux/netlink.h>
#include <linux/sock_diag.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

namespace platform
{

uid_t loopbackPeerUid (int connectedSocket)
{
    sockaddr_in local {}, peer {};
    socklen_t localLength = sizeof (local), peerLength = sizeof (peer);
    if (::getsockname (connectedSocket, (sockaddr*) &local, &localLength) != 0
        || ::getpeername (connectedSocket, (sockaddr*) &peer, &peerLength) != 0 || local.sin_family != AF_INET
        || peer.sin_family != AF_INET)
        return (uid_t) -1;

    const int netlink = ::socket (AF_NETLINK, SOCK_DGRAM | SOCK_CLOEXEC, NETLINK_SOCK_DIAG);
    if (netlink < 0)
        return (uid_t) -1;
    // Without this limit a missing answer would block recv for good; after one second uid stays
    // -1.
    timeval limit { 1, 0 };
    ::setsockopt (netlink, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof (limit));

    // The peer's own socket: its source is our peer address, its destination us.
    struct
    {
        nlmsghdr header;
        inet_diag_req_v2 request;
    } query {};
    query.header.nlmsg_len = sizeof (query);
    query.header.nlmsg_type = SOCK_DIAG_BY_FAMILY;
    query.header.nlmsg_flags = NLM_F_REQUEST;
    query.request.sdiag_family = AF_INET;
    query.request.sdiag_protocol = IPPROTO_TCP;
    query.request.idiag_states = ~0u;
    // Ports and addresses stay in network byte order, as the request wants them. If a client at
    // port 50000 reached our port 8080, the source is 50000 and the destination 8080.
    query.request.id.idiag_sport = peer.sin_port;
    query.request.id.idiag_dport = local.sin_port;
    query.request.id.idiag_src[0] = peer.sin_addr.s_addr;
    query.request.id.idiag_dst[0] = local.sin_addr.s_addr;
    query.request.id.idiag_if = 0;
    query.request.id.idiag_cookie[0] = INET_DIAG_NOCOOKIE;
    query.request.id.idiag_cookie[1] = INET_DIAG_NOCOOKIE;

    sockaddr_nl kernel {};
    kernel.nl_family = AF_NETLINK;
    uid_t uid = (uid_t) -1;
    if (::sendto (netlink, &query, sizeof (query), 0, (sockaddr*) &kernel, sizeof (kernel)) == (ssize_t) sizeof (query))
    {
        alignas (nlmsghdr) char reply[8192];
        const ssize_t got = ::recv (netlink, reply, sizeof (reply), 0);
        const auto* h = (const nlmsghdr*) reply;
        // An error answer has another message type and leaves uid at -1; the lengths are checked
        // before the payload is read.
        if (got >= (ssize_t) NLMSG_LENGTH (sizeof (inet_diag_msg)) && h->nlmsg_type == SOCK_DIAG_BY_FAMILY
            && h->nlmsg_len >= NLMSG_LENGTH (sizeof (inet_diag_msg)) && (ssize_t) h->nlmsg_len <= got)
        {
            const auto* m = (const inet_diag_msg*) NLMSG_DATA (h);
            // A socket that is already closing no longer says whose it was.
            if (m->id.idiag_sport == peer.sin_port && m->id.idiag_dport == local.sin_port
                && m->idiag_state != 6 /* TCP_TIME_WAIT */)
                uid = (uid_t) m->idiag_uid;
        }
    }
    ::close (netlink);
    return uid;
}

bool PeerSlots::take (uid_t account)
{
    std::lock_guard<std::mutex> g (lock);
    // A new account starts at zero. With a limit of 2, the third take fails and the count stays 2.
    auto& n = held[account];
    if (n >= limit)
        return false;
    ++n;
    return true;
}

void PeerSlots::give (uid_t account)
{
    std::lock_guard<std::mutex> g (lock);
    const auto it = held.find (account);
    if (it == held.end())
        return;
    // An account without slots leaves the map, so it does not grow with past accounts.
    if (--it->second == 0)
        held.erase (it);
}

} // namespace platform
