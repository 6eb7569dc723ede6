// What the root service may open in the system and user folders: an ordinary
// user (a real one, made with setpriv) plants folders, links and files, and the
// layer, running as root, must neither follow nor use them.

#include "TestSupport.h"
#include "support/Child.h"
#include "support/OtherUser.h"

#include "platform/Folders.h"
#include "platform/LocalPipe.h"
#include "platform/NamedEvent.h"
#include "platform/NamedLock.h"
#include "platform/Registry.h"
#include "platform/SafeFiles.h"
#include "platform/SharedMemory.h"

#include <fstream>
#include <functional>
#include <sstream>
#include <cstring>
#include <sys/file.h>
#include <sys/stat.h>

using namespace platform;
using platformtest::TempFolders;

namespace
{
std::string readAll (const std::string& path)
{
    std::ifstream in (path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

struct stat statOf (const std::string& path)
{
    struct stat st
    {};
    ::lstat (path.c_str(), &st);
    return st;
}

class PlantedFiles : public TempFolders
{
protected:
    void SetUp() override
    {
        TempFolders::SetUp();
        // Anyone may make folders in the test's folder, as anyone may in /dev/shm.
        ::chmod (root.c_str(), 01777);
        // A root-owned file that must stay as it is, big enough to be mapped,
        // and held open with a shared lock, so that it looks like a live mapping.
        target = root + "/hedef";
        std::ofstream (target, std::ios::binary) << std::string (4096, 'A');
        ::chmod (target.c_str(), 0644);
        holder = ::open (target.c_str(), O_RDONLY | O_CLOEXEC);
        ::flock (holder, LOCK_SH);
    }

    void TearDown() override
    {
        ::close (holder);
        TempFolders::TearDown();
    }

    bool targetUntouched()
    {
        return readAll (target) == std::string (4096, 'A') && (statOf (target).st_mode & 0777) == 0644;
    }

    std::string target;
    int holder = -1;
};

// Every way the layer opens or creates something under a name.
struct Use
{
    const char* what;
    const char* name;                 // the planted file's name in the folder
    std::function<std::string()> run; // empty when it was refused
};

std::vector<Use> usesOf (const std::string& prefix)
{
    return {
        { "create a mapping", "Kablo",
          [prefix] {
        auto r = SharedMemory::create (prefix + "Kablo", 4096, 0666);
        return r.memory ? std::string ("kullanildi") : r.error;
         } },
        { "open a mapping", "Kablo",
          [prefix] {
        auto r = SharedMemory::open (prefix + "Kablo", SharedMemory::Access::readWrite);
        return r.memory ? std::string ("kullanildi") : r.error;
         } },
        { "create an event", "Olay.event",
          [prefix] {
        auto r = NamedEvent::create (prefix + "Olay", false, false);
        return r.event ? std::string ("kullanildi") : r.error;
         } },
        { "take a lock", "Kilit.lock",
          [prefix] {
        NamedLock lock (prefix + "Kilit");
        return lock.tryEnter() ? std::string ("kullanildi") : std::string ("reddedildi");
         } },
        };
}
} // namespace

//==============================================================================
TEST_F (PlantedFiles, SystemFolderThatAnotherUserMadeIsRefusedAndItsLinksNeverFollowed)
{
    KALVOR_SKIP_UNLESS_ROOT();
    // The other user makes the system folder before the service does and plants
    // a link under every name the service opens there.
    ASSERT_EQ (testsupport::runAsOtherUser ({ "/bin/mkdir", systemFolder }), 0);
    for (const auto& use : usesOf ("Global\\"))
        testsupport::runAsOtherUser ({ "/bin/ln", "-sf", target, systemFolder + "/" + use.name });

    for (const auto& use : usesOf ("Global\\"))
    {
        const auto outcome = use.run();
        EXPECT_NE (outcome, "kullanildi") << use.what;
        EXPECT_TRUE (targetUntouched()) << use.what;
    }
    const auto error = SharedMemory::create ("Global\\Kablo", 4096, 0666).error;
    EXPECT_NE (error.find ("klasör reddedildi: " + systemFolder + ": sahibi uid 65534, beklenen root"),
               std::string::npos)
        << error;

    LocalPipeServer pipe;
    EXPECT_NE (pipe.open ("\\\\.\\pipe\\Boru", 0666), "");
    EXPECT_FALSE (std::filesystem::exists (systemFolder + "/pipe-Boru"));
}

TEST_F (PlantedFiles, UserFolderOfAnotherUserIsRefused)
{
    KALVOR_SKIP_UNLESS_ROOT();
    ASSERT_EQ (testsupport::runAsOtherUser ({ "/bin/mkdir", "-m", "0700", userFolder }), 0);
    for (const auto& use : usesOf ("Local\\"))
        EXPECT_NE (use.run(), "kullanildi") << use.what;
    LocalPipeServer pipe;
    EXPECT_NE (pipe.open ("Local\\Boru", 0600), "");
}

TEST_F (PlantedFiles, LinksFifosAndSecondNamesInATrustedFolderAreRefused)
{
    // Even in folders only root could have written, nothing but a plain file
    // with one name is used: a leftover link or hard link must not redirect root.
    ASSERT_EQ (prepareFolder (systemFolder), "");
    struct Plant
    {
        const char* kind;
        std::function<void (const std::string&)> make;
    };
    const std::vector<Plant> plants {
        { "symbolic link", [this] (const std::string& p) { ::symlink (target.c_str(), p.c_str()); } },
        { "hard link", [this] (const std::string& p) { ::link (target.c_str(), p.c_str()); } },
        { "fifo", [] (const std::string& p) { ::mkfifo (p.c_str(), 0666); } },
    };
    for (const auto& plant : plants)
        for (const auto& use : usesOf ("Global\\"))
        {
            const auto path = systemFolder + "/" + use.name;
            ::unlink (path.c_str());
            plant.make (path);
            EXPECT_NE (use.run(), "kullanildi") << use.what << " through a " << plant.kind;
            EXPECT_TRUE (targetUntouched()) << use.what << " through a " << plant.kind;
            ::unlink (path.c_str());
        }
}

TEST_F (PlantedFiles, FilesOfAnotherUserInAFolderOpenToThemAreRefused)
{
    KALVOR_SKIP_UNLESS_ROOT();
    // A folder that others may write (made by root, then opened up) is refused
    // as a whole, and a file the other user put there is refused by its owner.
    ASSERT_EQ (prepareFolder (systemFolder), "");
    ::chmod (systemFolder.c_str(), 0777);
    EXPECT_NE (SharedMemory::create ("Global\\Kablo", 4096, 0666).error.find ("başkaları yazabiliyor"),
               std::string::npos);

    ::chmod (systemFolder.c_str(), 01777);
    ASSERT_EQ (testsupport::runAsOtherUser ({ "/usr/bin/truncate", "-s", "4096", systemFolder + "/Kablo" }), 0);
    ::chmod (systemFolder.c_str(), 0755);
    const auto opened = SharedMemory::open ("Global\\Kablo", SharedMemory::Access::readWrite);
    EXPECT_EQ (opened.memory, nullptr);
    const auto& error = opened.error;
    EXPECT_NE (error.find ("dosya reddedildi: " + systemFolder + "/Kablo: sahibi uid 65534"), std::string::npos)
        << error;
}

TEST_F (TempFolders, SystemFolderIsMadeByRootWithoutListingAndTheUserFolderPrivate)
{
    ASSERT_NE (SharedMemory::create ("Global\\Kablo", 4096, 0666).memory, nullptr);
    ASSERT_NE (SharedMemory::create ("Local\\Kablo", 4096).memory, nullptr);
    const auto system = statOf (systemFolder), user = statOf (userFolder);
    EXPECT_EQ (system.st_mode & 07777, 0711u);
    EXPECT_EQ (system.st_uid, ::geteuid());
    EXPECT_EQ (user.st_mode & 07777, 0700u);

    // A sub folder of the system folder (the registry's) is made the same careful way.
    ASSERT_EQ (prepareFolder (systemFolder + "/config/alt", 0755), "");
    EXPECT_EQ (statOf (systemFolder + "/config/alt").st_mode & 07777, 0755u);
    ::symlink (root.c_str(), (systemFolder + "/bag").c_str());
    EXPECT_NE (prepareFolder (systemFolder + "/bag/alt", 0755), "") << "a link in the path is never followed";
}

TEST_F (PlantedFiles, ProcessesOfAnotherUserTrustRootAndThemselvesOnly)
{
    KALVOR_SKIP_UNLESS_ROOT();
    // The service (root) makes the cable memory; the user's mixer opens it.
    auto made = SharedMemory::create ("Global\\Kablo", 4096, 0666);
    ASSERT_NE (made.memory, nullptr);
    std::strcpy (static_cast<char*> (made.memory->data()), "KLV1");
    {
        testsupport::Child mixer (testsupport::asOtherUser ({ PEER, "map-open", "Global\\Kablo", "rw" }));
        EXPECT_EQ (mixer.waitForText ("text=", platformtest::patienceMs), "text=KLV1");
        mixer.closeStdin();
        EXPECT_EQ (mixer.wait (platformtest::patienceMs), 0);
    }

    // Without root the user may make a system folder only where KALVOR_SYSTEM_DIR
    // names one; that folder is theirs.
    const auto own = root + "/kendi";
    ::setenv ("KALVOR_SYSTEM_DIR", own.c_str(), 1);
    {
        testsupport::Child peer (testsupport::asOtherUser ({ PEER, "map-create", "Global\\Kablo", "4096" }));
        EXPECT_EQ (peer.waitForText ("existed=", platformtest::patienceMs), "existed=0 text=");
        peer.closeStdin();
        EXPECT_EQ (peer.wait (platformtest::patienceMs), 0);
    }
    EXPECT_EQ (statOf (own).st_uid, testsupport::otherUid);
    EXPECT_EQ (statOf (own).st_mode & 07777, 0711u);
}

//==============================================================================
TEST_F (TempFolders, LocalPipesLiveInTheUserFolderAndGetTheirModeAtBind)
{
    EXPECT_EQ (localPipePath ("Local\\KalvorTessel-1000"), userFolder + "/pipe-KalvorTessel-1000");
    EXPECT_EQ (localPipePath ("\\\\.\\pipe\\KalvorTesselGuncelleme"), systemFolder + "/pipe-KalvorTesselGuncelleme");

    struct Case
    {
        const char* name;
        unsigned mode;
        mode_t umaskValue;
    };
    for (const auto& c : std::vector<Case> {
             { "\\\\.\\pipe\\Herkes", 0666, 077 }, { "Local\\Kendi", 0600, 0 }, { "\\\\.\\pipe\\Grup", 0660, 022 } })
    {
        const mode_t old = ::umask (c.umaskValue);
        LocalPipeServer server;
        const auto error = server.open (c.name, c.mode);
        EXPECT_EQ (::umask (old), c.umaskValue) << "the umask is given back after the bind";
        ASSERT_EQ (error, "") << c.name;
        const auto st = statOf (localPipePath (c.name));
        EXPECT_TRUE (S_ISSOCK (st.st_mode)) << c.name;
        EXPECT_EQ (st.st_mode & 0777, c.mode) << c.name;
    }
}
