// What one client may hold of the server: isochronous URBs queued, time to send
// its management request, connections, and a listener that outlives a failed
// thread start. The server runs in this process over real TCP.

#include "ServerInProcess.h"
#include "UsbipTestClient.h"

#include <map>

using namespace std::chrono;
using usbiptest::Bytes;
using usbiptest::Connection;

namespace
{
constexpr std::int32_t noSpace = -28;
const std::string refusedLine = "Kalvor Tessel Giriş 1: izokron aktarım reddedildi (";

// Tight limits, so that a test reaches them with a handful of URBs and
// connections, and a silent connection stays open for the whole test.
class TightServer : public ServerInProcess
{
protected:
    void configure (sunucu::ServerShared& s) override
    {
        s.limits.maxIsoInFlight = 4;
        s.limits.maxIsoLead = seconds (10);
        s.limits.maxConnections = 3;
        s.limits.managementTimeout = seconds (60);
    }
};

// The first handler thread cannot be started, as under an address-space limit.
class FirstThreadFails : public ServerInProcess
{
protected:
    void configure (sunucu::ServerShared& s) override
    {
        s.startThread = [failed = std::make_shared<std::atomic<bool>> (false)] (std::function<void()> body) {
            if (! failed->exchange (true))
                return false;
            return sunucu::start_detached_thread (std::move (body));
        };
    }
};

void importOpenCable (Connection& c, std::uint16_t port)
{
    ASSERT_TRUE (c.connect (port));
    Bytes record;
    ASSERT_EQ (c.import ("1-1", record), 0u);
    ASSERT_TRUE (c.openStream());
}

// Sends count OUT URBs of packets packets of one frame each and collects a
// reply for each, by seqnum.
std::map<std::uint32_t, usbiptest::Reply> submitAndCollect (Connection& c, int count, std::uint32_t packets)
{
    const std::vector<std::uint32_t> lengths (packets, 4);
    const Bytes frames (4 * (std::size_t) packets, 0x11);
    std::vector<std::uint32_t> seqnums;
    for (int i = 0; i < count; ++i)
        seqnums.push_back (c.submitIso (false, 1, lengths, frames));
    std::map<std::uint32_t, usbiptest::Reply> replies;
    for (int i = 0; i < count; ++i)
    {
        auto r = c.readReply (false, 10000);
        if (! r)
            break;
        replies[r->seqnum] = *r;
    }
    return replies;
}

void expectRefused (const usbiptest::Reply& r, std::uint32_t packets)
{
    EXPECT_EQ (r.status, noSpace);
    EXPECT_EQ (r.actualLength, 0u);
    EXPECT_EQ (r.errorCount, packets);
    ASSERT_EQ (r.packets.size(), packets);
    for (const auto& p : r.packets)
    {
        EXPECT_EQ (p.status, noSpace);
        EXPECT_EQ (p.actualLength, 0u);
    }
}
} // namespace

// Two URBs of the largest size fit the lead of the default limits, the third
// would be due more than two seconds ahead: refused at once, before the
// accepted ones complete, and its sound never reaches the ring.
TEST_F (ServerInProcess, IsochronousUrbDueTooFarAheadIsRefusedAtOnce)
{
    Connection c;
    importOpenCable (c, port);
    const auto before = ortak::load (shared->memory->control (0).writePos);

    const auto start = steady_clock::now();
    std::vector<std::uint32_t> lengths (1024, 4);
    const Bytes frames (4096, 0x22);
    std::vector<std::uint32_t> seqnums;
    for (int i = 0; i < 4; ++i)
        seqnums.push_back (c.submitIso (false, 1, lengths, frames));
    for (int i = 2; i < 4; ++i)
    {
        auto r = c.readReply (false, 10000);
        ASSERT_TRUE (r.has_value());
        EXPECT_EQ (r->seqnum, seqnums[(std::size_t) i]) << "the refusals come first";
        expectRefused (*r, 1024);
    }
    EXPECT_LT (steady_clock::now() - start, milliseconds (1000)) << "refused without waiting for the schedule";
    for (int i = 0; i < 2; ++i)
    {
        auto r = c.readReply (false, 10000);
        ASSERT_TRUE (r.has_value());
        EXPECT_EQ (r->seqnum, seqnums[(std::size_t) i]);
        EXPECT_EQ (r->status, 0);
    }
    EXPECT_EQ (ortak::load (shared->memory->control (0).writePos), before + 2 * 1024);
    EXPECT_EQ (logCount (refusedLine), 1u) << log();
}

// At most four URBs in flight here: the fifth and sixth are refused, and the
// refusals of one connection are logged once; once the queue has drained the
// connection is served again.
TEST_F (TightServer, IsochronousUrbsPastTheInFlightBoundAreRefused)
{
    Connection c;
    importOpenCable (c, port);
    const auto before = ortak::load (shared->memory->control (0).writePos);

    // URBs of 400 ms each: the refusals are answered long before the first completion.
    const auto first = submitAndCollect (c, 6, 400);
    ASSERT_EQ (first.size(), 6u);
    int accepted = 0;
    for (const auto& [seq, r] : first)
    {
        if (seq <= first.begin()->first + 3)
        {
            EXPECT_EQ (r.status, 0) << seq;
            ++accepted;
        }
        else
            expectRefused (r, 400);
    }
    EXPECT_EQ (accepted, 4);
    EXPECT_EQ (ortak::load (shared->memory->control (0).writePos), before + 4 * 400);

    const auto again = submitAndCollect (c, 4, 10);
    ASSERT_EQ (again.size(), 4u);
    for (const auto& [seq, r] : again)
        EXPECT_EQ (r.status, 0) << seq;
    EXPECT_EQ (logCount (refusedLine), 1u) << log();
}

TEST_F (FirstThreadFails, ListenerGoesOnAfterAHandlerThreadFailsToStart)
{
    Connection refused;
    ASSERT_TRUE (refused.connect (port));
    EXPECT_TRUE (refused.closedByPeer (5000)) << "the connection without a thread is closed";

    for (int i = 0; i < 2; ++i)
    {
        Connection c;
        ASSERT_TRUE (c.connect (port));
        EXPECT_EQ (c.deviceList().size(), 3212u) << "the listener still serves";
    }
    EXPECT_EQ (logCount ("bağlantı iş parçacığı başlatılamadı, bağlantı reddedildi"), 1u) << log();
    EXPECT_TRUE (eventually ([this] { return shared->connections.load() == 0; }));
}

// A connection that does not send its whole management request within three
// seconds is closed; an imported one may stay quiet.
TEST_F (ServerInProcess, SilentManagementConnectionsAreClosedAfterTheTimeout)
{
    Connection imported;
    importOpenCable (imported, port);

    struct Case
    {
        const char* what;
        Bytes sent;
    };
    Bytes importHead { 0x01, 0x11, 0x80, 0x03, 0, 0, 0, 0 };
    Bytes halfBusId = importHead;
    halfBusId.insert (halfBusId.end(), { '1', '-', '2' });
    const Case cases[] = {
        { "nothing", {} },
        { "half a header", { 0x01, 0x11 } },
        { "import header without its bus id", importHead },
        { "part of the bus id", halfBusId },
    };
    std::vector<std::unique_ptr<Connection>> silent;
    const auto start = steady_clock::now();
    for (const auto& c : cases)
    {
        silent.push_back (std::make_unique<Connection>());
        ASSERT_TRUE (silent.back()->connect (port)) << c.what;
        if (! c.sent.empty())
        {
            ASSERT_TRUE (silent.back()->sendAll (c.sent)) << c.what;
        }
    }
    for (std::size_t i = 0; i < silent.size(); ++i)
        EXPECT_TRUE (silent[i]->closedByPeer (15000)) << cases[i].what;
    EXPECT_GE (steady_clock::now() - start, milliseconds (2900)) << "closed by the timeout, not before";
    EXPECT_TRUE (eventually ([this] {
        return logCount ("bağlantı hatası: yönetim isteği 3000 ms içinde gelmedi") == 4;
    })) << log();

    const auto answer = imported.control (true, 0x80, 6, 0x0100, 0, 18);
    ASSERT_TRUE (answer.has_value()) << "the imported connection is still served";
    EXPECT_EQ (answer->status, 0);
    EXPECT_EQ (answer->data.size(), 18u);
}

TEST_F (TightServer, ConnectionsPastTheCapAreClosedAtOnce)
{
    std::vector<std::unique_ptr<Connection>> held;
    for (int i = 0; i < 3; ++i)
    {
        held.push_back (std::make_unique<Connection>());
        ASSERT_TRUE (held.back()->connect (port));
    }
    ASSERT_TRUE (eventually ([this] { return shared->connections.load() == 3; }));

    for (int i = 0; i < 2; ++i)
    {
        Connection over;
        ASSERT_TRUE (over.connect (port));
        EXPECT_TRUE (over.closedByPeer (5000)) << "connection " << 4 + i << " is closed at once";
    }
    EXPECT_EQ (shared->connections.load(), 3u);

    held.pop_back();
    ASSERT_TRUE (eventually ([this] { return shared->connections.load() == 2; }));
    Connection next;
    ASSERT_TRUE (next.connect (port));
    EXPECT_EQ (next.deviceList().size(), 3212u);
    EXPECT_EQ (logCount ("bağlantı reddedildi (en çok 3 bağlantı açık olabilir)"), 1u) << log();
    held.clear();
}
