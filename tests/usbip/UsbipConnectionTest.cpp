// The URB phase of one connection takes commands however TCP splits or joins
// them, completes what is due while a command is still arriving, finishes its
// queue after the client stops sending, and sleeps while nothing is queued.
// The server runs in this process over real TCP.

#include "ServerInProcess.h"
#include "UsbipTestClient.h"

#include <algorithm>
#include <map>
#include <sys/resource.h>

using namespace std::chrono;
using usbiptest::Bytes;
using usbiptest::Connection;
using usbiptest::put32;

namespace
{
class UrbPhase : public ServerInProcess
{
protected:
    void importOpenCable (Connection& c)
    {
        ASSERT_TRUE (c.connect (port));
        Bytes record;
        ASSERT_EQ (c.import ("1-1", record), 0u);
        ASSERT_TRUE (c.openStream());
    }

    std::uint64_t writePos() const { return ortak::load (shared->memory->control (0).writePos); }
};

// The commands as a client writes them, built here so that a test can cut and
// join their bytes freely.
void header (Bytes& b, std::uint32_t command, std::uint32_t seq, bool in, std::uint32_t ep)
{
    put32 (b, command);
    put32 (b, seq);
    put32 (b, 0x00010001);
    put32 (b, in ? 1 : 0);
    put32 (b, ep);
}

Bytes isoOut (std::uint32_t seq, const std::vector<std::uint32_t>& lengths, std::uint8_t fill)
{
    std::uint32_t total = 0;
    for (auto l : lengths)
        total += l;
    return usbiptest::isoSubmitCommand (seq, 0x00010001, false, 1, lengths, Bytes (total, fill), 5);
}

Bytes getDeviceDescriptor (std::uint32_t seq)
{
    Bytes b;
    header (b, 1, seq, true, 0);
    put32 (b, 0);
    put32 (b, 64);
    put32 (b, 0);
    put32 (b, 0xFFFFFFFF);
    put32 (b, 0);
    b.insert (b.end(), { 0x80, 6, 0x00, 0x01, 0, 0, 64, 0 });
    return b;
}

Bytes unlinkOf (std::uint32_t seq, std::uint32_t victim)
{
    Bytes b;
    header (b, 2, seq, false, 0);
    put32 (b, victim);
    b.insert (b.end(), 24, 0);
    return b;
}

void append (Bytes& to, const Bytes& b)
{
    to.insert (to.end(), b.begin(), b.end());
}

std::map<std::uint32_t, usbiptest::Reply> readReplies (Connection& c, int count, std::vector<std::uint32_t>& order)
{
    std::map<std::uint32_t, usbiptest::Reply> replies;
    for (int i = 0; i < count; ++i)
    {
        // Only the descriptor request carries IN data; its seqnum is 1.
        std::uint8_t head[48];
        if (! c.readExact (head, 48, 10000))
            break;
        usbiptest::Reply r;
        r.command = usbiptest::get32 (head);
        r.seqnum = usbiptest::get32 (head + 4);
        r.status = (std::int32_t) usbiptest::get32 (head + 20);
        r.actualLength = r.command == 3 ? usbiptest::get32 (head + 24) : 0;
        r.numberOfPackets = r.command == 3 ? usbiptest::get32 (head + 32) : 0xFFFFFFFF;
        if (r.seqnum == 1 && r.actualLength > 0)
        {
            r.data.resize (r.actualLength);
            if (! c.readExact (r.data.data(), r.data.size(), 10000))
                break;
        }
        if (r.numberOfPackets != 0xFFFFFFFF)
        {
            Bytes packets (16 * (std::size_t) r.numberOfPackets);
            if (! c.readExact (packets.data(), packets.size(), 10000))
                break;
        }
        order.push_back (r.seqnum);
        replies[r.seqnum] = r;
    }
    return replies;
}
} // namespace

// One stream of five commands, sent whole, a byte at a time, and in pieces that
// cut the headers, the OUT data and the packet descriptors: every command is
// answered once and the sound reaches the ring.
TEST_F (UrbPhase, CommandsAreTakenHoweverTheConnectionCutsThem)
{
    Connection c;
    importOpenCable (c);

    const std::size_t pieceSizes[] = { 0, 1, 7, 1000 }; // 0: all in one write
    std::uint32_t seqBase = 0;
    for (const auto piece : pieceSizes)
    {
        // Seqnum 1 is the descriptor request in every round; the others are unique.
        const std::uint32_t outA = 100 + seqBase, unlinkSeq = 101 + seqBase, outB = 102 + seqBase;
        seqBase += 10;
        Bytes stream;
        append (stream, getDeviceDescriptor (1));
        append (stream, isoOut (outA, std::vector<std::uint32_t> (10, 192), 0x40));
        append (stream, unlinkOf (unlinkSeq, 99999));
        append (stream, isoOut (outB, { 4 }, 0x20));
        const auto before = writePos();

        const std::size_t step = piece == 0 ? stream.size() : piece;
        for (std::size_t at = 0; at < stream.size(); at += step)
            ASSERT_TRUE (c.sendAll (Bytes (stream.begin() + (std::ptrdiff_t) at,
                                           stream.begin() + (std::ptrdiff_t) std::min (stream.size(), at + step))))
                << piece;

        std::vector<std::uint32_t> order;
        auto replies = readReplies (c, 4, order);
        ASSERT_EQ (replies.size(), 4u) << "pieces of " << piece;
        EXPECT_EQ (replies[1].data.size(), 18u) << piece;
        EXPECT_EQ (replies[1].data[1], 1) << "a device descriptor, pieces of " << piece;
        EXPECT_EQ (replies[unlinkSeq].command, 4u) << piece;
        EXPECT_EQ (replies[unlinkSeq].status, 0) << piece;
        EXPECT_EQ (replies[outA].actualLength, 1920u) << piece;
        EXPECT_EQ (replies[outA].numberOfPackets, 10u) << piece;
        EXPECT_EQ (replies[outB].actualLength, 4u) << piece;
        const auto a = std::find (order.begin(), order.end(), outA);
        const auto b = std::find (order.begin(), order.end(), outB);
        EXPECT_LT (a, b) << "completions keep the order of their schedule, pieces of " << piece;
        EXPECT_EQ (writePos(), before + 481) << piece;
        const float* ring = shared->memory->ring (0);
        EXPECT_FLOAT_EQ (ring[2 * ortak::slot_of (before)], (float) 0x4040 / 32768.0f) << piece;
        EXPECT_FLOAT_EQ (ring[2 * ortak::slot_of (before + 480)], (float) 0x2020 / 32768.0f) << piece;
    }
}

// A command that has only partly arrived holds up nothing: the transfer queued
// before it is completed when due, and the rest of it is taken when it comes.
TEST_F (UrbPhase, DueTransferIsCompletedWhileTheNextCommandIsStillArriving)
{
    Connection c;
    importOpenCable (c);
    const auto first = isoOut (200, std::vector<std::uint32_t> (10, 192), 0x11);
    const auto second = isoOut (201, std::vector<std::uint32_t> (10, 192), 0x22);
    Bytes opening = first;
    opening.insert (opening.end(), second.begin(), second.begin() + 1000); // its header and part of its data
    ASSERT_TRUE (c.sendAll (opening));

    auto r = c.readReply (false, 5000);
    ASSERT_TRUE (r.has_value()) << "the first transfer waits for the second";
    EXPECT_EQ (r->seqnum, 200u);
    EXPECT_EQ (r->actualLength, 1920u);

    ASSERT_TRUE (c.sendAll (Bytes (second.begin() + 1000, second.end())));
    r = c.readReply (false, 5000);
    ASSERT_TRUE (r.has_value());
    EXPECT_EQ (r->seqnum, 201u);
    EXPECT_EQ (r->status, 0);
}

// A transfer larger than the read buffer (1024 packets, 192 KiB of sound) is
// taken whole, and the connection goes on with ordinary ones.
TEST_F (UrbPhase, TransferLargerThanTheReadBufferIsTakenWhole)
{
    Connection c;
    importOpenCable (c);
    const auto before = writePos();
    ASSERT_TRUE (c.sendAll (isoOut (300, std::vector<std::uint32_t> (1024, 192), 0x33)));
    ASSERT_TRUE (c.sendAll (isoOut (301, { 192 }, 0x44)));
    for (const std::uint32_t seq : { 300u, 301u })
    {
        auto r = c.readReply (false, 10000);
        ASSERT_TRUE (r.has_value()) << seq;
        EXPECT_EQ (r->seqnum, seq);
        EXPECT_EQ (r->status, 0) << seq;
    }
    EXPECT_EQ (writePos(), before + 1024 * 48 + 48);
    EXPECT_FLOAT_EQ (shared->memory->ring (0)[2 * ortak::slot_of (before + 1024 * 48)], (float) 0x4444 / 32768.0f);
}

// The client stops sending with transfers queued: each still gets its
// completion on time, then the connection ends and the device is released.
TEST_F (UrbPhase, QueuedTransfersAreCompletedAfterTheClientStopsSending)
{
    Connection c;
    importOpenCable (c);
    std::vector<std::uint32_t> seqnums;
    for (int i = 0; i < 3; ++i)
        seqnums.push_back (c.submitIso (false, 1, std::vector<std::uint32_t> (10, 192), Bytes (1920, 0x10)));
    ASSERT_EQ (::shutdown (c.fd(), SHUT_WR), 0);
    for (const auto seq : seqnums)
    {
        auto r = c.readReply (false, 5000);
        ASSERT_TRUE (r.has_value()) << seq;
        EXPECT_EQ (r->seqnum, seq);
        EXPECT_EQ (r->status, 0);
    }
    EXPECT_TRUE (endOfStream (c.fd(), 5000));
    EXPECT_TRUE (eventually ([this] { return log().find ("söküldü: Some(bağlantı kapandı)") != std::string::npos; }))
        << log();
    EXPECT_FALSE (shared->devices[0]->imported.load());
}

// Once its last transfer is completed, the connection's thread sleeps until
// the next command: it does not keep waking for a timer that has fired.
TEST_F (UrbPhase, ConnectionSleepsOnceItsQueueIsEmpty)
{
    Connection c;
    importOpenCable (c);
    c.submitIso (false, 1, { 192 }, Bytes (192, 0));
    ASSERT_TRUE (c.readReply (false, 5000).has_value());

    const auto cpuSeconds = [] {
        rusage u {};
        getrusage (RUSAGE_SELF, &u);
        return (double) (u.ru_utime.tv_sec + u.ru_stime.tv_sec) + (u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
    };
    const double before = cpuSeconds();
    std::this_thread::sleep_for (seconds (1));
    EXPECT_LT (cpuSeconds() - before, 0.3) << "a thread of the server is spinning";

    const auto control = c.control (true, 0x80, 8, 0, 0, 1);
    ASSERT_TRUE (control.has_value()) << "the connection is still served";
    EXPECT_EQ (control->data.size(), 1u);
}
