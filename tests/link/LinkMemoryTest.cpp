// The two link memories with the companion program's stand-in as a real peer
// process: it opens both mappings by name, reads the send ring and writes the
// return ring while this process runs the mixer's side.

#include "bridges/KalvorBaglanti.h"
#include "bridges/LinkReturnMemory.h"
#include "bridges/LinkSendMemory.h"
#include "engine/Engine.h"

#include "platform/NamedEvent.h"

#include "support/Child.h"
#include "support/TempDir.h"
#include "support/Wait.h"

#include "bench/program/ThreadCpu.h"

#include <gtest/gtest.h>
#include <juce_core/juce_core.h>

#include <chrono>
#include <cstdlib>
#include <thread>
#include <unistd.h>
#include <vector>

namespace
{
using bramo::LinkReturnMemory;
using bramo::LinkSendMemory;

// Checks the send and return rings from both ends, with this process as the mixer and a child
// process as the companion. The fixture makes both memories, starts the peer and has it open them
// by name with "ac"; that order matters, as the names must exist first. Tests then write slots or
// read blocks here and use ask to drive the other end: "baslik" gives the header fields, "oku"
// reads the send ring and "yaz" writes return frames. The tests without the fixture cover memories
// never created, the engine's ownership, the idle link thread, key comparison and the input mode
// words.
class LinkMemories : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // An empty path would turn the directory below into "/user". A failed ASSERT in SetUp
        // skips the test body, but TearDown still runs.
        ASSERT_FALSE (folder.path().empty());
        ::setenv ("KALVOR_USER_DIR", (folder.path() + "/user").c_str(), 1);
        send.create();
        ret.create();
        ASSERT_TRUE (send.exists());
        ASSERT_TRUE (ret.exists());
        peer = std::make_unique<testsupport::Child> (
            std::vector<std::string> { KALVOR_PYTHON, KALVOR_SOURCE_DIR "/tools/companion/kalvor_orrin.py", "peer" });
        ASSERT_TRUE (peer->started());
        // The peer answers with a "hata" property when it could not open them, and the test ends
        // there instead of failing on missing fields later.
        const auto opened = ask ("ac " + send.memoryName.toStdString() + " " + ret.memoryName.toStdString());
        ASSERT_FALSE (opened.hasProperty ("hata")) << juce::JSON::toString (opened, true);
    }

    void TearDown() override
    {
        // The peer may be null here if SetUp stopped early; reset allows that.
        peer.reset();
        ::unsetenv ("KALVOR_USER_DIR");
    }

    // One command to the peer and its reply.
    juce::var ask (const std::string& command)
    {
        // Counted before the command is written, or a quick reply could be counted as an old line
        // and waited past. With 3 lines already there, the reply is lines[3]. This relies on one
        // reply line for each command.
        const auto before = peer->allLines().size();
        EXPECT_TRUE (peer->writeLine (command));
        // The reply is the first line after those already there.
        std::string line;
        testsupport::eventually (
            [&] {
            const auto lines = peer->allLines();
            if (lines.size() <= before)
                return false;
            line = lines[before];
            return true;
            },
            20000);
        // Not fatal: an empty line parses to a void var, so the caller's own checks run on and see
        // empty fields.
        EXPECT_FALSE (line.empty()) << command;
        return juce::JSON::parse (juce::String (line));
    }

    // Each call is a fresh round trip, so the value is the one in the header now. The cast goes
    // through int64 because juce::var has no unsigned 64-bit conversion.
    std::uint64_t returnField (const char* name) { return (std::uint64_t) (juce::int64) ask ("baslik")["donus"][name]; }

    // Reads one block; the samples land in l and r.
    bool readBlock (int n)
    {
        // 99 is a mark: read has to overwrite every frame with a sample or a zero, and one it left
        // alone would show up as 99.
        l.assign ((size_t) n, 99.0f);
        r.assign ((size_t) n, 99.0f);
        return ret.read (l.data(), r.data(), n);
    }

    // Declared first so that it is destroyed last, after both memories.
    testsupport::TempDir folder;
    LinkSendMemory send;
    LinkReturnMemory ret;
    std::unique_ptr<testsupport::Child> peer;
    std::vector<float> l, r;
};

TEST_F (LinkMemories, CompanionSeesBothHeadersAsMadeAndTheRateOfTheDevice)
{
    // The state before any block or device rate: 48000 Hz, both indexes at 0, and 16 channels for
    // eight slots of two.
    auto h = ask ("baslik");
    EXPECT_EQ (h["ses"]["magic"].toString(), "KLVS");
    EXPECT_EQ ((int) h["ses"]["version"], 1);
    EXPECT_EQ ((int) h["ses"]["sampleRate"], 48000);
    EXPECT_EQ ((int) h["ses"]["channelCount"], 16);
    EXPECT_EQ ((int) h["ses"]["ringFrames"], 4096);
    EXPECT_EQ ((int) h["ses"]["writeIndex"], 0);
    EXPECT_EQ (h["donus"]["magic"].toString(), "KLVD");
    EXPECT_EQ ((int) h["donus"]["channelCount"], 2);
    EXPECT_EQ ((int) h["donus"]["readerBlockFrames"], 128);
    EXPECT_EQ ((int) h["donus"]["readIndex"], 0);

    // The peer keeps the mappings it has, so the new rates must show up there without another
    // "ac". 44100.4 arrives as a whole number.
    send.setSampleRate (44100.4);
    ret.setSampleRate (96000.0);
    h = ask ("baslik");
    EXPECT_EQ ((int) h["ses"]["sampleRate"], 44100);
    EXPECT_EQ ((int) h["donus"]["sampleRate"], 96000);
    // The process id in the names keeps two running programs apart. The other side finds the
    // memories by these exact names.
    EXPECT_EQ (send.memoryName, "Local\\KalvorTessel_" + juce::String ((int) ::getpid()) + "_ses");
    EXPECT_EQ (ret.eventName, "Local\\KalvorTessel_" + juce::String ((int) ::getpid()) + "_donus_okundu");
}

TEST_F (LinkMemories, SlotsReachTheCompanionAfterPublishAndStraySlotsWriteNothing)
{
    // Opened by name, as another process would do it, and before the first publish, so that no
    // signal is missed.
    auto readyOpened = platform::NamedEvent::open (send.eventName.toStdString());
    ASSERT_NE (readyOpened.event, nullptr) << readyOpened.error;
    auto ready = std::move (readyOpened.event);

    const int n = 128;
    std::vector<std::vector<float>> data (10, std::vector<float> ((size_t) n));
    // Slot and frame can be read off the value: 3005 is slot 3, frame 5. A swapped slot or a
    // shifted frame therefore fails the comparison.
    for (int s = 0; s < 10; ++s)
        for (int i = 0; i < n; ++i)
            data[(size_t) s][(size_t) i] = (float) (s * 1000 + i);
    for (int s = 0; s < 8; ++s)
    {
        const bool active = s != 2;                                      // slot 2: companion send off
        const float* right = s == 5 ? nullptr : data[(size_t) s].data(); // slot 5: no right channel
        send.writeSlot (s, data[(size_t) s].data(), right, n, active);
    }
    // 8 and -1 lie just outside the slots 0 to 7. Their samples start at 8000 and 9000, so they
    // would stand out if they landed in another slot.
    send.writeSlot (8, data[8].data(), data[8].data(), n, true);
    send.writeSlot (-1, data[9].data(), data[9].data(), n, true);

    // Writing slots alone moves nothing for the reader: the index is still 0, and an empty publish
    // neither advances it nor signals.
    send.publish (0);
    EXPECT_EQ ((int) ask ("baslik")["ses"]["writeIndex"], 0);
    EXPECT_EQ (ready->wait (0), platform::NamedEvent::WaitResult::timedOut);

    send.publish (n);
    EXPECT_EQ (ready->wait (0), platform::NamedEvent::WaitResult::signalled);
    const auto got = ask ("oku 128");
    ASSERT_EQ ((int) got["w"], n);
    ASSERT_EQ (got["kareler"].size(), n);
    for (int i = 0; i < n; ++i)
    {
        // Channels are interleaved, slot s at 2s and 2s + 1, so slot 5 is at 10 and 11. The
        // inactive slot 2 must be zero on both sides, slot 5 only on the right.
        const auto& frame = got["kareler"][i];
        for (int s = 0; s < 8; ++s)
        {
            const float expectLeft = s == 2 ? 0.0f : (float) (s * 1000 + i);
            const float expectRight = s == 2 || s == 5 ? 0.0f : (float) (s * 1000 + i);
            ASSERT_EQ ((float) (double) frame[2 * s], expectLeft) << "slot " << s << " frame " << i;
            ASSERT_EQ ((float) (double) frame[2 * s + 1], expectRight) << "slot " << s << " frame " << i;
        }
    }
    EXPECT_GT ((juce::int64) ask ("baslik")["ses"]["publishTime"], 0);
}

// A slot that turns silent after sound: the companion reads zeros in every
// new block at once, and in the whole ring once the silence has lasted a ring's
// length, though zeros over zeros are no longer written; sound afterwards lands
// as written. Blocks of 100 and 128 frames cross the ring's end anywhere.
TEST_F (LinkMemories, ASlotSilencedAfterSoundReadsZerosInEveryNewBlockAndAtLengthInTheWholeRing)
{
    std::vector<float> data (128);
    std::uint64_t written = 0;
    // Only the first block has 100 frames, since 100 + 128k is never a multiple of 256. That
    // offset makes the ring's end fall inside a block: the one from 4068 to 4196 has 28 frames
    // before 4096 and 100 after it.
    auto block = [&] (bool active, float base) {
        const int n = written % 256 == 0 ? 100 : 128;
        for (int i = 0; i < n; ++i)
            data[(size_t) i] = base + (float) i;
        // The other seven slots keep sounding, so zeros in slot 3 cannot come from a ring that is
        // silent as a whole.
        for (int s = 0; s < 8; ++s)
            send.writeSlot (s, data.data(), data.data(), n, s == 3 ? active : true);
        send.publish (n);
        written += (std::uint64_t) n;
        return n;
    };
    // Slot 3 is at channels 6 and 7. Both were written from the same data, so the left side is
    // returned and the right one only compared with it.
    auto slotThreeOfNewest = [&] (int frames) {
        const auto got = ask ("oku " + std::to_string (frames));
        std::vector<float> left;
        for (int i = 0; i < got["kareler"].size(); ++i)
        {
            left.push_back ((float) (double) got["kareler"][i][6]);
            EXPECT_EQ ((float) (double) got["kareler"][i][6], (float) (double) got["kareler"][i][7]);
        }
        return left;
    };

    // 100 + 44·128 = 5732 frames, more than the ring's 4096, so every place in it holds sound
    // before the silence starts.
    for (int k = 0; k < 45; ++k)
        block (true, 1.0f + (float) k);
    int silent = 0;
    for (int k = 0; k < 12; ++k)
        silent += block (false, 0.0f);
    // 12 silent blocks are 1536 frames; one frame more reaches back to the last of the sound, 45 +
    // 127 = 172.
    auto newest = slotThreeOfNewest (silent + 1);
    ASSERT_EQ ((int) newest.size(), silent + 1);
    EXPECT_NE (newest[0], 0.0f); // the last frame of sound
    for (int i = 1; i <= silent; ++i)
        ASSERT_EQ (newest[(size_t) i], 0.0f) << "frame " << i << " of the silence";

    // Goes on in blocks of 128 up to 4480 silent frames. That is more than a whole ring, so any
    // sound still found would be a place that was never cleared.
    while (silent < 4096 + 300)
        silent += block (false, 0.0f);
    newest = slotThreeOfNewest (4096);
    ASSERT_EQ ((int) newest.size(), 4096);
    for (int i = 0; i < 4096; ++i)
        ASSERT_EQ (newest[(size_t) i], 0.0f) << "frame " << i << " of the ring";

    // Sound has to be written from its first frame on, even after a silence long enough for the
    // zeros to be left out. The frame before it is still silent.
    const int n = block (true, 500.0f);
    newest = slotThreeOfNewest (n + 1);
    EXPECT_EQ (newest[0], 0.0f);
    for (int i = 0; i < n; ++i)
        ASSERT_EQ (newest[(size_t) i + 1], 500.0f + (float) i);
}

TEST_F (LinkMemories, ReturnFramesAreReadInOrderAndAcknowledged)
{
    auto acknowledgedOpened = platform::NamedEvent::open (ret.eventName.toStdString());
    ASSERT_NE (acknowledgedOpened.event, nullptr) << acknowledgedOpened.error;
    auto acknowledged = std::move (acknowledgedOpened.event);

    // 192 frames counting up from 1 on the left, with the same values negated on the right.
    ask ("yaz 192 1");
    EXPECT_TRUE (readBlock (128));
    for (int i = 0; i < 128; ++i)
    {
        ASSERT_EQ (l[(size_t) i], (float) (1 + i));
        ASSERT_EQ (r[(size_t) i], -(float) (1 + i));
    }
    EXPECT_EQ (acknowledged->wait (0), platform::NamedEvent::WaitResult::signalled);
    EXPECT_TRUE (readBlock (128)); // 64 left: a short block while flowing
    EXPECT_EQ (l[63], 192.0f);
    EXPECT_EQ (l[64], 0.0f);
    EXPECT_EQ (r[127], 0.0f);
    // The index stops at 192, the frames really there, and not at 256; the half-filled block
    // counts as one underrun.
    const auto h = ask ("baslik")["donus"];
    EXPECT_EQ ((int) h["readIndex"], 192);
    EXPECT_EQ ((int) h["underrunCount"], 1);
    EXPECT_EQ ((int) h["readerBlockFrames"], 128);
    EXPECT_GT ((juce::int64) h["readTime"], 0);
}

TEST_F (LinkMemories, BacklogIsCutToTwoBlocksOnlyBeyondFourBlocksAndHalfAThousand)
{
    struct Case
    {
        int lead;
        std::uint64_t readIndexAfter;
        float firstSample;
    };
    // At 128 frames: 4·128 + 512 = 1024 is the most that may wait.
    for (const auto& c : { Case { 1025, 1025 - 128, 1025 - 256 + 1 }, Case { 1024, 128, 1 } })
    {
        SCOPED_TRACE (c.lead);
        // Made anew so that each case starts from index 0 with no underruns; the peer then has to
        // open the names again.
        ret.create();
        ask ("ac " + send.memoryName.toStdString() + " " + ret.memoryName.toStdString());
        ask ("yaz " + std::to_string (c.lead) + " 1");
        EXPECT_TRUE (readBlock (128));
        EXPECT_EQ (l[0], c.firstSample);
        EXPECT_EQ (returnField ("readIndex"), c.readIndexAfter);
        // Skipped frames are not missing ones, so the cut leaves the underrun count alone.
        EXPECT_EQ (returnField ("underrunCount"), 0u);
    }
}

TEST_F (LinkMemories, WriterFarAheadResynchronisesToItsPositionWithSilence)
{
    // 5000 frames are more than the 4096 the ring holds, so the oldest are already overwritten.
    // The reader gives up the whole backlog here, unlike the cut to two blocks, and plays zeros
    // once.
    ask ("yaz 5000 1");
    readBlock (128);
    for (int i = 0; i < 128; ++i)
        ASSERT_EQ (l[(size_t) i], 0.0f);
    EXPECT_EQ (returnField ("readIndex"), 5000u);
}

TEST_F (LinkMemories, ReturnKeepsFlowingForAFifthOfASecondAfterTheWriterStops)
{
    for (int block = 0; block < 4; ++block)
    {
        ask ("yaz 128 " + std::to_string (block * 128));
        ASSERT_TRUE (readBlock (128));
    }
    int flowingReads = 0;
    // The bound of 1000 ends the loop if the flow never stops.
    while (readBlock (128) && flowingReads < 1000)
        ++flowingReads;
    // 9600 frames at 48000 Hz: 75 blocks of 128 counting the last written one.
    EXPECT_EQ (flowingReads, 74);
    // Each empty read while still flowing is one underrun. The read that ended the flow and the
    // ten after it add none, so a stopped writer does not push the count up forever.
    EXPECT_EQ (returnField ("underrunCount"), 74u);
    for (int i = 0; i < 10; ++i)
        EXPECT_FALSE (readBlock (128));
    EXPECT_EQ (returnField ("underrunCount"), 74u);

    // The flow starts again with the first new frame; no block is held back to build up a reserve.
    ask ("yaz 128 7");
    EXPECT_TRUE (readBlock (128));
    EXPECT_EQ (l[0], 7.0f);
}

TEST_F (LinkMemories, CompanionThatNeverWritesGivesSilenceAndNoUnderruns)
{
    auto acknowledgedOpened = platform::NamedEvent::open (ret.eventName.toStdString());
    ASSERT_NE (acknowledgedOpened.event, nullptr) << acknowledgedOpened.error;
    auto acknowledged = std::move (acknowledgedOpened.event);
    for (int block = 0; block < 20; ++block)
    {
        EXPECT_FALSE (readBlock (256));
        EXPECT_EQ (l[0], 0.0f);
        EXPECT_EQ (r[255], 0.0f);
        // The first wait takes the signal and the second finds none, so each read gives a signal
        // of its own, even when it had nothing to read.
        EXPECT_EQ (acknowledged->wait (0), platform::NamedEvent::WaitResult::signalled);
        EXPECT_EQ (acknowledged->wait (0), platform::NamedEvent::WaitResult::timedOut);
    }
    EXPECT_EQ (returnField ("readIndex"), 0u);
    // An underrun needs a flow that was broken, and here none ever began. The block size is still
    // put in the header, where the peer can see it.
    EXPECT_EQ (returnField ("underrunCount"), 0u);
    EXPECT_EQ (returnField ("readerBlockFrames"), 256u);
    EXPECT_FALSE (readBlock (0));
}

TEST (LinkMemoryHandles, WithoutAViewEverythingIsSilentAndHarmless)
{
    LinkSendMemory send;
    LinkReturnMemory ret;
    float data[4] = { 1, 2, 3, 4 };
    send.writeSlot (0, data, data, 4, true);
    send.publish (4);
    send.setSampleRate (44100.0);
    // The two halves of data serve as left and right, so the old values 1 to 4 must give way to
    // zeros. Returning false is not enough, as the caller's buffers would keep stale samples.
    EXPECT_FALSE (ret.read (data, data + 2, 2));
    EXPECT_EQ (data[0], 0.0f);
    EXPECT_EQ (data[3], 0.0f);
}

TEST (LinkMemoryHandles, TheEngineMakesBothMemoriesAndReleasesThemWithItself)
{
    testsupport::TempDir folder;
    ::setenv ("KALVOR_USER_DIR", folder.path().c_str(), 1);
    juce::String path;
    {
        // The inner scope destroys the engine before the last check, which expects the file to be
        // gone with it.
        bramo::Engine engine { bramo::Engine::DeviceTypeList() };
        ASSERT_TRUE (engine.linkSend.exists());
        ASSERT_TRUE (engine.linkReturn.exists());
        // On this platform the mapping is a file in that directory, named like the memory without
        // its "Local\" prefix.
        path = juce::String (folder.path()) + "/KalvorTessel_" + juce::String ((int) ::getpid()) + "_ses";
        EXPECT_TRUE (juce::File (path).existsAsFile());
    }
    EXPECT_FALSE (juce::File (path).existsAsFile());
    ::unsetenv ("KALVOR_USER_DIR");
}

// The link thread with no companion sleeps until someone connects or the
// link stops; it never wakes on its own to look.
TEST (LinkListener, WaitsWithoutWakingUntilItStops)
{
    testsupport::TempDir folder;
    ::setenv ("XDG_DATA_HOME", folder.path().c_str(), 1);
    // Taken before the link starts, so that its thread can be told by an id that is not in this
    // sample.
    const auto before = benchsupport::sampleThreads (::getpid());
    bramo::KalvorBaglanti link (nullptr, "test");
    ASSERT_TRUE (link.startListening());
    int linkThread = 0;
    testsupport::eventually (
        [&] {
        for (const auto& [tid, sample] : benchsupport::sampleThreads (::getpid()))
            if (before.count (tid) == 0)
                linkThread = tid;
        return linkThread != 0;
        },
        5000);
    ASSERT_NE (linkThread, 0);

    // Once it has settled into its wait, a second without a client.
    std::this_thread::sleep_for (std::chrono::milliseconds (300));
    // Over 1100 ms a thread polling every 500 ms would be switched at least twice. One switch is
    // let through.
    benchsupport::ThreadSample atRest, later;
    ASSERT_TRUE (benchsupport::readThread (::getpid(), linkThread, atRest));
    std::this_thread::sleep_for (std::chrono::milliseconds (1100));
    ASSERT_TRUE (benchsupport::readThread (::getpid(), linkThread, later));
    EXPECT_LE (later.switches - atRest.switches, 1) << "the idle link thread woke on its own";

    // The thread must have ended and the discovery file be gone by the time stop returns.
    link.stop();
    EXPECT_FALSE (link.isThreadRunning());
    EXPECT_FALSE (bramo::KalvorBaglanti::getDiscoveryFile().exists());
    ::unsetenv ("XDG_DATA_HOME");
}

// The wrong keys differ in the first character, the last, the length or the case, so a comparison
// that leaves out either end or ignores case fails one of them.
TEST (LinkKeys, MatchOnlyOnTheSameBytes)
{
    const juce::String key = "0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef";
    struct Case
    {
        juce::String received;
        bool matches;
    };
    for (const auto& c : { Case { key, true }, Case { key.dropLastCharacters (1) + "0", false },
                           Case { "1" + key.substring (1), false }, Case { key.dropLastCharacters (1), false },
                           Case { key + "0", false }, Case { {}, false }, Case { key.toUpperCase(), false } })
        EXPECT_EQ (bramo::KalvorBaglanti::keysMatch (c.received, key), c.matches) << c.received;
    EXPECT_TRUE (bramo::KalvorBaglanti::keysMatch ({}, {}));
}

// A word that is not an exact match gives -1, including the right word in capitals. The other way
// round there is no error value: a number out of range, such as 7, is named "stereo".
TEST (LinkWords, InputModesAreComparedExactly)
{
    EXPECT_EQ (bramo::parseInputMode ("stereo"), 0);
    EXPECT_EQ (bramo::parseInputMode ("sol"), 1);
    EXPECT_EQ (bramo::parseInputMode ("sag"), 2);
    EXPECT_EQ (bramo::parseInputMode ("SAG"), -1);
    EXPECT_EQ (bramo::parseInputMode (""), -1);
    EXPECT_EQ (bramo::inputModeName (2), "sag");
    EXPECT_EQ (bramo::inputModeName (1), "sol");
    EXPECT_EQ (bramo::inputModeName (7), "stereo");
}

} // namespace
