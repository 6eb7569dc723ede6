#include "FakePipeServer.h"
#include "update/UpdateLaunch.h"
#include "update/UpdatePipeClient.h"
#include "support/TempDir.h"

#include <chrono>
#include <cstdlib>
#include <thread>
#include <gtest/gtest.h>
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
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds (10);
    while (! record.existsAsFile() && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for (std::chrono::milliseconds (20));
    juce::StringArray lines;
    lines.addLines (record.loadFileAsString());
    lines.removeEmptyStrings();
    EXPECT_EQ (lines.joinIntoString ("\n"), "--guncelle\n--tray\n--hedef\n" + mixer.getFullPathName());
    for (const auto* planted : { "ele", "ele2", "ele3" })
        EXPECT_FALSE (juce::File::getCurrentWorkingDirectory().getChildFile (planted).exists()) << planted;
    EXPECT_FALSE (startedFromTray ("--guncelle --hedef x"));
    EXPECT_TRUE (startedFromTray ("--guncelle --tray --hedef x"));
}

TEST (UpdateLaunch, ThePreparedCopyElseAFreshCopyInTheTemporaryFolder)
{
    testsupport::TempDir dir;
    const juce::File root (juce::String (dir.path()));
    const auto mixer = root.getChildFile ("app/Kalvor Tessel");
    const auto temp = root.getChildFile ("tmp");
    ASSERT_TRUE (temp.createDirectory());
    ASSERT_TRUE (mixer.create());
    ASSERT_TRUE (mixer.replaceWithText ("mixer v2"));

    // An old copy in the temporary folder is replaced.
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
