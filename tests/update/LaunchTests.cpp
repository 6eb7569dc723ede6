#include "FakePipeServer.h"
#include "update/UpdateLaunch.h"
#include "update/UpdatePipeClient.h"
#include "platform/Folders.h"
#include "support/OtherUser.h"
#include "support/TempDir.h"
#include "support/Wait.h"

#include <chrono>
#include <cstdlib>
#include <optional>
#include <thread>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace bramo::guncelleme;

TEST (UpdateLaunch, ArgumentsWithAndWithoutTray)
{
    const juce::File mixer ("/opt/Kalvor Tessel/Kalvor Tessel");
    using Args = std::vector<std::string>;
    EXPECT_EQ (updateWindowArguments (mixer, false),
               (Args { "--guncelle", "--hedef", "/opt/Kalvor Tessel/Kalvor Tessel" }));
    EXPECT_EQ (updateWindowArguments (mixer, true),
               (Args { "--guncelle", "--tray", "--hedef", "/opt/Kalvor Tessel/Kalvor Tessel" }));
}

// The update window gets the mixer's path as one argument, whatever its folders are called.
TEST (UpdateLaunch, TheUpdateWindowIsStartedWithoutAShell)
{
    testsupport::TempDir dir;
    const juce::File root (juce::String (dir.path()));
    const auto folder = root.getChildFile ("a \"b\" $(touch ele) `touch ele2`; touch ele3");
    const auto mixer = folder.getChildFile ("Kalvor Tessel");
    const auto prepared = folder.getChildFile (updateWindowFolderName).getChildFile (updateWindowProgramName);
    const auto record = root.getChildFile ("args.txt");
    ASSERT_TRUE (mixer.create());
    ASSERT_TRUE (prepared.create());
    ASSERT_TRUE (prepared.replaceWithText ("#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done > \""
                                               + record.getFullPathName() + ".tmp\"\nmv \"" + record.getFullPathName()
                                               + ".tmp\" \"" + record.getFullPathName() + "\"\n",
                                           false, false, "\n"));
    ASSERT_TRUE (prepared.setExecutePermission (true));

    ASSERT_TRUE (startUpdateWindow (mixer, root, true));
    testsupport::eventually ([&] { return record.existsAsFile(); }, 10000);
    juce::StringArray lines;
    lines.addLines (record.loadFileAsString());
    lines.removeEmptyStrings();
    EXPECT_EQ (lines.joinIntoString ("\n"), "--guncelle\n--tray\n--hedef\n" + mixer.getFullPathName());
    for (const auto* planted : { "ele", "ele2", "ele3" })
        EXPECT_FALSE (juce::File::getCurrentWorkingDirectory().getChildFile (planted).exists()) << planted;
    EXPECT_FALSE (startedFromTray ("--guncelle --hedef x"));
    EXPECT_TRUE (startedFromTray ("--guncelle --tray --hedef x"));
}

TEST (UpdateLaunch, ThePreparedCopyElseAFreshCopyInAFolderOfOurOwn)
{
    testsupport::TempDir dir;
    const juce::File root (juce::String (dir.path()));
    const auto mixer = root.getChildFile ("app/Kalvor Tessel");
    const auto temp = root.getChildFile ("tmp");
    ASSERT_TRUE (temp.createDirectory());
    ASSERT_TRUE (mixer.create());
    ASSERT_TRUE (mixer.replaceWithText ("mixer v2"));

    // An old copy is replaced.
    ASSERT_TRUE (temp.getChildFile (updateWindowProgramName).replaceWithText ("old"));
    const auto copy = updateWindowProgram (mixer, temp);
    EXPECT_EQ (copy, temp.getChildFile (updateWindowProgramName));
    EXPECT_EQ (copy.loadFileAsString(), "mixer v2");

    const auto prepared = mixer.getSiblingFile (updateWindowFolderName).getChildFile (updateWindowProgramName);
    ASSERT_TRUE (prepared.create());
    EXPECT_EQ (updateWindowProgram (mixer, temp), prepared);

    // A folder of that name is no program; a missing mixer cannot be copied.
    ASSERT_TRUE (prepared.deleteFile());
    ASSERT_TRUE (prepared.createDirectory());
    EXPECT_EQ (updateWindowProgram (mixer, temp), copy);
    EXPECT_EQ (updateWindowProgram (root.getChildFile ("yok/Kalvor Tessel"), temp), juce::File());
}

namespace
{
// Sets an environment variable for one test and puts the old value back.
class ScopedEnv
{
public:
    ScopedEnv (const char* variable, const std::string& value) : name (variable)
    {
        if (const char* v = std::getenv (variable))
            old = v;
        ::setenv (variable, value.c_str(), 1);
    }
    ~ScopedEnv()
    {
        if (old)
            ::setenv (name, old->c_str(), 1);
        else
            ::unsetenv (name);
    }

private:
    const char* name;
    std::optional<std::string> old;
};
} // namespace

// Another account of the machine can write the temporary folder: nothing it
// plants there, under the copy's name or anywhere, keeps the update window from
// starting or is started in its place, and the copy goes only where no other
// account can write.
TEST (UpdateLaunch, ThePlantsOfAnotherAccountNeitherStopTheCopyNorRun)
{
    KALVOR_SKIP_UNLESS_ROOT();
    const std::vector<std::pair<std::string, std::vector<std::string>>> plants = {
        { "a folder under the copy's name", { "/bin/mkdir", "-p", "{name}/x" } },
        { "a link under the copy's name", { "/bin/ln", "-s", "{evil}", "{name}" } },
        { "its own program under the copy's name", { "/bin/cp", "{evil}", "{name}" } },
    };
    for (const auto& [what, plant] : plants)
    {
        SCOPED_TRACE (what);
        testsupport::TempDir dir;
        const juce::File root (juce::String (dir.path()));
        ASSERT_EQ (::chmod (dir.path().c_str(), 0755), 0);
        const auto shared = root.getChildFile ("tmp");
        ASSERT_TRUE (shared.createDirectory());
        ASSERT_EQ (::chmod (shared.getFullPathName().toRawUTF8(), 01777), 0);
        ScopedEnv tmp ("TMPDIR", shared.getFullPathName().toStdString());
        ScopedEnv user ("KALVOR_USER_DIR", root.getChildFile ("kullanici").getFullPathName().toStdString());

        // The mixer records how it was started.
        const auto record = root.getChildFile ("calisti.txt");
        const auto mixer = root.getChildFile ("app/Kalvor Tessel");
        ASSERT_TRUE (mixer.create());
        ASSERT_TRUE (mixer.replaceWithText ("#!/bin/sh\nprintf '%s\\n' \"$0\" \"$@\" > \"" + record.getFullPathName()
                                                + ".tmp\"\nmv \"" + record.getFullPathName() + ".tmp\" \""
                                                + record.getFullPathName() + "\"\n",
                                            false, false, "\n"));
        ASSERT_TRUE (mixer.setExecutePermission (true));

        // What the other account would have run in the user's name.
        const auto evil = shared.getChildFile ("kotu.sh").getFullPathName().toStdString();
        const auto evilRan = shared.getChildFile ("kotu-calisti").getFullPathName().toStdString();
        ASSERT_EQ (testsupport::runAsOtherUser (
                       { "/bin/sh", "-c", "printf '#!/bin/sh\\ntouch \"%s\"\\n' \"$1\" > \"$2\" && chmod 755 \"$2\"",
                         "sh", evilRan, evil }),
                   0);
        std::vector<std::string> command;
        for (auto arg : plant)
        {
            if (arg == "{evil}")
                arg = evil;
            else if (arg.rfind ("{name}", 0) == 0)
                arg = shared.getChildFile (updateWindowProgramName).getFullPathName().toStdString() + arg.substr (6);
            command.push_back (arg);
        }
        ASSERT_EQ (testsupport::runAsOtherUser (command), 0);

        ASSERT_TRUE (startUpdateWindow (mixer, updateWindowCopyFolder(), false));
        ASSERT_TRUE (testsupport::eventually ([&] { return record.existsAsFile(); }, 10000));
        juce::StringArray lines;
        lines.addLines (record.loadFileAsString());
        const juce::File started (lines[0]);
        EXPECT_EQ (started.getFileName(), updateWindowProgramName);
        EXPECT_TRUE (started.isAChildOf (juce::File (juce::String (platform::userDir())))) << lines[0];
        struct stat st
        {};
        ASSERT_EQ (::stat (started.getParentDirectory().getFullPathName().toRawUTF8(), &st), 0);
        EXPECT_EQ (st.st_uid, ::geteuid());
        EXPECT_EQ (st.st_mode & 022, 0u) << "others may write where the copy is started";
        EXPECT_EQ (lines[1], "--guncelle");
        EXPECT_FALSE (juce::File (juce::String (evilRan)).exists()) << "the other account's program ran";
    }
}

// A folder that others may write is no place for the copy, and a link left
// where the copy goes is replaced, never written through.
TEST (UpdateLaunch, TheCopyIsMadeOnlyInAPrivateFolderAndNeverThroughALink)
{
    testsupport::TempDir dir;
    const juce::File root (juce::String (dir.path()));
    const auto mixer = root.getChildFile ("app/Kalvor Tessel");
    ASSERT_TRUE (mixer.create());
    ASSERT_TRUE (mixer.replaceWithText ("mixer v3"));

    const auto open = root.getChildFile ("acik");
    ASSERT_TRUE (open.createDirectory());
    ASSERT_EQ (::chmod (open.getFullPathName().toRawUTF8(), 0777), 0);
    EXPECT_EQ (updateWindowProgram (mixer, open), juce::File());
    EXPECT_FALSE (open.getChildFile (updateWindowProgramName).exists());

    const auto own = root.getChildFile ("kendi");
    const auto elsewhere = root.getChildFile ("baska.txt");
    ASSERT_TRUE (elsewhere.replaceWithText ("dokunulmadi"));
    ASSERT_TRUE (own.createDirectory());
    ASSERT_TRUE (elsewhere.createSymbolicLink (own.getChildFile (updateWindowProgramName), false));
    const auto copy = updateWindowProgram (mixer, own);
    EXPECT_EQ (copy, own.getChildFile (updateWindowProgramName));
    EXPECT_FALSE (copy.isSymbolicLink());
    EXPECT_EQ (copy.loadFileAsString(), "mixer v3");
    EXPECT_EQ (elsewhere.loadFileAsString(), "dokunulmadi");
    EXPECT_EQ (::access (copy.getFullPathName().toRawUTF8(), X_OK), 0);
}

TEST (UpdateLaunch, TargetFromHedefOrTwoFoldersAbove)
{
    testsupport::TempDir dir;
    const juce::File root (juce::String (dir.path()));
    const auto mixer = root.getChildFile ("app/Kalvor Tessel");
    const auto self = root.getChildFile ("app/guncelleme/Kalvor Tessel Guncelleme.exe");
    ASSERT_TRUE (mixer.create());
    const auto other = root.getChildFile ("baska yer/Kalvor Tessel");
    ASSERT_TRUE (other.create());
    const std::pair<juce::String, juce::File> cases[] = {
        { "--guncelle --hedef \"" + other.getFullPathName() + "\"", other },
        { "--guncelle", mixer },
        { "--guncelle --hedef", mixer },
        { "--guncelle --hedef \"" + root.getFullPathName() + "\"", mixer },
        { "--guncelle --hedef \"" + root.getChildFile ("yok").getFullPathName() + "\"", mixer },
        { "--guncelle --HEDEF \"" + other.getFullPathName() + "\"", mixer },
    };
    for (const auto& [line, target] : cases)
        EXPECT_EQ (updateTarget (line, self), target) << line;
}

TEST (UpdateLaunch, CheckNowGivesUpOnAServiceStuckChecking)
{
    testsupport::TempDir systemDir;
    ::setenv ("KALVOR_SYSTEM_DIR", systemDir.path().c_str(), 1);
    ::setenv ("KALVOR_SERVICE_UID", std::to_string (::getuid()).c_str(), 1);
    updateclienttest::FakeServer stuck ("asama=denetleniyor\nyeni=\n", true, true);
    std::vector<juce::String> commands;
    const auto start = std::chrono::steady_clock::now();
    const auto d = checkNow ([&] (const juce::String& c) {
        commands.push_back (c);
        return queryService (c);
    });
    const auto took = std::chrono::steady_clock::now() - start;
    EXPECT_EQ (d.asama, "denetleniyor");
    EXPECT_GE (took, std::chrono::milliseconds (2500));
    EXPECT_LT (took, std::chrono::milliseconds (4500));
    ASSERT_GE (commands.size(), 10u);
    EXPECT_EQ (commands.front(), "denetle");
    EXPECT_EQ (commands.back(), "durum");
}

TEST (UpdateLaunch, CheckNowEndsAtTheFirstSettledAnswer)
{
    int calls = 0;
    const auto d = checkNow ([&] (const juce::String&) {
        Durum r;
        r.yanitAlindi = true;
        r.asama = ++calls < 3 ? "bos" : "hazir";
        r.yeni = "1.1.0";
        return r;
    });
    EXPECT_EQ (calls, 3);
    EXPECT_TRUE (d.isUpdateUnderway());
    EXPECT_FALSE (checkNow ([] (const juce::String&) { return Durum {}; }).yanitAlindi);
}
