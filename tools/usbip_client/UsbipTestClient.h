#pragma once

// A small USB/IP client that plays the host controller's part against the
// service: management requests, control transfers and isochronous URBs.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace usbiptest
{

using Bytes = std::vector<std::uint8_t>;

void put32 (Bytes& b, std::uint32_t v);
void put16 (Bytes& b, std::uint16_t v);
std::uint32_t get32 (const std::uint8_t* p);
std::uint16_t get16 (const std::uint8_t* p);

// An isochronous CMD_SUBMIT as a host writes it: the header, empty setup
// bytes, the OUT data and one descriptor per packet.
Bytes isoSubmitCommand (std::uint32_t seq, std::uint32_t devid, bool in, std::uint32_t ep,
                        const std::vector<std::uint32_t>& packetLengths, const Bytes& outData,
                        std::uint32_t startFrame);

struct Reply
{
    std::uint32_t command = 0;
    std::uint32_t seqnum = 0;
    std::int32_t status = 0;
    std::uint32_t actualLength = 0;
    std::uint32_t startFrame = 0;
    std::uint32_t numberOfPackets = 0;
    std::uint32_t errorCount = 0;
    Bytes data;
    struct Packet
    {
        std::uint32_t offset, length, actualLength;
        std::int32_t status;
    };
    std::vector<Packet> packets;
};

class Connection
{
public:
    Connection() = default;
    ~Connection();
    Connection (const Connection&) = delete;
    Connection& operator= (const Connection&) = delete;

    bool connect (std::uint16_t port);
    void close();
    int fd() const { return socketFd; }

    bool sendAll (const Bytes& b);
    // Reads exactly n bytes; false at end of stream, error or time-out.
    bool readExact (std::uint8_t* p, std::size_t n, int timeoutMs = 5000);
    // True when the peer closed the connection (reads 0) within the time.
    bool closedByPeer (int timeoutMs = 3000);

    // OP_REQ_DEVLIST: the whole reply, read until the peer closes.
    Bytes deviceList (std::uint16_t version = 0x0111);
    // OP_REQ_IMPORT: status and the 312-byte record (empty on failure).
    std::optional<std::uint32_t> import (const std::string& busid, Bytes& record);
    std::optional<std::uint32_t> importRaw (const std::uint8_t busid[32], Bytes& record);

    // Commands; each returns the seqnum it used.
    std::uint32_t submitControl (bool in, std::uint8_t requestType, std::uint8_t request, std::uint16_t value,
                                 std::uint16_t index, std::uint16_t length, const Bytes& outData = {});
    std::uint32_t submitIso (bool in, std::uint32_t ep, const std::vector<std::uint32_t>& packetLengths,
                             const Bytes& outData = {});
    std::uint32_t submitRaw (std::uint32_t ep, bool in, std::uint32_t length, std::uint32_t packets,
                             const Bytes& outData = {});
    std::uint32_t unlink (std::uint32_t victim);

    // One reply with its data (IN transfers) and packet descriptors.
    std::optional<Reply> readReply (bool in = false, int timeoutMs = 5000);

    // A control transfer and its reply.
    std::optional<Reply> control (bool in, std::uint8_t requestType, std::uint8_t request, std::uint16_t value,
                                  std::uint16_t index, std::uint16_t length, const Bytes& outData = {});

    // Configures the cable and opens its stream (configuration 1, interface 1 alternate 1).
    bool openStream();

private:
    int socketFd = -1;
    std::uint32_t nextSeq = 1;
};

} // namespace usbiptest
