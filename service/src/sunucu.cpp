#include "sunucu.h"

#include "hizmet.h"
#include "ortak_akis.h"
#include "ortak_bellek.h"

#include "platform/Realtime.h"

#include <arpa/inet.h>
#include <algorithm>
#include <bit>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <map>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sstream>
#include <sys/epoll.h>
#include <sys/socket.h>
#include <sys/timerfd.h>
#include <thread>
#include <time.h>
#include <type_traits>
#include <unistd.h>
#include <utility>

static_assert (std::endian::native == std::endian::little, "samples go to the wire as they lie in memory");

namespace sunucu
{

namespace
{
std::string errno_text (int e)
{
    return std::string (std::strerror (e)) + " (" + std::to_string (e) + ")";
}

std::string hex (std::uint32_t v, int digits)
{
    char b[16];
    std::snprintf (b, sizeof (b), "0x%0*x", digits, v);
    return b;
}

std::string address_text (const sockaddr_in& a)
{
    char b[INET_ADDRSTRLEN] {};
    inet_ntop (AF_INET, &a.sin_addr, b, sizeof (b));
    return std::string (b) + ":" + std::to_string (ntohs (a.sin_port));
}

[[nodiscard]] std::string write_all (int fd, const std::uint8_t* data, std::size_t length)
{
    while (length > 0)
    {
        const auto n = ::send (fd, data, length, MSG_NOSIGNAL);
        if (n < 0)
        {
            if (errno == EINTR)
                continue;
            return errno_text (errno);
        }
        data += n;
        length -= (std::size_t) n;
    }
    return {};
}

std::string read_text_file (const char* path)
{
    std::ifstream in (path);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// UTF-8 with every invalid sequence replaced by U+FFFD, one replacement for
// each maximal invalid prefix; overlong forms, surrogates and values above
// U+10FFFF are invalid, so the log only ever receives valid UTF-8.
std::string decode_busid (const std::uint8_t* raw, std::size_t n)
{
    std::string out;
    for (std::size_t i = 0; i < n;)
    {
        const auto c = raw[i];
        if (c < 0x80)
        {
            out += (char) c;
            ++i;
            continue;
        }
        std::size_t len = 0;
        std::uint8_t lo = 0x80, hi = 0xBF; // allowed range of the second byte
        if (c >= 0xC2 && c <= 0xDF)
            len = 2;
        else if (c >= 0xE0 && c <= 0xEF)
        {
            len = 3;
            if (c == 0xE0)
                lo = 0xA0;
            if (c == 0xED)
                hi = 0x9F;
        }
        else if (c >= 0xF0 && c <= 0xF4)
        {
            len = 4;
            if (c == 0xF0)
                lo = 0x90;
            if (c == 0xF4)
                hi = 0x8F;
        }
        std::size_t valid = len == 0 ? 0 : 1;
        while (valid > 0 && valid < len && i + valid < n)
        {
            const auto cc = raw[i + valid];
            const bool ok = valid == 1 ? (cc >= lo && cc <= hi) : (cc & 0xC0) == 0x80;
            if (! ok)
                break;
            ++valid;
        }
        if (len != 0 && valid == len)
            out.append ((const char*) raw + i, len);
        else
            out += "\xEF\xBF\xBD";
        i += std::max<std::size_t> (valid, 1);
    }
    while (! out.empty() && out.back() == '\0')
        out.pop_back();
    return out;
}

void close_fd (int& fd)
{
    if (fd >= 0)
        ::close (fd);
    fd = -1;
}

// Empties the device's import slot when it still holds this connection: the
// slot's duplicate would keep the connection open after the handler closes its own.
void release_slot (main::CableDevice& device, const std::shared_ptr<std::atomic<bool>>& superseded)
{
    std::lock_guard<std::mutex> g (device.importLock);
    auto& slot = device.importSlot;
    if (slot.superseded == superseded)
    {
        close_fd (slot.socket);
        slot.superseded.reset();
    }
}
} // namespace

// ---------------------------------------------------------------------------

SocketReader::SocketReader (int duplicate, std::shared_ptr<std::atomic<bool>> supersededFlag)
    : superseded (std::move (supersededFlag)), fd (duplicate)
{
}

SocketReader::~SocketReader()
{
    close_fd (fd);
}

std::string SocketReader::read (std::uint8_t* buffer, std::size_t length, std::size_t& got)
{
    got = 0;
    length = std::min<std::size_t> (length, 0x7FFFFFFF);
    while (true)
    {
        if (superseded->load())
            return std::string ("yeni bağlantı geldi, eskisi kapatıldı");
        if (deadline && std::chrono::steady_clock::now() >= *deadline)
            return timeoutText.empty() ? std::string ("zaman aşımı")
                                       : timeoutText; // an empty text would read as success
        const auto n = ::recv (fd, buffer, length, 0);
        if (n >= 0)
        {
            got = (std::size_t) n;
            return {};
        }
        if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)
            continue;
        if (errno == ESHUTDOWN)
            return {};
        return errno_text (errno);
    }
}

std::string SocketReader::readExact (std::uint8_t* buffer, std::size_t length)
{
    std::size_t done = 0;
    while (done < length)
    {
        std::size_t got = 0;
        if (auto e = read (buffer + done, length - done, got); ! e.empty())
            return e;
        if (got == 0)
            return std::string (superseded->load() ? "yeni bağlantı geldi, eskisi kapatıldı" : "bağlantı kapandı");
        done += got;
    }
    return {};
}

std::string SocketReader::readAvailable (std::uint8_t* buffer, std::size_t length, std::size_t& got)
{
    got = 0;
    if (superseded->load())
        return std::string ("yeni bağlantı geldi, eskisi kapatıldı");
    if (length == 0)
        return {}; // a zero-length receive would read as the end of the stream
    const auto n = ::recv (fd, buffer, std::min<std::size_t> (length, 0x7FFFFFFF), MSG_DONTWAIT);
    if (n > 0)
    {
        got = (std::size_t) n;
        return {};
    }
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR))
        return {};
    if (n == 0 || errno == ESHUTDOWN)
        return std::string (superseded->load() ? "yeni bağlantı geldi, eskisi kapatıldı" : "bağlantı kapandı");
    return errno_text (errno);
}

ClientSocket::~ClientSocket()
{
    close_fd (fd);
}

std::string send_locked (ClientSocket& socket, const usbip::Bytes& bytes)
{
    std::lock_guard<platform::PiMutex> g (socket.lock);
    return write_all (socket.fd, bytes.data(), bytes.size());
}

InFlightSet::InFlightSet (std::size_t capacity) : slots (std::max<std::size_t> (capacity, 1))
{
    for (auto& slot : slots)
        slot.store (empty, std::memory_order_relaxed);
}

bool InFlightSet::insert (std::uint32_t s)
{
    for (auto& slot : slots)
    {
        auto expected = empty;
        if (slot.compare_exchange_strong (expected, taken | s, std::memory_order_acq_rel))
        {
            count.fetch_add (1, std::memory_order_relaxed);
            return true;
        }
    }
    return false;
}

bool InFlightSet::remove (std::uint32_t s)
{
    for (auto& slot : slots)
    {
        auto expected = taken | s;
        if (slot.load (std::memory_order_acquire) == expected
            && slot.compare_exchange_strong (expected, empty, std::memory_order_acq_rel))
        {
            count.fetch_sub (1, std::memory_order_relaxed);
            return true;
        }
    }
    return false;
}

std::size_t InFlightSet::size() const noexcept
{
    return count.load (std::memory_order_relaxed);
}

bool start_detached_thread (std::function<void()> body)
{
    try
    {
        std::thread (std::move (body)).detach();
        return true;
    }
    catch (const std::exception&) // no thread, or no memory for its start
    {
        return false;
    }
}

JobQueue::JobQueue (std::size_t capacity) : slots (std::bit_ceil (std::max<std::size_t> (capacity, 4))) {}

IsoJob& JobQueue::push()
{
    if (count == slots.size())
    {
        std::vector<IsoJob> wider (slots.size() * 2);
        for (std::size_t i = 0; i < count; ++i)
            std::swap (wider[i], slots[(head + i) & (slots.size() - 1)]);
        slots.swap (wider);
        head = 0;
    }
    return slots[(head + count++) & (slots.size() - 1)];
}

void JobQueue::pop() noexcept
{
    head = (head + 1) & (slots.size() - 1);
    --count;
}

// ---------------------------------------------------------------------------

namespace
{
// The eight bytes of a control request's setup stage.
struct SetupPacket
{
    std::uint8_t requestType = 0;
    std::uint8_t request = 0;
    std::uint16_t wValue = 0;
    std::uint16_t wIndex = 0;
    std::uint16_t wLength = 0;

    std::uint8_t valueLow() const { return (std::uint8_t) (wValue & 0xFF); }
    std::uint8_t valueHigh() const { return (std::uint8_t) (wValue >> 8); }
    std::uint8_t indexLow() const { return (std::uint8_t) (wIndex & 0xFF); }
    std::uint8_t indexHigh() const { return (std::uint8_t) (wIndex >> 8); }
    std::uint8_t recipient() const { return requestType & 0x1F; }
    bool isStandard() const { return ((requestType >> 5) & 3) == 0; }
};

SetupPacket parse_setup (const std::uint8_t setup[8])
{
    SetupPacket s;
    s.requestType = setup[0];
    s.request = setup[1];
    s.wValue = (std::uint16_t) (setup[2] | (setup[3] << 8));
    s.wIndex = (std::uint16_t) (setup[4] | (setup[5] << 8));
    s.wLength = (std::uint16_t) (setup[6] | (setup[7] << 8));
    return s;
}

ControlAnswer stall_answer()
{
    ControlAnswer a;
    a.stall = true;
    return a;
}

ControlAnswer accept_answer (bool streamChanged = false)
{
    ControlAnswer a;
    a.streamChanged = streamChanged;
    return a;
}

// IN data, cut to what the host asked for and to the field's own size.
ControlAnswer data_answer (const SetupPacket& s, usbip::Bytes bytes, std::size_t limit)
{
    bytes.resize (std::min<std::size_t> ({ bytes.size(), (std::size_t) s.wLength, limit }));
    ControlAnswer a;
    a.data = std::move (bytes);
    return a;
}

// A one-byte field, or nothing when the host asked for no data.
ControlAnswer byte_answer (const SetupPacket& s, std::uint8_t value)
{
    return data_answer (s, { value }, s.wLength != 0 ? 1 : 0);
}

usbip::Bytes le16 (std::uint16_t v)
{
    return usbip::Bytes { (std::uint8_t) (v & 0xFF), (std::uint8_t) (v >> 8) };
}

ControlAnswer answer_get_descriptor (const uac1::DescriptorSet& d, const SetupPacket& s)
{
    if (s.valueHigh() == 1 && s.valueLow() == 0)
        return data_answer (s, d.deviceDescriptor, d.deviceDescriptor.size());
    if (s.valueHigh() == 2 && s.valueLow() == 0)
        return data_answer (s, d.configurationDescriptor, d.configurationDescriptor.size());
    if (s.valueHigh() == 3)
        if (auto it = d.strings.find (s.valueLow()); it != d.strings.end())
            return data_answer (s, it->second, it->second.size());
    return stall_answer();
}

// SET_CONFIGURATION drops every alternate setting, so an open stream closes.
ControlAnswer answer_set_configuration (uac1::DeviceState& state, const SetupPacket& s)
{
    if (s.valueLow() > 1)
        return stall_answer();
    const bool wasOpen = state.playbackActive() || state.captureActive();
    state.configuration = s.valueLow();
    state.alternate[0] = state.alternate[1] = state.alternate[2] = 0;
    return accept_answer (wasOpen);
}

ControlAnswer answer_set_interface (uac1::DeviceState& state, const SetupPacket& s)
{
    const auto i = s.wIndex;
    if (s.valueLow() > 1 || state.configuration != 1 || i >= state.interfaceCount || i > 2
        || (i == 0 && s.valueLow() != 0))
        return stall_answer();
    const bool changed = state.alternate[i] != s.valueLow();
    state.alternate[i] = s.valueLow();
    return accept_answer (changed);
}

// The standard requests of chapter 9.
ControlAnswer answer_standard_request (const uac1::DescriptorSet& d, uac1::DeviceState& state, const SetupPacket& s)
{
    switch (s.request)
    {
        case 0: return data_answer (s, { 0, 0 }, 2);
        case 1: return accept_answer();
        case 3: return accept_answer();
        case 5: return accept_answer();
        case 6: return answer_get_descriptor (d, s);
        case 8: return byte_answer (s, state.configuration);
        case 9: return answer_set_configuration (state, s);
        case 10:
            if (s.wIndex > 2 || s.wIndex >= state.interfaceCount)
                return stall_answer();
            return byte_answer (s, state.alternate[s.wIndex]);
        case 11: return answer_set_interface (state, s);
        case 12: return data_answer (s, { 0, 0 }, 2);
        default: return stall_answer();
    }
}

// The sampling frequency control of the streaming endpoint: 48 kHz only.
bool is_sampling_rate_request (const uac1::DeviceState& state, const SetupPacket& s)
{
    return s.recipient() == 2 && s.valueHigh() == 1
           && ((s.indexLow() == 0x01 && state.hasPlayback) || (s.indexLow() == 0x82 && state.hasCapture));
}

ControlAnswer answer_sampling_rate (const SetupPacket& s, const std::uint8_t* outData, std::size_t outLength)
{
    switch (s.request)
    {
        case 0x81:
        case 0x82:
        case 0x83: return data_answer (s, { 0x80, 0xBB, 0x00 }, 3);
        case 0x84: return data_answer (s, { 0x01, 0x00, 0x00 }, 3);
        case 0x01:
        {
            if (outLength <= 2)
                return accept_answer();
            const auto rate = (std::uint32_t) outData[0] | ((std::uint32_t) outData[1] << 8)
                              | ((std::uint32_t) outData[2] << 16);
            return rate == 48000 ? accept_answer() : stall_answer();
        }
        default: return stall_answer();
    }
}

// Feature unit 2 (playback) or 5 (capture); -1 for any other target.
int feature_unit_index (const uac1::DeviceState& state, const SetupPacket& s)
{
    if (s.recipient() != 1 || s.indexLow() != 0)
        return -1;
    if (s.indexHigh() == 2 && state.hasPlayback)
        return 0;
    if (s.indexHigh() == 5 && state.hasCapture)
        return 1;
    return -1;
}

// Mute (selector 1) and volume (selector 2) of one feature unit.
ControlAnswer answer_feature_unit (uac1::DeviceState& state, int i, const SetupPacket& s, const std::uint8_t* outData,
                                   std::size_t outLength)
{
    const auto selector = s.valueHigh();
    if (selector == 1 && s.request == 0x01)
    {
        if (outLength >= 1)
            state.mute[i] = outData[0] != 0 ? 1 : 0;
        return accept_answer();
    }
    if (selector == 1 && s.request == 0x81)
        return byte_answer (s, state.mute[i]);
    if (selector == 2)
    {
        switch (s.request)
        {
            case 0x81: return data_answer (s, le16 ((std::uint16_t) state.volume[i]), 2);
            case 0x82: return data_answer (s, le16 (0xC400), 2);
            case 0x83: return data_answer (s, le16 (0x0000), 2);
            case 0x84: return data_answer (s, le16 (0x0100), 2);
            case 0x01:
                if (outLength >= 2)
                    state.volume[i] = (std::int16_t) (outData[0] | (outData[1] << 8));
                return accept_answer();
            default: return stall_answer();
        }
    }
    return stall_answer();
}
} // namespace

ControlAnswer answer_control (const uac1::DescriptorSet& d, uac1::DeviceState& state, const std::uint8_t setup[8],
                              const std::uint8_t* outData, std::size_t outLength)
{
    const auto s = parse_setup (setup);
    if (s.isStandard())
        return answer_standard_request (d, state, s);
    if (is_sampling_rate_request (state, s))
        return answer_sampling_rate (s, outData, outLength);
    if (const int unit = feature_unit_index (state, s); unit >= 0)
        return answer_feature_unit (state, unit, s, outData, outLength);
    return stall_answer();
}

// ---------------------------------------------------------------------------

std::shared_ptr<main::CableDevice> find_device_by_busid (const main::DeviceTable& devices, const std::string& busid)
{
    for (const auto& d : devices)
        if (d->busId == busid)
            return d;
    return nullptr;
}

std::optional<unsigned> peer_owner_uid (const std::string& table, std::uint32_t peerAddr, std::uint16_t peerPort,
                                        std::uint32_t localAddr, std::uint16_t localPort)
{
    std::istringstream lines (table);
    std::string line;
    std::getline (lines, line); // column titles
    while (std::getline (lines, line))
    {
        std::istringstream f (line);
        std::string sl, local, remote, st, queues, timer, retr;
        unsigned uid = 0;
        if (! (f >> sl >> local >> remote >> st >> queues >> timer >> retr >> uid))
            continue;
        unsigned la = 0, lp = 0, ra = 0, rp = 0;
        if (std::sscanf (local.c_str(), "%8X:%4X", &la, &lp) != 2
            || std::sscanf (remote.c_str(), "%8X:%4X", &ra, &rp) != 2)
            continue;
        if (la == peerAddr && lp == peerPort && ra == localAddr && rp == localPort)
            return uid;
    }
    return std::nullopt;
}

int open_listener (std::uint16_t port, std::string& error)
{
    const int fd = ::socket (AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
    {
        error = "127.0.0.1:" + std::to_string (port) + " açılamadı: " + errno_text (errno);
        return -1;
    }
    const int one = 1;
    ::setsockopt (fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof (one));
    sockaddr_in a {};
    a.sin_family = AF_INET;
    a.sin_port = htons (port);
    a.sin_addr.s_addr = htonl (INADDR_LOOPBACK);
    if (::bind (fd, (sockaddr*) &a, sizeof (a)) != 0 || ::listen (fd, 128) != 0)
    {
        error = "127.0.0.1:" + std::to_string (port) + " açılamadı: " + errno_text (errno);
        ::close (fd);
        return -1;
    }
    return fd;
}

std::uint16_t local_port (int socket)
{
    sockaddr_in a {};
    socklen_t length = sizeof (a);
    if (::getsockname (socket, (sockaddr*) &a, &length) != 0)
        return 0;
    return ntohs (a.sin_port);
}

namespace
{
// The listener's own address, for the owner check; the socket is made non-blocking
// so that the stop flag is seen. False when the address is not to be had.
bool prepare_listener (int listenSocket, sockaddr_in& local)
{
    socklen_t localLength = sizeof (local);
    if (::getsockname (listenSocket, (sockaddr*) &local, &localLength) != 0 || local.sin_family != AF_INET)
    {
        hizmet::log_line ("dinleyici adresi alınamadı");
        return false;
    }
    const int flags = ::fcntl (listenSocket, F_GETFL);
    if (flags < 0 || ::fcntl (listenSocket, F_SETFL, flags | O_NONBLOCK) != 0)
        hizmet::log_line ("dinleyici ayarlanamadı: " + errno_text (errno));
    return true;
}

// The next connection; -1 after a short wait when none came.
int accept_next (int listenSocket, sockaddr_in& peer)
{
    socklen_t peerLength = sizeof (peer);
    const int fd = ::accept4 (listenSocket, (sockaddr*) &peer, &peerLength, SOCK_CLOEXEC);
    if (fd < 0)
    {
        if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)
            std::this_thread::sleep_for (std::chrono::milliseconds (50));
        else
        {
            hizmet::log_line ("bağlantı kabul edilemedi: " + errno_text (errno));
            std::this_thread::sleep_for (std::chrono::milliseconds (200));
        }
        return -1;
    }
    const int fl = ::fcntl (fd, F_GETFL);
    if (fl >= 0)
        ::fcntl (fd, F_SETFL, fl & ~O_NONBLOCK);
    return fd;
}

// The kernel's client connects as root; a user process must not import cables.
// The check fails closed.
bool peer_is_system (const sockaddr_in& peer, const sockaddr_in& local, const std::string& peerText)
{
    std::optional<unsigned> owner;
    if (peer.sin_family == AF_INET)
        owner = peer_owner_uid (read_text_file ("/proc/net/tcp"), peer.sin_addr.s_addr, ntohs (peer.sin_port),
                                local.sin_addr.s_addr, ntohs (local.sin_port));
    if (owner.has_value() && *owner == 0)
        return true;
    hizmet::log_line (peerText + ": bağlantı reddedildi (sahibi System değil: "
                      + (owner ? "Some(" + std::to_string (*owner) + ")" : std::string ("None")) + ")");
    return false;
}

// A refusal is logged when it starts a run of refusals, not for each one.
struct Refusals
{
    bool full = false;
    bool noThread = false;
};

// Gives the connection its own thread, within the cap on open connections;
// closes it when refused.
void hand_over (const std::shared_ptr<ServerShared>& shared, int fd, const std::string& peerText, Refusals& refusing)
{
    const auto limit = shared->limits.maxConnections;
    if (shared->connections.fetch_add (1) >= limit)
    {
        shared->connections.fetch_sub (1);
        if (! std::exchange (refusing.full, true))
            hizmet::log_line (peerText + ": bağlantı reddedildi (en çok " + std::to_string (limit)
                              + " bağlantı açık olabilir)");
        ::close (fd);
        return;
    }
    refusing.full = false;

    auto body = [shared, fd, peerText] {
        struct Count
        {
            std::atomic<unsigned>& n;
            ~Count() { n.fetch_sub (1); }
        } count { shared->connections };
        client_handler (shared, fd, peerText);
    };
    if (! shared->startThread (std::move (body)))
    {
        // Only this connection is refused; the next one may find a thread.
        shared->connections.fetch_sub (1);
        if (! std::exchange (refusing.noThread, true))
            hizmet::log_line (peerText + ": bağlantı iş parçacığı başlatılamadı, bağlantı reddedildi");
        ::close (fd);
        return;
    }
    refusing.noThread = false;
}
} // namespace

void listener_thread (std::shared_ptr<ServerShared> shared, int listenSocket, main::StopFlag& stop)
{
    sockaddr_in local {};
    if (! prepare_listener (listenSocket, local))
    {
        ::close (listenSocket);
        return;
    }
    Refusals refusing;
    while (! stop.isSet())
    {
        sockaddr_in peer {};
        const int fd = accept_next (listenSocket, peer);
        if (fd < 0)
            continue;
        const auto peerText = address_text (peer);
        if (shared->pidCheck && ! peer_is_system (peer, local, peerText))
        {
            ::close (fd);
            continue;
        }
        hand_over (shared, fd, peerText, refusing);
    }
    ::close (listenSocket);
}

namespace
{
void log_connection_error (const std::string& peer, const std::string& error)
{
    hizmet::log_line (peer + ": bağlantı hatası: " + error);
}

// The connection's reading duplicate, with replies unbatched on the socket and
// the receive time-out that lets a superseded reader notice; -1 and an error text
// on failure.
int open_reader_duplicate (int socketFd, std::string& error)
{
    const int one = 1;
    if (::setsockopt (socketFd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof (one)) != 0)
    {
        error = errno_text (errno);
        return -1;
    }
    const int dup = ::fcntl (socketFd, F_DUPFD_CLOEXEC, 0);
    if (dup < 0)
    {
        error = errno_text (errno);
        return -1;
    }
    timeval timeout { 0, 250000 };
    if (::setsockopt (dup, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof (timeout)) != 0)
    {
        error = errno_text (errno);
        ::close (dup);
        return -1;
    }
    return dup;
}

// The command of the management request (device list or import); nothing when
// the request failed or is not one we serve, which is logged here.
std::optional<std::uint16_t> read_management_request (SocketReader& reader, const std::string& peer)
{
    std::uint8_t op[8];
    if (auto e = reader.readExact (op, 8); ! e.empty())
    {
        log_connection_error (peer, e);
        return std::nullopt;
    }
    const auto version = usbip::get_u16 (op);
    const auto code = usbip::get_u16 (op + 2);
    if (version != usbip::protocolVersion)
    {
        hizmet::log_line (peer + ": desteklenmeyen USB/IP sürümü " + hex (version, 4));
        return std::nullopt;
    }
    if (code != usbip::OP_REQ_DEVLIST && code != usbip::OP_REQ_IMPORT)
    {
        hizmet::log_line (peer + ": desteklenmeyen yönetim komutu " + hex (code, 4));
        return std::nullopt;
    }
    return code;
}

void answer_device_list (const ServerShared& shared, ClientSocket& socket, const std::string& peer)
{
    auto reply = usbip::write_op_header (usbip::OP_REP_DEVLIST, 0);
    usbip::put_u32 (reply, (std::uint32_t) shared.devices.size());
    for (const auto& d : shared.devices)
    {
        usbip::write_device_record (reply, uac1::device_record (*d));
        for (int i = 0; i < d->descriptors.interfaceCount; ++i)
        {
            reply.push_back (1);
            reply.push_back (i == 0 ? 1 : 2);
            reply.push_back (0);
            reply.push_back (0);
        }
    }
    if (auto e = send_locked (socket, reply); ! e.empty())
        log_connection_error (peer, e);
}

// The device that the import request names; null when the request failed or
// names no cable, which is answered and logged here.
std::shared_ptr<main::CableDevice> read_import_target (const ServerShared& shared, SocketReader& reader,
                                                       ClientSocket& socket, const std::string& peer,
                                                       std::string& busid)
{
    std::uint8_t rawBusId[32];
    if (auto e = reader.readExact (rawBusId, sizeof (rawBusId)); ! e.empty())
    {
        log_connection_error (peer, e);
        return nullptr;
    }
    busid = decode_busid (rawBusId, sizeof (rawBusId));
    auto device = find_device_by_busid (shared.devices, busid);
    if (device == nullptr)
    {
        (void) send_locked (socket, usbip::write_op_header (usbip::OP_REP_IMPORT, 1)); // refused either way
        hizmet::log_line (peer + ": bilinmeyen aygıt " + busid);
    }
    return device;
}

// Closes the connection that holds the device's import slot, so that its session
// ends and gives the device up.
void supersede_import (main::CableDevice& device)
{
    std::lock_guard<std::mutex> g (device.importLock);
    auto& slot = device.importSlot;
    if (slot.socket >= 0)
    {
        if (slot.superseded)
            slot.superseded->store (true);
        ::shutdown (slot.socket, SHUT_RDWR);
        ::close (slot.socket);
    }
    slot.socket = -1;
    slot.superseded.reset();
}

// Marks the device imported by this connection. A device that is imported
// already is taken from its old connection, which has two seconds to let go;
// false when it does not, and the import is refused.
bool take_import (main::CableDevice& device, ClientSocket& socket, const std::string& peer, const std::string& busid)
{
    if (! device.imported.exchange (true))
        return true;
    supersede_import (device);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds (2);
    while (true)
    {
        if (std::chrono::steady_clock::now() >= deadline)
        {
            (void) send_locked (socket, usbip::write_op_header (usbip::OP_REP_IMPORT, 1)); // refused either way
            hizmet::log_line (peer + ": " + busid + " zaten bağlı, ikinci bağlantı reddedildi");
            return false;
        }
        std::this_thread::sleep_for (std::chrono::milliseconds (20));
        if (! device.imported.exchange (true))
        {
            hizmet::log_line (peer + ": " + busid + " eski bağlantı kapatıldı, yenisi kabul edildi");
            return true;
        }
    }
}

// The slot holds a duplicate of this connection's socket, through which a newer
// import can close it.
void hold_import_slot (main::CableDevice& device, int socketFd, const std::shared_ptr<std::atomic<bool>>& superseded)
{
    std::lock_guard<std::mutex> g (device.importLock);
    auto& slot = device.importSlot;
    if (slot.socket >= 0)
        ::close (slot.socket);
    slot.socket = ::fcntl (socketFd, F_DUPFD_CLOEXEC, 0);
    slot.superseded = superseded;
}

[[nodiscard]] std::string send_import_reply (ClientSocket& socket, const main::CableDevice& device)
{
    auto reply = usbip::write_op_header (usbip::OP_REP_IMPORT, 0);
    usbip::write_device_record (reply, uac1::device_record (device));
    return send_locked (socket, reply);
}

// The device's URB phase, from the mixer's view of an attached device to its
// detached state again.
void serve_imported_device (std::shared_ptr<ServerShared> shared, SocketReader& reader,
                            std::shared_ptr<ClientSocket> socket, main::CableDevice& device,
                            const std::shared_ptr<std::atomic<bool>>& superseded, const std::string& peer,
                            const std::string& busid)
{
    device.controlRequests.exchange (0);
    auto& control = shared->memory->control (device.ringIndex);
    ortak::store (control.deviceImported, 1u);
    hizmet::log_line (peer + ": " + device.descriptors.productName + " takıldı (" + busid + ")");

    reader.deadline.reset(); // an imported device may stay quiet for as long as Windows likes
    const auto error = device_session (shared, reader, socket, device);

    {
        std::lock_guard<platform::PiMutex> g (device.usbStateLock);
        device.usbState.reset (device.descriptors);
        device.playbackActive.store (device.usbState.playbackActive());
        device.captureActive.store (device.usbState.captureActive());
    }
    ortak::store (control.streamOpen, 0u);
    ortak::store (control.deviceImported, 0u);
    release_slot (device, superseded);
    device.imported.exchange (false);
    hizmet::log_line (device.descriptors.productName
                      + " söküldü: " + (! error.empty() ? "Some(" + error + ")" : std::string ("None")));
}
} // namespace

void client_handler (std::shared_ptr<ServerShared> shared, int socketFd, std::string peer)
{
    auto socket = std::make_shared<ClientSocket>();
    socket->fd = socketFd;

    std::string error;
    const int dup = open_reader_duplicate (socketFd, error);
    if (dup < 0)
        return log_connection_error (peer, error);
    auto superseded = std::make_shared<std::atomic<bool>> (false);
    SocketReader reader (dup, superseded);
    // A client that does not send its request in time holds no thread for long.
    reader.deadline = std::chrono::steady_clock::now() + shared->limits.managementTimeout;
    reader.timeoutText =
        "yönetim isteği " + std::to_string (shared->limits.managementTimeout.count()) + " ms içinde gelmedi";

    const auto code = read_management_request (reader, peer);
    if (! code)
        return;
    if (*code == usbip::OP_REQ_DEVLIST)
        return answer_device_list (*shared, *socket, peer);

    std::string busid;
    const auto device = read_import_target (*shared, reader, *socket, peer, busid);
    if (device == nullptr || ! take_import (*device, *socket, peer, busid))
        return;
    hold_import_slot (*device, socketFd, superseded);
    if (auto e = send_import_reply (*socket, *device); ! e.empty())
    {
        release_slot (*device, superseded);
        device->imported.store (false);
        return log_connection_error (peer, e);
    }
    serve_imported_device (shared, reader, socket, *device, superseded, peer, busid);
}

// ---------------------------------------------------------------------------

namespace
{
void log_control (main::CableDevice& device, std::uint32_t n, const std::uint8_t setup[8], const ControlAnswer& a,
                  std::size_t resultLength)
{
    const auto s = parse_setup (setup);
    const auto& name = device.descriptors.productName;
    if (n <= 24)
        hizmet::log_line (name + " #" + std::to_string (n) + " tür=" + hex (s.requestType, 2)
                          + " istek=" + hex (s.request, 2) + " değer=" + hex (s.wValue, 4)
                          + " dizin=" + hex (s.wIndex, 4) + " uzunluk=" + std::to_string (s.wLength) + " -> "
                          + (a.stall ? std::string ("STALL") : "tamam (" + std::to_string (resultLength) + " bayt)"));
    else if (a.stall && n <= 200)
        hizmet::log_line (name + " kontrol isteği desteklenmiyor: tür=" + hex (s.requestType, 2) + " istek="
                          + hex (s.request, 2) + " değer=" + hex (s.wValue, 4) + " dizin=" + hex (s.wIndex, 4));
}

// Bytes received and not yet taken as whole commands: 64 KiB, room for many
// usual commands; a larger one (up to 1 MiB of OUT data) widens it once.
class InputBuffer
{
public:
    const std::uint8_t* data() const noexcept { return bytes.data() + start; }
    std::size_t size() const noexcept { return end - start; }
    std::uint8_t* space() noexcept { return bytes.data() + end; }
    std::size_t spaceSize() const noexcept { return bytes.size() - end; }
    void received (std::size_t n) noexcept { end += n; }

    void consume (std::size_t n) noexcept
    {
        start += n;
        if (start == end)
            start = end = 0;
    }

    // Room behind the unconsumed bytes for a command of whole bytes in all.
    void makeRoomFor (std::size_t whole)
    {
        if (start > 0 && start + whole > bytes.size())
        {
            std::memmove (bytes.data(), bytes.data() + start, end - start);
            end -= start;
            start = 0;
        }
        if (whole > bytes.size())
            bytes.resize (whole);
    }

private:
    std::vector<std::uint8_t> bytes = std::vector<std::uint8_t> (65536);
    std::size_t start = 0, end = 0;
};

// What the connection's thread waits on: the socket, and one absolute timer
// (CLOCK_MONOTONIC, which steady_clock reads) armed for the earliest queued URB.
// Both stay registered for the whole phase, so a wait costs one call.
class Waiter
{
public:
    explicit Waiter (int socket)
        : poller (::epoll_create1 (EPOLL_CLOEXEC)),
          timer (::timerfd_create (CLOCK_MONOTONIC, TFD_CLOEXEC | TFD_NONBLOCK))
    {
        if (poller < 0 || timer < 0)
        {
            error = errno_text (errno);
            return;
        }
        epoll_event e {};
        e.events = EPOLLIN;
        e.data.fd = socket;
        if (::epoll_ctl (poller, EPOLL_CTL_ADD, socket, &e) != 0)
            error = errno_text (errno);
        e.data.fd = timer;
        if (error.empty() && ::epoll_ctl (poller, EPOLL_CTL_ADD, timer, &e) != 0)
            error = errno_text (errno);
    }

    ~Waiter()
    {
        close_fd (timer);
        close_fd (poller);
    }

    std::string error; // empty when the waiter works

    // Arms the timer for due (disarms it for none); a fired timer is set again,
    // which also clears its readiness.
    void arm (std::optional<cizelge::Clock::time_point> due)
    {
        if (! stale && due == armedFor)
            return;
        itimerspec t {};
        if (due)
        {
            // An instant at or before the clock's start is due at once; zero would disarm.
            const auto ns = std::max<long long> (
                1, std::chrono::duration_cast<std::chrono::nanoseconds> (due->time_since_epoch()).count());
            t.it_value.tv_sec = (time_t) (ns / 1'000'000'000);
            t.it_value.tv_nsec = (long) (ns % 1'000'000'000);
        }
        ::timerfd_settime (timer, TFD_TIMER_ABSTIME, &t, nullptr);
        armedFor = due;
        stale = false;
    }

    // Waits for the socket or the timer, at most timeoutMs; true when the
    // socket has something (or the time ran out: the reader then tests its flag).
    bool wait (int timeoutMs)
    {
        epoll_event events[2];
        const int n = ::epoll_wait (poller, events, 2, timeoutMs);
        bool readable = n == 0;
        for (int i = 0; i < n; ++i)
        {
            if (events[i].data.fd == timer)
                stale = true;
            else
                readable = true;
        }
        return readable;
    }

    Waiter (const Waiter&) = delete;
    Waiter& operator= (const Waiter&) = delete;

private:
    int poller = -1;
    int timer = -1;
    std::optional<cizelge::Clock::time_point> armedFor;
    bool stale = false;
};

// What the URB phase of one connection keeps from one URB to the next. Every
// buffer keeps its capacity, so a steady stream runs without allocating.
struct UrbSession
{
    UrbSession (std::shared_ptr<ServerShared> s, SocketReader& r, std::shared_ptr<ClientSocket> c, main::CableDevice& d)
        : shared (std::move (s)), reader (r), socket (std::move (c)), device (d),
          inFlight (shared->limits.maxIsoInFlight), jobs (shared->limits.maxIsoInFlight), waiter (r.handle())
    {
    }

    std::shared_ptr<ServerShared> shared;
    SocketReader& reader;
    std::shared_ptr<ClientSocket> socket;
    main::CableDevice& device;
    InFlightSet inFlight;
    JobQueue jobs;
    Waiter waiter;
    cizelge::Schedule schedule;
    InputBuffer input;
    usbip::Bytes output;                             // replies of one wake, written together
    std::vector<usbip::IsoPacketDescriptor> packets; // of the command being answered
    std::vector<std::int16_t> samples;               // of one capture completion
    std::uint32_t controlCount = 0;
    bool refusalLogged = false;
    bool writeFailed = false;

    UrbSession (const UrbSession&) = delete;
    UrbSession& operator= (const UrbSession&) = delete;
};

// Writes the replies gathered so far.
[[nodiscard]] std::string flush (UrbSession& s)
{
    if (s.output.empty())
        return {};
    auto error = [&] {
        std::lock_guard<platform::PiMutex> g (s.socket->lock);
        return write_all (s.socket->fd, s.output.data(), s.output.size());
    }();
    s.output.clear();
    return error;
}

// A request on endpoint 0, answered at once; a change of the stream's state
// reaches the mixer through the cable memory.
void answer_control_urb (UrbSession& s, const usbip::UrbHeader& h, const std::uint8_t* data, std::size_t dataLength)
{
    auto& device = s.device;
    ControlAnswer a;
    bool nowOpen = false;
    {
        std::lock_guard<platform::PiMutex> g (device.usbStateLock);
        a = answer_control (device.descriptors, device.usbState, h.setup, data, dataLength);
        nowOpen = device.usbState.playbackActive() || device.usbState.captureActive();
        device.playbackActive.store (device.usbState.playbackActive());
        device.captureActive.store (device.usbState.captureActive());
    }
    if (a.streamChanged)
    {
        ortak::store (s.shared->memory->control (device.ringIndex).streamOpen, nowOpen ? 1u : 0u);
        hizmet::log_line (device.descriptors.productName + ": Linux akışı " + (nowOpen ? "açtı" : "kapattı"));
    }
    ++s.controlCount;
    device.controlRequests.fetch_add (1);
    const bool in = h.direction == 1;
    log_control (device, s.controlCount, h.setup, a, a.stall ? 0 : (in ? a.data.size() : 0));
    // A control reply is never isochronous, whatever packet count the request carried.
    auto replyHeader = h;
    replyHeader.numberOfPackets = usbip::notIsochronous;
    static const std::vector<usbip::IsoPacketDescriptor> none;
    if (a.stall)
        usbip::append_ret_submit (s.output, replyHeader, usbip::statusStall, 0, nullptr, 0, none, 0);
    else if (in)
        usbip::append_ret_submit (s.output, replyHeader, 0, (std::uint32_t) a.data.size(), a.data.data(), a.data.size(),
                                  none, 0);
    else
        usbip::append_ret_submit (s.output, replyHeader, 0, (std::uint32_t) dataLength, nullptr, 0, none, 0);
}

// An isochronous URB on the cable's one streaming endpoint, in its direction.
bool is_stream_urb (const main::CableDevice& device, const usbip::UrbHeader& h)
{
    const bool capture = device.descriptors.capture;
    const std::uint32_t streamEp = capture ? 2 : 1;
    const bool directionFits = capture ? h.direction == 1 : h.direction == 0;
    return h.isIsochronous() && h.ep == streamEp && directionFits;
}

// Completes a URB at once with status on it and on each of its packets.
void refuse_urb (UrbSession& s, const usbip::UrbHeader& h, std::int32_t status)
{
    for (auto& p : s.packets)
    {
        p.actualLength = 0;
        p.status = status;
    }
    usbip::append_ret_submit (s.output, h, status, 0, nullptr, 0, s.packets, (std::uint32_t) s.packets.size());
}

// Bounded by count and by lead, so a flood of URBs can neither grow the queue
// without end nor push the schedule far into the future. The first refusal of
// a connection is logged.
bool admit_iso_urb (UrbSession& s, const usbip::UrbHeader& h, cizelge::Clock::time_point now)
{
    const auto& limits = s.shared->limits;
    const auto queued = s.inFlight.size();
    const auto lead = s.schedule.nextDue (h.ep, h.numberOfPackets, now) - now;
    if (queued < limits.maxIsoInFlight && lead <= limits.maxIsoLead)
        return true;
    if (! std::exchange (s.refusalLogged, true))
        hizmet::log_line (s.device.descriptors.productName + ": izokron aktarım reddedildi (" + std::to_string (queued)
                          + " aktarım bekliyor, bu aktarım "
                          + std::to_string (std::chrono::duration_cast<std::chrono::milliseconds> (lead).count())
                          + " ms sonra bitecekti; sınır " + std::to_string (limits.maxIsoInFlight) + " aktarım, "
                          + std::to_string (limits.maxIsoLead.count())
                          + " ms); bu bağlantıdaki sonraki retler yazılmaz");
    return false;
}

// Playback samples go into the cable's ring while Windows has the stream open,
// straight from the received bytes.
void take_playback (UrbSession& s, const std::uint8_t* data, std::size_t length)
{
    auto& device = s.device;
    if (device.playbackActive.load())
        ortak::write_frames (*s.shared->memory, device.ringIndex, data, length / 4);
    device.streamBytes.fetch_add (length);
}

// Queues the URB, which is completed when its time is due; its packet list
// changes places with the one its slot held.
void queue_iso_job (UrbSession& s, const usbip::UrbHeader& h, std::uint32_t outBytes, cizelge::Clock::time_point now)
{
    auto& job = s.jobs.push();
    job.header = h;
    job.packets.swap (s.packets);
    job.due = s.schedule.step (s.device, h.ep, h.numberOfPackets, now);
    job.outBytes = outBytes;
    s.inFlight.insert (h.seqnum); // room for it was checked at the admission
}

// How many bytes the command at the head of the input takes in all, as far
// as the bytes there tell; an error text for one the URB phase does not take.
struct CommandSize
{
    std::size_t bytes = 0;
    std::string error;
};

CommandSize command_size (const std::uint8_t* p, std::size_t n)
{
    if (n < 20)
        return { 20, {} };
    const auto command = usbip::get_u32 (p);
    if (command == usbip::CMD_UNLINK)
        return { 48, {} };
    if (command != usbip::CMD_SUBMIT)
        return { 0, "bilinmeyen URB komutu " + hex (command, 1) };
    if (n < 48)
        return { 48, {} };
    usbip::UrbHeader h;
    usbip::parse_urb_header (p, h);
    usbip::parse_submit_fields (p + 20, h);
    if (h.transferBufferLength > usbip::maxTransferLength)
        return { 0, "aktarım çok büyük: " + std::to_string (h.transferBufferLength) };
    const std::size_t withData = 48 + (h.direction == 0 ? (std::size_t) h.transferBufferLength : 0);
    if (! h.isIsochronous())
        return { withData, {} };
    // The packet count is judged once the data is in, as a reader in order would.
    if (n < withData)
        return { withData, {} };
    if (h.numberOfPackets > usbip::maxIsoPackets)
        return { 0, "geçersiz izokron paket sayısı " + std::to_string (h.numberOfPackets) };
    return { withData + 16 * (std::size_t) h.numberOfPackets, {} };
}

void answer_unlink (UrbSession& s, const std::uint8_t* p)
{
    usbip::UrbHeader h;
    usbip::parse_urb_header (p, h);
    const bool present = s.inFlight.remove (usbip::get_u32 (p + 20));
    usbip::append_ret_unlink (s.output, h.seqnum, present ? usbip::statusCancelled : 0);
}

// One whole CMD_SUBMIT: its fields, the OUT data and the packet descriptors.
void answer_submit (UrbSession& s, const std::uint8_t* p)
{
    usbip::UrbHeader h;
    usbip::parse_urb_header (p, h);
    usbip::parse_submit_fields (p + 20, h);
    const std::uint8_t* data = p + 48;
    const std::size_t dataLength = h.direction == 0 ? h.transferBufferLength : 0;
    s.packets.clear();
    if (h.isIsochronous())
    {
        const auto* d = data + dataLength;
        for (std::uint32_t i = 0; i < h.numberOfPackets; ++i, d += 16)
            s.packets.push_back ({ usbip::get_u32 (d), usbip::get_u32 (d + 4), usbip::get_u32 (d + 8),
                                   (std::int32_t) usbip::get_u32 (d + 12) });
    }
    if (h.ep == 0)
        return answer_control_urb (s, h, data, dataLength);
    if (! is_stream_urb (s.device, h))
        return refuse_urb (s, h, usbip::statusStall);
    const auto now = cizelge::Clock::now();
    if (! admit_iso_urb (s, h, now))
        return refuse_urb (s, h, usbip::statusNoSpace);
    if (h.direction == 0)
        take_playback (s, data, dataLength);
    queue_iso_job (s, h, (std::uint32_t) dataLength, now);
}

// Answers every whole command received; the error that ends the URB phase.
[[nodiscard]] std::string answer_commands (UrbSession& s)
{
    while (true)
    {
        const auto size = command_size (s.input.data(), s.input.size());
        if (! size.error.empty())
            return size.error;
        if (s.input.size() < size.bytes)
        {
            s.input.makeRoomFor (size.bytes);
            return {};
        }
        const auto* p = s.input.data();
        if (usbip::get_u32 (p) == usbip::CMD_UNLINK)
            answer_unlink (s, p);
        else
            answer_submit (s, p);
        s.input.consume (size.bytes);
    }
}

// Fills in the packets' actual lengths from the bytes the transfer moved.
void complete_packets (std::vector<usbip::IsoPacketDescriptor>& packets, std::uint64_t moved)
{
    for (auto& p : packets)
    {
        p.actualLength = (std::uint32_t) std::min<std::uint64_t> (p.length, moved);
        p.status = 0;
        moved -= p.actualLength;
    }
}

// The bytes a capture transfer returns.
std::uint64_t capture_length (const IsoJob& job)
{
    std::uint64_t total = 0;
    for (const auto& p : job.packets)
        total += p.length;
    return std::min<std::uint64_t> (total, job.header.transferBufferLength);
}

// The reply of a URB whose time has come: capture samples are taken from the
// ring now, at the pace of the sound.
void complete_job (UrbSession& s, IsoJob& job)
{
    auto& device = s.device;
    if (job.header.direction != 1)
    {
        complete_packets (job.packets, job.outBytes);
        usbip::append_ret_submit (s.output, job.header, 0, job.outBytes, nullptr, 0, job.packets, 0);
        return;
    }
    const auto total = capture_length (job);
    const auto words = (std::size_t) (total + 1) / 2;
    if (s.samples.size() < words)
        s.samples.resize (words);
    // 16-bit words, little-endian on the wire as in memory here.
    std::fill_n (s.samples.begin(), words, std::int16_t { 0 });
    if (device.captureActive.load())
        ortak::read_frames (*s.shared->memory, device.ringIndex, (std::size_t) total / 4, s.samples.data());
    device.streamBytes.fetch_add (total);
    complete_packets (job.packets, total);
    usbip::append_ret_submit (s.output, job.header, 0, (std::uint32_t) total,
                              reinterpret_cast<const std::uint8_t*> (s.samples.data()), (std::size_t) total,
                              job.packets, 0);
}

// Every queued URB whose time has come, in order; unlinked ones go without a reply.
void complete_due (UrbSession& s)
{
    if (s.jobs.empty())
        return;
    const auto now = cizelge::Clock::now();
    while (! s.jobs.empty() && s.jobs.front().due <= now)
    {
        auto& job = s.jobs.front();
        if (s.inFlight.remove (job.header.seqnum))
            complete_job (s, job);
        s.jobs.pop();
    }
}

std::optional<cizelge::Clock::time_point> next_due (UrbSession& s)
{
    if (s.jobs.empty())
        return std::nullopt;
    return s.jobs.front().due;
}

// Waits until the socket has something, the earliest URB is due, or a quarter
// second has passed (for the superseded test of the reader).
bool wait_for_work (UrbSession& s)
{
    s.waiter.arm (next_due (s));
    return s.waiter.wait (250);
}

// Sleeps until the absolute instant.
void sleep_until (cizelge::Clock::time_point due)
{
    const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds> (due.time_since_epoch()).count();
    if (ns <= 0)
        return;
    timespec t {};
    t.tv_sec = (time_t) (ns / 1'000'000'000);
    t.tv_nsec = (long) (ns % 1'000'000'000);
    while (clock_nanosleep (CLOCK_MONOTONIC, TIMER_ABSTIME, &t, nullptr) == EINTR)
    {
    }
}

// After the reading side has ended, the URBs already queued are still completed
// when due, as long as the socket takes them; a connection a newer import took
// over gives up at once, so that its device is free within the takeover's wait.
void complete_queued (UrbSession& s)
{
    while (! s.jobs.empty() && ! s.reader.superseded->load())
    {
        sleep_until (std::min (s.jobs.front().due, cizelge::Clock::now() + std::chrono::milliseconds (50)));
        complete_due (s);
        if (! flush (s).empty())
            return;
    }
}

[[nodiscard]] std::string run_urb_phase (UrbSession& s)
{
    if (! s.waiter.error.empty())
        return "bekleme kurulamadı: " + s.waiter.error;
    while (true)
    {
        if (wait_for_work (s))
        {
            std::size_t got = 0;
            if (auto e = s.reader.readAvailable (s.input.space(), s.input.spaceSize(), got); ! e.empty())
                return e;
            s.input.received (got);
            if (auto e = answer_commands (s); ! e.empty())
            {
                (void) flush (s); // what was answered before the bad command
                return e;
            }
        }
        complete_due (s);
        if (auto e = flush (s); ! e.empty())
        {
            s.writeFailed = true;
            return e;
        }
    }
}
} // namespace

std::string device_session (std::shared_ptr<ServerShared> shared, SocketReader& reader,
                            std::shared_ptr<ClientSocket> socket, main::CableDevice& device)
{
    // Its wake-ups are the completions' pace.
    platform::promoteToRealtime ("Pro Audio", 15);
    UrbSession session (shared, reader, socket, device);
    session.schedule.log = [] (const std::string& line) { hizmet::log_line (line); };
    auto error = run_urb_phase (session);
    if (! session.writeFailed)
        complete_queued (session);
    return error;
}

} // namespace sunucu
