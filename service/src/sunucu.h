#pragma once

// The USB/IP server of the ten cables: listener, management phase, and the URB
// phase, whose one thread per connection completes isochronous transfers on time.

#include "cizelge.h"
#include "main.h"
#include "usbip.h"

#include "platform/PiMutex.h"

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_set>
#include <vector>

namespace ortak
{
class CableMemoryView;
}

namespace sunucu
{

// What one client may hold of the service, so that a broken or hostile one
// cannot exhaust its threads, descriptors or memory.
struct ServerLimits
{
    // The whole management request must arrive within this time of the accept.
    std::chrono::milliseconds managementTimeout { 3000 };
    // Connections served at once, as many as the listen backlog holds; further
    // ones are closed at the accept.
    unsigned maxConnections = 128;
    // Isochronous URBs one connection may have queued and not yet completed.
    unsigned maxIsoInFlight = 64;
    // How far after its arrival a URB may be due: room for one URB of the
    // largest size behind one that is nearly due.
    std::chrono::milliseconds maxIsoLead { 2100 };
};

// Starts body on a detached thread; false when no thread could be made.
using ThreadStarter = std::function<bool (std::function<void()> body)>;
bool start_detached_thread (std::function<void()> body);

struct ServerShared
{
    main::DeviceTable devices;
    std::shared_ptr<ortak::CableMemoryView> memory;
    bool pidCheck = true;
    ServerLimits limits;
    ThreadStarter startThread = start_detached_thread;
    std::atomic<unsigned> connections { 0 }; // handlers running now
};

// Reads through a duplicate of the socket with a 250 ms receive time-out, so a
// newer import can end it by setting the superseded flag.
class SocketReader
{
public:
    SocketReader (int duplicate, std::shared_ptr<std::atomic<bool>> supersededFlag);
    ~SocketReader();

    // Bytes read (0 at end of stream); an error text, empty when none.
    [[nodiscard]] std::string read (std::uint8_t* buffer, std::size_t length, std::size_t& got);
    // Exactly length bytes, or an error text (end of stream included).
    [[nodiscard]] std::string readExact (std::uint8_t* buffer, std::size_t length);
    // What has arrived, without waiting: got is 0 when nothing has; the end of
    // the stream is an error text, as for readExact.
    [[nodiscard]] std::string readAvailable (std::uint8_t* buffer, std::size_t length, std::size_t& got);
    // The descriptor to wait on before readAvailable.
    int handle() const noexcept { return fd; }

    std::shared_ptr<std::atomic<bool>> superseded;

    // Reads fail with timeoutText once this instant has passed (none: no limit).
    std::optional<std::chrono::steady_clock::time_point> deadline;
    std::string timeoutText;

    SocketReader (const SocketReader&) = delete;
    SocketReader& operator= (const SocketReader&) = delete;

private:
    int fd = -1;
};

// The connection's socket for writing; every reply is written whole under its lock.
struct ClientSocket
{
    int fd = -1;
    platform::PiMutex lock;
    ~ClientSocket();
};

[[nodiscard]] std::string send_locked (ClientSocket& socket, const usbip::Bytes& bytes);

// The URBs of one connection not yet completed nor unlinked: inserted when
// queued, removed by the unlink or the completion that comes first. Lock-free,
// with its slots made once, at the connection.
class InFlightSet
{
public:
    explicit InFlightSet (std::size_t capacity);

    bool insert (std::uint32_t s); // false when every slot is taken
    bool remove (std::uint32_t s); // true when it was there
    std::size_t size() const noexcept;

private:
    static constexpr std::uint64_t empty = 0;
    static constexpr std::uint64_t taken = std::uint64_t { 1 } << 32;
    std::vector<std::atomic<std::uint64_t>> slots; // taken | seqnum, or empty
    std::atomic<std::size_t> count { 0 };
};

struct IsoJob
{
    usbip::UrbHeader header;
    std::vector<usbip::IsoPacketDescriptor> packets;
    cizelge::Clock::time_point due;
    std::uint32_t outBytes = 0;
};

// The queued isochronous URBs of one connection, in arrival order, which is due
// order: the schedule of an endpoint never goes back, and a cable streams on one
// endpoint. Slots keep their packet lists, so a steady stream queues without
// allocating; the queue grows only past its longest length so far.
class JobQueue
{
public:
    explicit JobQueue (std::size_t capacity);

    bool empty() const noexcept { return count == 0; }
    std::size_t size() const noexcept { return count; }
    IsoJob& front() noexcept { return slots[head]; }
    // The slot for a new last job, with whatever an earlier job left in it.
    IsoJob& push();
    void pop() noexcept;

private:
    std::vector<IsoJob> slots; // a power of two of them
    std::size_t head = 0, count = 0;
};

// The answer to one control request.
struct ControlAnswer
{
    bool stall = false;
    usbip::Bytes data; // for IN requests
    bool streamChanged = false;
};

// Answers a control request from the cable's descriptors and USB state; the
// caller holds the state's lock.
ControlAnswer answer_control (const uac1::DescriptorSet& descriptors, uac1::DeviceState& state,
                              const std::uint8_t setup[8], const std::uint8_t* outData, std::size_t outLength);

void listener_thread (std::shared_ptr<ServerShared> shared, int listenSocket, main::StopFlag& stop);
void client_handler (std::shared_ptr<ServerShared> shared, int socket, std::string peer);

// The URB phase on the connection's own thread: it answers commands as they
// arrive and completes each queued isochronous URB when it is due, waiting on
// the socket and on one absolute timer together. When the connection ends, the
// URBs already queued are still completed on time, unless a newer import took
// the device over.
[[nodiscard]] std::string device_session (std::shared_ptr<ServerShared> shared, SocketReader& reader,
                                          std::shared_ptr<ClientSocket> socket, main::CableDevice& device);

std::shared_ptr<main::CableDevice> find_device_by_busid (const main::DeviceTable& devices, const std::string& busid);

// Opens the listening socket on 127.0.0.1:port; -1 and an error text on failure.
int open_listener (std::uint16_t port, std::string& error);

// The port a socket is bound to (port 0 lets the system choose one).
std::uint16_t local_port (int socket);

// The owner of a loopback TCP peer, found in the system's connection table: the
// uid of the socket whose local end is the peer and whose remote end is us.
std::optional<unsigned> peer_owner_uid (const std::string& tcpTable, std::uint32_t peerAddr, std::uint16_t peerPort,
                                        std::uint32_t localAddr, std::uint16_t localPort);

} // namespace sunucu
