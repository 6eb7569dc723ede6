/*
 * Calls the layers under the socket directly and compares their results with exact bytes, counters
 * and times: descriptors, wire records, control requests, the completion schedule, the shared
 * rings and the lookup of a peer's owner. Expected bytes are written as hex text and parsed by
 * hexBytes, and control requests are packed by setup. Schedule tests pass in invented time points,
 * so they never sleep. Ring tests share a fixture that creates new cable memory for each test, and
 * they rely on its counters and slots starting at zero.
 */
#include "cizelge.h"
#include "main.h"
#include "ortak_akis.h"
#include "ortak_bellek.h"
#include "sunucu.h"
#include "uac1.h"
#include "usbip.h"

#include "platform/SharedMemory.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <limits>
#include <thread>

using namespace std::chrono;

namespace
{
// Collects two digits per byte and skips every other character, so spaces are free: "09 02" gives
// 9 and 2. Lowercase letters are skipped too, and a lone last digit is dropped without an error,
// so expected text must use capitals and whole pairs.
uac1::Bytes hexBytes (const char* text)
{
    uac1::Bytes b;
    unsigned v = 0;
    int n = 0;
    for (const char* p = text; *p != 0; ++p)
    {
        const char c = *p;
        int d = c >= '0' && c <= '9' ? c - '0' : c >= 'A' && c <= 'F' ? c - 'A' + 10 : -1;
        if (d < 0)
            continue;
        v = v * 16 + (unsigned) d;
        if (++n == 2)
        {
            b.push_back ((std::uint8_t) v);
            v = 0;
            n = 0;
        }
    }
    return b;
}

// One packet shared by all calls of setup: the returned pointer stays valid, but the next call
// overwrites what it points to. Two setup packets can't be held at once.
std::uint8_t setupBytes[8];
// The 16-bit fields go low byte first, as USB sends them: index 0x0409 becomes 09 04.
const std::uint8_t* setup (std::uint8_t type, std::uint8_t request, std::uint16_t value, std::uint16_t index,
                           std::uint16_t length)
{
    const std::uint8_t s[8] = { type,
                                request,
                                (std::uint8_t) value,
                                (std::uint8_t) (value >> 8),
                                (std::uint8_t) index,
                                (std::uint8_t) (index >> 8),
                                (std::uint8_t) length,
                                (std::uint8_t) (length >> 8) };
    std::copy (s, s + 8, setupBytes);
    return setupBytes;
}
} // namespace

TEST (Uac1Descriptors, ConfigurationBytesOfBothVariants)
{
    // The part that both variants have in common. The pieces are joined without a space between
    // some of them, which is harmless because each piece ends on a whole byte.
    const char* common = "09 02 6E 00 02 01 00 80 32  09 04 00 00 00 01 01 00 00  09 24 01 00 01 28 00 01 01";
    const auto playback = uac1::build_cable_descriptors (8, "P", "S", false);
    const auto capture = uac1::build_cable_descriptors (13, "C", "S", true);
    const auto expectPlayback =
        hexBytes ((std::string (common)
                   + "0C 24 02 01 01 01 00 02 03 00 00 00  0A 24 06 02 01 01 03 00 00 00  09 24 03 03 01 03 00 02 00"
                     "09 04 01 00 00 01 02 00 00  09 04 01 01 01 01 02 00 00  07 24 01 01 01 01 00"
                     "0B 24 02 01 02 02 10 01 80 BB 00  09 05 01 09 C0 00 01 00 00  07 25 01 00 00 00 00")
                      .c_str());
    const auto expectCapture =
        hexBytes ((std::string (common)
                   + "0C 24 02 04 01 02 00 02 03 00 00 00  0A 24 06 05 04 01 03 00 00 00  09 24 03 06 01 01 00 05 00"
                     "09 04 01 00 00 01 02 00 00  09 04 01 01 01 01 02 00 00  07 24 01 06 01 01 00"
                     "0B 24 02 01 02 02 10 01 80 BB 00  09 05 82 0D C0 00 01 00 00  07 25 01 00 00 00 00")
                      .c_str());
    // Checks the expected text itself first, so that a slip in typing it shows up here and not as
    // a wrong descriptor. 110 is also the total length the text declares, 6E 00 with the low byte
    // first.
    ASSERT_EQ (expectPlayback.size(), 110u);
    EXPECT_EQ (playback.configurationDescriptor, expectPlayback);
    EXPECT_EQ (capture.configurationDescriptor, expectCapture);
    EXPECT_EQ (playback.deviceDescriptor, hexBytes ("12 01 10 01 00 00 00 40 09 12 08 00 01 00 01 02 03 01"));
    EXPECT_TRUE (playback.hasPlayback && ! playback.hasCapture && ! playback.capture);
    EXPECT_TRUE (capture.hasCapture && ! capture.hasPlayback && capture.capture);
    EXPECT_EQ (playback.strings.at (0), hexBytes ("04 03 09 04"));
    // A string descriptor is two bytes of header and two per UTF-16 unit: six letters give 2 + 12
    // = 14, the leading 0E.
    EXPECT_EQ (playback.strings.at (1), hexBytes ("0E 03 4B 00 61 00 6C 00 76 00 6F 00 72 00"));
}

TEST (Uac1Descriptors, StringDescriptorsCutAt126UnitsAndUseSurrogates)
{
    // 126 units give 2 + 2 * 126 = 254 bytes. Uncut, 130 units would need 262, which the one-byte
    // length field cannot hold.
    EXPECT_EQ (uac1::string_descriptor (std::string (130, 'a')).size(), 254u);
    const auto emoji = uac1::string_descriptor ("\xF0\x9F\x8E\xB5"); // U+1F3B5
    // One character beyond the 16-bit range takes two units, D83C and DFB5, each low byte first,
    // so the length is 2 + 4 = 6.
    EXPECT_EQ (emoji, hexBytes ("06 03 3C D8 B5 DF"));
    const auto turkish = uac1::string_descriptor ("Giriş");
    // Six UTF-8 bytes but five units, so the length is 2 + 10 = 12: the count must follow the
    // converted units and not the input bytes.
    EXPECT_EQ (turkish, hexBytes ("0C 03 47 00 69 00 72 00 69 00 5F 01"));
}

// Clients find a cable by its position, name and product id, so this pins a sample of the table's
// rows together with the record built from each.
TEST (Uac1Descriptors, DeviceTableNamesIdsAndRecords)
{
    const auto table = main::build_device_table();
    ASSERT_EQ (table.size(), 10u);
    struct Row
    {
        const char* name;
        std::uint16_t pid;
        bool capture;
    };
    const Row rows[] = { { "Kalvor Tessel Giriş 1", 8, false },    { "Kalvor Tessel Giriş 5", 12, false },
                         { "Kalvor Tessel Minör", 5, false },      { "Kalvor Tessel Majör", 6, false },
                         { "Kalvor Tessel Diminished", 7, false }, { "Kalvor Tessel B1", 13, true },
                         { "Kalvor Tessel B2", 14, true } };
    // Table position of each entry in rows. Positions 1 to 3 are left out, so a row and its
    // position differ from the second entry on.
    const int index[] = { 0, 4, 5, 6, 7, 8, 9 };
    for (int i = 0; i < 7; ++i)
    {
        const auto& d = *table[(size_t) index[i]];
        EXPECT_EQ (d.descriptors.productName, rows[i].name);
        EXPECT_EQ (d.descriptors.capture, rows[i].capture);
        const auto record = uac1::device_record (d);
        EXPECT_EQ (record.idProduct, rows[i].pid);
        // Device numbers start at one: the last row checked, at position 9, has devnum 10.
        EXPECT_EQ (record.devnum, (std::uint32_t) index[i] + 1);
        usbip::Bytes wire;
        usbip::write_device_record (wire, record);
        ASSERT_EQ (wire.size(), 312u);
        // Building the string from a plain pointer stops at the first NUL, so this also needs the
        // path to be terminated inside its field.
        EXPECT_EQ (std::string ((const char*) wire.data()), "/sys/devices/platform/kalvor-tessel/" + d.busId);
        // The record carries the vendor id high byte first, 12 09, while the device descriptor has
        // the same id as 09 12.
        EXPECT_EQ (wire[300], 0x12);
        EXPECT_EQ (wire[301], 0x09);
    }
}

TEST (UsbipWire, FixedStringsAreCutAndNulFilled)
{
    usbip::Bytes b;
    // 40 characters do not fit a field of 32: 31 are kept and the last byte stays NUL, so a reader
    // always finds an end.
    usbip::put_fixed_string (b, std::string (40, 'x'), 32);
    ASSERT_EQ (b.size(), 32u);
    EXPECT_EQ (b[30], 'x');
    EXPECT_EQ (b[31], 0);
}

TEST (UsbipWire, ReplyWrittenOverAnEarlierOneMatchesAFreshOneAndKeepsItsBuffer)
{
    usbip::UrbHeader h;
    h.seqnum = 7;
    h.numberOfPackets = 2;
    // The second packet is short, 100 of 192 bytes, so the data of the reply is 192 + 100 = 292
    // bytes.
    const std::vector<usbip::IsoPacketDescriptor> packets { { 0, 192, 192, 0 }, { 192, 192, 100, 0 } };
    const usbip::Bytes samples (292, 0x5A);
    usbip::Bytes kept;
    // A larger reply first: the second must not carry any of its bytes.
    usbip::write_ret_submit_into (kept, h, 0, 1000, usbip::Bytes (1000, 1).data(), 1000, packets, 0);
    // Taken after the larger reply, when the buffer already has room for the smaller one. The same
    // address at the end shows that the second write allocated nothing.
    const auto* storage = kept.data();
    usbip::write_ret_submit_into (kept, h, 0, 292, samples.data(), samples.size(), packets, 0);
    // The fresh reply is the reference: equal size and bytes mean that nothing of the 1000-byte
    // reply is left behind.
    EXPECT_EQ (kept, usbip::write_ret_submit (h, 0, 292, samples.data(), samples.size(), packets, 0));
    EXPECT_EQ (kept.size(), usbip::ret_submit_size (292, 2));
    EXPECT_EQ (kept.data(), storage);
}

// Inserts and unlinks racing completions from another thread: each URB is
// taken by exactly one of them, and the slots are reused.
TEST (UsbipInFlight, UnlinkAndCompletionRacingTakeEachUrbOnce)
{
    // Four slots, filled and emptied by one thread first, so that a failure in the race below can
    // only come from the concurrency.
    sunucu::InFlightSet set (4);
    // The largest seqnum is included because a client may use any 32-bit value; it must not
    // collide with a mark for an empty slot.
    for (std::uint32_t s : { 1u, 2u, 3u, 0xFFFFFFFFu })
        EXPECT_TRUE (set.insert (s));
    EXPECT_FALSE (set.insert (5)) << "every slot is taken";
    EXPECT_EQ (set.size(), 4u);
    EXPECT_TRUE (set.remove (0xFFFFFFFFu));
    // A second remove of the same seqnum has to fail, since the caller that gets true is the one
    // that owns the URB's reply.
    EXPECT_FALSE (set.remove (0xFFFFFFFFu));
    EXPECT_FALSE (set.remove (0)) << "an empty slot is no URB";
    EXPECT_TRUE (set.remove (1));
    EXPECT_TRUE (set.remove (2));
    EXPECT_TRUE (set.remove (3));
    EXPECT_EQ (set.size(), 0u);

    // 20000 URBs pass through four slots. Numbering starts at 0, so a stored seqnum 0 also has to
    // be told apart from an empty slot.
    constexpr std::uint32_t count = 20000;
    std::atomic<std::uint32_t> inserted { 0 };
    std::atomic<int> wonByStream { 0 }, wonByUnlink { 0 };
    std::thread stream ([&] {
        for (std::uint32_t s = 0; s < count; ++s)
        {
            // Waits until s has been inserted. Without this the thread would run ahead, find
            // nothing to remove and hardly ever meet the other one.
            while (inserted.load() <= s)
            {
            }
            wonByStream += set.remove (s) ? 1 : 0;
        }
    });
    for (std::uint32_t s = 0; s < count; ++s)
    {
        // Tries again for as long as no slot is free.
        while (! set.insert (s))
        {
        }
        // Published only after the insert and just before this thread's own remove, so both
        // threads reach for s at nearly the same moment.
        inserted.store (s + 1);
        wonByUnlink += set.remove (s) ? 1 : 0;
    }
    stream.join();
    // A URB taken by both threads would push the sum above 20000, and one missed by both would
    // leave it below.
    EXPECT_EQ (wonByStream.load() + wonByUnlink.load(), (int) count);
    EXPECT_EQ (set.size(), 0u);
}

// One row of the request table: the requests that prepare the state, the request under test and
// what its answer must be.
struct ControlCase
{
    const char* what;
    // Chooses the capture or the playback variant of the descriptors; which units and endpoints
    // exist depends on it.
    bool capture;
    // The five values are type, request, value, index and length, in the order setup takes them.
    std::vector<std::array<std::uint16_t, 5>> before; // requests run first (OUT, no data)
    std::uint8_t type, request;
    std::uint16_t value, index, length;
    uac1::Bytes out;
    bool stall;
    // Because an empty value is not compared, a row without expected bytes says nothing about the
    // data of the answer.
    uac1::Bytes expect; // checked when not empty
    // Expected to be true only for requests that open or close the stream; it is compared in every
    // row, stalled ones included.
    bool streamChanged;
};

TEST (UsbipControl, RequestTable)
{
    // The numbers of a row are type, request, value, index and length. Length caps the answer: the
    // rate 48000 is 80 BB 00, and asking for two bytes gives 80 BB. Rows that need a configured
    // device say so in their before list: "get interface 1" first sets configuration 1, then
    // alternate 1 of interface 1, and then reads back 01. A rate of 44100 stalls when all three
    // bytes are sent, but a two-byte rate does not.
    const std::vector<ControlCase> cases = {
        { "device descriptor, wLength 64",
          false,
          {},
          0x80,
          6,
          0x0100,
          0,
          64,
          {},
          false,
          hexBytes ("12 01 10 01 00 00 00 40 09 12 08 00 01 00 01 02 03 01"),
          false },
        { "configuration, first 9 bytes",
          false,
          {},
          0x80,
          6,
          0x0200,
          0,
          9,
          {},
          false,
          hexBytes ("09 02 6E 00 02 01 00 80 32"),
          false },
        { "string 4", false, {}, 0x80, 6, 0x0304, 0x0409, 255, {}, true, {}, false },
        { "device qualifier", false, {}, 0x80, 6, 0x0600, 0, 10, {}, true, {}, false },
        { "configuration index 1", false, {}, 0x80, 6, 0x0201, 0, 9, {}, true, {}, false },
        { "request 2", false, {}, 0x00, 2, 0, 0, 0, {}, true, {}, false },
        { "request 13", false, {}, 0x00, 13, 0, 0, 0, {}, true, {}, false },
        { "get status", false, {}, 0x80, 0, 0, 0, 1, {}, false, hexBytes ("00"), false },
        { "alternate before configuration", false, {}, 0x01, 11, 1, 1, 0, {}, true, {}, false },
        { "alternate 1 after configuration opens",
          false,
          { { 0x00, 9, 1, 0, 0 } },
          0x01,
          11,
          1,
          1,
          0,
          {},
          false,
          {},
          true },
        { "alternate 0 closes",
          false,
          { { 0x00, 9, 1, 0, 0 }, { 0x01, 11, 1, 1, 0 } },
          0x01,
          11,
          0,
          1,
          0,
          {},
          false,
          {},
          true },
        { "configuration 0 while open",
          false,
          { { 0x00, 9, 1, 0, 0 }, { 0x01, 11, 1, 1, 0 } },
          0x00,
          9,
          0,
          0,
          0,
          {},
          false,
          {},
          true },
        { "configuration 2", false, {}, 0x00, 9, 2, 0, 0, {}, true, {}, false },
        { "interface 0 alternate 1", false, { { 0x00, 9, 1, 0, 0 } }, 0x01, 11, 1, 0, 0, {}, true, {}, false },
        { "interface 2", false, { { 0x00, 9, 1, 0, 0 } }, 0x01, 11, 0, 2, 0, {}, true, {}, false },
        { "get interface 1",
          false,
          { { 0x00, 9, 1, 0, 0 }, { 0x01, 11, 1, 1, 0 } },
          0x81,
          10,
          0,
          1,
          1,
          {},
          false,
          hexBytes ("01"),
          false },
        { "get interface 3", false, {}, 0x81, 10, 0, 3, 1, {}, true, {}, false },
        { "get configuration", false, { { 0x00, 9, 1, 0, 0 } }, 0x80, 8, 0, 0, 1, {}, false, hexBytes ("01"), false },
        { "rate 44100", false, {}, 0x22, 0x01, 0x0100, 0x01, 3, hexBytes ("44 AC 00"), true, {}, false },
        { "rate 48000", false, {}, 0x22, 0x01, 0x0100, 0x01, 3, hexBytes ("80 BB 00"), false, {}, false },
        { "rate with 2 bytes", false, {}, 0x22, 0x01, 0x0100, 0x01, 2, hexBytes ("44 AC"), false, {}, false },
        { "rate GET_CUR wLength 2", false, {}, 0xA2, 0x81, 0x0100, 0x01, 2, {}, false, hexBytes ("80 BB"), false },
        { "rate on capture endpoint of playback cable", false, {}, 0xA2, 0x81, 0x0100, 0x82, 3, {}, true, {}, false },
        { "rate on capture cable", true, {}, 0xA2, 0x81, 0x0100, 0x82, 3, {}, false, hexBytes ("80 BB 00"), false },
        { "rate GET_RES", false, {}, 0xA2, 0x84, 0x0100, 0x01, 3, {}, false, hexBytes ("01 00 00"), false },
        { "volume min", false, {}, 0xA1, 0x82, 0x0201, 0x0200, 2, {}, false, hexBytes ("00 C4"), false },
        { "volume of unit 5 on playback cable", false, {}, 0xA1, 0x82, 0x0201, 0x0500, 2, {}, true, {}, false },
        { "volume of unit 5 on capture cable",
          true,
          {},
          0xA1,
          0x83,
          0x0201,
          0x0500,
          2,
          {},
          false,
          hexBytes ("00 00"),
          false },
        { "mute GET_CUR", false, {}, 0xA1, 0x81, 0x0100, 0x0200, 1, {}, false, hexBytes ("00"), false },
        { "unknown selector", false, {}, 0xA1, 0x81, 0x0500, 0x0200, 1, {}, true, {}, false },
    };
    for (const auto& c : cases)
    {
        const auto d = uac1::build_cable_descriptors (8, "Kablo", "S", c.capture);
        uac1::DeviceState state;
        // Each row starts from a freshly reset state, so rows can be added, removed or reordered
        // without affecting each other.
        state.reset (d);
        // A preparing request that stalls ends the whole test, because the row's result would then
        // describe a different state from the one intended.
        for (const auto& r : c.before)
            ASSERT_FALSE (sunucu::answer_control (
                              d, state, setup ((std::uint8_t) r[0], (std::uint8_t) r[1], r[2], r[3], r[4]), nullptr, 0)
                              .stall)
                << c.what;
        const auto a = sunucu::answer_control (d, state, setup (c.type, c.request, c.value, c.index, c.length),
                                               c.out.data(), c.out.size());
        EXPECT_EQ (a.stall, c.stall) << c.what;
        if (! c.expect.empty())
        {
            EXPECT_EQ (a.data, c.expect) << c.what;
        }
        // For "configuration 0 while open" this must be true: dropping the configuration also
        // closes the stream.
        EXPECT_EQ (a.streamChanged, c.streamChanged) << c.what;
    }
}

TEST (UsbipControl, VolumeAndMuteAreStoredAndReadBack)
{
    const auto d = uac1::build_cable_descriptors (8, "Kablo", "S", false);
    uac1::DeviceState state;
    state.reset (d);
    // Not zero, so the value read back cannot be mistaken for the one that reset leaves.
    const auto v = hexBytes ("00 F6");
    EXPECT_FALSE (sunucu::answer_control (d, state, setup (0x21, 0x01, 0x0201, 0x0200, 2), v.data(), v.size()).stall);
    EXPECT_EQ (sunucu::answer_control (d, state, setup (0xA1, 0x81, 0x0201, 0x0200, 2), nullptr, 0).data, v);
    const auto m = hexBytes ("05");
    sunucu::answer_control (d, state, setup (0x21, 0x01, 0x0100, 0x0200, 1), m.data(), m.size());
    // Mute is kept as a flag: the byte 05 is stored as 1.
    EXPECT_EQ (state.mute[0], 1);
    // A reset forgets both settings, so nothing set earlier carries over.
    state.reset (d);
    EXPECT_EQ (state.volume[0], 0);
    EXPECT_EQ (state.mute[0], 0);
}

// Each packet stands for one millisecond, and a URB is due when its packets have played after
// those queued before it.
TEST (CableSchedule, DueTimesKeepTheCadenceAndRestartAfterLag)
{
    main::CableDevice device;
    // The name appears at the start of the restart line compared below.
    device.descriptors.productName = "Kablo";
    cizelge::Schedule s;
    std::vector<std::string> lines;
    s.log = [&] (const std::string& l) { lines.push_back (l); };
    // An arbitrary start; only differences from it matter.
    const auto t0 = cizelge::Clock::time_point (seconds (100));

    // Five URBs of 10 packets arriving together.
    for (int i = 1; i <= 5; ++i)
        EXPECT_EQ (s.step (device, 1, 10, t0), t0 + milliseconds (10 * i));
    // All five arrive at the same instant, so no gap lies between them although their due times
    // are spread from 10 to 50 ms.
    EXPECT_EQ (device.gapCount.load(), 0u);

    // Arriving 150 ms after the last due time: restart, counted and logged.
    const auto lastDue = t0 + milliseconds (50);
    // The last URB was due at t0 + 50 ms, so this one arrives at t0 + 200 ms. Its due time is
    // counted from the arrival, t0 + 210 ms, and not from the old cadence, which would have given
    // t0 + 60 ms.
    const auto late = lastDue + milliseconds (150);
    EXPECT_EQ (s.step (device, 1, 10, late), late + milliseconds (10));
    EXPECT_EQ (device.scheduleRestarts.load(), 1u);
    // Must stop the test on failure, as the next line reads the first element.
    ASSERT_EQ (lines.size(), 1u);
    EXPECT_EQ (lines[0], "Kablo: çizelge 150 ms geride kaldı, yeniden başlatıldı");
    EXPECT_EQ (device.gapCount.load(), 1u); // 200 ms between the two arrivals
    EXPECT_EQ (device.longestGapMs.load(), 200u);
}

// Gaps are measured from one arrival to the next, while lag is measured from the due time. The two
// are counted apart.
TEST (CableSchedule, GapsAreCountedStrictlyBetween12MsAnd1s)
{
    struct Case
    {
        int gapMs;
        bool counted;
    };
    // Both limits are tried from the near side: 12 ms is not yet a gap and 13 ms is, 999 ms still
    // is, and 1500 ms counts as a pause of the stream and not as a gap.
    const Case cases[] = { { 12, false }, { 13, true }, { 999, true }, { 1500, false } };
    for (const auto& c : cases)
    {
        // A new device and schedule for each case, because the counters add up and the longest gap
        // is a maximum.
        main::CableDevice device;
        cizelge::Schedule s;
        const auto t0 = cizelge::Clock::time_point (seconds (10));
        s.step (device, 1, 10, t0);
        s.step (device, 1, 10, t0 + milliseconds (c.gapMs));
        EXPECT_EQ (device.gapCount.load(), c.counted ? 1u : 0u) << c.gapMs;
        EXPECT_EQ (device.longestGapMs.load(), c.counted ? (std::uint64_t) c.gapMs : 0u) << c.gapMs;
    }
    // 2 s after the due time: silent restart.
    main::CableDevice device;
    cizelge::Schedule s;
    int logged = 0;
    s.log = [&] (const std::string&) { ++logged; };
    const auto t0 = cizelge::Clock::time_point (seconds (10));
    s.step (device, 1, 10, t0);
    // The first URB was due at t0 + 10 ms, so this arrival is 1990 ms behind. The schedule starts
    // over from it as after a shorter lag, but neither counts nor logs a restart.
    EXPECT_EQ (s.step (device, 1, 10, t0 + seconds (2)), t0 + seconds (2) + milliseconds (10));
    EXPECT_EQ (device.scheduleRestarts.load(), 0u);
    EXPECT_EQ (logged, 0);
}

TEST (CableSchedule, RestartLinesStopAtAHundredPerConnection)
{
    // every URB arrives 150 ms after its predecessor was due: each is a restart
    main::CableDevice device;
    device.descriptors.productName = "Kablo";
    cizelge::Schedule s;
    int logged = 0;
    s.log = [&] (const std::string&) { ++logged; };
    auto now = cizelge::Clock::time_point (seconds (100));
    // Starts endpoint 1, so that its next URB is already a restart.
    auto due = s.step (device, 1, 10, now);
    // 104 late URBs, of which all but endpoint 3's first are restarts: enough to go past the cap
    // of 100 lines by three.
    for (int i = 0; i < 104; ++i)
    {
        now = due + milliseconds (150);
        // Even rounds use endpoint 1 and odd ones endpoint 3. From the third round on, an
        // endpoint's own last due time is 150 + 10 + 150 = 310 ms back, which is still counted as
        // a restart.
        due = s.step (device, 1 + (std::uint32_t) (i % 2) * 2, 10, now); // endpoints 1 and 3 share the cap
    }
    EXPECT_EQ (device.scheduleRestarts.load(), 103u); // endpoint 3's first URB starts its schedule
    // Only the lines stop at 100; the device's counter goes on to 103.
    EXPECT_EQ (logged, 100);
    EXPECT_EQ (s.restartLinesLogged(), 100);

    // a new connection logs again
    cizelge::Schedule next;
    next.log = s.log;
    // The first URB of a new schedule has no due time to be late for, so it restarts nothing.
    const auto first = next.step (device, 1, 10, now);
    next.step (device, 1, 10, first + milliseconds (150));
    EXPECT_EQ (logged, 101);
    EXPECT_EQ (device.scheduleRestarts.load(), 104u);
}

TEST (CableRings, SampleConversionRoundsAndSaturates)
{
    struct Case
    {
        float in;
        std::int16_t out;
    };
    // Samples are scaled by 32768. 1.0 would become 32768, one more than fits, and is held at
    // 32767, while -1.0 fits exactly. 1.5 steps give 2, where cutting off the fraction would give
    // 1. NaN has to be caught on its own, since it compares false with both limits, and becomes
    // silence.
    const Case cases[] = { { 1.0f, 32767 },
                           { -1.0f, -32768 },
                           { 1.5f / 32768.0f, 2 },
                           { -1.5f / 32768.0f, -2 },
                           { std::numeric_limits<float>::quiet_NaN(), 0 },
                           { 0.0f, 0 },
                           { 4.0f, 32767 } };
    for (const auto& c : cases)
        EXPECT_EQ (ortak::to_pcm16 (c.in), c.out) << c.in;
}

// Creates the cable memory inside this process, in a temporary system folder, so that ring
// functions run on a real mapping without the service.
class CableRingsInProcess : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ::setenv ("KALVOR_SYSTEM_DIR", folder.path().c_str(), 1);
        auto created = platform::SharedMemory::create (ortak::cableMemoryName, ortak::cableMemorySize);
        // Stops here with the reason when creation fails, before a view is made from a null
        // pointer.
        ASSERT_NE (created.memory, nullptr) << created.error;
        view = std::make_shared<ortak::CableMemoryView> (std::move (created.memory));
    }
    // Lets go of the mapping before the folder member is destroyed.
    void TearDown() override { view.reset(); }
    testsupport::TempDir folder;
    std::shared_ptr<ortak::CableMemoryView> view;
};

TEST_F (CableRingsInProcess, InTransferTakesWhatIsThereAndCountsTheRest)
{
    // The read position is still 0 in new memory, so moving the write position to 300 makes
    // exactly 300 frames available.
    auto& c = view->control (8);
    float* ring = view->ring (8);
    for (int k = 0; k < 300; ++k)
    {
        ring[2 * k] = 0.5f;
        ring[2 * k + 1] = -0.25f;
    }
    ortak::store (c.writePos, (std::uint64_t) 300);
    // Filled with 1, so a zero found later was written by the read and is not left over.
    std::vector<std::int16_t> buffer (960, 1);
    EXPECT_EQ (ortak::read_frames (*view, 8, 480, buffer.data()), 300u);
    // 480 frames asked for and 300 there: 180 are missing. The read position moves by the 300
    // taken only, so late frames are not skipped.
    EXPECT_EQ (ortak::load (c.underrunFrames), 180u);
    EXPECT_EQ (ortak::load (c.readPos), 300u);
    // 0.5 * 32768 = 16384 on the left and -0.25 * 32768 = -8192 on the right.
    EXPECT_EQ (buffer[0], 16384);
    EXPECT_EQ (buffer[1], -8192);
    // The first sample after the 300 frames; from here to the end the buffer holds silence.
    EXPECT_EQ (buffer[2 * 300], 0);
    EXPECT_EQ (buffer[959], 0);
}

TEST_F (CableRingsInProcess, ReaderFarBehindSkipsToTheNewestFrames)
{
    auto& c = view->control (9);
    ortak::store (c.readPos, (std::uint64_t) 1000);
    // 40000 frames ahead, more than the 32768 the ring holds, so the oldest have been overwritten
    // and cannot be read any more.
    ortak::store (c.writePos, (std::uint64_t) 41000);
    std::vector<std::int16_t> buffer (960, 0);
    EXPECT_EQ (ortak::read_frames (*view, 9, 480, buffer.data()), 480u);
    // Reading starts at 41000 - 480 = 40520, so 39520 frames are skipped, and it ends level with
    // the writer.
    EXPECT_EQ (ortak::load (c.overrunFrames), 41000u - 480u - 1000u);
    EXPECT_EQ (ortak::load (c.readPos), 41000u);
    EXPECT_EQ (ortak::load (c.underrunFrames), 0u);
}

// Transfers longer than the ring: the jump ends one ring behind the writer,
// never behind the reader, and the rest of the buffer is underrun.
TEST_F (CableRingsInProcess, JumpAheadNeverGoesBackOrPastOneRing)
{
    // Positions and request on one side, the position where reading must start and the frames it
    // must deliver on the other.
    struct Case
    {
        std::uint64_t r, w;
        std::size_t need;
        std::uint64_t from, take;
    };
    // In the first row the newest 480 frames start at 40520. In the second the request is longer
    // than the ring, so reading starts at 41000 - 32768 = 8232: 7232 frames are skipped, 32768
    // delivered and the last 7232 are silence. Starting at 41000 - 40000 = 1000 would return
    // frames already overwritten. In the third, going back by the whole request would pass below
    // zero.
    const Case cases[] = {
        { 1000, 41000, 480, 40520, 480 },
        { 1000, 41000, 40000, 41000 - 32768, 32768 },
        { 0, 40000, 65536, 40000 - 32768, 32768 },
    };
    float* ring = view->ring (8);
    for (std::uint32_t slot = 0; slot < ortak::ringFrames; ++slot)
    {
        // The remainder keeps the name within 16 bits; slots from 30000 on repeat the names of the
        // first 2768.
        ring[2 * slot] = (float) (slot % 30000) / 32768.0f; // left sample names its slot
        ring[2 * slot + 1] = 0.0f;
    }
    for (const auto& c : cases)
    {
        auto& control = view->control (8);
        ortak::store (control.readPos, c.r);
        ortak::store (control.writePos, c.w);
        // The cases share one ring and its counters only grow, so they are cleared for each case.
        ortak::store (control.overrunFrames, (std::uint64_t) 0);
        ortak::store (control.underrunFrames, (std::uint64_t) 0);
        std::vector<std::int16_t> buffer (2 * c.need, 1);
        EXPECT_EQ (ortak::read_frames (*view, 8, c.need, buffer.data()), c.take) << c.need;
        EXPECT_EQ (ortak::load (control.overrunFrames), c.from - c.r) << c.need;
        EXPECT_EQ (ortak::load (control.underrunFrames), c.need - c.take) << c.need;
        EXPECT_EQ (ortak::load (control.readPos), c.from + c.take) << c.need;
        EXPECT_EQ (buffer[0], (std::int16_t) (ortak::slot_of (c.from) % 30000)) << c.need;
        // In the second row the last frame is 8232 + 32768 - 1 = 40999, at slot 8231, just before
        // the slot where reading began: the whole ring was read once.
        EXPECT_EQ (buffer[2 * (c.take - 1)], (std::int16_t) (ortak::slot_of (c.from + c.take - 1) % 30000)) << c.need;
        EXPECT_EQ (buffer.back(), 0) << c.need;
    }
}

TEST_F (CableRingsInProcess, HostilePositionsStayInsideTheRing)
{
    constexpr auto top = std::numeric_limits<std::uint64_t>::max();
    auto& c = view->control (0);
    // Eleven frames before the 64-bit position wraps. The ring length divides 2^64, so slots run
    // on without a jump across the wrap.
    ortak::store (c.writePos, top - 10);
    std::vector<std::int16_t> data (960, 0x7F7F);
    ortak::write_frames (*view, 0, data.data(), 480);
    // Unsigned arithmetic wraps here: the position after the write is 469.
    EXPECT_EQ (ortak::load (c.writePos), top - 10 + 480);
    // the frames went to slots 32757 to 32767 and 0 to 468 of ring 0, nowhere else
    const float written = (float) 0x7F7F / 32768.0f;
    // Every slot is checked and not only the written ones; ring 1 is looked at too, because a
    // write past the end of ring 0 could land there.
    for (std::uint32_t slot = 0; slot < ortak::ringFrames; ++slot)
    {
        const bool inside = slot >= 32757 || slot <= 468;
        ASSERT_EQ (view->ring (0)[2 * slot], inside ? written : 0.0f) << slot;
        ASSERT_EQ (view->ring (0)[2 * slot + 1], inside ? written : 0.0f) << slot;
        ASSERT_EQ (view->ring (1)[2 * slot], 0.0f) << slot;
    }

    // ring 8's left samples name their slots; every frame read must be the
    // one at its position's slot
    float* ring = view->ring (8);
    for (std::uint32_t slot = 0; slot < ortak::ringFrames; ++slot)
    {
        // Adding 1 keeps every name different from silence, and the negated right sample reveals
        // swapped channels.
        ring[2 * slot] = (float) (slot % 30000 + 1) / 32768.0f;
        ring[2 * slot + 1] = -ring[2 * slot];
    }
    struct Case
    {
        std::uint64_t r, w;
        // Start of the read, frames delivered and frames skipped, as the case demands them.
        std::uint64_t from, take, overrun;
    } cases[] = {
        { top - 5, 3, top - 5, 0, 0 }, // the writer behind the reader: nothing to take
        { (1ull << 63) - 100, (1ull << 63) + 380, (1ull << 63) - 100, 480, 0 }, // across slot 0
        { 0, top, top - 480, 480, top - 480 }, // a ring and more ahead: the newest frames
        { top - 480, top, top - 480, 480, 0 },
    };
    auto& out = view->control (8);
    for (const auto& k : cases)
    {
        ortak::store (out.readPos, k.r);
        ortak::store (out.writePos, k.w);
        ortak::store (out.overrunFrames, (std::uint64_t) 0);
        ortak::store (out.underrunFrames, (std::uint64_t) 0);
        std::vector<std::int16_t> buffer (960, 1);
        EXPECT_EQ (ortak::read_frames (*view, 8, 480, buffer.data()), k.take) << k.r << " " << k.w;
        // The sum never passes top in these cases: the largest is top - 480 + 480.
        EXPECT_EQ (ortak::load (out.readPos), k.from + k.take) << k.r << " " << k.w;
        EXPECT_EQ (ortak::load (out.overrunFrames), k.overrun) << k.r << " " << k.w;
        EXPECT_EQ (ortak::load (out.underrunFrames), 480 - k.take) << k.r << " " << k.w;
        for (std::uint64_t f = 0; f < 480; ++f)
        {
            // Worked out with a mask, independently of slot_of. The mask is a valid remainder
            // because the ring length, 32768, is a power of two.
            const auto slot = (std::uint32_t) ((k.from + f) & (ortak::ringFrames - 1));
            // Frames past the delivered ones must be silence, which the names, all at least 1,
            // can't be confused with.
            const std::int16_t expected = f < k.take ? (std::int16_t) (slot % 30000 + 1) : 0;
            ASSERT_EQ (buffer[2 * f], expected) << k.r << " " << k.w << " frame " << f;
            ASSERT_EQ (buffer[2 * f + 1], (std::int16_t) -expected) << k.r << " " << k.w << " frame " << f;
        }
    }
    // A ring number out of range delivers nothing, and the call has to return without touching
    // memory outside the mapping.
    EXPECT_EQ (ortak::read_frames (*view, 11, 480, std::vector<std::int16_t> (960).data()), 0u); // no such ring
}

TEST_F (CableRingsInProcess, StreamReportShowsOpenCablesAndClearsAll)
{
    auto devices = main::build_device_table();
    // Over 60 s this is 192000 bytes a second, or 48000 frames of four bytes: 1000 ms of sound per
    // second, the figure in the line.
    devices[0]->streamBytes = 11520000;
    devices[0]->gapCount = 2;
    devices[0]->longestGapMs = 30;
    // Traffic on a cable that is not marked open: it must not appear in the line, yet its counter
    // must be cleared.
    devices[3]->streamBytes = 500;
    ortak::store (view->control (0).streamOpen, 1u);
    ortak::store (view->control (0).mixerAttached, 1u);
    const auto line = ortak::stream_report (devices, *view, 60.0);
    ASSERT_TRUE (line.has_value());
    EXPECT_EQ (*line, "Kalvor Tessel Giriş 1 1000 ms/sn, boşluk 2 (en uzun 30 ms), kopma 0, eksik 0 kare, "
                      "atlanan 0 kare, motor açık");
    // Clearing covers closed cables too, so that old bytes do not turn up in the report after the
    // cable is next opened.
    EXPECT_EQ (devices[3]->streamBytes.load(), 0u);
    ortak::store (view->control (0).streamOpen, 0u);
    // With no cable open there is no line at all, even though the mixer is still marked attached.
    EXPECT_FALSE (ortak::stream_report (devices, *view, 60.0).has_value());
}

// The table is text in the form of Linux's /proc/net/tcp. The row wanted is the peer's own socket,
// with the peer's port as its local end and the server's as its remote end.
TEST (UsbipOwner, PeerIsFoundByBothEndsInTheConnectionTable)
{
    const std::string table =
        "  sl  local_address rem_address   st tx_queue rx_queue tr tm->when retrnsmt   uid  timeout inode\n"
        "   0: 0100007F:0CA2 00000000:0000 0A 00000000:00000000 00:00000000 00000000     0        0 1 1 0\n"
        "   1: 0100007F:D431 0100007F:0CA2 01 00000000:00000000 00:00000000 00000000  1000        0 2 1 0\n"
        "   2: 0100007F:D432 0100007F:0CA2 01 00000000:00000000 00:00000000 00000000     0        0 3 1 0\n";
    // The loopback address in the digit order the table prints, so it can be compared without
    // swapping bytes.
    const std::uint32_t lo = 0x0100007F;
    EXPECT_EQ (sunucu::peer_owner_uid (table, lo, 0xD431, lo, 0x0CA2), 1000u);
    // 0 is a real owner, root, and must stay distinct from the empty result for a peer that isn't
    // found.
    EXPECT_EQ (sunucu::peer_owner_uid (table, lo, 0xD432, lo, 0x0CA2), 0u);
    EXPECT_FALSE (sunucu::peer_owner_uid (table, lo, 0xD433, lo, 0x0CA2).has_value());
    // The local end matches row 1 but the remote port does not: one matching end is not enough to
    // name an owner.
    EXPECT_FALSE (sunucu::peer_owner_uid (table, lo, 0xD431, lo, 0x0CA3).has_value());
    // Text without any usable row gives an empty result instead of an owner.
    EXPECT_FALSE (sunucu::peer_owner_uid ("garbage", lo, 1, lo, 2).has_value());
}
