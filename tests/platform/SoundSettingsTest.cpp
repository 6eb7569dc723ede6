// The desktop's sound settings: the program found in PATH, started with its
// argument vector; nothing at all when none is installed.
#include "TestSupport.h"

#include "platform/SoundSettings.h"
#include "support/Wait.h"

#include <fstream>
#include <sstream>
#include <sys/stat.h>

namespace platformtest
{

namespace
{
// PATH is replaced by one empty folder, so sound programs installed on the machine cannot affect
// the result.
class SoundSettings : public TempFolders
{
protected:
    void SetUp() override
    {
        // Must come first, since bin is built from the root that it sets.
        TempFolders::SetUp();
        const char* old = std::getenv ("PATH");
        savedPath = old != nullptr ? old : "";
        bin = root + "/bin";
        std::filesystem::create_directories (bin);
        setenv ("PATH", bin.c_str(), 1);
    }

    void TearDown() override { setenv ("PATH", savedPath.c_str(), 1); }

    // A stand-in settings program that writes its arguments, one a line, to a file.
    std::string fakeProgram (const std::string& name, bool executable = true)
    {
        const auto record = root + "/" + name + ".args";
        // The arguments go to a .tmp file that is then renamed, so a reader waiting for the record
        // never sees it half written. mv needs its full path because PATH holds only the test's
        // folder.
        std::ofstream (bin + "/" + name) << "#!/bin/sh\nfor a in \"$@\"; do echo \"$a\"; done > \"" << record
                                         << ".tmp\"\n/bin/mv \"" << record << ".tmp\" \"" << record << "\"\n";
        ::chmod ((bin + "/" + name).c_str(), executable ? 0755 : 0644);
        return record;
    }

    static std::string waitForFile (const std::string& path)
    {
        // The outcome of the wait is not checked: if the file never comes, the text is empty and
        // the caller's comparison fails.
        testsupport::eventually ([&] { return std::filesystem::exists (path); }, patienceMs, 10);
        std::ifstream in (path);
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }

    std::string savedPath, bin;
};
} // namespace

TEST_F (SoundSettings, NothingInstalledOpensNothing)
{
    EXPECT_TRUE (platform::soundSettingsCommand (true).empty());
    EXPECT_TRUE (platform::soundSettingsCommand (false).empty());
    EXPECT_FALSE (platform::openSoundSettings (true)) << "nothing installed is told";

    // A file of that name that cannot run is no program.
    fakeProgram ("pavucontrol", false);
    EXPECT_TRUE (platform::soundSettingsCommand (true).empty());
}

// Programs are added from the last choice to the first, and each newcomer must win over those
// already there. The order of preference is thus pavucontrol, gnome-control-center,
// systemsettings, mate-volume-control.
TEST_F (SoundSettings, TakesTheFirstInstalledProgram)
{
    // Without pavucontrol, the desktop's own settings.
    fakeProgram ("mate-volume-control");
    EXPECT_EQ (platform::soundSettingsCommand (false), (std::vector<std::string> { "mate-volume-control" }));
    fakeProgram ("systemsettings");
    EXPECT_EQ (platform::soundSettingsCommand (false),
               (std::vector<std::string> { "systemsettings", "kcm_pulseaudio" }));
    fakeProgram ("gnome-control-center");
    EXPECT_EQ (platform::soundSettingsCommand (true), (std::vector<std::string> { "gnome-control-center", "sound" }));
    fakeProgram ("pavucontrol");
    // The flag picks the tab: true, for app volume, opens 1 and false, for devices, opens 3.
    EXPECT_EQ (platform::soundSettingsCommand (true), (std::vector<std::string> { "pavucontrol", "--tab=1" }));
    EXPECT_EQ (platform::soundSettingsCommand (false), (std::vector<std::string> { "pavucontrol", "--tab=3" }));
}

TEST_F (SoundSettings, StartsThePlaybackTabForAppVolumeAndTheDevicesOtherwise)
{
    const auto record = fakeProgram ("pavucontrol");
    EXPECT_TRUE (platform::openSoundSettings (true));
    EXPECT_EQ (waitForFile (record), "--tab=1\n");

    // Without this the next wait would end at once on the old record and read "--tab=1" again.
    std::filesystem::remove (record);
    platform::openSoundSettings (false);
    EXPECT_EQ (waitForFile (record), "--tab=3\n");
}

} // namespace platformtest
