/*
 * Checks named shared memory between real processes: who creates a mapping, who joins it, and when
 * its file disappears. The test holds mappings through create and open, while a Peer does the same
 * in another process and reports line by line. The peer's "done" is the signal that its work on
 * the mapping is finished, so contents are compared only after it. A peer keeps its hold until
 * finish closes its input or kill ends it, and the tests use that to decide who is the last
 * holder.
 */
#include "TestSupport.h"

#include "platform/Folders.h"
#include "platform/SharedMemory.h"

#include <cstring>
#include <fstream>
#include <sys/stat.h>

using namespace platform;
using namespace platformtest;

namespace
{
// The base points the system and user folders at a fresh directory for each test, so a mapping
// name can be reused without meeting one from elsewhere.
class SharedMemoryTest : public TempFolders
{};

bool exists (const std::string& path)
{
    struct stat st
    {};
    return stat (path.c_str(), &st) == 0;
}

void put (SharedMemory& m, const char* text)
{
    // strncpy fills the rest of the mapping with zeros, so no tail of a longer earlier text
    // remains. A text that fills the mapping gets no terminator.
    std::strncpy (static_cast<char*> (m.data()), text, m.size());
}

std::string textOf (const SharedMemory& m)
{
    // The length is bounded by the mapping's size, because a full mapping need not contain a zero
    // byte.
    return std::string (static_cast<const char*> (m.data()), strnlen (static_cast<const char*> (m.data()), m.size()));
}
} // namespace

TEST_F (SharedMemoryTest, WrittenByOneProcessReadByAnother)
{
    for (const std::string name : { "Global\\KalvorTestMap", "Local\\KalvorTestMap" })
    {
        SCOPED_TRACE (name);
        auto r = SharedMemory::create (name, 8192);
        ASSERT_NE (r.memory, nullptr) << r.error;
        EXPECT_FALSE (r.alreadyExisted);
        EXPECT_EQ (r.memory->size(), 8192u);
        put (*r.memory, "merhaba from parent");

        Peer peer ({ "map-open", name, "rw", "answer from peer" });
        EXPECT_EQ (peer.readLine(), "text=merhaba from parent");
        EXPECT_EQ (peer.readLine(), "done");
        // The mapping opened before the peer started shows the peer's write without being
        // reopened.
        EXPECT_EQ (textOf (*r.memory), "answer from peer");
        EXPECT_EQ (peer.finish(), 0);
    }
    // rfind with position 0 matches only at the start, so a result of 0 means the path begins with
    // the system folder.
    EXPECT_EQ (objectPath ("Global\\KalvorTestMap").rfind (systemFolder + "/", 0), 0u);
}

TEST_F (SharedMemoryTest, CreateOfLiveMappingSaysAlreadyExistedAndKeepsContents)
{
    Peer peer ({ "map-create", "Local\\Kept", "4096", "kept contents" });
    // The peer reports the contents it found before writing its own text, hence nothing after
    // "text=".
    ASSERT_EQ (peer.readLine(), "existed=0 text=");
    ASSERT_EQ (peer.readLine(), "done");

    auto r = SharedMemory::create ("Local\\Kept", 4096);
    ASSERT_NE (r.memory, nullptr) << r.error;
    EXPECT_TRUE (r.alreadyExisted);
    EXPECT_EQ (textOf (*r.memory), "kept contents");

    // A smaller view of the existing mapping is fine, a larger one is refused.
    auto smaller = SharedMemory::create ("Local\\Kept", 100);
    ASSERT_NE (smaller.memory, nullptr) << smaller.error;
    EXPECT_TRUE (smaller.alreadyExisted);
    // 1 << 20 is 1048576 bytes against the 4096 that exist. The request must fail and name the
    // mapping, not resize it under the peer.
    auto larger = SharedMemory::create ("Local\\Kept", 1 << 20);
    EXPECT_EQ (larger.memory, nullptr);
    EXPECT_NE (larger.error.find ("Local\\Kept"), std::string::npos) << larger.error;
    EXPECT_EQ (peer.finish(), 0);
}

TEST_F (SharedMemoryTest, MappingLivesWhileAnyHolderIsOpenAndVanishesAfterTheLast)
{
    auto r = SharedMemory::create ("Local\\Life", 4096);
    ASSERT_NE (r.memory, nullptr) << r.error;
    // Taken now because the object is gone after the reset below, while the file is still checked.
    const auto path = r.memory->path();
    put (*r.memory, "still here");

    Peer peer ({ "map-open", "Local\\Life", "ro" });
    ASSERT_EQ (peer.readLine(), "text=still here");
    ASSERT_EQ (peer.readLine(), "done");

    r.memory.reset();
    EXPECT_TRUE (exists (path)) << "the peer still holds it";
    auto [again, error] = SharedMemory::open ("Local\\Life", SharedMemory::Access::readOnly);
    ASSERT_NE (again, nullptr) << error;
    EXPECT_EQ (textOf (*again), "still here");
    // This view is a holder too. If it stayed open, the file would outlive the peer and the check
    // after finish would fail.
    again.reset();

    EXPECT_EQ (peer.finish(), 0);
    EXPECT_FALSE (exists (path));
    EXPECT_EQ (SharedMemory::open ("Local\\Life", SharedMemory::Access::readOnly).memory, nullptr);

    auto fresh = SharedMemory::create ("Local\\Life", 4096);
    ASSERT_NE (fresh.memory, nullptr) << fresh.error;
    EXPECT_FALSE (fresh.alreadyExisted);
    // The name is the same but the mapping is new, so "still here" must not come back.
    EXPECT_EQ (textOf (*fresh.memory), "");
}

TEST_F (SharedMemoryTest, ReadOnlyOpenCannotWrite)
{
    auto r = SharedMemory::create ("Local\\ReadOnly", 4096);
    ASSERT_NE (r.memory, nullptr) << r.error;
    put (*r.memory, "original");

    Peer peer ({ "map-open", "Local\\ReadOnly", "ro", "overwritten" });
    EXPECT_EQ (peer.readLine(), "text=original");
    // waitExitCode gives 128 plus the signal number, such as 139 for SIGSEGV (11). finish would
    // turn that into -11.
    const int code = peer.waitExitCode();
    ASSERT_GT (code, 128) << "a write through a read-only view must fault";
    EXPECT_TRUE (code - 128 == SIGSEGV || code - 128 == SIGBUS);
    EXPECT_EQ (textOf (*r.memory), "original");
}

TEST_F (SharedMemoryTest, OpeningAMissingMappingFailsWithItsName)
{
    for (const std::string name : { "Local\\Missing", "Global\\Missing" })
    {
        SCOPED_TRACE (name);
        const auto opened = SharedMemory::open (name, SharedMemory::Access::readWrite);
        EXPECT_EQ (opened.memory, nullptr);
        // The whole text is compared, here and in the peer, so the wording and the name at its end
        // are both fixed.
        EXPECT_EQ (opened.error, SharedMemory::notFoundText + name);

        Peer peer ({ "map-open", name, "ro" });
        EXPECT_EQ (peer.readLine(), std::string ("error ") + SharedMemory::notFoundText + name);
        EXPECT_EQ (peer.finish(), 1);
    }
}

TEST_F (SharedMemoryTest, CreatorKilledWhileHoldingLeavesNothingBehind)
{
    Peer peer ({ "map-create", "Global\\Crash", "4096", "from the dead" });
    ASSERT_EQ (peer.readLine(), "existed=0 text=");
    ASSERT_EQ (peer.readLine(), "done");
    const auto path = objectPath ("Global\\Crash");
    peer.kill();
    // kill only sends the signal. Until the process has really ended it still counts as a holder,
    // and the open below could succeed.
    peer.waitExitCode();
    ASSERT_TRUE (exists (path)) << "the killed creator leaves its file; it must count as gone";

    // The file is present, yet open must fail: a live holder decides whether a mapping exists, not
    // the file.
    const auto opened = SharedMemory::open ("Global\\Crash", SharedMemory::Access::readWrite);
    EXPECT_EQ (opened.memory, nullptr);
    EXPECT_EQ (opened.error, SharedMemory::notFoundText + std::string ("Global\\Crash"));
    EXPECT_FALSE (exists (path)) << "the stale file is cleared away";

    // Create that meets a stale file starts afresh.
    Peer second ({ "map-create", "Global\\Crash", "4096", "second life" });
    ASSERT_EQ (second.readLine(), "existed=0 text=");
    ASSERT_EQ (second.readLine(), "done");
    second.kill();
    second.waitExitCode();
    // This time no open has cleared the file first, so create itself has to recognise the dead
    // holder and discard "second life".
    auto r = SharedMemory::create ("Global\\Crash", 4096);
    ASSERT_NE (r.memory, nullptr) << r.error;
    EXPECT_FALSE (r.alreadyExisted);
    EXPECT_EQ (textOf (*r.memory), "");
}

TEST_F (SharedMemoryTest, ModeIsExactlyTheOneAskedForAndFoldersAreMade)
{
    // A mask of 0077 would cut 0660 and 0666 down to 0600, so these modes come out right only if
    // they are set regardless of the mask.
    const auto oldMask = umask (0077);
    for (unsigned mode : { 0600u, 0660u, 0666u })
    {
        auto r = SharedMemory::create ("Global\\Mode" + std::to_string (mode), 64, mode);
        ASSERT_NE (r.memory, nullptr) << r.error;
        struct stat st
        {};
        ASSERT_EQ (stat (r.memory->path().c_str(), &st), 0);
        EXPECT_EQ (st.st_mode & 0777, mode);
    }
    umask (oldMask);
    EXPECT_TRUE (exists (systemFolder));
}

TEST_F (SharedMemoryTest, BadRequestsFailWithText)
{
    auto zero = SharedMemory::create ("Local\\Zero", 0);
    EXPECT_EQ (zero.memory, nullptr);
    EXPECT_FALSE (zero.error.empty());

    // A folder that cannot be made: a plain file stands where it should be.
    std::ofstream (root + "/blocked") << "x";
    // The folder's parent is a plain file, so making it fails even for root, whom permissions
    // alone would not stop.
    setenv ("KALVOR_USER_DIR", (root + "/blocked/sub").c_str(), 1);
    auto blocked = SharedMemory::create ("Local\\X", 64);
    EXPECT_EQ (blocked.memory, nullptr);
    EXPECT_NE (blocked.error.find ("Local\\X"), std::string::npos) << blocked.error;
}

TEST_F (SharedMemoryTest, ManyProcessesRacingToCreateShareOneMapping)
{
    // Each peer creates or joins; exactly one of them may be the creator.
    std::vector<std::unique_ptr<Peer>> peers;
    // All six are started before any answer is read, so that their creates can overlap.
    for (int i = 0; i < 6; ++i)
        peers.push_back (std::make_unique<Peer> (std::vector<std::string> { "map-create", "Local\\Race", "4096" }));
    int created = 0;
    for (auto& p : peers)
    {
        auto line = p->readLine();
        ASSERT_EQ (line.rfind ("existed=", 0), 0u) << line;
        created += line.rfind ("existed=0", 0) == 0 ? 1 : 0;
        // Every peer is heard to the end before any is let go. If one left early, a later one
        // could rightly create the mapping again and the count would pass 1.
        ASSERT_EQ (p->readLine(), "done");
    }
    EXPECT_EQ (created, 1);
    for (auto& p : peers)
        EXPECT_EQ (p->finish(), 0);
    EXPECT_FALSE (exists (objectPath ("Local\\Race")));
}

TEST_F (SharedMemoryTest, HoldersComingAndGoingNeverSplitOrLoseAMapping)
{
    {
        // While one holder stays, every other create joins it.
        auto held = SharedMemory::create ("Local\\Churn", 4096);
        ASSERT_NE (held.memory, nullptr) << held.error;
        put (*held.memory, "anchor");
        Peer a ({ "map-churn", "Local\\Churn", "300", "anchor" });
        Peer b ({ "map-churn", "Local\\Churn", "300", "anchor" });
        // The number must be 0 as long as the anchor is held here. Below, without an anchor, it
        // depends on timing and only the prefix is checked.
        EXPECT_EQ (a.readLine(), "churned 0");
        EXPECT_EQ (b.readLine(), "churned 0");
    }
    // With nobody staying, racing creators and last-outs never fail, and nothing is left.
    Peer a ({ "map-churn", "Local\\Churn", "300" });
    Peer b ({ "map-churn", "Local\\Churn", "300" });
    const auto lineA = a.readLine(), lineB = b.readLine();
    EXPECT_EQ (lineA.rfind ("churned ", 0), 0u) << lineA;
    EXPECT_EQ (lineB.rfind ("churned ", 0), 0u) << lineB;
    EXPECT_EQ (a.finish(), 0);
    EXPECT_EQ (b.finish(), 0);
    EXPECT_FALSE (exists (objectPath ("Local\\Churn")));
}
