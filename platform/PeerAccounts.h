#pragma once

#include <cstddef>
#include <map>
#include <mutex>
#include <sys/types.h>

namespace platform
{

// The account behind the other end of a TCP connection on the loopback
// interface (the kernel's socket table knows who made that socket); -1 when
// it cannot be told.
uid_t loopbackPeerUid (int connectedSocket);

// Connections that have not yet proved themselves, counted per account, so
// that one account's idle connections never crowd out another's.
class PeerSlots
{
public:
    explicit PeerSlots (std::size_t perAccount) : limit (perAccount) {}

    // False when this account already holds all of its slots.
    bool take (uid_t account);
    void give (uid_t account);

private:
    const std::size_t limit;
    std::mutex lock;
    std::map<uid_t, std::size_t> held;
};

} // namespace platform
