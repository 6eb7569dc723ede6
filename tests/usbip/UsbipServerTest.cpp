/*
 * Starts the service, acts as a USB/IP client towards it over TCP, and checks what comes back in
 * the replies, in the shared control blocks and audio rings, and in the service log. A typical
 * test connects, imports a cable by bus id, opens its stream if audio is involved, submits
 * transfers and reads the replies. Bus ids count from 1 and control blocks and rings from 0, so
 * "1-3" belongs to index 2. Log lines and flags can change after the client's own call has
 * returned, so tests wait for them before checking state that depends on them. Sizes, offsets and
 * log texts are literals here and must follow any change to the wire layout or the messages.
 */
#include "ServiceProcess.h"
#include "UsbipTestClient.h"
#include "support/Wait.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <cstring>
#include <pwd.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

using usbiptest::Bytes;
using usbiptest::Connection;

namespace
{
// Connections that the server accepts and serves.
class UsbipServer : public ::testing::Test
{
protected:
    // A fatal failure in SetUp makes gtest skip the test body, so no test runs against a service
    // that did not start.
    void SetUp() override { ASSERT_TRUE (service.started()) << service.log(); }

    // The helpers return void because the ASSERT macros require it. A failure leaves only the
    // helper; the calling test is marked failed but carries on with its next statement.
    void connect (Connection& c) { ASSERT_TRUE (c.connect (service.port())); }

    // Needs a connection that is not yet open, since it connects first. An absent status means no
    // reply was read, while 0 means the cable was granted; the record itself is dropped.
    void importCable (Connection& c, const std::string& busid)
    {
        connect (c);
        Bytes record;
        const auto status = c.import (busid, record);
        ASSERT_TRUE (status.has_value());
        ASSERT_EQ (*status, 0u);
    }

    // gtest builds a new fixture object for each test, so every TEST_F has its own service member,
    // and it lives until that test's connections are gone.
    ServiceProcess service;
};

// Builds interleaved 16-bit little-endian stereo, 4 bytes a frame. The cast to unsigned before the
// shift keeps the sign out of the high byte: -16384 is 0xC000 and gives 0x00, 0xC0.
Bytes pcmFrames (int frames, std::int16_t left, std::int16_t right)
{
    Bytes b;
    for (int i = 0; i < frames; ++i)
    {
        b.push_back ((std::uint8_t) left);
        b.push_back ((std::uint8_t) ((std::uint16_t) left >> 8));
        b.push_back ((std::uint8_t) right);
        b.push_back ((std::uint8_t) ((std::uint16_t) right >> 8));
    }
    return b;
}
} // namespace

TEST_F (UsbipServer, DeviceListHasTenCablesWithTheirInterfaces)
{
    Connection c;
    connect (c);
    const auto reply = c.deviceList();
    // A 12-byte header and ten records of 320 bytes: 12 + 10 * 320 = 3212.
    ASSERT_EQ (reply.size(), 3212u);
    EXPECT_EQ (usbiptest::get16 (reply.data()), 0x0111);
    EXPECT_EQ (usbiptest::get16 (reply.data() + 2), 0x0005);
    EXPECT_EQ (usbiptest::get32 (reply.data() + 4), 0u);
    EXPECT_EQ (usbiptest::get32 (reply.data() + 8), 10u);
    for (int i = 0; i < 10; ++i)
    {
        // Each record is 312 bytes of device data plus two 4-byte interface entries, which is why
        // the stride is 320. The bus id at offset 256 is read as a NUL-terminated string.
        const auto* rec = reply.data() + 12 + i * 320;
        EXPECT_EQ (std::string ((const char*) rec + 256), "1-" + std::to_string (i + 1));
        EXPECT_EQ (usbiptest::get32 (rec + 292), (std::uint32_t) i + 1);
        EXPECT_EQ (usbiptest::get16 (rec + 300), 0x1209);
        EXPECT_EQ (rec[311], 2);
        // The two entries are audio control (class 1, subclass 1) and audio streaming (class 1,
        // subclass 2), each with a protocol and a padding byte of 0.
        const std::uint8_t entries[8] = { 1, 1, 0, 0, 1, 2, 0, 0 };
        EXPECT_EQ (std::memcmp (rec + 312, entries, 8), 0);
    }
    // The server hangs up after a list, so a client needs a new connection for the next request.
    EXPECT_TRUE (c.closedByPeer());
}

TEST_F (UsbipServer, ImportAnswersTheRecordOrAFailureStatus)
{
    {
        // The inner scope matters: leaving it destroys the connection, and that is what unplugs
        // the cable for the two checks after the block.
        Connection c;
        connect (c);
        Bytes record;
        ASSERT_EQ (c.import ("1-3", record), 0u);
        // An import answers with the device part only, without the interface entries that follow
        // it in the list: 320 - 2 * 4 = 312.
        ASSERT_EQ (record.size(), 312u);
        EXPECT_EQ (usbiptest::get32 (record.data() + 288), 1u);
        EXPECT_EQ (usbiptest::get32 (record.data() + 292), 3u);
        EXPECT_EQ (usbiptest::get32 (record.data() + 296), 2u);
        // Product ids rise with the cable: the first one has 8, so the third has 8 + 2 = 10.
        EXPECT_EQ (usbiptest::get16 (record.data() + 302), 10);
        EXPECT_TRUE (service.waitForLog ("Kalvor Tessel Giriş 3 takıldı (1-3)"));
        EXPECT_EQ (ortak::load (service.control (2).deviceImported), 1u);
    }
    EXPECT_TRUE (service.waitForLog ("Kalvor Tessel Giriş 3 söküldü: Some("));
    // Read only after the unplug message has been seen, because the service notices the closed
    // connection in its own time.
    EXPECT_EQ (ortak::load (service.control (2).deviceImported), 0u);

    // Bus ids must match exactly. "1-11" lies one past the ten cables, and "1-2 " differs from a
    // valid id only by its trailing space.
    const char* refused[] = { "1-11", "", "1-2 " };
    for (const char* busid : refused)
    {
        Connection c;
        connect (c);
        Bytes record;
        EXPECT_EQ (c.import (busid, record), 1u) << busid;
        EXPECT_TRUE (c.closedByPeer()) << busid;
    }
    Connection c;
    connect (c);
    // The rest of the 32-byte field is zero, so this is a valid id with NUL padding, sent as raw
    // bytes. It also shows that the refusals above do not affect a later client.
    std::uint8_t raw[32] = { '1', '-', '2' };
    Bytes record;
    EXPECT_EQ (c.importRaw (raw, record), 0u);
}

TEST_F (UsbipServer, UnknownBusIdsAreLoggedAsValidText)
{
    const std::string fffd = "\xEF\xBF\xBD";
    struct Case
    {
        const char* what;
        std::string raw;
        std::string logged;
    };
    // An invalid sequence becomes one U+FFFD per longest valid beginning. E2 82 could start a
    // character, so both bytes give one mark; A0 can never follow ED, so ED A0 80 gives three. The
    // last case fills the field exactly (29 + 3 = 32 bytes) and has no terminator. The literal
    // before "A" is split because the hex escape would otherwise take the A as another digit.
    const Case cases[] = {
        { "valid Turkish letter", "1-\xC5\x9F", "1-\xC5\x9F" },
        { "overlong slash", "1-\xC0\xAF", "1-" + fffd + fffd },
        { "cut three-byte sequence",
          "1-\xE2\x82"
          "A",
          "1-" + fffd + "A" },
        { "surrogate", "1-\xED\xA0\x80", "1-" + fffd + fffd + fffd },
        { "above U+10FFFF", "1-\xF4\x90\x80\x80", "1-" + fffd + fffd + fffd + fffd },
        { "cut at the end of the field", std::string (29, 'x') + "\xF0\x9F\x8E", std::string (29, 'x') + fffd },
    };
    for (const auto& c : cases)
    {
        Connection conn;
        connect (conn);
        std::uint8_t raw[32] {};
        // The copy has no bounds check, so a new case may hold at most 32 bytes. Shorter ones end
        // at the zeros already in the array.
        std::copy (c.raw.begin(), c.raw.end(), raw);
        Bytes record;
        EXPECT_EQ (conn.importRaw (raw, record), 1u) << c.what;
        // The newline is part of the expected text, so anything logged after the cleaned id would
        // make the match fail.
        EXPECT_TRUE (service.waitForLog (": bilinmeyen aygıt " + c.logged + "\n")) << c.what << "\n" << service.log();
    }
}

TEST_F (UsbipServer, ControlRequestsOverTheConnection)
{
    Connection c;
    importCable (c, "1-1");
    // Asks for 64 bytes of an 18-byte device descriptor; the reply is cut to what exists, not
    // padded to the requested length.
    auto dev = c.control (true, 0x80, 6, 0x0100, 0, 64);
    ASSERT_TRUE (dev.has_value());
    EXPECT_EQ (dev->status, 0);
    ASSERT_EQ (dev->data.size(), 18u);
    EXPECT_EQ (dev->data[10], 8); // product id of the first cable
    auto conf = c.control (true, 0x80, 6, 0x0200, 0, 255);
    ASSERT_TRUE (conf.has_value());
    EXPECT_EQ (conf->data.size(), 110u);
    auto str = c.control (true, 0x80, 6, 0x0302, 0x0409, 255);
    ASSERT_TRUE (str.has_value());
    // Two header bytes, then two bytes for each UTF-16 unit. The "ş" is one unit although it takes
    // two bytes in UTF-8, so 21 characters give 44 bytes.
    EXPECT_EQ (str->data.size(), 2u + 2u * 21u); // "Kalvor Tessel Giriş 1"
    auto stall = c.control (true, 0x80, 6, 0x0304, 0x0409, 255);
    ASSERT_TRUE (stall.has_value());
    // -32 is -EPIPE, the Linux status for a stalled endpoint. The stall is an ordinary reply, so
    // the connection goes on serving the requests below.
    EXPECT_EQ (stall->status, -32);
    EXPECT_EQ (stall->actualLength, 0u);
    EXPECT_EQ (stall->numberOfPackets, 0xFFFFFFFFu);

    ASSERT_TRUE (c.openStream());
    EXPECT_TRUE (service.waitForLog ("Kalvor Tessel Giriş 1: Linux akışı açtı"));
    EXPECT_EQ (ortak::load (service.control (0).streamOpen), 1u);
    // The payload is a 3-byte little-endian sample rate: 0x00BB80 is 48000 Hz. For an OUT request
    // the actual length counts the bytes taken, hence 3.
    auto rate = c.control (false, 0x22, 0x01, 0x0100, 0x01, 3, { 0x80, 0xBB, 0x00 });
    ASSERT_TRUE (rate.has_value());
    EXPECT_EQ (rate->status, 0);
    EXPECT_EQ (rate->actualLength, 3u);
    // SET_INTERFACE with alternate setting 0 on interface 1, which is how a USB audio host ends
    // streaming.
    auto close = c.control (false, 0x01, 11, 0, 1, 0);
    ASSERT_TRUE (close.has_value());
    EXPECT_TRUE (service.waitForLog ("Linux akışı kapattı"));
    EXPECT_EQ (ortak::load (service.control (0).streamOpen), 0u);
    EXPECT_TRUE (service.waitForLog (
        "Kalvor Tessel Giriş 1 #1 tür=0x80 istek=0x06 değer=0x0100 dizin=0x0000 uzunluk=64 -> tamam (18 bayt)"));
}

TEST_F (UsbipServer, ControlRequestsAreLoggedOnlyEarlyOrWhenStalled)
{
    Connection c;
    importCable (c, "1-7");
    // Requests 1-25 succeed (GET_STATUS); 26-201 are stalled (request 2) and
    // carry their own number in wValue.
    for (std::uint16_t n = 1; n <= 201; ++n)
    {
        // Putting n into wValue lets each log line be traced to its request: 24 is 0x0018, 25 is
        // 0x0019, 200 is 0x00c8 and 201 is 0x00c9.
        auto r = n <= 25 ? c.control (true, 0x80, 0, n, 0, 2) : c.control (false, 0x00, 2, n, 0, 0);
        ASSERT_TRUE (r.has_value()) << n;
        ASSERT_EQ (r->status, n <= 25 ? 0 : -32) << n;
    }
    const auto log = service.log();
    EXPECT_NE (
        log.find (
            "Kalvor Tessel Majör #24 tür=0x80 istek=0x00 değer=0x0018 dizin=0x0000 uzunluk=2 -> tamam (2 bayt)\n"),
        std::string::npos)
        << log;
    EXPECT_EQ (log.find ("#25 "), std::string::npos) << log;
    EXPECT_EQ (log.find ("değer=0x0019"), std::string::npos) << "a success after 24 is not logged";
    // Request 26 is past the point where successes go quiet, yet it is logged because it stalled.
    // Stalls use a different wording and continue up to request 200.
    EXPECT_NE (
        log.find ("Kalvor Tessel Majör kontrol isteği desteklenmiyor: tür=0x00 istek=0x02 değer=0x001a dizin=0x0000\n"),
        std::string::npos)
        << log;
    EXPECT_NE (log.find ("desteklenmiyor: tür=0x00 istek=0x02 değer=0x00c8 dizin=0x0000\n"), std::string::npos);
    EXPECT_EQ (log.find ("değer=0x00c9"), std::string::npos) << "the 201st request is not logged";
}

TEST_F (UsbipServer, ControlReplyIsNeverIsochronous)
{
    Connection c;
    importCable (c, "1-1");
    // A control URB that names one packet: its descriptor is read, but the
    // reply carries no start frame and no packets.
    Bytes descriptor;
    // One isochronous packet descriptor is four 32-bit fields, 16 bytes in all: offset, length,
    // actual length and status.
    usbiptest::put32 (descriptor, 0);
    usbiptest::put32 (descriptor, 8);
    usbiptest::put32 (descriptor, 0);
    usbiptest::put32 (descriptor, 0);
    c.submitRaw (0, true, 8, 1, descriptor);
    auto r = c.readReply (true);
    ASSERT_TRUE (r.has_value());
    EXPECT_EQ (r->status, 0);
    EXPECT_EQ (r->startFrame, 0u);
    EXPECT_EQ (r->numberOfPackets, 0xFFFFFFFFu);
    EXPECT_EQ (r->errorCount, 0u);
    // The stream of commands stays in step.
    auto after = c.control (true, 0x80, 8, 0, 0, 1);
    // Had the 16 descriptor bytes been left unread, the server would have taken them for the start
    // of this command.
    ASSERT_TRUE (after.has_value());
    EXPECT_EQ (after->command, 3u);
    EXPECT_EQ (after->data.size(), 1u);
}

TEST_F (UsbipServer, IsochronousOutFillsTheRingAtTheSchedule)
{
    Connection c;
    importCable (c, "1-1");
    ASSERT_TRUE (c.openStream());
    const auto before = ortak::load (service.control (0).writePos);
    const auto data = pcmFrames (480, 16384, -16384);
    // Ten packets of 192 bytes make 1920 bytes, which is exactly the 480 frames of 4 bytes built
    // above.
    const auto seq = c.submitIso (false, 1, std::vector<std::uint32_t> (10, 192), data);
    auto reply = c.readReply (false);
    ASSERT_TRUE (reply.has_value());
    EXPECT_EQ (reply->seqnum, seq);
    EXPECT_EQ (reply->status, 0);
    EXPECT_EQ (reply->actualLength, 1920u);
    EXPECT_EQ (reply->startFrame, 77u);
    ASSERT_EQ (reply->packets.size(), 10u);
    EXPECT_EQ (reply->packets[9].actualLength, 192u);
    EXPECT_EQ (ortak::load (service.control (0).writePos), before + 480);
    const float* ring = service.ring (0);
    // Positions are frame counts; slot_of maps one to a ring slot, and each slot holds a left and
    // a right float, hence the factor 2. Samples are scaled by 32768: 16384 becomes 0.5.
    EXPECT_FLOAT_EQ (ring[2 * ortak::slot_of (before)], 0.5f);
    EXPECT_FLOAT_EQ (ring[2 * ortak::slot_of (before) + 1], -0.5f);

    // 190 bytes: 47 frames, the odd bytes are ignored.
    c.submitIso (false, 1, { 190 }, Bytes (190, 0));
    ASSERT_TRUE (c.readReply (false).has_value());
    EXPECT_EQ (ortak::load (service.control (0).writePos), before + 480 + 47);
}

TEST_F (UsbipServer, IsochronousInCarriesTheRingWithZerosOnUnderrun)
{
    Connection c;
    importCable (c, "1-9");
    ASSERT_TRUE (c.openStream());
    auto& control = service.control (8);
    float* ring = service.ring (8);
    // For a capture cable the test plays the producer: it writes frames from the current read
    // position onwards.
    const auto start = ortak::load (control.readPos);
    for (std::uint64_t k = 0; k < 300; ++k)
    {
        ring[2 * ortak::slot_of (start + k)] = 0.25f;
        ring[2 * ortak::slot_of (start + k) + 1] = -0.25f;
    }
    // The write position is stored after the samples, since moving it is what offers those frames
    // to the service.
    ortak::store (control.writePos, start + 300);
    // Asks for 1920 bytes, or 480 frames, while only 300 are ready, so the last 180 have to be
    // silence.
    c.submitIso (true, 2, std::vector<std::uint32_t> (10, 192));
    auto reply = c.readReply (true);
    ASSERT_TRUE (reply.has_value());
    EXPECT_EQ (reply->status, 0);
    ASSERT_EQ (reply->data.size(), 1920u);
    EXPECT_EQ (reply->data[0] | (reply->data[1] << 8), 8192);
    // Frame 299 is the last real one and 0.25 * 32768 = 8192. Byte 4 * 300 = 1200 is where the
    // zeros begin.
    EXPECT_EQ (reply->data[4 * 299] | (reply->data[4 * 299 + 1] << 8), 8192);
    EXPECT_EQ (reply->data[4 * 300], 0);
    EXPECT_EQ (reply->data[1919], 0);
    EXPECT_EQ (ortak::load (control.underrunFrames), 180u);
    // The read position stops at the write position. The 180 missing frames are counted as
    // underrun and not skipped over, so the producer's next frames are not lost.
    EXPECT_EQ (ortak::load (control.readPos), start + 300);
}

TEST_F (UsbipServer, WrongTransfersAreRefusedInEveryPacket)
{
    Connection out;
    importCable (out, "1-9"); // a capture cable takes no OUT
    ASSERT_TRUE (out.openStream());
    out.submitIso (false, 2, std::vector<std::uint32_t> (4, 192), Bytes (768, 0));
    auto r = out.readReply (false);
    ASSERT_TRUE (r.has_value());
    EXPECT_EQ (r->status, -32);
    EXPECT_EQ (r->errorCount, 4u);
    ASSERT_EQ (r->packets.size(), 4u);
    for (const auto& p : r->packets)
        EXPECT_EQ (p.status, -32);

    Connection in;
    importCable (in, "1-2"); // a playback cable takes no IN
    in.submitIso (true, 1, { 192 });
    r = in.readReply (false);
    ASSERT_TRUE (r.has_value());
    EXPECT_EQ (r->status, -32);
    // bulk to endpoint 1
    in.submitRaw (1, false, 0, 0xFFFFFFFF);
    r = in.readReply (false);
    ASSERT_TRUE (r.has_value());
    EXPECT_EQ (r->status, -32);
    // A packet count of 0xFFFFFFFF marks a transfer that is not isochronous. With no packets there
    // are no packet errors, and the refusal shows only in the overall status.
    EXPECT_EQ (r->errorCount, 0u);
    EXPECT_EQ (r->numberOfPackets, 0xFFFFFFFFu);
}

TEST_F (UsbipServer, UnlinkedTransfersGetNoCompletion)
{
    Connection c;
    importCable (c, "1-1");
    ASSERT_TRUE (c.openStream());
    // A long transfer is due 500 ms after it arrives; unlink it before that.
    const auto victim = c.submitIso (false, 1, std::vector<std::uint32_t> (500, 4), Bytes (2000, 0));
    const auto unlinkSeq = c.unlink (victim);
    auto r = c.readReply (false);
    ASSERT_TRUE (r.has_value());
    EXPECT_EQ (r->command, 4u);
    EXPECT_EQ (r->seqnum, unlinkSeq);
    // -104 is -ECONNRESET: the unlink found the transfer still pending and cancelled it.
    EXPECT_EQ (r->status, -104);
    // The wait of 1000 ms outlasts the 500 ms after which the transfer was due, so a completion
    // sent despite the unlink would be caught here.
    EXPECT_FALSE (c.readReply (false, 1000).has_value());
    c.unlink (12345);
    r = c.readReply (false);
    ASSERT_TRUE (r.has_value());
    // Nothing with this sequence number is pending; the server still answers the unlink, with
    // status 0.
    EXPECT_EQ (r->status, 0);
}

TEST_F (UsbipServer, NewerImportTakesTheDeviceOver)
{
    Connection first;
    importCable (first, "1-4");
    ASSERT_TRUE (first.openStream());
    Connection second;
    importCable (second, "1-4");
    EXPECT_TRUE (service.waitForLog ("1-4 eski bağlantı kapatıldı, yenisi kabul edildi"));
    EXPECT_TRUE (first.closedByPeer());
    EXPECT_TRUE (service.waitForLog ("söküldü: Some(yeni bağlantı geldi, eskisi kapatıldı)"));
    // The new owner starts from the unconfigured state and is served.
    auto r = second.control (true, 0x80, 8, 0, 0, 1);
    ASSERT_TRUE (r.has_value());
    ASSERT_EQ (r->data.size(), 1u);
    EXPECT_EQ (r->data[0], 0);
    // Checked after the old connection's unplug message: the teardown of the old import must not
    // clear the flag that now belongs to the new one.
    EXPECT_EQ (ortak::load (service.control (3).deviceImported), 1u);
}

TEST_F (UsbipServer, StoppingTheServiceEndsImportsWithoutCallingThemSuperseded)
{
    Connection c;
    importCable (c, "1-2");
    // Makes sure the import is fully under way before the stop, so that an unplug message is due.
    ASSERT_TRUE (service.waitForLog ("Kalvor Tessel Giriş 2 takıldı (1-2)"));
    service.stop();
    EXPECT_TRUE (c.closedByPeer());
    EXPECT_TRUE (service.waitForLog ("Kalvor Tessel Giriş 2 söküldü: Some(")) << service.log();
    // The reason stands in the same log line as the unplug message awaited above, so its absence
    // can be judged now.
    EXPECT_EQ (service.log().find ("yeni bağlantı geldi"), std::string::npos) << service.log();
    EXPECT_EQ (ortak::load (service.control (1).deviceImported), 0u);
}

TEST_F (UsbipServer, BadInputClosesOnlyThatConnection)
{
    // Stays open through all the bad input and the flood, and is used at the end to show that
    // neither disturbed it.
    Connection held;
    importCable (held, "1-5");

    struct Case
    {
        const char* what;
        Bytes bytes;
        bool importFirst;
    };
    // Builds the 8-byte management header: version, command code and a zero status.
    auto op = [] (std::uint16_t version, std::uint16_t code) {
        Bytes b;
        usbiptest::put16 (b, version);
        usbiptest::put16 (b, code);
        usbiptest::put32 (b, 0);
        return b;
    };
    Bytes tooLong, tooManyPackets, unknownCommand;
    // put32 appends, so each resize pads with zeros up to the offset of the next field. The
    // transfer length sits at offset 24 of the 48-byte URB header, and 1048577 is 1024 * 1024 + 1.
    usbiptest::put32 (tooLong, 1);
    tooLong.resize (24, 0);
    usbiptest::put32 (tooLong, 1048577);
    tooLong.resize (48, 0);
    usbiptest::put32 (tooManyPackets, 1);
    tooManyPackets.resize (20, 0);
    tooManyPackets.resize (32, 0);
    // The packet count sits at offset 32; 1025 is one more than 1024.
    usbiptest::put32 (tooManyPackets, 1025);
    tooManyPackets.resize (48, 0);
    // Only the 20 bytes common to all URB commands are sent, so the server has to refuse on the
    // command number without waiting for the remaining 28.
    usbiptest::put32 (unknownCommand, 5);
    unknownCommand.resize (20, 0);
    const Case cases[] = {
        { "version 0x0106", op (0x0106, 0x8005), false },
        { "unknown management code", op (0x0111, 0x8001), false },
        { "truncated header", Bytes { 0x01, 0x11, 0x80 }, false },
        { "transfer over the limit", tooLong, true },
        { "packet count over the limit", tooManyPackets, true },
        { "unknown URB command", unknownCommand, true },
    };
    for (const auto& c : cases)
    {
        Connection conn;
        if (c.importFirst)
            importCable (conn, "1-6");
        else
            connect (conn);
        ASSERT_TRUE (conn.sendAll (c.bytes)) << c.what;
        // Three bytes are not enough to reject anything, so the server may rightly keep waiting
        // for more. The client hangs up instead of expecting to be closed.
        if (std::string (c.what) == "truncated header")
            conn.close(); // the peer goes away in the middle of a message
        else
            EXPECT_TRUE (conn.closedByPeer()) << c.what;
        if (c.importFirst)
        {
            // The cable is free again: the next case can import it.
            testsupport::eventually ([&] { return ortak::load (service.control (5).deviceImported) == 0; }, 5000, 10);
            EXPECT_EQ (ortak::load (service.control (5).deviceImported), 0u) << c.what;
        }
    }
    EXPECT_TRUE (service.waitForLog ("desteklenmeyen USB/IP sürümü 0x0106"));
    EXPECT_TRUE (service.waitForLog ("desteklenmeyen yönetim komutu 0x8001"));
    EXPECT_TRUE (service.waitForLog ("aktarım çok büyük: 1048577"));
    EXPECT_TRUE (service.waitForLog ("geçersiz izokron paket sayısı 1025"));
    EXPECT_TRUE (service.waitForLog ("bilinmeyen URB komutu 0x5"));

    // A flood of connections that come and go, and some that stay silent.
    std::vector<std::unique_ptr<Connection>> silent;
    // Every fourth connection is kept open without sending a byte, 50 in all; the other 150 close
    // at the end of their loop pass.
    for (int i = 0; i < 200; ++i)
    {
        auto conn = std::make_unique<Connection>();
        ASSERT_TRUE (conn->connect (service.port()));
        if (i % 4 == 0)
            silent.push_back (std::move (conn));
    }
    // The held import and new clients are still served.
    auto r = held.control (true, 0x80, 0, 0, 0, 2);
    ASSERT_TRUE (r.has_value());
    EXPECT_EQ (r->status, 0);
    Connection list;
    connect (list);
    EXPECT_EQ (list.deviceList().size(), 3212u);
}

TEST_F (UsbipServer, DebianUsbipClientListsTheCables)
{
    // Needs the usbip tool on the PATH. Standard error is merged into the output so that a failure
    // message from the tool appears in the assertion text.
    const auto command = "usbip --tcp-port " + std::to_string (service.port()) + " list -r 127.0.0.1 2>&1";
    FILE* p = ::popen (command.c_str(), "r");
    ASSERT_NE (p, nullptr);
    std::string output;
    char buffer[512];
    while (std::fgets (buffer, sizeof (buffer), p) != nullptr)
        output += buffer;
    ::pclose (p);
    // The colon keeps "1-1:" from matching inside "1-10:".
    for (int i = 1; i <= 10; ++i)
        EXPECT_NE (output.find ("1-" + std::to_string (i) + ":"), std::string::npos) << output;
    EXPECT_NE (output.find ("1209"), std::string::npos) << output;
}

TEST (UsbipOwnerCheck, UserProcessesAreRefusedWhileTheCheckIsOn)
{
    // Uses its own service with the owner check switched on, which is why this is a plain TEST and
    // not part of the fixture.
    ServiceProcess service (true);
    ASSERT_TRUE (service.started()) << service.log();
    // A connection owned by an ordinary user: a child that drops to nobody
    // when the test runs as root, or this process itself otherwise.
    const bool root = ::geteuid() == 0;
    unsigned uid = ::geteuid();
    if (root)
    {
        const passwd* nobody = ::getpwnam ("nobody");
        ASSERT_NE (nobody, nullptr);
        uid = nobody->pw_uid;
        // Privileges are dropped in a child because setuid by root cannot be undone, and the
        // parent needs root again below. The child leaves through _exit so that it does not run
        // the destructors and exit handlers it inherited. Its exit code names the failed step: 3
        // for setuid, 4 for connect, 5 for a list that was served; 0 means refused.
        const pid_t child = ::fork();
        if (child == 0)
        {
            if (::setuid (uid) != 0)
                ::_exit (3);
            Connection c;
            if (! c.connect (service.port()))
                ::_exit (4);
            ::_exit (c.deviceList().empty() ? 0 : 5);
        }
        int status = 0;
        ::waitpid (child, &status, 0);
        EXPECT_TRUE (WIFEXITED (status) && WEXITSTATUS (status) == 0) << status;
    }
    else
    {
        Connection c;
        // Connecting succeeds even for a refused user. The refusal only shows afterwards, as an
        // empty answer to the list request.
        ASSERT_TRUE (c.connect (service.port()));
        EXPECT_TRUE (c.deviceList().empty());
    }
    // The uid in the message shows that the service identified the real owner of the connection,
    // not just that it hung up.
    EXPECT_TRUE (service.waitForLog ("bağlantı reddedildi (sahibi System değil: Some(" + std::to_string (uid) + "))"))
        << service.log();

    if (root)
    {
        // A root-owned peer stands for the kernel's client and is served.
        Connection c;
        ASSERT_TRUE (c.connect (service.port()));
        EXPECT_EQ (c.deviceList().size(), 3212u);
    }
}

TEST_F (UsbipServer, ConsoleServiceAnswersTheUpdatePipe)
{
    // Built without a signing key, the updater is off but the pipe answers.
    const auto command = std::string (KALVOR_HIZMET) + " guncelleme durum 2>&1";
    FILE* p = ::popen (command.c_str(), "r");
    ASSERT_NE (p, nullptr);
    std::string output;
    char buffer[512];
    while (std::fgets (buffer, sizeof (buffer), p) != nullptr)
        output += buffer;
    const int status = ::pclose (p);
    // pclose returns a wait status, so the exit code has to be extracted before it is compared. An
    // updater that is off still counts as a successful query.
    EXPECT_EQ (WEXITSTATUS (status), 0) << output;
    EXPECT_NE (output.find ("asama=kapali"), std::string::npos) << output;
    EXPECT_TRUE (service.waitForLog ("güncelleme kapalı: bu derlemede imza anahtarı yok (genel_anahtar.txt)"));
}
