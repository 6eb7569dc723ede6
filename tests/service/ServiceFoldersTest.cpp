// The real service program on folders that others made or that it may not
// write, and two services on one system folder.

#include "guncelleme.h"
#include "guncelleme_denetim.h"
#include "protocol/CableMemoryLayout.h"

#include "support/Child.h"
#include "support/FreePort.h"
#include "support/OtherUser.h"

#include <arpa/inet.h>
#include <fstream>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sstream>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>

using testsupport::Child;
using testsupport::freePort;
using testsupport::TempDir;

namespace
{
// An upper bound in milliseconds for each wait on a service process, not a fixed delay.
constexpr int patienceMs = 20000;

// Reads in binary so that contents can be compared byte for byte. A file that is missing or can't
// be opened gives an empty string, so a check for expected text then fails without an exception.
std::string readAll (const std::string& path)
{
    std::ifstream in (path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// Asks for a new free port on each call. Two services in one test therefore get their own argument
// lists and are meant to meet only at the system folder, not at the port.
std::vector<std::string> serviceArgs()
{
    return { KALVOR_HIZMET, "konsol", "--pid-denetimsiz", "--port", std::to_string (freePort()) };
}

// The folders reach the service through environment variables, so they must be set before a Child
// is started. SetUp sets all four variables again for each test, which overwrites what the
// previous test left in this process.
class ServiceFolders : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Has to be checked first: with an empty path the names below would become "/sys" and
        // "/data" at the root of the machine.
        ASSERT_FALSE (dir.path().empty());
        ::chmod (dir.path().c_str(), 0755); // others may enter, as they may enter /run
        // Only names are chosen here and neither folder is created. A test that needs a folder
        // with a certain owner or mode makes it itself before starting the service.
        setFolders (dir.path() + "/sys", dir.path() + "/data");
        ::setenv ("KALVOR_USER_DIR", (dir.path() + "/user").c_str(), 1);
    }

    // Keeps the members and the environment in step, because the expected messages are built from
    // systemFolder and dataFolder. Changing only one side would make the tests look for the wrong
    // path.
    void setFolders (const std::string& system, const std::string& data)
    {
        systemFolder = system;
        dataFolder = data;
        ::setenv ("KALVOR_SYSTEM_DIR", system.c_str(), 1);
        ::setenv ("KALVOR_DATA_DIR", data.c_str(), 1);
        // The service's pipe is believed from the test's own user too.
        ::setenv ("KALVOR_SERVICE_UID", std::to_string (::getuid()).c_str(), 1);
    }

    TempDir dir;
    std::string systemFolder, dataFolder;
};
} // namespace

TEST_F (ServiceFolders, AsRootRefusesASystemFolderAnotherUserMadeAndWritesNothingThroughItsLink)
{
    KALVOR_SKIP_UNLESS_ROOT();
    // A root-owned file, held as a live mapping would be, and the other user's
    // folder with a link under the cable memory's name pointing at it.
    const auto target = dir.path() + "/hedef";
    // The file has the full size of the cable memory, so a mapping through the link would fit, and
    // a write of anything but 'A' would show in the comparison at the end.
    std::ofstream (target, std::ios::binary) << std::string (ortak::cableMemorySize, 'A');
    ::chmod (target.c_str(), 0644);
    // The shared lock lasts as long as this descriptor stays open, so it is closed only after the
    // service has exited and the file has been compared.
    const int holder = ::open (target.c_str(), O_RDONLY | O_CLOEXEC);
    ::flock (holder, LOCK_SH);
    ::chmod (dir.path().c_str(), 01777); // as /dev/shm is
    // Must follow the chmod to 01777, which is what lets the other user create a folder here.
    // Running mkdir as that user gives the folder uid 65534, the number the error line has to
    // name.
    ASSERT_EQ (testsupport::runAsOtherUser ({ "/bin/mkdir", systemFolder }), 0);
    ASSERT_EQ (testsupport::runAsOtherUser ({ "/bin/ln", "-s", target, systemFolder + "/KalvorTesselKablo" }), 0);

    Child service (serviceArgs());
    const auto line = service.waitForText ("HATA", patienceMs);
    EXPECT_NE (line.find ("klasör reddedildi: " + systemFolder + ": sahibi uid 65534, beklenen root"),
               std::string::npos)
        << line;
    EXPECT_EQ (service.wait (patienceMs), 1);
    // Read after the service has exited, so a late write can't slip past the comparison.
    EXPECT_EQ (readAll (target), std::string (ortak::cableMemorySize, 'A')) << "nothing reached the linked file";
    ::close (holder);
}

TEST_F (ServiceFolders, SecondServiceOnTheSameSystemFolderRefusesToStart)
{
    Child first (serviceArgs());
    // The first service must be listening before the second starts; otherwise either one could be
    // the one that gets the folder.
    ASSERT_NE (first.waitForText ("USB/IP dinleyici", patienceMs), "");

    Child second (serviceArgs());
    EXPECT_NE (second.waitForText ("HATA", patienceMs), "");
    EXPECT_EQ (second.wait (patienceMs), 1);
    // Counted over the whole output after the second service has exited: exactly one refusal
    // naming the folder, and no line about the shared memory or the pipe.
    int refusals = 0, others = 0;
    for (const auto& l : second.allLines())
    {
        refusals += l.find ("HATA: bu sistem klasöründe başka bir hizmet zaten çalışıyor: " + systemFolder)
                            != std::string::npos
                        ? 1
                        : 0;
        others += l.find ("ortak bellek") != std::string::npos || l.find ("borusu") != std::string::npos ? 1 : 0;
    }
    EXPECT_EQ (refusals, 1);
    EXPECT_EQ (others, 0) << "the second one touches neither the memory nor the pipe";

    // Closing its input ends a console service. Exit code 0 shows that the refused start did not
    // bring the first one down.
    first.closeStdin();
    EXPECT_EQ (first.wait (patienceMs), 0);
}

TEST_F (ServiceFolders, AsAnotherUserWithoutAWritableDataFolderSaysSoAndRunsOn)
{
    KALVOR_SKIP_UNLESS_ROOT();
    // The data folder is root's, as /var/lib/kalvor-tessel would be; the system
    // folder is one the user may make, named by KALVOR_SYSTEM_DIR.
    ::mkdir ((dir.path() + "/data").c_str(), 0755);
    ::mkdir ((dir.path() + "/acik").c_str(), 0777);
    ::chmod ((dir.path() + "/acik").c_str(), 0777);
    // Replaces the paths from SetUp before the service starts. The system and user folders lie
    // under "acik", whose chmod is needed because mkdir's mode is cut by the umask: with 022, 0777
    // would become 0755 and the other user could create nothing there.
    setFolders (dir.path() + "/acik/sys", dir.path() + "/data");
    ::setenv ("KALVOR_USER_DIR", (dir.path() + "/acik/user").c_str(), 1);

    Child service (testsupport::asOtherUser (serviceArgs()));
    const auto warning = service.waitForText ("günlük yazılamıyor", patienceMs);
    EXPECT_NE (warning.find (dataFolder), std::string::npos) << warning;
    EXPECT_NE (service.waitForText ("USB/IP dinleyici", patienceMs), "") << "and it goes on";
    service.closeStdin();
    // An unwritable log is only a warning, so the run still ends with exit code 0.
    EXPECT_EQ (service.wait (patienceMs), 0);
}

TEST_F (ServiceFolders, WithoutABuiltInKeyUpdatesAreOffButThePipeAnswers)
{
    // A zero first element means that no key is built in. With a key the texts expected below
    // would not apply, so the test is skipped.
    if (*guncelleme::UPDATE_PUBLIC_KEY != 0)
        GTEST_SKIP() << "this build carries an update key";
    // The updater runs inside the test process, and the client started below is a separate process
    // that asks it through the pipe. The program path names a file this test doesn't create.
    auto updater = guncelleme::start_updater (dir.path() + "/kalvor-hizmet", dataFolder);
    ASSERT_NE (updater, nullptr);
    EXPECT_EQ (guncelleme::update_check (*updater), "imza anahtarı yok");

    std::string reply;
    // A new client is started on each try until one exits with 0, since the first may come before
    // the pipe answers.
    ASSERT_TRUE (testsupport::eventually (
        [&] {
        Child client ({ KALVOR_HIZMET, "guncelleme", "denetle" });
        // The added newline lets the check below match the whole value: "asama=kapali" passes, a
        // longer word starting the same way doesn't.
        reply = client.waitForText ("asama=", patienceMs) + "\n";
        return client.wait (patienceMs) == 0;
        },
        patienceMs));
    guncelleme::stop_updater();
    EXPECT_NE (reply.find ("asama=kapali\n"), std::string::npos) << reply;
    EXPECT_NE (readAll (dataFolder + "/hizmet.log")
                   .find ("güncelleme kapalı: bu derlemede imza anahtarı yok (genel_anahtar.txt)"),
               std::string::npos);
}

TEST_F (ServiceFolders, AsRootRefusesADataFolderOthersControlAndNeverFollowsOrWaitsOnWhatLiesInIt)
{
    KALVOR_SKIP_UNLESS_ROOT();
    ::chmod (dir.path().c_str(), 01777); // anyone may make folders here, as in /tmp
    // A root file behind the links: large enough that a rotation that looked
    // through a link would take it for a full log.
    const auto target = dir.path() + "/hedef";
    const std::string targetBytes (3000000, 'A');
    std::ofstream (target, std::ios::binary) << targetBytes;
    ::chmod (target.c_str(), 0644);
    const auto log = dataFolder + "/hizmet.log";

    // What stands at the log file's name before the service starts. secondName is a hard link, so
    // the target then has two names.
    enum class Plant
    {
        nothing,
        fifo,
        link,
        secondName
    };
    // Each row fills either refusal or warning, and an empty refusal selects the branch where the
    // service runs on. For example, root's folder with a FIFO expects "düz dosya değil" as a
    // warning, then the listener line and exit code 0.
    struct Case
    {
        const char* what;
        bool byOtherUser;       // the other user makes the folder and plants in it; else root does
        const char* folderMode; // as mkdir -m takes it
        // When set, the folder is a symbolic link to "gercek", made by root with mode 0755, and
        // folderMode is not used.
        bool folderIsLink;
        Plant plant;
        std::string refusal; // the end of the service's error line; empty when it runs on without a log
        std::string warning; // the console's line when it runs on
    };
    const std::string refused = "HATA: veri klasörü kullanılamıyor: klasör reddedildi: " + dataFolder + ": ";
    const Case cases[] = {
        { "another user's folder with a FIFO", true, "0755", false, Plant::fifo,
          refused + "sahibi uid 65534, beklenen root", "" },
        { "another user's folder with a link", true, "0755", false, Plant::link,
          refused + "sahibi uid 65534, beklenen root", "" },
        { "a folder everyone may write", false, "0777", false, Plant::nothing,
          refused + "başkaları yazabiliyor (kip 0777)", "" },
        { "a link in the folder's place", false, "0755", true, Plant::nothing,
          refused + "bağlantı ya da klasör olmayan bir şey", "" },
        { "root's folder with a FIFO", false, "0755", false, Plant::fifo, "",
          "dosya reddedildi: " + log + ": düz dosya değil" },
        { "root's folder with a link", false, "0755", false, Plant::link, "",
          "dosya reddedildi: " + log + ": bağlantı izlenmez" },
        { "root's folder with a second name", false, "0755", false, Plant::secondName, "",
          "dosya reddedildi: " + log + ": 2 adı var" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        // remove_all deletes a symbolic link itself and not what it points to, so "gercek" needs
        // its own removal. Removing a hard link only takes one name away, which leaves the target
        // file in place for the next case.
        std::filesystem::remove_all (dataFolder);
        std::filesystem::remove_all (dir.path() + "/gercek");
        // Runs the command as the user who is to own the result and returns its exit code either
        // way.
        const auto run = [&] (std::vector<std::string> argv) {
            return c.byOtherUser ? testsupport::runAsOtherUser (argv) : Child (argv).wait (patienceMs);
        };
        if (c.folderIsLink)
        {
            ::mkdir ((dir.path() + "/gercek").c_str(), 0755);
            ASSERT_EQ (::symlink ((dir.path() + "/gercek").c_str(), dataFolder.c_str()), 0);
        }
        else
        {
            ASSERT_EQ (run ({ "/bin/mkdir", "-m", c.folderMode, dataFolder }), 0);
        }
        if (c.plant == Plant::fifo)
            ASSERT_EQ (run ({ "/usr/bin/mkfifo", log }), 0);
        else if (c.plant == Plant::link)
            ASSERT_EQ (run ({ "/bin/ln", "-s", target, log }), 0);
        else if (c.plant == Plant::secondName)
            ASSERT_EQ (::link (target.c_str(), log.c_str()), 0);

        Child service (serviceArgs());
        if (! c.refusal.empty())
        {
            const auto line = service.waitForText ("HATA", patienceMs);
            EXPECT_NE (line.find (c.refusal), std::string::npos) << line;
            EXPECT_EQ (service.wait (patienceMs), 1);
        }
        else
        {
            // Opening a FIFO for writing normally blocks until a reader comes, so the listener
            // line below also shows that the service did not wait on it.
            const auto line = service.waitForText ("günlük yazılamıyor", patienceMs);
            EXPECT_NE (line.find (c.warning), std::string::npos) << line;
            EXPECT_NE (service.waitForText ("USB/IP dinleyici", patienceMs), "") << "and it goes on";
            service.closeStdin();
            EXPECT_EQ (service.wait (patienceMs), 0);
        }

        EXPECT_EQ (readAll (target), targetBytes) << "nothing reached the file behind the names";
        struct stat st
        {};
        EXPECT_NE (::lstat ((dataFolder + "/hizmet.log.1").c_str(), &st), 0) << "nothing was rotated";
        EXPECT_NE (::lstat ((dir.path() + "/gercek/hizmet.log").c_str(), &st), 0) << "the link was not followed";
        // lstat looks at the name itself, so these two checks show that the planted FIFO or link
        // is still there and was not replaced by a regular file.
        if (c.plant == Plant::fifo)
            EXPECT_TRUE (::lstat (log.c_str(), &st) == 0 && S_ISFIFO (st.st_mode));
        if (c.plant == Plant::link)
            EXPECT_TRUE (::lstat (log.c_str(), &st) == 0 && S_ISLNK (st.st_mode));
    }
}
