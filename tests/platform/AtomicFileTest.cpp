/*
 * Checks platform::writeFileAtomically on real files: an empty return text means success, and a
 * non-empty one means the write failed. Each test first writes a version under the fixture's root,
 * then writes again and reads the result back with readAll. The second write either has to replace
 * the content or is made to fail by a read-only folder, a full file system or a FIFO, after which
 * the old content must still be there.
 */
#include "TestSupport.h"

#include "platform/AtomicFile.h"

#include <fstream>
#include <sstream>
#include <sys/stat.h>

namespace
{
std::string readAll (const std::string& path)
{
    std::ifstream in (path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

class AtomicFile : public platformtest::TempFolders
{};
} // namespace

TEST_F (AtomicFile, ReplacesTheWholeFileAndLeavesNoTemporary)
{
    const auto path = root + "/a/b/state.json";
    ASSERT_EQ (platform::writeFileAtomically (path, "first"), "");
    ASSERT_EQ (platform::writeFileAtomically (path, "second, longer"), "");
    EXPECT_EQ (readAll (path), "second, longer");
    // A temporary left beside state.json would raise this count to 2.
    int entries = 0;
    for (const auto& e : std::filesystem::directory_iterator (root + "/a/b"))
        entries += e.is_regular_file() ? 1 : 0;
    EXPECT_EQ (entries, 1);
    struct stat st
    {};
    ASSERT_EQ (::stat (path.c_str(), &st), 0);
    // No mode was passed, so 0644 is the default under test; the mask drops the file type bits.
    EXPECT_EQ (st.st_mode & 0777, 0644u);
}

TEST_F (AtomicFile, FailureKeepsTheOldFileAndSaysWhy)
{
    const auto folder = root + "/locked";
    const auto path = folder + "/state.json";
    ASSERT_EQ (platform::writeFileAtomically (path, "good"), "");
    // 0555 still lets the folder be read and entered but forbids new entries, so the old file
    // stays readable while the write gets EACCES.
    ASSERT_EQ (::chmod (folder.c_str(), 0555), 0);
    int e = 0;
    const auto error = platform::writeFileAtomically (path, "new", 0644, &e);
    ::chmod (folder.c_str(), 0755);
    // Asked only after the folder is writable again, so a skip leaves no locked folder behind.
    if (::geteuid() == 0)
        GTEST_SKIP() << "root writes into read-only folders";
    EXPECT_NE (error, "");
    EXPECT_EQ (e, EACCES);
    EXPECT_EQ (readAll (path), "good");
}

TEST_F (AtomicFile, FullFolderKeepsTheOldFile)
{
    // A tiny file system of its own, where root may mount one.
    const auto folder = root + "/tiny";
    std::filesystem::create_directories (folder);
    if (::geteuid() != 0
        || std::system (("mount -t tmpfs -o size=16k tmpfs '" + folder + "' 2>/dev/null").c_str()) != 0)
        GTEST_SKIP() << "no small file system can be mounted here";
    const auto path = folder + "/state.json";
    const auto good = platform::writeFileAtomically (path, "good");
    int e = 0;
    // 256 KiB cannot fit into the 16 KiB mount, so the write must run out of space.
    const auto error = platform::writeFileAtomically (path, std::string (256 * 1024, 'x'), 0644, &e);
    // Read before the unmount, which takes the content with it. The checks wait until after it, so
    // a failed one cannot leave the mount behind.
    const auto kept = readAll (path);
    std::system (("umount '" + folder + "'").c_str());
    EXPECT_EQ (good, "");
    EXPECT_NE (error, "");
    EXPECT_EQ (e, ENOSPC);
    EXPECT_EQ (kept, "good");
}

TEST_F (AtomicFile, NeverWritesOrRemovesSomethingThatIsNotAFile)
{
    const auto path = root + "/state.json";
    ASSERT_EQ (platform::writeFileAtomically (path, "good"), "");
    const auto fifo = root + "/state.json.yeni";
    ASSERT_EQ (::mkfifo (fifo.c_str(), 0600), 0);
    // The FIFO is passed as the last argument. It has no reader, so a plain blocking open for
    // writing would hang here; the call has to come back with an error instead.
    EXPECT_NE (platform::writeFileAtomically (path, "new", 0644, nullptr, fifo), "");
    struct stat st
    {};
    // lstat looks at the entry itself, so this shows that the FIFO was neither removed nor
    // replaced.
    EXPECT_EQ (::lstat (fifo.c_str(), &st), 0);
    EXPECT_TRUE (S_ISFIFO (st.st_mode));
    EXPECT_EQ (readAll (path), "good");
}
