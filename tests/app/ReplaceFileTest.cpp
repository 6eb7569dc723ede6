/*
 * Exercises the replacing of a file as a whole: afterwards the target holds the complete new
 * content or the untouched old one, with no temporary file beside it. Failures come from two
 * sources: FaultySystem swaps the write, fsync and close functions in FileWriteCalls for ones that
 * obey the static settings in Faults, and SmallFileSystem mounts a real tmpfs that can be full or
 * read-only. The StateSave tests run the same failures through AppState::save and load. A test
 * sets its Faults after constructing FaultySystem, because the constructor resets them.
 */
#include "AppTestSupport.h"
#include "app/ReplaceFile.h"

#include <cerrno>
#include <cstring>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace bramo;
using bramo::test::StateRig;
using bramo::test::writeText;

namespace
{
// The seam's failures: how many bytes go through before the write fails, and
// which call fails with which error.
struct Faults
{
    // SIZE_MAX stands for no limit, here and for bytesPerCall.
    static inline size_t bytesBeforeFailure = SIZE_MAX;
    static inline size_t bytesPerCall = SIZE_MAX;
    // Left at 0 when the byte limit is reached, it makes write return 0, the case of a call that
    // takes nothing yet reports no error.
    static inline int writeError = 0;
    static inline int interruptions = 0;
    static inline int fsyncError = 0;
    static inline int closeError = 0;
    // Counts bytes over all write calls since the last reset, not per file, so a second save in
    // the same test goes on from the first one's total.
    static inline size_t written = 0;

    static ssize_t write (int fd, const void* data, size_t n)
    {
        // Interruptions come first and count no bytes: a caller that retries after EINTR loses
        // nothing and reaches the limit at the same byte.
        if (interruptions > 0)
        {
            --interruptions;
            errno = EINTR;
            return -1;
        }
        if (written >= bytesBeforeFailure)
        {
            if (writeError == 0)
                return 0;
            errno = writeError;
            return -1;
        }
        // The check above guarantees written is below the limit, so the subtraction cannot wrap.
        // With a limit of 4096 and 1000 per call, four full writes and one of 96 go through before
        // the next one fails.
        n = std::min ({ n, bytesPerCall, bytesBeforeFailure - written });
        const auto done = ::write (fd, data, n);
        if (done > 0)
            written += (size_t) done;
        return done;
    }

    static int fsync (int fd)
    {
        if (fsyncError != 0)
        {
            errno = fsyncError;
            return -1;
        }
        return ::fsync (fd);
    }

    static int close (int fd)
    {
        // The descriptor is really closed even when a failure is to be reported, so the cases leak
        // none. errno is set afterwards, since the real call may change it.
        const int r = ::close (fd);
        if (closeError != 0)
        {
            errno = closeError;
            return -1;
        }
        return r;
    }
};

class FaultySystem
{
public:
    // The active table is copied before the body replaces it, and the destructor puts it back,
    // also when an ASSERT leaves the test early.
    FaultySystem() : saved (FileWriteCalls::active())
    {
        // The settings are statics and outlive a test, so without this reset one case would pass
        // its limits and byte count on to the next.
        Faults::bytesBeforeFailure = SIZE_MAX;
        Faults::bytesPerCall = SIZE_MAX;
        Faults::writeError = 0;
        Faults::interruptions = 0;
        Faults::fsyncError = 0;
        Faults::closeError = 0;
        Faults::written = 0;
        FileWriteCalls::active() = { Faults::write, Faults::fsync, Faults::close };
    }

    ~FaultySystem() { FileWriteCalls::active() = saved; }

private:
    FileWriteCalls saved;
};

juce::StringArray namesIn (const juce::File& folder)
{
    juce::StringArray names;
    // Folders and hidden files are listed too, so a temporary file left behind under a dot name
    // would be noticed.
    for (const auto& f :
         folder.findChildFiles (juce::File::findFilesAndDirectories, false, "*", juce::File::FollowSymlinks::no))
        names.add (f.getFileName());
    // The file system hands names out in no fixed order; sorting lets a test compare the whole
    // list.
    names.sort (false);
    return names;
}

// 48,890 bytes: ten lines of 7, ninety of 8, nine hundred of 9 and four thousand of 10. That is
// well beyond the 20000-byte limit used below, so a failure falls inside the text.
std::string bigText()
{
    std::string text;
    for (int i = 0; i < 5000; ++i)
        text += "line " + std::to_string (i) + "\n";
    return text;
}

// A small tmpfs of our own: only where this process may mount (as root).
class SmallFileSystem
{
public:
    explicit SmallFileSystem (const juce::File& where, const char* size) : point (where)
    {
        // The mount point has to exist before the mount.
        point.createDirectory();
        const auto options = std::string ("size=") + size;
        // A refused mount is no error here; mounted stays false and the test decides whether to
        // skip or take another way.
        mounted = ::mount ("tmpfs", point.getFullPathName().toRawUTF8(), "tmpfs", 0, options.c_str()) == 0;
    }

    ~SmallFileSystem()
    {
        // MNT_DETACH takes the mount out of the tree even while something still uses it. Tests
        // declare this object after the rig, so it is unmounted before the rig's home goes away.
        if (mounted)
            ::umount2 (point.getFullPathName().toRawUTF8(), MNT_DETACH);
    }

    bool makeReadOnly()
    {
        return ::mount (nullptr, point.getFullPathName().toRawUTF8(), nullptr, MS_REMOUNT | MS_RDONLY, nullptr) == 0;
    }

    juce::File point;
    bool mounted = false;
};

// Fills the file system that holds the folder, up to the last byte.
void fillUp (const juce::File& folder)
{
    const auto filler = folder.getChildFile ("filler");
    FILE* f = std::fopen (filler.getFullPathName().toRawUTF8(), "wb");
    ASSERT_NE (f, nullptr);
    std::vector<char> block (4096, 'x');
    // A short count means that the block no longer fits, which ends the loop.
    while (std::fwrite (block.data(), 1, block.size(), f) == block.size())
    {
    }
    std::fclose (f);
    // Whatever partial block was left goes too.
    f = std::fopen (folder.getChildFile ("filler2").getFullPathName().toRawUTF8(), "wb");
    if (f != nullptr)
    {
        // Flushing after each byte makes the file system refuse at once; buffered bytes would look
        // written until the close.
        while (std::fputc ('x', f) != EOF && std::fflush (f) == 0)
        {
        }
        std::fclose (f);
    }
}
} // namespace

//==============================================================================
TEST (ReplaceFile, WritesTheWholeTextWithCrLfAndLeavesNothingBehind)
{
    bramo::test::TempHome home;
    const auto target = home.root.getChildFile ("a.json");
    writeText (target, "old");

    // The text mixes a bare line feed with a CR LF pair: the first must gain a carriage return and
    // the second must not get another.
    const auto text = fromUtf8 ("{\n  \"ad\": \"Çağrı\",\r\n  \"b\": 1\n}\n");
    ASSERT_EQ (replaceFileWithText (target, text, true), "");
    juce::MemoryBlock bytes;
    target.loadFileAsData (bytes);
    EXPECT_EQ (bytes.toString(), fromUtf8 ("{\r\n  \"ad\": \"Çağrı\",\r\n  \"b\": 1\r\n}\r\n"));
    // The home folder is part of the TempHome, so a.json is the one entry the replacement may
    // leave.
    EXPECT_EQ (namesIn (home.root), juce::StringArray ({ "a.json", "home" }));

    ASSERT_EQ (replaceFileWithText (target, "x\ny", false), "");
    EXPECT_EQ (target.loadFileAsString(), "x\ny");
}

TEST (ReplaceFile, KeepsTheModeOfTheFileItReplaces)
{
    bramo::test::TempHome home;
    const auto target = home.root.getChildFile ("secret.txt");
    writeText (target, "old");
    ::chmod (target.getFullPathName().toRawUTF8(), 0600);
    ASSERT_EQ (replaceFileWithText (target, "new", false), "");
    struct stat st
    {};
    ::stat (target.getFullPathName().toRawUTF8(), &st);
    // A newly created file would get its mode from the umask, commonly 0644, and so open a private
    // file to other users.
    EXPECT_EQ (st.st_mode & 0777, 0600u);
}

TEST (ReplaceFile, AFailureAnywhereKeepsTheOldFileAndSaysWhy)
{
    struct Case
    {
        const char* what;
        size_t bytesBeforeFailure;
        int writeError, fsyncError, closeError;
        const char* reason;
    };
    // A zero byte limit fails the first write, 20000 a later one. At 777 the next write returns 0
    // with no errno, and this too has to be reported as a full disk. The last two let every byte
    // through and fail in fsync or close, so success may not be assumed once the writes are done.
    // "quota" is matched without regard to case.
    const Case cases[] = {
        { "first write refused", 0, ENOSPC, 0, 0, "No space left on device" },
        { "disk full part-way", 20000, ENOSPC, 0, 0, "No space left on device" },
        { "write of nothing part-way", 777, 0, 0, 0, "No space left on device" },
        { "input/output error", 4096, EIO, 0, 0, "Input/output error" },
        { "flush to disk fails", SIZE_MAX, 0, EIO, 0, "Input/output error" },
        { "close fails", SIZE_MAX, 0, 0, EDQUOT, "quota" },
    };

    const auto text = bigText();
    for (const auto& c : cases)
    {
        bramo::test::TempHome home;
        FaultySystem faults;
        Faults::bytesBeforeFailure = c.bytesBeforeFailure;
        Faults::bytesPerCall = 1000; // many writes, so a failure can fall in the middle
        Faults::writeError = c.writeError;
        Faults::fsyncError = c.fsyncError;
        Faults::closeError = c.closeError;

        const auto target = home.root.getChildFile ("state.json");
        // The old file is put down with the limits already in force, which works because writeText
        // does not go through FileWriteCalls.
        writeText (target, "the old, good file");
        const auto error = replaceFileWithData (target, text.data(), text.size());

        EXPECT_TRUE (error.containsIgnoreCase (c.reason)) << c.what << ": " << error;
        EXPECT_EQ (target.loadFileAsString(), "the old, good file") << c.what;
        EXPECT_EQ (namesIn (home.root), juce::StringArray ({ "home", "state.json" })) << c.what;
    }
}

TEST (ReplaceFile, InterruptedAndShortWritesStillWriteEverything)
{
    bramo::test::TempHome home;
    FaultySystem faults;
    // Three EINTR results before the first byte, then at most 333 bytes per call: 48,890 bytes
    // need at least 147 writes, each starting where the last one stopped.
    Faults::interruptions = 3;
    Faults::bytesPerCall = 333;

    const auto target = home.root.getChildFile ("state.json");
    const auto text = bigText();
    ASSERT_EQ (replaceFileWithData (target, text.data(), text.size()), "");
    EXPECT_EQ (target.loadFileAsString().toStdString(), text);
}

TEST (ReplaceFile, ATargetThatIsAFolderIsRefused)
{
    bramo::test::TempHome home;
    const auto target = home.root.getChildFile ("state.json");
    target.createDirectory();
    // The inner file would be lost if the folder were cleared away to make room for the new file.
    target.getChildFile ("inner").replaceWithText ("keep");
    EXPECT_NE (replaceFileWithText (target, "x", false), "");
    EXPECT_EQ (target.getChildFile ("inner").loadFileAsString(), "keep");
}

//==============================================================================
TEST (StateSave, AWriteFailingPartWayKeepsTheOldStateFile)
{
    StateRig rig;
    rig.state->theme = 1;
    ASSERT_EQ (rig.state->save(), "");
    const auto good = rig.home.stateFile().loadFileAsString();

    // Set up after the good save, so the byte count starts at zero for the save that is to fail.
    // That save must be longer than 5000 bytes for the limit to be met.
    FaultySystem faults;
    Faults::bytesBeforeFailure = 5000;
    Faults::bytesPerCall = 512;
    Faults::writeError = ENOSPC;
    rig.state->theme = 2;
    const auto error = rig.state->save();
    EXPECT_TRUE (error.contains ("No space left on device")) << error;
    EXPECT_EQ (rig.home.stateFile().loadFileAsString(), good);
    EXPECT_EQ (namesIn (rig.home.stateFile().getParentDirectory()), juce::StringArray ({ "state.json" }));

    // The next save tries again and succeeds.
    Faults::bytesBeforeFailure = SIZE_MAX;
    // Lifting the limit is enough: writeError is still ENOSPC, but it is looked at only once the
    // limit is reached.
    EXPECT_EQ (rig.state->save(), "");
    // Moved away from 2, so the value checked below can come only from the file.
    rig.state->theme = 0;
    rig.state->load();
    EXPECT_EQ (rig.state->theme, 2);
}

TEST (StateSave, AFullFolderKeepsTheOldStateFile)
{
    StateRig rig;
    SmallFileSystem small (rig.home.root.getChildFile ("small"), "64k");
    if (! small.mounted)
        GTEST_SKIP() << "mounting a small file system needs root";

    // The state's configuration folder lies on the small file system.
    ::setenv ("XDG_CONFIG_HOME", small.point.getChildFile (".config").getFullPathName().toRawUTF8(), 1);
    const auto stateFile = small.point.getChildFile (".config/Kalvor Tessel/state.json");
    // Written before fillUp, while there is still room for it.
    writeText (stateFile, R"({"version": 2, "theme": 1})");
    fillUp (small.point);

    const auto error = rig.state->save();
    EXPECT_TRUE (error.contains ("No space left on device")) << error;
    EXPECT_EQ (stateFile.loadFileAsString(), R"({"version": 2, "theme": 1})");
    EXPECT_EQ (namesIn (stateFile.getParentDirectory()), juce::StringArray ({ "state.json" }));
}

TEST (StateSave, AReadOnlyFolderKeepsTheOldStateFile)
{
    StateRig rig;
    const auto stateFile = rig.home.stateFile();
    writeText (stateFile, R"({"version": 2, "theme": 1})");

    SmallFileSystem small (rig.home.root.getChildFile ("ro"), "256k");
    const auto folder = stateFile.getParentDirectory();
    // Two ways to get a read-only folder: a remounted tmpfs where mounting is allowed, or else
    // mode 0555. The latter does not stop root, so root without mounting skips the test.
    bool readOnly = false;
    if (small.mounted)
    {
        // The config folder moves onto a file system that is then made read-only.
        ::setenv ("XDG_CONFIG_HOME", small.point.getChildFile (".config").getFullPathName().toRawUTF8(), 1);
        writeText (small.point.getChildFile (".config/Kalvor Tessel/state.json"), R"({"version": 2, "theme": 1})");
        readOnly = small.makeReadOnly();
    }
    else if (::geteuid() != 0)
    {
        readOnly = ::chmod (folder.getFullPathName().toRawUTF8(), 0555) == 0;
    }
    if (! readOnly)
        GTEST_SKIP() << "no way to make a folder read-only here";

    // Asked for anew, because XDG_CONFIG_HOME may have changed since stateFile was taken; in the
    // mounted case the file lies on the small file system.
    const auto file = rig.state->getStateFile();
    const auto error = rig.state->save();
    EXPECT_NE (error, "");
    EXPECT_TRUE (error.contains ("Read-only file system") || error.contains ("Permission denied")) << error;
    EXPECT_EQ (file.loadFileAsString(), R"({"version": 2, "theme": 1})");
    EXPECT_EQ (namesIn (file.getParentDirectory()), juce::StringArray ({ "state.json" }));

    // With mode 0555 the entries of the folder could not be deleted when the home is cleaned up.
    if (! small.mounted)
        ::chmod (folder.getFullPathName().toRawUTF8(), 0755);
}

TEST (StateSave, ATakeoverCutShortLeavesNoCurrentFileAndIsTriedAgain)
{
    StateRig rig;
    const auto earlier = rig.home.earlierStateFile();
    const auto text = juce::String (R"({"version": 2, "theme": 2, "engine": {"masterType": "X"}})");
    writeText (earlier, text);
    {
        // The inner scope ends the faults before load, so that the second attempt meets a working
        // system.
        FaultySystem faults;
        Faults::bytesBeforeFailure = 10;
        Faults::writeError = EIO;
        // Asking for the path is what copies the earlier file over. With the copy cut off after 10
        // bytes the path is still the current one, but no partial file may stand there, or it
        // would later be taken for the user's settings.
        EXPECT_EQ (rig.state->getStateFile(), rig.home.stateFile());
        EXPECT_FALSE (rig.home.stateFile().exists());
    }
    rig.state->load();
    EXPECT_EQ (rig.state->theme, 2);
    // Equal to the last character, so the earlier file is copied as it is and not parsed and
    // written out again. The earlier file itself stays in place.
    EXPECT_EQ (rig.home.stateFile().loadFileAsString(), text);
    EXPECT_EQ (earlier.loadFileAsString(), text);
}
