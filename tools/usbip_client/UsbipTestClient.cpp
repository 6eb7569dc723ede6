/*
 * Speaks the client side of USB/IP over one loopback TCP socket, building each message byte by
 * byte in a buffer and sending it whole. A session runs connect, then an import, then submits and
 * unlinks on the same socket, with replies read back in order of arrival. Each submit or unlink
 * takes the next sequence number, which is what ties a reply to its command. Header fields are
 * big-endian, while the USB setup bytes inside them are little-endian.
 */
#include "UsbipTestClient.h"

#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace usbiptest
{

// Appends the most significant byte first: 0x00010003 becomes 00 01 00 03.
void put32 (Bytes& b, std::uint32_t v)
{
    for (int s = 24; s >= 0; s -= 8)
        b.push_back ((std::uint8_t) (v >> s));
}

void put16 (Bytes& b, std::uint16_t v)
{
    b.push_back ((std::uint8_t) (v >> 8));
    b.push_back ((std::uint8_t) v);
}

// The casts come before the shifts because a byte promotes to signed int, where a top byte of 0x80
// or more shifted by 24 would not fit.
std::uint32_t get32 (const std::uint8_t* p)
{
    return ((std::uint32_t) p[0] << 24) | ((std::uint32_t) p[1] << 16) | ((std::uint32_t) p[2] << 8) | p[3];
}

std::uint16_t get16 (const std::uint8_t* p)
{
    return (std::uint16_t) ((p[0] << 8) | p[1]);
}

Connection::~Connection()
{
    close();
}

// Drops any earlier socket first, so a connection object can be reused; the sequence numbers carry
// on rather than restart.
bool Connection::connect (std::uint16_t port)
{
    close();
    socketFd = ::socket (AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (socketFd < 0)
        return false;
    sockaddr_in a {};
    a.sin_family = AF_INET;
    a.sin_port = htons (port);
    a.sin_addr.s_addr = htonl (INADDR_LOOPBACK);
    if (::connect (socketFd, (sockaddr*) &a, sizeof (a)) != 0)
    {
        close();
        return false;
    }
    // Without this option, small commands could be held back to be merged with later ones, which
    // would distort timing.
    const int one = 1;
    ::setsockopt (socketFd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof (one));
    return true;
}

// Resetting the descriptor to -1 makes a second call harmless, such as the destructor's after an
// explicit close.
void Connection::close()
{
    if (socketFd >= 0)
        ::close (socketFd);
    socketFd = -1;
}

// A send may take just part of the buffer, so the loop continues from what was accepted.
// MSG_NOSIGNAL turns a write to a closed peer into a false result instead of a SIGPIPE that would
// end the process.
bool Connection::sendAll (const Bytes& b)
{
    std::size_t done = 0;
    while (done < b.size())
    {
        const auto n = ::send (socketFd, b.data() + done, b.size() - done, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        done += (std::size_t) n;
    }
    return true;
}

// The time-out applies to each wait, not to the whole read, so a peer that trickles bytes can
// stretch the call well beyond it. After false, some bytes may already have been consumed, and the
// stream is no longer at a message boundary.
bool Connection::readExact (std::uint8_t* p, std::size_t n, int timeoutMs)
{
    std::size_t done = 0;
    while (done < n)
    {
        pollfd pfd { socketFd, POLLIN, 0 };
        const int r = ::poll (&pfd, 1, timeoutMs);
        if (r < 0 && errno == EINTR)
            continue;
        if (r <= 0)
            return false;
        const auto got = ::recv (socketFd, p + done, n - done, 0);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            return false;
        done += (std::size_t) got;
    }
    return true;
}

// A connection reset counts as closed too. If data is waiting instead, one byte of it is consumed
// and the result is false.
bool Connection::closedByPeer (int timeoutMs)
{
    pollfd pfd { socketFd, POLLIN, 0 };
    if (::poll (&pfd, 1, timeoutMs) <= 0)
        return false;
    std::uint8_t b;
    const auto got = ::recv (socketFd, &b, 1, 0);
    return got == 0 || (got < 0 && errno == ECONNRESET);
}

// The reply's length is not parsed: reading goes on until the peer closes, an error occurs or 5
// seconds pass without data. Whatever arrived by then is returned, and a failed send gives an
// empty result.
Bytes Connection::deviceList (std::uint16_t version)
{
    Bytes req;
    put16 (req, version);
    put16 (req, 0x8005);
    put32 (req, 0);
    Bytes all;
    if (! sendAll (req))
        return all;
    std::uint8_t buffer[4096];
    while (true)
    {
        pollfd pfd { socketFd, POLLIN, 0 };
        if (::poll (&pfd, 1, 5000) <= 0)
            break;
        const auto got = ::recv (socketFd, buffer, sizeof (buffer), 0);
        if (got <= 0)
            break;
        all.insert (all.end(), buffer, buffer + got);
    }
    return all;
}

std::optional<std::uint32_t> Connection::importRaw (const std::uint8_t busid[32], Bytes& record)
{
    Bytes req;
    put16 (req, 0x0111);
    put16 (req, 0x8003);
    put32 (req, 0);
    req.insert (req.end(), busid, busid + 32);
    if (! sendAll (req))
        return std::nullopt;
    std::uint8_t head[8];
    if (! readExact (head, 8))
        return std::nullopt;
    // The status is the second word of the 8-byte reply header. The device record follows just
    // when it is 0, so reading it after a refusal would wait for bytes that do not come.
    const auto status = get32 (head + 4);
    record.clear();
    if (status == 0)
    {
        record.resize (312);
        if (! readExact (record.data(), 312))
            return std::nullopt;
    }
    return status;
}

std::optional<std::uint32_t> Connection::import (const std::string& busid, Bytes& record)
{
    // The bus id field has a fixed 32 bytes: shorter names are padded with zeros, longer ones are
    // cut.
    std::uint8_t raw[32] {};
    std::memcpy (raw, busid.data(), std::min<std::size_t> (busid.size(), 32));
    return importRaw (raw, record);
}

std::uint32_t Connection::submitControl (bool in, std::uint8_t requestType, std::uint8_t request, std::uint16_t value,
                                         std::uint16_t index, std::uint16_t length, const Bytes& outData)
{
    const auto seq = nextSeq++;
    Bytes b;
    put32 (b, 1);
    put32 (b, seq);
    put32 (b, 0x00010003);
    put32 (b, in ? 1 : 0);
    put32 (b, 0);
    put32 (b, 0);
    // For OUT transfers the header takes its length from the data actually appended, while the
    // setup bytes below still carry the length argument.
    put32 (b, in ? length : (std::uint32_t) outData.size());
    put32 (b, 0);
    // This packet count marks a transfer that is not isochronous; readReply tests for the same
    // value before it looks for descriptors.
    put32 (b, 0xFFFFFFFF);
    put32 (b, 0);
    b.push_back (requestType);
    b.push_back (request);
    // Setup fields go low byte first, unlike the header: a value of 0x0102 is sent as 02 01.
    b.push_back ((std::uint8_t) value);
    b.push_back ((std::uint8_t) (value >> 8));
    b.push_back ((std::uint8_t) index);
    b.push_back ((std::uint8_t) (index >> 8));
    b.push_back ((std::uint8_t) length);
    b.push_back ((std::uint8_t) (length >> 8));
    if (! in)
        b.insert (b.end(), outData.begin(), outData.end());
    sendAll (b);
    return seq;
}

Bytes isoSubmitCommand (std::uint32_t seq, std::uint32_t devid, bool in, std::uint32_t ep,
                        const std::vector<std::uint32_t>& packetLengths, const Bytes& outData, std::uint32_t startFrame)
{
    std::uint32_t total = 0;
    for (auto l : packetLengths)
        total += l;
    Bytes b;
    put32 (b, 1);
    put32 (b, seq);
    put32 (b, devid);
    put32 (b, in ? 1 : 0);
    put32 (b, ep);
    put32 (b, 0);
    put32 (b, in ? total : (std::uint32_t) outData.size());
    put32 (b, startFrame);
    put32 (b, (std::uint32_t) packetLengths.size());
    put32 (b, 1);
    // Ten words and these 8 setup bytes make up the fixed 48-byte header.
    b.insert (b.end(), 8, 0);
    if (! in)
        b.insert (b.end(), outData.begin(), outData.end());
    // Packets lie back to back in the buffer: lengths 192, 192 and 100 get offsets 0, 192 and 384,
    // with a total of 484.
    std::uint32_t offset = 0;
    for (auto l : packetLengths)
    {
        put32 (b, offset);
        put32 (b, l);
        put32 (b, 0);
        put32 (b, 0);
        offset += l;
    }
    return b;
}

std::uint32_t Connection::submitIso (bool in, std::uint32_t ep, const std::vector<std::uint32_t>& packetLengths,
                                     const Bytes& outData)
{
    const auto seq = nextSeq++;
    sendAll (isoSubmitCommand (seq, 0x00010003, in, ep, packetLengths, outData, 77));
    return seq;
}

// Length and packet count go out as given, no descriptors are added, and the data is appended for
// either direction, so a caller can send a header that disagrees with what follows it.
std::uint32_t Connection::submitRaw (std::uint32_t ep, bool in, std::uint32_t length, std::uint32_t packets,
                                     const Bytes& outData)
{
    const auto seq = nextSeq++;
    Bytes b;
    put32 (b, 1);
    put32 (b, seq);
    put32 (b, 0);
    put32 (b, in ? 1 : 0);
    put32 (b, ep);
    put32 (b, 0);
    put32 (b, length);
    put32 (b, 0);
    put32 (b, packets);
    put32 (b, 0);
    b.insert (b.end(), 8, 0);
    b.insert (b.end(), outData.begin(), outData.end());
    sendAll (b);
    return seq;
}

std::uint32_t Connection::unlink (std::uint32_t victim)
{
    const auto seq = nextSeq++;
    Bytes b;
    put32 (b, 2);
    put32 (b, seq);
    put32 (b, 0);
    put32 (b, 0);
    put32 (b, 0);
    // The unlink has a sequence number of its own; this word names the submit to cancel. Six words
    // and 24 zero bytes again fill 48 bytes.
    put32 (b, victim);
    b.insert (b.end(), 24, 0);
    sendAll (b);
    return seq;
}

// The caller must pass the direction of the submit being answered, as it decides whether data is
// read. A wrong value leaves the stream misaligned for later replies.
std::optional<Reply> Connection::readReply (bool in, int timeoutMs)
{
    std::uint8_t h[48];
    if (! readExact (h, 48, timeoutMs))
        return std::nullopt;
    Reply r;
    r.command = get32 (h);
    r.seqnum = get32 (h + 4);
    r.status = (std::int32_t) get32 (h + 20);
    // Command 4 answers an unlink and has no payload behind its header.
    if (r.command == 4)
        return r;
    r.actualLength = get32 (h + 24);
    r.startFrame = get32 (h + 28);
    r.numberOfPackets = get32 (h + 32);
    r.errorCount = get32 (h + 36);
    if (in && r.actualLength > 0)
    {
        r.data.resize (r.actualLength);
        if (! readExact (r.data.data(), r.data.size(), timeoutMs))
            return std::nullopt;
    }
    if (r.numberOfPackets != 0xFFFFFFFF)
    {
        for (std::uint32_t i = 0; i < r.numberOfPackets; ++i)
        {
            std::uint8_t p[16];
            if (! readExact (p, 16, timeoutMs))
                return std::nullopt;
            r.packets.push_back ({ get32 (p), get32 (p + 4), get32 (p + 8), (std::int32_t) get32 (p + 12) });
        }
    }
    return r;
}

std::optional<Reply> Connection::control (bool in, std::uint8_t requestType, std::uint8_t request, std::uint16_t value,
                                          std::uint16_t index, std::uint16_t length, const Bytes& outData)
{
    // The next reply is taken whatever its sequence number, so no other command should be
    // outstanding.
    submitControl (in, requestType, request, value, index, length, outData);
    return readReply (in);
}

bool Connection::openStream()
{
    // The configuration is selected before the interface's alternate setting, which belongs to it.
    // Both requests are sent even if the first is refused.
    auto a = control (false, 0x00, 9, 1, 0, 0);
    auto b = control (false, 0x01, 11, 1, 1, 0);
    return a && b && a->status == 0 && b->status == 0;
}

} // namespace usbiptest
