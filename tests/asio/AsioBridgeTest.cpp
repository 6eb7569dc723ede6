// The mixer's end of the bridge, with this test playing the driver through its
// own mapping of the memory.

#include "AsioTestSupport.h"

#include "platform/NamedEvent.h"

#include <gtest/gtest.h>

#include <cstring>

using namespace asiotest;
using bramo::AsioBridge;
using bramo::AsioBridgeMemory;
namespace ab = bramo::asiobridge;

namespace
{
// Checks what AsioBridge writes to the shared memory and what it plays from it. The fixture
// creates the bridge, then opens a second mapping of the same memory; the tests plant the driver's
// words and samples through that mapping, call the bridge and inspect both sides. Rings 0 to 23
// carry the mixer's sound to the driver, rings 24 to 31 the driver's sound back. Positions are
// running frame counts, masked to find the place in a ring. The folders must stay the first
// member, because their constructor sets the environment that the bridge is created in.
struct MixerSide : ::testing::Test
{
    TempFolders folders;
    std::unique_ptr<AsioBridge> bridge = AsioBridge::create();
    BridgeView view;

    void SetUp() override
    {
        ASSERT_TRUE (bridge->isOpen());
        ASSERT_TRUE (view.open());
    }

    AsioBridgeMemory& mem() { return *view.mem; }

    // Plays a running driver with the given block size that has written up to
    // outputWritePos = pos, each output ring k holding 1000 * (k + 1) + frame.
    void driverAt (uint64_t pos, uint32_t block)
    {
        view.put (mem().clientRunning, 1u);
        view.put (mem().clientBlockSize, block);
        // Stops at the last 16000 frames, so the loop does not lap a ring of 16384. Channel 0
        // holds 1000 or more in every written frame, so a zero read back means silence.
        for (int k = 0; k < 8; ++k)
            for (uint64_t p = pos > 16000 ? pos - 16000 : 0; p < pos; ++p)
                mem().rings[24 + k][p & ab::ringMask] = (float) (1000 * (k + 1)) + (float) (p % 1000);
        // The position moves after the samples are in place, so it does not cover frames that are
        // still unwritten.
        view.put (mem().outputWritePos, pos);
    }

    // Reads one block; returns the first sample of channel 0 (0 for silence).
    float readBlock (int n, bool* result = nullptr)
    {
        std::vector<float> out[8];
        float* ptrs[8];
        for (int k = 0; k < 8; ++k)
        {
            // Starts at -1 so that a channel readOutputs left untouched cannot pass for silence.
            out[k].assign ((std::size_t) n, -1.0f);
            ptrs[k] = out[k].data();
        }
        const bool r = bridge->readOutputs (ptrs, n);
        if (result != nullptr)
            *result = r;
        return out[0][0];
    }
};
} // namespace

TEST_F (MixerSide, FreshMemoryHoldsOnlyMagicVersionAndMixerPid)
{
    EXPECT_EQ (0, std::memcmp (mem().magic, "BVA1", 4));
    EXPECT_EQ (1u, mem().version);
    EXPECT_EQ ((uint32_t) getpid(), mem().mixerPid);
    const auto* bytes = reinterpret_cast<const unsigned char*> (view.mem);
    std::size_t nonZero = 0;
    // Magic, version and mixer pid take 4 bytes each, so everything from byte 12 on must be zero.
    for (std::size_t i = 12; i < ab::memorySize; ++i)
        nonZero += bytes[i] != 0;
    EXPECT_EQ (0u, nonZero);
    EXPECT_EQ (ab::memorySize, view.memory->size());
}

TEST_F (MixerSide, CloseClearsMixerPidAndTicks)
{
    auto [tick, error] = platform::NamedEvent::open (ab::tickEventName);
    ASSERT_NE (nullptr, tick) << error;
    // Shows that no tick is pending yet, so the signal seen after close() comes from close()
    // itself.
    EXPECT_EQ (platform::NamedEvent::WaitResult::timedOut, tick->wait (0));
    bridge->close();
    EXPECT_EQ (0u, mem().mixerPid);
    EXPECT_EQ (platform::NamedEvent::WaitResult::signalled, tick->wait (0));
    EXPECT_FALSE (bridge->isOpen());
}

TEST_F (MixerSide, NewMixerKeepsAValidMemoryThatADawStillHolds)
{
    view.put (mem().clientPid, 4242u);
    view.put (mem().clientRunning, 1u);
    view.put (mem().clientBlockSize, 512u);
    std::strcpy (mem().trackNames[3], "Gitar");
    view.put (mem().inputWritePos, (uint64_t) 123456);
    view.put (mem().outputWritePos, (uint64_t) 9000);
    // Fills frames 7000 to 8999 with 1.0, which would be heard if the new bridge started behind
    // position 9000.
    for (int k = 0; k < 8; ++k)
        for (int i = 0; i < 2000; ++i)
            mem().rings[24 + k][(std::uint64_t) (9000 - 2000 + i) & ab::ringMask] = 1.0f;

    // The old bridge has to go first: a plain assignment would run create() while the old one
    // still existed.
    bridge.reset(); // the view held by this test keeps the memory, as a DAW would
    bridge = AsioBridge::create();
    ASSERT_TRUE (bridge->isOpen());

    EXPECT_EQ (4242u, mem().clientPid);
    EXPECT_EQ (1u, mem().clientRunning);
    EXPECT_EQ (512u, mem().clientBlockSize);
    EXPECT_STREQ ("Gitar", mem().trackNames[3]);
    EXPECT_EQ (123456u, mem().inputWritePos);
    EXPECT_EQ (9000u, mem().outputWritePos);
    EXPECT_EQ ((uint32_t) getpid(), mem().mixerPid);

    // Reading starts at the current output position: older samples never play.
    EXPECT_EQ (0.0f, readBlock (256));
}

TEST_F (MixerSide, MemoryOfAnotherLayoutIsZeroedFromByteEight)
{
    struct Case
    {
        const char* magic;
        uint32_t version;
    };
    // One wrong field is enough: another version, another first letter or another last digit each
    // make the memory foreign.
    for (const auto& c : { Case { "BVA1", 2 }, Case { "XVA1", 1 }, Case { "BVA2", 1 } })
    {
        SCOPED_TRACE (std::string (c.magic) + " v" + std::to_string (c.version));
        std::memcpy (mem().magic, c.magic, 4);
        view.put (mem().version, c.version);
        view.put (mem().clientPid, 77u);
        view.put (mem().outputWritePos, (uint64_t) 5000);
        // A sample in the last ring shows that the clearing reaches the sound data and not just
        // the header words.
        mem().rings[31][100] = 3.0f;

        bridge.reset();
        bridge = AsioBridge::create();
        EXPECT_EQ (0, std::memcmp (mem().magic, "BVA1", 4));
        EXPECT_EQ (1u, mem().version);
        EXPECT_EQ (0u, mem().clientPid);
        EXPECT_EQ (0u, mem().outputWritePos);
        EXPECT_EQ (0.0f, mem().rings[31][100]);
    }
}

TEST_F (MixerSide, WithoutClientPositionAndTickRunOnButRingsStay)
{
    auto tick = platform::NamedEvent::open (ab::tickEventName).event;
    ASSERT_NE (nullptr, tick);
    // A mark that the blocks of 9.0 would overwrite if the rings were written while clientRunning
    // is 0.
    mem().rings[0][0] = 5.0f;
    std::vector<float> block (128, 9.0f);
    const float* ins[24];
    for (auto& p : ins)
        p = block.data();

    for (int i = 1; i <= 3; ++i)
    {
        bridge->writeInputs (ins, 128);
        EXPECT_EQ ((uint64_t) (128 * i), mem().inputWritePos);
        EXPECT_EQ (platform::NamedEvent::WaitResult::signalled, tick->wait (0));
    }
    EXPECT_EQ (5.0f, mem().rings[0][0]);
    EXPECT_EQ (0.0f, mem().rings[0][1]);

    // An empty block leaves the position at 3 * 128 = 384.
    bridge->writeInputs (ins, 0);
    EXPECT_EQ (384u, mem().inputWritePos);
}

TEST_F (MixerSide, InputBlockWrapsAtRingEndAndNullChannelWritesZeros)
{
    view.put (mem().clientRunning, 1u);
    // From 16300 there is room for 16384 - 16300 = 84 frames, so samples 1 to 84 end at index
    // 16383 and 85 to 100 land on 0 to 15.
    view.put (mem().inputWritePos, (uint64_t) 16300);
    // Old sound in the ring of the null channel: it must be replaced by zeros, since skipping the
    // channel would replay the 7.0.
    mem().rings[5][16300] = 7.0f;
    std::vector<float> block (100);
    for (int i = 0; i < 100; ++i)
        block[(std::size_t) i] = (float) (i + 1);
    const float* ins[24];
    for (int c = 0; c < 24; ++c)
        ins[c] = c == 5 ? nullptr : block.data();

    bridge->writeInputs (ins, 100);

    EXPECT_EQ (16400u, mem().inputWritePos);
    for (int c : { 0, 9, 23 })
    {
        EXPECT_EQ (1.0f, mem().rings[c][16300]);
        EXPECT_EQ (84.0f, mem().rings[c][16383]);
        EXPECT_EQ (85.0f, mem().rings[c][0]);
        EXPECT_EQ (100.0f, mem().rings[c][15]);
        // Index 16 is the first one past the block and must stay untouched.
        EXPECT_EQ (0.0f, mem().rings[c][16]);
    }
    EXPECT_EQ (0.0f, mem().rings[5][16300]);
    EXPECT_EQ (0.0f, mem().rings[24][16300]); // output rings are the driver's
}

TEST_F (MixerSide, OutputPrimingWaitsForOneClientBlockBeyondOneEngineBlock)
{
    bool running = false;
    // A block of 256 plus a client block of 512 needs 768 frames; 700 is too few, yet the client
    // still counts as running.
    driverAt (700, 512);
    EXPECT_EQ (0.0f, readBlock (256, &running));
    EXPECT_TRUE (running);

    // 1000 frames ahead: the read position jumps to 768 behind (frame 232).
    driverAt (1000, 512);
    EXPECT_EQ (1000.0f + 232.0f, readBlock (256));
    EXPECT_EQ (1000.0f + 488.0f, readBlock (256));
    // Waiting for the first 768 frames is not an underrun.
    EXPECT_EQ (0u, bridge->getOutputUnderruns());
}

TEST_F (MixerSide, ClientBlockSizeIsClampedForTheReadAhead)
{
    struct Case
    {
        uint32_t block;
        uint64_t silentAt, playsAt;
    };
    // target = n + clamp (block, 32, 2048) with n = 256
    for (const auto& c : { Case { 0, 287, 288 }, Case { 4096, 2303, 2304 }, Case { 100, 355, 356 } })
    {
        SCOPED_TRACE (c.block);
        bridge.reset();
        // Goes back to 0 while no bridge exists, because a new bridge starts reading at the
        // position it finds; each case thus begins unprimed at frame 0.
        view.put (mem().outputWritePos, (uint64_t) 0);
        bridge = AsioBridge::create();
        driverAt (c.silentAt, c.block);
        EXPECT_EQ (0.0f, readBlock (256));
        driverAt (c.playsAt, c.block);
        EXPECT_NE (0.0f, readBlock (256));
    }
}

TEST_F (MixerSide, ClientPositionOutOfWindowRestartsPriming)
{
    driverAt (1000, 512);
    ASSERT_NE (0.0f, readBlock (256)); // primed, read position 488

    // 400 lies behind the read position 488, so reading restarts from 400 and needs 768 new
    // frames: 1167 is one short, 1168 plays frame 400.
    driverAt (400, 512); // backwards
    EXPECT_EQ (0.0f, readBlock (256));
    driverAt (400 + 767, 512);
    EXPECT_EQ (0.0f, readBlock (256));
    driverAt (400 + 768, 512);
    EXPECT_EQ (1000.0f + 400.0f, readBlock (256));

    driverAt (656 + 14337, 512); // too far ahead: resync to it, then prime again
    EXPECT_EQ (0.0f, readBlock (256));
    // Neither restart counts as an underrun.
    EXPECT_EQ (0u, bridge->getOutputUnderruns());
}

TEST_F (MixerSide, UnderrunIsCountedAndPlaysSilence)
{
    // Exactly 768 frames prime the bridge at frame 0, and three blocks of 256 use them up.
    driverAt (768, 512);
    ASSERT_NE (0.0f, readBlock (256)); // read position 256, 512 left
    ASSERT_NE (0.0f, readBlock (256));
    ASSERT_NE (0.0f, readBlock (256));
    bool running = false;
    EXPECT_EQ (0.0f, readBlock (256, &running)); // nothing left
    EXPECT_TRUE (running);
    EXPECT_EQ (1u, bridge->getOutputUnderruns());
}

TEST_F (MixerSide, BacklogIsCutToOneClientBlockBeyondOneEngineBlock)
{
    driverAt (768, 512);
    ASSERT_EQ (1000.0f + 0.0f, readBlock (256)); // read position 256
    // The client leaps ahead: after the next read 2n + 3b + 1 = 2049 would remain.
    driverAt (512 + 2049, 512);
    EXPECT_EQ (1000.0f + 256.0f, readBlock (256));
    // Cut back to w - 768: the next block starts there.
    EXPECT_EQ (1000.0f + (float) ((512 + 2049 - 768) % 1000), readBlock (256));
}

TEST_F (MixerSide, NoClientMeansSilenceAndNotRunning)
{
    driverAt (4000, 256);
    // driverAt() sets the running flag, so it is cleared afterwards; the 4000 frames present would
    // otherwise be enough to play.
    view.put (mem().clientRunning, 0u);
    bool running = true;
    EXPECT_EQ (0.0f, readBlock (256, &running));
    EXPECT_FALSE (running);
    EXPECT_FALSE (bridge->isClientRunning());
    view.put (mem().clientRunning, 1u);
    EXPECT_TRUE (bridge->isClientRunning());
    EXPECT_EQ (256u, bridge->getClientBlockSize());
}

TEST_F (MixerSide, TrackNamesAreFoldedToAsciiAndCountedOncePerChange)
{
    struct Case
    {
        std::string in, stored;
    };
    // Turkish letters become their plain ASCII ones, any other foreign character becomes a single
    // '?' however many bytes it has, and 40 letters are cut to 31.
    const std::vector<Case> cases {
        { "Çağrı Şölen", "Cagri Solen" }, { "Ağız €", "Agiz ?" },
        { "İÖÜĞıöüç", "IOUGiouc" },       { std::string (40, 'x'), std::string (31, 'x') },
        { "😀 emoji", "? emoji" },         { "", "" },
    };
    std::vector<std::string> names;
    for (const auto& c : cases)
        names.push_back (c.in);

    bridge->setTrackNames (names);
    for (std::size_t k = 0; k < cases.size(); ++k)
        EXPECT_EQ (cases[k].stored, std::string (mem().trackNames[k])) << cases[k].in;
    EXPECT_EQ ('\0', mem().trackNames[6][0]);
    // The counter rises once per call that changes something, not once per name; the same list
    // again leaves it alone.
    EXPECT_EQ (1u, mem().trackNamesGeneration);

    bridge->setTrackNames (names);
    EXPECT_EQ (1u, mem().trackNamesGeneration);

    names[7 - 2] = "Bas";
    bridge->setTrackNames (names);
    EXPECT_EQ (2u, mem().trackNamesGeneration);
    EXPECT_STREQ ("Bas", mem().trackNames[5]);

    // An empty list clears the names set before and counts as one change.
    bridge->setTrackNames ({});
    EXPECT_EQ (3u, mem().trackNamesGeneration);
    EXPECT_STREQ ("", mem().trackNames[0]);
}

TEST_F (MixerSide, SetFormatStoresRateAndExtraLatency)
{
    bridge->setFormat (44100, 512);
    EXPECT_EQ (44100u, mem().sampleRate);
    EXPECT_EQ (512u, mem().extraOutputLatency);
}

TEST (MixerSideWithoutMemory, EveryOperationDoesNothing)
{
    TempFolders folders;
    // /dev/null is not a folder, so nothing can be created below it. This has to follow
    // TempFolders, which sets the same variable.
    setenv ("KALVOR_USER_DIR", "/dev/null/no-folder", 1);
    auto bridge = AsioBridge::create();
    ASSERT_NE (nullptr, bridge);
    EXPECT_FALSE (bridge->isOpen());
    EXPECT_FALSE (bridge->isClientRunning());
    EXPECT_EQ (0u, bridge->getClientBlockSize());

    std::vector<float> block (64, 3.0f);
    const float* ins[24];
    for (auto& p : ins)
        p = block.data();
    bridge->writeInputs (ins, 64);
    // Null outputs must be accepted, and the one real buffer is cleared from 3.0 to 0 even though
    // readOutputs returns false.
    float* outs[8] = { block.data(), nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr };
    EXPECT_FALSE (bridge->readOutputs (outs, 64));
    EXPECT_EQ (0.0f, block[63]);
    // These calls have no result to check; they must merely return without a memory to write to.
    bridge->setTrackNames ({ "a" });
    bridge->setFormat (48000, 256);
    bridge->close();
}
