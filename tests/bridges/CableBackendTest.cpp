#include "BridgeFixture.h"

using namespace bridgetest;
using bramo::BramoDriverDevice;
using Status = BramoDriverDevice::Status;

namespace
{
// A worker on its own, its blocks collected, the test playing the service.
struct InputWorker
{
    explicit InputWorker (int endpoint = 0)
        : worker (true, endpoint, [this] (const float* l, const float* r, float*, float*, int n) {
              lastLeft.assign (l, l + n);
              lastRight.assign (r, r + n);
          })
    {
    }
    BramoDriverDevice::Worker worker;
    std::vector<float> lastLeft, lastRight;
};

struct OutputWorker
{
    explicit OutputWorker (int endpoint = 0)
        : worker (false, endpoint, [this] (const float*, const float*, float* l, float* r, int n) {
              for (int i = 0; i < n; ++i)
              {
                  l[i] = value;
                  r[i] = -value;
              }
          })
    {
    }
    BramoDriverDevice::Worker worker;
    float value = 0.5f;
};

// Ring 0 holds its own position as sample value, so a block shows where it came from.
void fillRampRing (LocalCable& cable, std::uint32_t ring)
{
    float* s = cable.ring (ring);
    for (std::uint32_t slot = 0; slot < ortak::ringFrames; ++slot)
    {
        s[2 * slot] = (float) slot;
        s[2 * slot + 1] = -(float) slot;
    }
}
} // namespace

using CableBackend = BridgeTest;

TEST_F (CableBackend, RefusesAMemoryOfAnotherLayout)
{
    struct Case
    {
        const char* field;
        std::size_t offset;
        std::uint32_t value;
    };
    const Case cases[] = {
        { "version 3", offsetof (ortak::CableMemoryHeader, version), 3 },
        { "ringCount 8", offsetof (ortak::CableMemoryHeader, ringCount), 8 },
        { "magic", offsetof (ortak::CableMemoryHeader, magic), 0x32564C4B },
        { "sampleRate", offsetof (ortak::CableMemoryHeader, sampleRate), 44100 },
        { "channels", offsetof (ortak::CableMemoryHeader, channels), 1 },
        { "ringFrames", offsetof (ortak::CableMemoryHeader, ringFrames), 16384 },
    };
    for (const auto& c : cases)
    {
        LocalCable cable;
        ASSERT_NE (cable.memory, nullptr);
        std::memcpy (static_cast<char*> (cable.base()) + c.offset, &c.value, 4);
        std::unique_ptr<platform::SharedMemory> mapping;
        void* view = reinterpret_cast<void*> (1);
        EXPECT_FALSE (bramo::CableMemory::open (mapping, view)) << c.field;
        EXPECT_EQ (mapping, nullptr);
        EXPECT_EQ (view, nullptr);
        std::string text;
        EXPECT_FALSE (bramo::readCableServiceStatus (&text)) << c.field;
        EXPECT_TRUE (text.empty());
        // Refused as if it were missing: with no driver either, the device finds nothing.
        InputWorker in;
        EXPECT_FALSE (in.worker.openTransport()) << c.field;
        EXPECT_EQ (in.worker.status(), Status::serviceNotFound);
        EXPECT_EQ (cable.control (0).mixerAttached, 0u);
    }
}

TEST_F (CableBackend, ServiceStatusTexts)
{
    struct Case
    {
        std::uint32_t state;
        int imported;
        int streaming;
        bool fresh;
        std::int64_t frequency;
        bool alive;
        const char* text;
    };
    const Case cases[] = {
        { 2, 10, 0, true, 1000000000, true, "Kalvor hizmeti çalışıyor (10/10 aygıt, 0 aktif akış)" },
        { 2, 7, 2, true, 1000000000, true, "Kalvor hizmeti çalışıyor (7/10 aygıt, 2 aktif akış)" },
        { 1, 10, 0, true, 1000000000, true, "Kalvor hizmeti hazırlanıyor" },
        { 0, 0, 0, true, 1000000000, true, "Kalvor hizmeti hazırlanıyor" },
        { 2, 10, 0, false, 1000000000, false, "Kalvor hizmeti yanıt vermiyor" },
        { 2, 10, 0, true, 0, false, "Kalvor hizmeti yanıt vermiyor" },
    };
    for (const auto& c : cases)
    {
        LocalCable cable;
        cable.header().serviceState = c.state;
        cable.header().qpcFrequency = c.frequency;
        if (! c.fresh)
            cable.header().heartbeatQpc = platform::performanceCounter() - 4 * platform::performanceFrequency();
        for (int i = 0; i < 10; ++i)
        {
            cable.control ((std::uint32_t) i).deviceImported = i < c.imported ? 1 : 0;
            cable.control ((std::uint32_t) i).streamOpen = i < c.streaming ? 1 : 0;
        }
        std::string text;
        EXPECT_EQ (bramo::readCableServiceStatus (&text), c.alive) << c.text;
        EXPECT_EQ (text, c.text);
        EXPECT_EQ (bramo::describeDriverAndService(), c.text);
    }
}

TEST_F (CableBackend, OpeningMarksTheRingAttachedAndClosingClearsIt)
{
    LocalCable cable;
    cable.control (8).underrunFrames = 77;
    {
        InputWorker in (2);
        OutputWorker out (0);
        ASSERT_TRUE (in.worker.openTransport());
        ASSERT_TRUE (out.worker.openTransport());
        EXPECT_EQ (in.worker.transport, BramoDriverDevice::Transport::cable);
        EXPECT_EQ (in.worker.targetFill, 1920);
        EXPECT_EQ (out.worker.targetFill, 1440);
        EXPECT_EQ (out.worker.lastUnderrunFrames, 77u);
        EXPECT_EQ (cable.control (2).mixerAttached, 1u);
        EXPECT_EQ (cable.control (8).mixerAttached, 1u);
        in.worker.closeTransport();
        EXPECT_EQ (cable.control (2).mixerAttached, 0u);
        EXPECT_EQ (cable.control (8).mixerAttached, 1u);
    }
    EXPECT_EQ (cable.control (8).mixerAttached, 0u);
}

TEST_F (CableBackend, InputFollowsTheWriterAtItsTarget)
{
    LocalCable cable;
    fillRampRing (cable, 0);
    InputWorker in;
    ASSERT_TRUE (in.worker.openTransport());
    auto& c = cable.control (0);

    // Not streaming: silence, not synced.
    c.writePos = 5000;
    in.worker.readFromCable();
    EXPECT_EQ (in.worker.status(), Status::inputSilent);
    EXPECT_EQ (in.lastLeft, std::vector<float> (240, 0.0f));

    // First streaming block: start a target behind the writer.
    c.streamOpen = 1;
    c.writePos = 100000;
    in.worker.readFromCable();
    EXPECT_EQ (in.worker.status(), Status::inputStreaming);
    EXPECT_EQ (in.lastLeft.front(), (float) (98080 & 0x7FFF));
    EXPECT_EQ (in.lastLeft.back(), (float) ((98080 + 239) & 0x7FFF));
    EXPECT_EQ (in.lastRight.front(), -(float) (98080 & 0x7FFF));
    EXPECT_EQ (in.worker.readPos, 98320u);
    EXPECT_EQ (c.readPos, 98320u);
    EXPECT_GT (c.readQpc, 0);

    // Fewer than a block ready: silence, the target grows, the position stays.
    c.writePos = 98320 + 100;
    in.worker.readFromCable();
    EXPECT_EQ (in.lastLeft, std::vector<float> (240, 0.0f));
    EXPECT_EQ (in.worker.readPos, 98320u);
    EXPECT_EQ (in.worker.targetFill, 2160);

    // 7000 frames behind after a good block: jump to the target behind the writer.
    c.writePos = 98320 + 7240;
    in.worker.readFromCable();
    EXPECT_EQ (in.lastLeft.front(), (float) (98320 & 0x7FFF));
    EXPECT_EQ (in.worker.readPos, 98320u + 7240u - 2160u);
    EXPECT_EQ (c.readPos, 98560u); // the jump is published with the next block

    // A writer more than a ring ahead: lost data, start again.
    c.writePos = in.worker.readPos + 40000;
    in.worker.readFromCable();
    EXPECT_EQ (in.lastLeft.front(), (float) ((c.writePos - 2160) & 0x7FFF));

    // Heartbeat older than three seconds.
    cable.header().heartbeatQpc = platform::performanceCounter() - 4 * platform::performanceFrequency();
    in.worker.readFromCable();
    EXPECT_EQ (in.worker.status(), Status::serviceNotAnswering);
    EXPECT_FALSE (in.worker.synced);
    EXPECT_EQ (in.lastLeft, std::vector<float> (240, 0.0f));
}

TEST_F (CableBackend, FillTargetsStayWithinTheirBounds)
{
    LocalCable cable;
    InputWorker in;
    OutputWorker out;
    ASSERT_TRUE (in.worker.openTransport());
    ASSERT_TRUE (out.worker.openTransport());
    auto& ci = cable.control (0);
    auto& co = cable.control (8);
    ci.streamOpen = 1;
    co.streamOpen = 1;

    // Repeated underruns: both stop at 5760.
    ci.writePos = 10000;
    in.worker.readFromCable();
    for (int i = 0; i < 40; ++i)
        in.worker.readFromCable();
    EXPECT_EQ (in.worker.targetFill, 5760);
    for (int i = 0; i < 40; ++i)
    {
        co.underrunFrames += 100;
        out.worker.writeToCable();
        co.readPos = out.worker.cableWritePos; // the service took everything
    }
    EXPECT_EQ (out.worker.targetFill, 5760);

    // Many good blocks: the input stops at 960, the output at 720.
    in.worker.targetFill = 1000;
    out.worker.targetFill = 760;
    for (int i = 0; i < 2000 * 3; ++i)
    {
        ci.writePos = in.worker.readPos + (std::uint64_t) in.worker.targetFill + 240;
        in.worker.readFromCable();
        co.readPos = out.worker.cableWritePos - std::min<std::uint64_t> (out.worker.cableWritePos, 240);
        out.worker.writeToCable();
        if (i % 500 == 0)
            cable.beat();
    }
    EXPECT_EQ (in.worker.targetFill, 960);
    EXPECT_EQ (out.worker.targetFill, 720);
}

TEST_F (CableBackend, OutputKeepsItsDistanceFromTheService)
{
    LocalCable cable;
    OutputWorker out;
    ASSERT_TRUE (out.worker.openTransport());
    auto& c = cable.control (8);
    float* ring = cable.ring (8);

    // Nobody records: the engine still runs, the block is dropped.
    out.worker.writeToCable();
    EXPECT_EQ (out.worker.status(), Status::outputNoListener);
    EXPECT_EQ (c.writePos, 0u);

    // First block: silence up to the target, then the block.
    c.streamOpen = 1;
    c.readPos = 5000;
    out.worker.writeToCable();
    EXPECT_EQ (out.worker.status(), Status::outputListening);
    EXPECT_EQ (out.worker.cableWritePos, 6680u);
    EXPECT_EQ (c.writePos, 6680u);
    EXPECT_EQ (ring[2 * 6439], 0.0f);
    EXPECT_EQ (ring[2 * 6440], 0.5f);
    EXPECT_EQ (ring[2 * 6440 + 1], -0.5f);
    EXPECT_EQ (ring[2 * 6679], 0.5f);

    // The service met missing frames: the target grows by 240 and silence
    // fills up to readPos + target before the block.
    c.readPos = 6600;
    c.underrunFrames = 50;
    out.worker.writeToCable();
    EXPECT_EQ (out.worker.targetFill, 1680);
    EXPECT_EQ (out.worker.cableWritePos, 6600u + 1680u + 240u);

    // Far ahead of the service: the block is dropped, the position kept.
    out.worker.cableWritePos = c.readPos + 1680 + 1921;
    c.writePos = out.worker.cableWritePos;
    const auto before = out.worker.cableWritePos;
    out.worker.writeToCable();
    EXPECT_EQ (out.worker.cableWritePos, before);
    EXPECT_EQ (c.writePos, before);
}

namespace
{
constexpr std::uint64_t hostile[] = {
    0,
    239,
    240,
    32527,
    32768,
    40000,
    0x7FFFFFFFFFFFFFFFull,
    0x8000000000000000ull,
    0xFFFFFFFFFFFFFFFFull,
    0xFFFFFFFFFFFF8000ull,
    0xFFFFFFFFFFFFFF10ull,
};

// Every byte of the memory outside the device's own ring samples and the
// fields it writes.
std::vector<unsigned char> outsideOf (const LocalCable& cable, std::uint32_t ring)
{
    const auto* b = static_cast<const unsigned char*> (cable.base());
    std::vector<unsigned char> bytes;
    const std::size_t ringStart = ortak::ringOffset + ortak::ringBytes * ring;
    const std::size_t control = ortak::controlOffset + ortak::controlStride * ring;
    for (std::size_t i = 0; i < ortak::cableMemorySize; ++i)
    {
        if (i >= ringStart && i < ringStart + ortak::ringBytes)
            continue;
        if (i >= ortak::headerOffset + 40 && i < 48)
            continue; // heartbeat, refreshed by the test
        // Its own attached flag and positions, written by the device or by the test.
        const bool own = i >= control + 0x0C && i < control + 0x40;
        if (! own)
            bytes.push_back (b[i]);
    }
    return bytes;
}
} // namespace

TEST_F (CableBackend, HostilePositionsFromTheServiceNeverLeaveTheRing)
{
    LocalCable cable;
    for (std::uint32_t r = 0; r < ortak::ringCount; ++r)
        std::fill (cable.ring (r), cable.ring (r) + 2 * ortak::ringFrames, r == 3 ? 0.25f : 0.75f);
    for (std::uint32_t r = 0; r < ortak::ringCount; ++r)
        cable.control (r).streamOpen = 1;

    InputWorker in (3);
    OutputWorker out (1); // ring 9
    out.value = 0.25f;
    ASSERT_TRUE (in.worker.openTransport());
    ASSERT_TRUE (out.worker.openTransport());
    const auto aroundInput = outsideOf (cable, 3);

    for (auto w : hostile)
        for (auto r : hostile)
        {
            cable.beat();
            cable.control (3).writePos = w;
            cable.control (3).readPos = r;
            for (int i = 0; i < 3; ++i)
            {
                in.worker.readFromCable();
                for (float s : in.lastLeft)
                    ASSERT_TRUE (s == 0.0f || s == 0.25f) << w << " " << r << " " << s;
            }
            ASSERT_EQ (outsideOf (cable, 3), aroundInput) << w << " " << r;
        }

    const auto aroundOutput = outsideOf (cable, 9);
    for (auto r : hostile)
        for (auto u : hostile)
        {
            cable.beat();
            cable.control (9).readPos = r;
            cable.control (9).underrunFrames = u;
            for (int i = 0; i < 3; ++i)
                out.worker.writeToCable();
            ASSERT_LE (out.worker.targetFill, 5760);
            ASSERT_EQ (outsideOf (cable, 9), aroundOutput) << r << " " << u;
        }
    // Every ring but the output's own still holds only its marks.
    for (std::uint32_t ring = 0; ring < ortak::ringCount; ++ring)
    {
        if (ring == 9)
            continue;
        const float mark = ring == 3 ? 0.25f : 0.75f;
        for (std::uint32_t i = 0; i < 2 * ortak::ringFrames; ++i)
            ASSERT_EQ (cable.ring (ring)[i], mark) << ring << " " << i;
    }
}

// The thread sleeps until the next block is due: the deadline is the shortest
// counter span that holds the block's frames, on any counter rate, so it wakes
// neither a count early (to find nothing due) nor late.
TEST (VirtualDeviceClock, NextBlockDeadlineIsTheFirstCountThatHoldsTheBlock)
{
    using Worker = bramo::BramoDriverDevice::Worker;
    for (const std::int64_t frequency : { 1000000000LL, 10000000LL, 3579545LL, 48000LL, 44100LL })
        for (const std::int64_t frames :
             { 240LL, 480LL, 47999LL, 48000LL, 48240LL, 240LL * 1000003LL, 240LL * 720000000LL })
        {
            SCOPED_TRACE (std::to_string (frequency) + " Hz, " + std::to_string (frames) + " frames");
            const auto span = Worker::spanOfFrames (frames, frequency);
            EXPECT_GE (Worker::framesIn (span, frequency), frames);
            EXPECT_LT (Worker::framesIn (span - 1, frequency), frames);
        }
}

TEST (VirtualDeviceClock, MakesUpShortStallsAndSkipsLongOnes)
{
    struct Case
    {
        std::int64_t stallFrames;
        std::int64_t blocks;
    };
    const Case cases[] = {
        { 0, 0 }, { 239, 0 }, { 240, 1 }, { 50 * 48, 10 }, { 4800, 20 }, { 4801, 1 }, { 300 * 48, 1 },
    };
    for (const auto& c : cases)
    {
        std::int64_t done = 96000;
        EXPECT_EQ (bramo::BramoDriverDevice::Worker::blocksDue (96000 + c.stallFrames, done), c.blocks)
            << c.stallFrames;
        EXPECT_EQ (done + c.blocks * 240 <= 96000 + c.stallFrames, true);
    }
}

// Every device's blocks fall due on one grid of the counter, whenever the
// device started: the grid's start is a whole number of block spans, at or
// before the start, less than one span before it.
TEST (VirtualDeviceClock, EveryStartKeepsOneBlockGrid)
{
    using Worker = bramo::BramoDriverDevice::Worker;
    for (const std::int64_t frequency : { 1000000000LL, 10000000LL, 3579545LL, 48000LL })
    {
        const auto block = Worker::spanOfFrames (240, frequency);
        const std::int64_t counts[] = {
            0, 1, block - 1, block, block + 1, 123456789 * block + 17, 86400LL * 365 * frequency + 3
        };
        for (const std::int64_t now : counts)
        {
            SCOPED_TRACE (std::to_string (frequency) + " Hz, count " + std::to_string (now));
            const auto start = Worker::gridStart (now, frequency);
            EXPECT_LE (start, now);
            EXPECT_LT (now - start, block);
            EXPECT_EQ (start % block, 0);
        }
    }
}

// The devices' threads wake together and share one processor, so that a wake
// leaves idle once for all of them.
TEST_F (CableBackend, DeviceThreadsShareOneProcessor)
{
    struct Running
    {
        Running (bool input, int index)
            : worker (input, index, [this] (const float*, const float*, float*, float*, int) { blocks.fetch_add (1); })
        {
            worker.running.store (true);
            worker.thread = std::thread ([this] { worker.run(); });
        }
        std::atomic<int> blocks { 0 };
        BramoDriverDevice::Worker worker;
    };
    Running devices[] = { { true, 5 }, { true, 7 }, { false, 0 }, { false, 1 } };
    for (auto& d : devices)
        ASSERT_TRUE (testsupport::eventually ([&] { return d.blocks.load() >= 2; }, 10000));

    std::size_t shared = CPU_SETSIZE;
    for (auto& d : devices)
    {
        cpu_set_t set;
        CPU_ZERO (&set);
        ASSERT_EQ (pthread_getaffinity_np (d.worker.thread.native_handle(), sizeof (set), &set), 0);
        ASSERT_EQ (CPU_COUNT (&set), 1);
        std::size_t cpu = 0;
        while (! CPU_ISSET (cpu, &set))
            ++cpu;
        if (shared == CPU_SETSIZE)
            shared = cpu;
        EXPECT_EQ (cpu, shared);
    }
}
