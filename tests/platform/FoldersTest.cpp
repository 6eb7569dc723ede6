#include "TestSupport.h"

#include "platform/Folders.h"

#include <unistd.h>

using namespace platform;
using namespace platformtest;

namespace
{
class FoldersTest : public TempFolders
{};

std::string folderOf (const std::string& path)
{
    return path.substr (0, path.rfind ('/'));
}

std::string leafOf (const std::string& path)
{
    return path.substr (path.rfind ('/') + 1);
}
} // namespace

TEST_F (FoldersTest, FoldersFollowTheirVariables)
{
    EXPECT_EQ (systemDir(), systemFolder);
    EXPECT_EQ (userDir(), userFolder);

    unsetenv ("KALVOR_USER_DIR");
    setenv ("XDG_RUNTIME_DIR", (root + "/run").c_str(), 1);
    EXPECT_EQ (userDir(), root + "/run/kalvor-tessel");
    unsetenv ("XDG_RUNTIME_DIR");
    EXPECT_EQ (userDir(), homeDir() + "/.kalvor-tessel");

    unsetenv ("KALVOR_SYSTEM_DIR");
    EXPECT_EQ (systemDir(), "/run/kalvor-tessel") << "a place where only root can make it";
}

TEST_F (FoldersTest, ObjectNamesLandInTheirNamespaceFolder)
{
    struct Case
    {
        const char* name;
        bool global;
        const char* leaf;
    };
    const Case cases[] = {
        { "Global\\KalvorTesselKablo", true, "KalvorTesselKablo" },
        { "Local\\BramoVirtualAsio_Mem_v1", false, "BramoVirtualAsio_Mem_v1" },
        { "KalvorTesselGuncellemePenceresi", false, "KalvorTesselGuncellemePenceresi" },
        { "Global", false, "Global" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto path = objectPath (c.name);
        EXPECT_EQ (folderOf (path), c.global ? systemFolder : userFolder);
        EXPECT_EQ (leafOf (path), c.leaf);
    }
}

TEST_F (FoldersTest, ObjectPathNeverLeavesItsFolder)
{
    const char* names[] = {
        "Global\\..", "Global\\.",   "Global\\",    "Local\\..", "..", "Global\\..\\..\\etc", "Global\\../../etc",
        "Local\\a/b", "Local\\a\\b", "/etc/passwd", "Local\\/",  "",   "Global\\\\..\\..\\",  "Local\\..\\Global\\x",
    };
    for (const char* name : names)
    {
        SCOPED_TRACE (name);
        const auto path = objectPath (name);
        const bool global = std::string (name).rfind ("Global\\", 0) == 0;
        EXPECT_EQ (folderOf (path), global ? systemFolder : userFolder) << path;
        const auto leaf = leafOf (path);
        EXPECT_FALSE (leaf.empty() || leaf == "." || leaf == "..") << path;
    }
}

TEST (ParentFolder, BareNamesLieInTheWorkingFolderAndRootChildrenInTheRoot)
{
    const std::pair<const char*, const char*> cases[] = {
        { "/opt/kalvor/kalvor_hizmet", "/opt/kalvor" },
        { "/kalvor_hizmet", "/" },
        { "kalvor_hizmet", "." },
        { "guncelleme/kurulum.exe", "guncelleme" },
        { "", "." },
    };
    for (const auto& [path, parent] : cases)
        EXPECT_EQ (parentFolder (path), parent) << path;
}
