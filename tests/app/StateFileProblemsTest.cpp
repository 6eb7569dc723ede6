/*
 * Covers what happens to the user's state file when load cannot use it or save cannot write it. An
 * unreadable or outdated file is renamed in its own folder at load time, so the defaults saved
 * later go to a new file and the old bytes remain. Reports gathers the messages sent through
 * onStateFileProblem, and the tests count them, because each problem is to be told once and not at
 * every start or timed save. The last test checks the rule for file modes that these saves rely
 * on.
 */
#include "AppTestSupport.h"
#include "app/ReplaceFile.h"

#include <optional>
#include <sys/stat.h>
#include <unistd.h>

using namespace bramo;
using bramo::test::StateRig;
using bramo::test::writeText;

namespace
{
const std::vector<bramo::test::TypeSpec> machine { { "Windows Audio", { "Speakers" }, { "Mic" } } };

// Collects what the state tells the user.
struct Reports
{
    explicit Reports (ui::AppState& state)
    {
        // The callback keeps a pointer to this object, so it must stay where it is and the state
        // must not report after it is gone. The tests declare it after the rig and use both in the
        // same scope.
        state.onStateFileProblem = [this] (const juce::String& text) { texts.add (text); };
    }
    juce::StringArray texts;
};

juce::Array<juce::File> keptFiles (const juce::File& stateFile)
{
    // Matches the files set aside as unreadable; those kept for an old version carry "surum" in
    // their name and are looked up separately.
    return stateFile.getParentDirectory().findChildFiles (juce::File::findFiles, false, "state.json.bozuk-*",
                                                          juce::File::FollowSymlinks::no);
}

juce::MemoryBlock bytesOf (const juce::File& file)
{
    juce::MemoryBlock data;
    file.loadFileAsData (data);
    return data;
}

void writeBytes (const juce::File& file, const std::string& bytes)
{
    // In a fresh rig nothing may have been saved yet, so the folder might not exist.
    file.getParentDirectory().createDirectory();
    juce::FileOutputStream out (file);
    ASSERT_TRUE (out.openedOk());
    // A JUCE output stream opens an existing file at its end. Going back to the start and
    // truncating replaces the content, where otherwise the bytes would be appended.
    out.setPosition (0);
    out.truncate();
    // Written raw, as some cases hold bytes that are not valid UTF-8 and would not survive a trip
    // through juce::String.
    out.write (bytes.data(), bytes.size());
}

mode_t modeOf (const juce::File& file)
{
    struct stat st
    {};
    ::stat (file.getFullPathName().toRawUTF8(), &st);
    return st.st_mode & 07777;
}

mode_t programMode()
{
    // The umask can be read only by setting it, so a value is put in for a moment and the old one
    // restored at once.
    const auto mask = ::umask (022);
    ::umask (mask);
    // The mode a new file gets: 0644 under a umask of 022, 0600 under 077.
    return 0644 & ~mask;
}

// A whole state file as the program writes it, with a theme that differs from the default.
std::string goodStateText()
{
    StateRig rig (machine);
    rig.state->theme = 2;
    rig.state->trackNames[0] = "Mikrofon";
    // EXPECT and not ASSERT, since ASSERT returns without a value and does not compile in a
    // function that returns a string.
    EXPECT_EQ (rig.state->save(), "");
    return rig.home.stateFile().loadFileAsString().toStdString();
}
} // namespace

//==============================================================================
TEST (StateFileKept, AnUnreadableFileIsMovedAsideBeforeTheDefaultsAreSaved)
{
    const auto good = goodStateText();
    std::string brokenByte = good;
    // 0xff occurs nowhere in valid UTF-8, so one changed byte in the middle spoils a text that is
    // otherwise whole.
    brokenByte[good.size() / 2] = '\xff';
    std::string nanWord = good;
    // The ten characters replaced are the key, colon, space and digit just as the writer puts them
    // out. Should the format change, find returns npos and replace throws, so the case cannot
    // quietly test an unchanged file.
    nanWord.replace (nanWord.find ("\"theme\": 2"), 10, "\"theme\": NaN");

    struct Case
    {
        const char* what;
        std::string bytes;
    };
    const Case cases[] = {
        { "cut in half", good.substr (0, good.size() / 2) },
        { "one broken byte", brokenByte },
        { "NaN word", nanWord },
        { "UTF-16 byte-order mark before UTF-8 text", "\xff\xfe" + good },
        { "not an object", "[1, 2, 3]" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        StateRig rig (machine);
        Reports reports (*rig.state);
        const auto stateFile = rig.home.stateFile();
        writeBytes (stateFile, c.bytes);

        // The file is moved at load and not at the next save, so no save can come first and
        // overwrite it.
        rig.state->load();
        EXPECT_FALSE (rig.state->setupDone) << "read as a first run";
        // The good text holds theme 2, so 0 shows that nothing was taken from the parts that could
        // still be read.
        EXPECT_EQ (rig.state->theme, 0);

        const auto kept = keptFiles (stateFile);
        // ASSERT, because kept[0] is used from here on.
        ASSERT_EQ (kept.size(), 1);
        EXPECT_EQ (rig.state->keptStateFile, kept[0]);
        EXPECT_FALSE (stateFile.exists());
        ASSERT_EQ (reports.texts.size(), 1);
        EXPECT_TRUE (reports.texts[0].contains (kept[0].getFullPathName())) << reports.texts[0];

        // The defaults go to a new file; the kept one is the user's, byte for byte.
        ASSERT_EQ (rig.state->save(), "");
        EXPECT_EQ (modeOf (stateFile), programMode());
        EXPECT_EQ (bytesOf (kept[0]), juce::MemoryBlock (c.bytes.data(), c.bytes.size()));

        // The next start reads the new file and keeps nothing more.
        rig.state->load();
        EXPECT_EQ (keptFiles (stateFile).size(), 1);
        EXPECT_EQ (reports.texts.size(), 1);
    }
}

TEST (StateFileKept, AFileWithModeZeroIsReplacedByOneTheNextStartCanRead)
{
    StateRig rig (machine);
    Reports reports (*rig.state);
    const auto stateFile = rig.home.stateFile();
    writeBytes (stateFile, goodStateText());
    ::chmod (stateFile.getFullPathName().toRawUTF8(), 0);

    rig.state->load();
    // Root can read a file whatever its mode, so for root it loads normally and nothing is set
    // aside. On both ways the save below must leave a file with the program's mode.
    if (::geteuid() != 0)
    {
        // Unreadable for its owner: kept aside as it is, mode and all.
        const auto kept = keptFiles (stateFile);
        ASSERT_EQ (kept.size(), 1);
        EXPECT_EQ (modeOf (kept[0]), 0u);
        EXPECT_EQ (reports.texts.size(), 1);
    }
    ASSERT_EQ (rig.state->save(), "");
    EXPECT_EQ (modeOf (stateFile), programMode());
}

TEST (StateFileKept, GoodEmptyAndMissingFilesAreNotKept)
{
    const auto good = goodStateText();
    // nullopt writes no file at all, while an empty string writes one of zero bytes. Neither holds
    // any settings to rescue, so neither is reported.
    const std::pair<const char*, std::optional<std::string>> cases[] = {
        { "good file", good },
        { "UTF-8 byte-order mark, which the reader skips", "\xef\xbb\xbf" + good },
        { "a newer version", R"({"version": 3, "theme": 2})" },
        { "empty file", "" },
        { "no file", std::nullopt },
    };
    for (const auto& [what, bytes] : cases)
    {
        SCOPED_TRACE (what);
        StateRig rig (machine);
        Reports reports (*rig.state);
        const auto stateFile = rig.home.stateFile();
        if (bytes.has_value())
            writeBytes (stateFile, *bytes);

        rig.state->load();
        EXPECT_TRUE (keptFiles (stateFile).isEmpty());
        EXPECT_TRUE (reports.texts.isEmpty()) << reports.texts.joinIntoString ("|");
        EXPECT_EQ (rig.state->keptStateFile, juce::File());
        // Loading by itself neither creates the file nor removes it.
        EXPECT_EQ (stateFile.exists(), bytes.has_value());
    }
}

// A file of an older format version is not read, but it is the user's settings
// all the same: kept under a name that says its version, and told once.
TEST (StateFileKept, AnOutdatedFileIsKeptUnderItsVersionAndToldOnce)
{
    // The version is read leniently: a missing one counts as 0 and "1" in quotes as 1. It ends up
    // in the name of the kept file.
    const std::pair<std::string, const char*> cases[] = {
        { R"({"version": 1, "theme": 2, "stripNames": ["Eski"]})", "state.json.surum-1-" },
        { R"({"theme": 2})", "state.json.surum-0-" },
        { R"({"version": "1", "theme": 2})", "state.json.surum-1-" },
    };
    for (const auto& [bytes, prefix] : cases)
    {
        SCOPED_TRACE (bytes);
        StateRig rig (machine);
        Reports reports (*rig.state);
        const auto stateFile = rig.home.stateFile();
        writeBytes (stateFile, bytes);

        rig.state->load();
        EXPECT_FALSE (rig.state->setupDone) << "read as a first run";
        EXPECT_EQ (rig.state->theme, 0);

        const auto kept = stateFile.getParentDirectory().findChildFiles (
            juce::File::findFiles, false, juce::String (prefix) + "*", juce::File::FollowSymlinks::no);
        ASSERT_EQ (kept.size(), 1);
        EXPECT_EQ (rig.state->keptStateFile, kept[0]);
        EXPECT_FALSE (stateFile.exists());
        ASSERT_EQ (reports.texts.size(), 1);
        // The wording tells the user that the format is old, so the path alone would not be
        // enough.
        EXPECT_TRUE (reports.texts[0].contains (fromUtf8 ("eski bir biçimde"))) << reports.texts[0];
        EXPECT_TRUE (reports.texts[0].contains (kept[0].getFullPathName())) << reports.texts[0];

        ASSERT_EQ (rig.state->save(), "");
        EXPECT_EQ (bytesOf (kept[0]), juce::MemoryBlock (bytes.data(), bytes.size()));
        rig.state->load();
        EXPECT_EQ (reports.texts.size(), 1);
        // Exactly the kept file and the newly saved state.json; the second load has set nothing
        // more aside.
        EXPECT_EQ (stateFile.getParentDirectory().getNumberOfChildFiles (juce::File::findFiles), 2);
    }
}

TEST (StateFileKept, TwoUnreadableFilesInOneSecondAreBothKept)
{
    // There is no save in between: the first load moves the file away and the second finds a new
    // one. Both can fall within the same second, so the kept names must differ by more than the
    // time, or the second rename would replace the first file.
    StateRig rig (machine);
    const auto stateFile = rig.home.stateFile();
    writeBytes (stateFile, "{ first");
    rig.state->load();
    writeBytes (stateFile, "{ second");
    rig.state->load();

    const auto kept = keptFiles (stateFile);
    ASSERT_EQ (kept.size(), 2);
    juce::StringArray texts;
    for (const auto& f : kept)
        texts.add (f.loadFileAsString());
    // The search returns files in no fixed order.
    texts.sort (false);
    EXPECT_EQ (texts, juce::StringArray ({ "{ first", "{ second" }));
}

TEST (StateFileKept, AFileThatCannotBeMovedAsideIsStillReported)
{
    if (::geteuid() == 0)
        GTEST_SKIP() << "root renames in a read-only folder";
    StateRig rig (machine);
    Reports reports (*rig.state);
    const auto stateFile = rig.home.stateFile();
    writeBytes (stateFile, "{ cut");
    const auto folder = stateFile.getParentDirectory().getFullPathName().toRawUTF8();
    ASSERT_EQ (::chmod (folder, 0555), 0);

    // Renaming needs write permission on the folder, while the file itself can still be read. It
    // stays where it is, and the message has to carry the system's reason.
    rig.state->load();
    EXPECT_EQ (stateFile.loadFileAsString(), "{ cut");
    ASSERT_EQ (reports.texts.size(), 1);
    EXPECT_TRUE (reports.texts[0].contains ("Permission denied")) << reports.texts[0];
    ::chmod (folder, 0755);
}

//==============================================================================
TEST (StateSaveReport, AFailedSaveIsReportedOnceUntilASaveWorksAgain)
{
    StateRig rig (machine);
    Reports reports (*rig.state);
    const auto stateFile = rig.home.stateFile();

    // A folder in the file's place: the shut-down save and every timed save fail.
    stateFile.createDirectory();
    EXPECT_NE (rig.state->save(), "");
    // The second failure in a row must add no message, or a lasting fault would bring one with
    // every timed save.
    EXPECT_NE (rig.state->save(), "");
    ASSERT_EQ (reports.texts.size(), 1);
    EXPECT_TRUE (reports.texts[0].startsWith (fromUtf8 ("Ayarlar kaydedilemedi: "))) << reports.texts[0];
    EXPECT_TRUE (reports.texts[0].contains (stateFile.getFullPathName()));

    // A save that works is silent, but it makes the next failure count as new.
    stateFile.deleteRecursively();
    EXPECT_EQ (rig.state->save(), "");
    EXPECT_EQ (reports.texts.size(), 1);

    // The good save left a plain file under this name, which must go before a folder can take its
    // place.
    stateFile.deleteFile();
    stateFile.createDirectory();
    EXPECT_NE (rig.state->save(), "");
    EXPECT_EQ (reports.texts.size(), 2) << "a new failure after a good save is told again";
}

TEST (ReplaceFileMode, AFileItsOwnerCannotReadGetsTheProgramsMode)
{
    // The owner's read bit, 0400, decides. 0200 and 0070 lack it and get the program's mode,
    // though others might read the file; 0640 and 0400 have it and are kept. A 0400 file can still
    // be replaced even though its owner may not write to it.
    const std::pair<mode_t, mode_t> cases[] = {
        { 0000, programMode() }, { 0200, programMode() }, { 0070, programMode() },
        { 0600, 0600 },          { 0640, 0640 },          { 0400, 0400 },
    };
    for (const auto& [before, after] : cases)
    {
        SCOPED_TRACE (before);
        bramo::test::TempHome home;
        const auto target = home.root.getChildFile ("pencere.json");
        writeText (target, "old");
        ::chmod (target.getFullPathName().toRawUTF8(), before);
        ASSERT_EQ (replaceFileWithText (target, "new", false), "");
        EXPECT_EQ (modeOf (target), after);
        ::chmod (target.getFullPathName().toRawUTF8(), 0644);
        EXPECT_EQ (target.loadFileAsString(), "new");
    }
}
