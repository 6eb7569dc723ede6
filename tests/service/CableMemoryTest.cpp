/*
 * Checks the shared memory that carries audio between the service and the mixer. Most tests start
 * the real service as a child process, open the same named memory as a reader would, and look at
 * its header, ring positions and access rights. Others call the memory, option and device table
 * functions directly in the test process. A reader has to wait until the header is valid and the
 * service state is 1 before it relies on the contents. Stopping sets the state back to 0 and lets
 * the heartbeat grow old.
 */
#include "main.h"
#include "ortak_bellek.h"

#include "platform/PerformanceCounter.h"
#include "support/Child.h"
#include "support/Logons.h"
#include "support/OtherUser.h"
#include "support/ServiceFolders.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <fstream>
#include <limits>
#include <sys/ptrace.h>
#include <sys/wait.h>
#include <unistd.h>

namespace fs = std::filesystem;
using testsupport::Child;
using testsupport::eventually;
using testsupport::TempDir;

namespace
{
class ServiceCable : public ::testing::Test
{
protected:
    // Runs before a service is started, so that the child inherits the folders chosen here.
    void SetUp() override { testsupport::pointServiceFolders (temp.path()); }

    static std::unique_ptr<Child> startService()
    {
        // Port 0 asks for no fixed port, so tests running side by side do not compete for one.
        auto c = std::make_unique<Child> (
            std::vector<std::string> { KALVOR_BINARY_DIR "/service/kalvor_hizmet", "konsol", "--port", "0" });
        EXPECT_TRUE (c->started());
        return c;
    }

    // The mixer's view of the memory: opened, never created.
    static std::unique_ptr<platform::SharedMemory> openExisting()
    {
        return platform::SharedMemory::open (ortak::cableMemoryName, platform::SharedMemory::Access::readWrite).memory;
    }

    static bool ready (void* base)
    {
        const auto& h = *ortak::header_of (base);
        // The state is looked at only after the header has proved valid, because its field means
        // nothing in memory that is not laid out yet.
        return ortak::header_valid (h) && ortak::load (h.serviceState) == 1u;
    }

    // The memory once the service has it ready; null when it never gets there.
    static std::unique_ptr<platform::SharedMemory> openWhenReady()
    {
        std::unique_ptr<platform::SharedMemory> memory;
        eventually (
            [&] {
            // Opened afresh on every try, since the service may not have created the memory at the
            // first one.
            memory = openExisting();
            return memory != nullptr && ready (memory->data());
            },
            20000);
        // The wait can also end by running out of time with the memory open but its state still 0,
        // so readiness is tested again and such a memory is given back as null.
        return memory != nullptr && ready (memory->data()) ? std::move (memory) : nullptr;
    }

    TempDir temp;
};
} // namespace

TEST_F (ServiceCable, FreshMemoryReadsBackItsHeader)
{
    auto service = startService();
    ASSERT_FALSE (service->waitForText ("başladı", 20000).empty());
    auto memory = openWhenReady();
    ASSERT_NE (memory, nullptr);
    ASSERT_GE (memory->size(), ortak::cableMemorySize);

    const auto* bytes = static_cast<const unsigned char*> (memory->data());
    // Compared as raw bytes, which fixes their order in memory as well as the value of the field.
    EXPECT_EQ (std::memcmp (bytes, "KLV1", 4), 0);
    const auto& h = *ortak::header_of (memory->data());
    EXPECT_EQ (h.version, 2u);
    EXPECT_EQ (h.sampleRate, 48000u);
    EXPECT_EQ (h.channels, 2u);
    EXPECT_EQ (h.ringFrames, 32768u);
    EXPECT_EQ (h.ringCount, 10u);
    EXPECT_EQ (h.qpcFrequency, platform::performanceFrequency());
    // The id of the child just started shows that this run wrote the header, not an earlier one.
    EXPECT_EQ (h.servicePid, (std::uint32_t) service->processId());
    EXPECT_TRUE (ortak::service_alive (h, platform::performanceCounter()));
    // Rings 0 to 7 have direction 0 and rings 8 and 9 direction 1, the same split as the capture
    // flag in the device table.
    for (std::uint32_t i = 0; i < ortak::ringCount; ++i)
        EXPECT_EQ (ortak::control_of (memory->data(), i)->direction, i >= 8 ? 1u : 0u) << i;

    // The heartbeat keeps moving while the service runs: the heartbeat thread
    // beats every 250 ms and the supervisor's loop every 100 ms once the
    // devices are attached, so the steps between the values it stores are at
    // most a quarter second. The median counts: a reader held up only makes
    // some steps look longer.
    auto last = ortak::load (h.heartbeatQpc);
    EXPECT_GT (last, 0);
    std::vector<std::int64_t> steps;
    for (int step = 0; step < 9; ++step)
    {
        std::int64_t beat = last;
        // The lambda keeps the very value that ended the wait. Loading the heartbeat again
        // afterwards could pick up a later beat and make one step look like two.
        ASSERT_TRUE (eventually ([&] { return (beat = ortak::load (h.heartbeatQpc)) != last; }, 10000));
        EXPECT_GT (beat, last);
        steps.push_back (beat - last);
        last = beat;
    }
    std::sort (steps.begin(), steps.end());
    const double frequency = (double) h.qpcFrequency;
    // With nine sorted steps the median is steps[4], so up to four stretched ones do not matter.
    // The limit of 0.3 s leaves 50 ms above the longest expected step of 0.25 s.
    EXPECT_LT ((double) steps[steps.size() / 2] / frequency, 0.3);
}

TEST_F (ServiceCable, ReaderNeverSeesTheMagicBeforeTheRestOfTheHeader)
{
    // A reader holds the memory while the header is written. A child process
    // writes it one instruction at a time (single-stepped); after every
    // instruction the header is read as the mixer reads it: once the magic is
    // there, every other field is complete.
    auto created = platform::SharedMemory::create (ortak::cableMemoryName, ortak::cableMemorySize, 0666);
    ASSERT_NE (created.memory, nullptr) << created.error;
    void* base = created.memory->data();
    const auto& h = *ortak::header_of (base);

    const pid_t child = ::fork();
    ASSERT_GE (child, 0);
    if (child == 0)
    {
        ::ptrace (PTRACE_TRACEME, 0, nullptr, nullptr);
        ::raise (SIGSTOP);
        // Finds the object the parent made under the same name. The stop just before hands control
        // to the parent, so none of this call runs unobserved.
        const auto result = ortak::create_cable_memory();
        ::_exit (result.view != nullptr ? 0 : 3);
    }
    int status = 0;
    ASSERT_EQ (::waitpid (child, &status, 0), child);
    // The child has to be stopped by its own SIGSTOP here; had it ended instead, there would be
    // nothing to step.
    ASSERT_TRUE (WIFSTOPPED (status));

    long steps = 0;
    bool complete = true;
    // The child stands still whenever the magic is loaded, so each look shows a state that a
    // reader could have met in a normal run.
    while (ortak::load (h.magic) != ortak::cableMagic)
    {
        ASSERT_EQ (::ptrace (PTRACE_SINGLESTEP, child, nullptr, nullptr), 0) << std::strerror (errno);
        ASSERT_EQ (::waitpid (child, &status, 0), child);
        // A child that ends without writing the magic would otherwise keep this loop going for
        // ever.
        ASSERT_FALSE (WIFEXITED (status)) << "the header was never written";
        ++steps;
    }
    // Taken while the child is still stopped at the first instruction that shows the magic, so
    // later writes cannot fill in what was missing. The two directions stand for the ring
    // controls, which have to be complete as well.
    complete = ortak::header_valid (h) && ortak::load (h.qpcFrequency) == platform::performanceFrequency()
               && ortak::control_of (base, 8)->direction == 1u && ortak::control_of (base, 9)->direction == 1u;
    ::ptrace (PTRACE_CONT, child, nullptr, nullptr);
    // The child has been let go and runs to its end; exit code 3 would mean that the call returned
    // no view.
    ASSERT_EQ (::waitpid (child, &status, 0), child);
    EXPECT_TRUE (WIFEXITED (status) && WEXITSTATUS (status) == 0);
    EXPECT_TRUE (complete) << "after " << steps << " instructions: version " << h.version << ", rate " << h.sampleRate
                           << ", rings " << h.ringCount;
}

TEST_F (ServiceCable, ReusesAnExistingMemoryKeepingPositionsAndRewritingTheHeader)
{
    // The memory stays open here during the whole test, as it would in a mixer that outlives a
    // service.
    auto created = platform::SharedMemory::create (ortak::cableMemoryName, ortak::cableMemorySize, 0666);
    ASSERT_NE (created.memory, nullptr);
    void* base = created.memory->data();
    auto& h = *ortak::header_of (base);
    // The magic is right while version and ring count are not, so the service must not take the
    // header as good on the magic alone.
    h.magic = ortak::cableMagic; // a stale header of another version
    h.version = 3;
    h.ringCount = 8;
    auto& c0 = *ortak::control_of (base, 0);
    // The two positions leave 123456 - 120000 = 3456 frames unread, which a restart must not lose.
    c0.writePos = 123456;
    c0.readPos = 120000;
    c0.streamOpen = 1;
    c0.deviceImported = 1;
    auto& c8 = *ortak::control_of (base, 8);
    c8.writePos = 777;
    c8.mixerAttached = 1;
    c8.underrunFrames = 42;
    ortak::ring_of (base, 3)[10] = 0.25f;

    auto service = startService();
    EXPECT_FALSE (service->waitForText ("ortak bellek zaten var; kaldığı yerden sürüyor", 20000).empty());
    // Asked through the mapping made before the service started. A new object under the same name
    // would never become ready here, so this also proves that the old one is in use.
    ASSERT_TRUE (eventually ([&] { return ready (base); }, 20000));
    EXPECT_EQ (h.version, 2u);
    EXPECT_EQ (h.ringCount, 10u);
    EXPECT_EQ (c0.writePos, 123456u);
    EXPECT_EQ (c0.readPos, 120000u);
    // The stream and import flags describe devices of the earlier run and are cleared, while the
    // mixer's attached flag, the counters and the samples stay.
    EXPECT_EQ (c0.streamOpen, 0u);
    EXPECT_EQ (c0.deviceImported, 0u);
    EXPECT_EQ (c8.writePos, 777u);
    EXPECT_EQ (c8.mixerAttached, 1u);
    EXPECT_EQ (c8.underrunFrames, 42u);
    EXPECT_EQ (c8.direction, 1u);
    EXPECT_EQ (ortak::ring_of (base, 3)[10], 0.25f);
}

TEST_F (ServiceCable, StopsCleanlyAndLeavesTheHeartbeatToAge)
{
    struct Case
    {
        const char* how;
        int signal;
    };
    // Signal 0 marks the row that closes standard input instead of sending a signal; all three
    // ways have to end alike.
    const Case cases[] = { { "Enter", 0 }, { "SIGTERM", SIGTERM }, { "Ctrl+C", SIGINT } };
    for (const auto& c : cases)
    {
        auto service = startService();
        // Waiting for readiness first makes sure that the stop reaches a running service and not
        // one still starting.
        auto memory = openWhenReady();
        ASSERT_NE (memory, nullptr) << c.how;
        const auto& h = *ortak::header_of (memory->data());
        if (c.signal == 0)
            service->closeStdin();
        else
            service->signal (c.signal);
        EXPECT_EQ (service->wait (20000), 0) << c.how;
        EXPECT_FALSE (service->waitForText ("duruyor: aygıtlar sökülüyor", 1000).empty()) << c.how;
        EXPECT_FALSE (service->waitForText ("] durdu", 1000).empty()) << c.how;
        // The mapping of this process stays readable after the service has ended, so its last
        // state can still be checked.
        EXPECT_EQ (ortak::load (h.serviceState), 0u) << c.how;
        const auto last = ortak::load (h.heartbeatQpc);
        // 600 ms is more than two of the 250 ms beats, so a heartbeat that was still running would
        // have moved.
        std::this_thread::sleep_for (std::chrono::milliseconds (600));
        EXPECT_EQ (ortak::load (h.heartbeatQpc), last) << c.how;
        // Three seconds after the last beat a reader counts the service as gone.
        EXPECT_FALSE (ortak::service_alive (h, last + 3 * h.qpcFrequency)) << c.how;
        // The limit is exact: at three seconds the service counts as gone, one counter tick
        // earlier it is still alive.
        EXPECT_TRUE (ortak::service_alive (h, last + 3 * h.qpcFrequency - 1)) << c.how;
    }
}

namespace
{
// What the mixer's open of the memory (read and write, through the layer) says
// when that account runs it: "text=…" when it may, "error …" when not.
std::string openAs (uid_t uid, gid_t gid)
{
    // The open happens in a separate program under the given account, because the test process
    // runs as root and would prove nothing about other users.
    Child peer (testsupport::asUser (uid, gid, { PEER, "map-open", ortak::cableMemoryName, "rw" }));
    // Either verdict ends the wait, so a refusal is reported at once and not only when the time is
    // up.
    const auto line = peer.waitForLine (
        [] (const std::string& l) { return l.rfind ("text=", 0) == 0 || l.rfind ("error", 0) == 0; }, 20000);
    peer.closeStdin();
    peer.wait (20000);
    return line;
}

bool mayOpen (uid_t uid, gid_t gid)
{
    // rfind from position 0 tests the start of the line only, so an error line that contains the
    // word later on still counts as a refusal.
    return openAs (uid, gid).rfind ("text=", 0) == 0;
}
} // namespace

TEST_F (ServiceCable, OnlyLoggedOnUsersMayOpenTheMemoryAndOnlyWhileLoggedOn)
{
    KALVOR_SKIP_UNLESS_ROOT();
    ::chmod (temp.path().c_str(), 0755); // the system folder's parent, as /run is
    const auto utmp = temp.path() + "/utmp";
    // Done before the service starts, so that it begins with nobody logged on.
    testsupport::clearLogons (utmp);
    ::setenv ("KALVOR_UTMP", utmp.c_str(), 1);
    const auto other = [] { return mayOpen (testsupport::otherUid, testsupport::otherGid); };
    const auto third = [] { return mayOpen (testsupport::thirdUid, testsupport::thirdGid); };

    // A memory the mixer kept from a run that let everybody in is taken back too.
    for (const bool reused : { false, true })
    {
        SCOPED_TRACE (reused ? "reused" : "fresh");
        // Lives until the end of the round, so in the reused case the old memory is still held
        // when the service adopts it.
        platform::SharedMemory::CreateResult kept;
        if (reused)
        {
            // Mode 0666 lets every account in, which is what the service has to take back.
            kept = platform::SharedMemory::create (ortak::cableMemoryName, ortak::cableMemorySize, 0666);
            ASSERT_NE (kept.memory, nullptr) << kept.error;
        }
        auto service = startService();
        auto memory = openWhenReady();
        ASSERT_NE (memory, nullptr);
        // Asked once and not waited for: when the memory is ready, its access must already be
        // closed.
        const auto before = openAs (testsupport::otherUid, testsupport::otherGid);
        EXPECT_EQ (before.rfind ("error", 0), 0u) << "nobody is logged on yet: " << before;

        // The test process leads the session, so the record counts as live.
        testsupport::writeLogon (utmp, "nobody", ::getpid(), "pts/9");
        // Polled because the service learns of the logon in its own time after the record is
        // written.
        EXPECT_TRUE (eventually (other, 20000)) << openAs (testsupport::otherUid, testsupport::otherGid);
        // Checked after the other account has got in, so the service has already acted on the
        // logon and a grant that was too wide would show.
        EXPECT_FALSE (third()) << "an account without a logon stays out";
        struct stat st
        {};
        ASSERT_EQ (::stat (memory->path().c_str(), &st), 0);
        // With no bits for others in the mode, the logged-on user's access has to come from
        // something more specific than the file mode.
        EXPECT_EQ (st.st_mode & 07, 0u) << "nothing for everybody else";

        testsupport::clearLogons (utmp);
        // Only new opens are tried; the test says nothing about a mapping that a user already
        // holds.
        EXPECT_TRUE (eventually ([&] { return ! other(); }, 20000)) << "logged off, the user cannot open it again";
        EXPECT_FALSE (third());

        service->closeStdin();
        EXPECT_EQ (service->wait (20000), 0);
    }
    ::unsetenv ("KALVOR_UTMP");
}

TEST_F (ServiceCable, TooSmallObjectOfTheSameNameEndsStartWithAnError)
{
    // 4096 bytes cannot hold even one ring, and the object stays open so the name is taken when
    // the service starts.
    auto created = platform::SharedMemory::create (ortak::cableMemoryName, 4096, 0666);
    ASSERT_NE (created.memory, nullptr);
    auto service = startService();
    // The service has to give up with 1, neither using the short object nor running without
    // memory.
    EXPECT_EQ (service->wait (20000), 1);
    EXPECT_FALSE (service->waitForText ("HATA: ortak bellek oluşturulamadı", 1000).empty());
}

TEST (ServiceConsole, ReadsItsOptions)
{
    struct Case
    {
        std::vector<std::string> args;
        std::uint16_t port;
        bool pidCheck;
        const char* tool;
    };
    // A missing, unreadable or too large port leaves the default 3242; 65536 is one more than 16
    // bits can hold. A leading plus sign is accepted, and an unknown word does not undo the
    // options before it.
    const Case cases[] = {
        { {}, 3242, true, nullptr },
        { { "--port" }, 3242, true, nullptr },
        { { "--port", "abc" }, 3242, true, nullptr },
        { { "--port", "65536" }, 3242, true, nullptr },
        { { "--port", "+3300", "bilinmeyen" }, 3300, true, nullptr },
        { { "--port", "0" }, 0, true, nullptr },
        { { "--pid-denetimsiz", "--bramosurucu", "/opt/b" }, 3242, false, "/opt/b" },
        { { "--bramosurucu" }, 3242, true, nullptr },
    };
    for (const auto& c : cases)
    {
        const auto config = main::parse_console_options (c.args);
        EXPECT_EQ (config.port, c.port);
        EXPECT_EQ (config.pidCheck, c.pidCheck);
        EXPECT_EQ (config.bramoSurucuPath.has_value(), c.tool != nullptr);
        // EXPECT goes on after a failure, so the optional is tested again before it is read.
        if (c.tool != nullptr && config.bramoSurucuPath)
        {
            EXPECT_EQ (*config.bramoSurucuPath, c.tool);
        }
    }
}

TEST (ServiceDevices, TableTiesEachDeviceToItsRing)
{
    struct Row
    {
        const char* name;
        const char* serial;
        std::uint16_t productId;
        bool capture;
    };
    const Row rows[] = {
        { "Kalvor Tessel Giriş 1", "KLV-G1", 8, false },  { "Kalvor Tessel Giriş 2", "KLV-G2", 9, false },
        { "Kalvor Tessel Giriş 3", "KLV-G3", 10, false }, { "Kalvor Tessel Giriş 4", "KLV-G4", 11, false },
        { "Kalvor Tessel Giriş 5", "KLV-G5", 12, false }, { "Kalvor Tessel Minör", "KLV-V1", 5, false },
        { "Kalvor Tessel Majör", "KLV-V2", 6, false },    { "Kalvor Tessel Diminished", "KLV-V3", 7, false },
        { "Kalvor Tessel B1", "KLV-B1", 13, true },       { "Kalvor Tessel B2", "KLV-B2", 14, true },
    };
    const auto table = main::build_device_table();
    // Has to stop the test on failure, since the loop uses the same index for the ten rows.
    ASSERT_EQ (table.size(), 10u);
    for (std::size_t i = 0; i < table.size(); ++i)
    {
        const auto& d = *table[i];
        // Bus ids and device numbers count from 1, ring indexes from 0: entry 9 is bus id 1-10,
        // device 10, ring 9.
        EXPECT_EQ (d.busId, "1-" + std::to_string (i + 1));
        EXPECT_EQ (d.deviceNumber, i + 1);
        EXPECT_EQ (d.ringIndex, i);
        EXPECT_EQ (d.productName, rows[i].name);
        EXPECT_EQ (d.serial, rows[i].serial);
        EXPECT_EQ (d.vendorId, 0x1209);
        EXPECT_EQ (d.productId, rows[i].productId);
        EXPECT_EQ (d.capture, rows[i].capture);
        EXPECT_FALSE (d.imported.load());
        EXPECT_EQ (d.controlRequests.load(), 0u);
        // -1 means no socket, so no connection is held before a device is imported.
        EXPECT_EQ (d.importSlot.socket, -1);
    }
}

namespace
{
// A whole memory in this process, every byte outside the ring under test
// marked, so that any access outside that ring shows.
struct MarkedMemory
{
    MarkedMemory()
    {
        created = platform::SharedMemory::create (ortak::cableMemoryName, ortak::cableMemorySize, 0600);
        view = std::make_shared<ortak::CableMemoryView> (std::move (created.memory));
        // Two floats per frame, hence ringFrames * 2 samples for each ring.
        for (std::uint32_t r = 0; r < ortak::ringCount; ++r)
            std::fill (view->ring (r), view->ring (r) + ortak::ringFrames * 2, r == ringUnderTest ? inside : outside);
        std::memset (ortak::control_of (view->base(), 0), 0, ortak::ringCount * ortak::controlStride);
        // Taken after marking and clearing, otherwise those writes would count as changes.
        snapshot.assign (static_cast<const unsigned char*> (view->base()),
                         static_cast<const unsigned char*> (view->base()) + ortak::cableMemorySize);
    }

    // Bytes that changed outside the ring under test's samples and its own
    // position fields.
    std::size_t changedOutside() const
    {
        const auto* now = static_cast<const unsigned char*> (view->base());
        const std::size_t ringStart = ortak::ringOffset + ortak::ringBytes * ringUnderTest;
        const std::size_t controlStart = ortak::controlOffset + ortak::controlStride * ringUnderTest;
        std::size_t changed = 0;
        for (std::size_t i = 0; i < ortak::cableMemorySize; ++i)
        {
            const bool ownRing = i >= ringStart && i < ringStart + ortak::ringBytes;
            // Inside the ring's own control block just bytes 0x10 to 0x3F may change; a change in
            // the rest of the block counts like one in another ring.
            const bool ownPositions = i >= controlStart + 0x10 && i < controlStart + 0x40;
            if (! ownRing && ! ownPositions && now[i] != snapshot[i])
                ++changed;
        }
        return changed;
    }

    // Ring 8 has a neighbour on both sides, so running over either end lands in marked samples.
    static constexpr std::uint32_t ringUnderTest = 8;
    // As 16-bit samples these become 0.25 * 32768 = 8192 and 0.75 * 32768 = 24576, so a sample
    // read from the wrong ring can be told by its value.
    static constexpr float inside = 0.25f, outside = 0.75f;
    platform::SharedMemory::CreateResult created;
    std::shared_ptr<ortak::CableMemoryView> view;
    std::vector<unsigned char> snapshot;
};

// Values around the ring length of 32768, around the sign bit of a 64-bit number and just below
// the point where it wraps to 0. The last two lie 32768 and 256 below that point.
constexpr std::uint64_t hostilePositions[] = {
    0,
    1,
    32767,
    32768,
    40000,
    0x7FFFFFFFFFFFFFFFull,
    0x8000000000000000ull,
    0xFFFFFFFFFFFFFFFFull,
    0xFFFFFFFFFFFF8000ull,
    0xFFFFFFFFFFFFFF00ull,
};
} // namespace

TEST_F (ServiceCable, HostilePositionsNeverMoveTheServiceOutsideARing)
{
    for (auto w : hostilePositions)
        for (auto r : hostilePositions)
        {
            // Made anew for each of the 100 pairs, so the changes of one pair cannot hide those of
            // another.
            MarkedMemory m;
            auto& c = m.view->control (MarkedMemory::ringUnderTest);
            c.writePos = w; // the mixer writes this one
            c.readPos = r;
            // Prefilled with 1, a value the check below rejects, so a sample that read_frames left
            // untouched is noticed.
            std::vector<std::int16_t> pcm (2 * 192, 1);
            const auto taken = ortak::read_frames (*m.view, MarkedMemory::ringUnderTest, 192, pcm.data());
            EXPECT_LE (taken, 192u);
            // 0 is silence and 8192 a sample of this ring; 24576 would have come from a neighbour.
            for (auto s : pcm)
                ASSERT_TRUE (s == 0 || s == 8192) << w << " " << r << " " << s;
            std::vector<std::int16_t> tone (2 * 48, 1000);
            // Writes into the same ring from whatever positions the read has left, so both
            // directions of access are tried on each pair.
            ortak::write_frames (*m.view, MarkedMemory::ringUnderTest, tone.data(), 48);
            EXPECT_EQ (m.changedOutside(), 0u) << w << " " << r;
        }
}

TEST_F (ServiceCable, ConsumerSkipsWhenTheProducerIsMoreThanARingAhead)
{
    MarkedMemory m;
    auto& c = m.view->control (MarkedMemory::ringUnderTest);
    // 40000 unread frames are more than the 32768 the ring holds, so the oldest are already
    // overwritten.
    c.writePos = 40000;
    c.readPos = 0;
    std::vector<std::int16_t> pcm (2 * 192);
    // The newest 192 frames are delivered and 40000 - 192 = 39808 are counted as skipped, which
    // brings the read position level with the write position.
    EXPECT_EQ (ortak::read_frames (*m.view, MarkedMemory::ringUnderTest, 192, pcm.data()), 192u);
    EXPECT_EQ (c.readPos, 40000u);
    EXPECT_EQ (c.overrunFrames, 40000u - 192u);
    EXPECT_EQ (c.underrunFrames, 0u);
    // Nothing more written: the next read finds nothing and counts it.
    EXPECT_EQ (ortak::read_frames (*m.view, MarkedMemory::ringUnderTest, 192, pcm.data()), 0u);
    EXPECT_EQ (c.underrunFrames, 192u);
}

TEST_F (ServiceCable, StopFileBesideTheProgramStopsTheConsole)
{
    // A copy of the program in this test's own folder, so its stop file
    // concerns no other test.
    const auto folder = fs::path (temp.path()) / "bin";
    fs::create_directories (folder);
    fs::copy_file (KALVOR_BINARY_DIR "/service/kalvor_hizmet", folder / "kalvor_hizmet");
    const auto stopFile = folder / "DURDUR";
    {
        // The inner block closes the file before the service starts.
        std::ofstream (stopFile) << "eski";
    } // left over from an earlier run

    Child service ({ (folder / "kalvor_hizmet").string(), "konsol", "--port", "0" });
    ASSERT_FALSE (service.waitForText ("başladı", 20000).empty());
    EXPECT_TRUE (eventually ([&] { return ! fs::exists (stopFile); }, 20000));
    // Still running after 1.2 s, although the file was there at the start.
    EXPECT_EQ (service.wait (1200), Child::notExited); // the leftover did not stop it

    {
        std::ofstream (stopFile) << "";
    }
    EXPECT_EQ (service.wait (20000), 0);
    // The service removes the file when it obeys it, so the next start does not find it.
    EXPECT_FALSE (fs::exists (stopFile));
    EXPECT_FALSE (service.waitForText ("duruyor: aygıtlar sökülüyor", 1000).empty());
}

TEST (ServiceProgram, UnknownCommandsPrintTheHelpAndFail)
{
    // "kur", "kaldir" and "durum" are commands, and without one the program started by hand
    // prints the help with 0 (ServiceCommandLine tests).
    for (const char* command : { "Konsol", "bilinmeyen", "KUR" })
    {
        std::vector<std::string> args { KALVOR_BINARY_DIR "/service/kalvor_hizmet" };
        if (*command != '\0')
            args.push_back (command);
        Child program (args);
        // 2 is the code for a wrong command line, apart from the 1 of a start that failed.
        EXPECT_EQ (program.wait (20000), 2) << command;
        EXPECT_FALSE (program.waitForText ("kalvor-hizmet: Kalvor Tessel hizmeti", 5000).empty()) << command;
        EXPECT_FALSE (
            program
                .waitForText (
                    "  konsol [--pid-denetimsiz] [--port P] [--bramosurucu YOL]   bu pencerede çalıştır (yönetici)",
                    5000)
                .empty());
    }
}
