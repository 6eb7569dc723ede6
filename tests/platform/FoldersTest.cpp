/*
 * Checks how platform functions turn environment variables and object names into folder paths. One
 * group covers the system and user folders and objectPath, which puts a named object into one of
 * the two; another covers the configuration, data and cache folders and the user folders listed in
 * user-dirs.dirs. The functions read the process environment, which the tests share, so the later
 * tests change it through EnvironmentScope, which restores the old values when it is destroyed.
 */
#include "TestSupport.h"

#include "platform/Folders.h"

#include <cstdio>
#include <unistd.h>

using namespace platform;
using namespace platformtest;

namespace
{
class FoldersTest : public TempFolders
{};

// Cuts at the last slash, so "/run/x" gives "/run". A path without a slash comes back whole.
std::string folderOf (const std::string& path)
{
    return path.substr (0, path.rfind ('/'));
}

std::string leafOf (const std::string& path)
{
    // Without a slash rfind gives npos, and npos + 1 wraps to 0, so the whole text is the leaf.
    return path.substr (path.rfind ('/') + 1);
}
} // namespace

TEST_F (FoldersTest, FoldersFollowTheirVariables)
{
    EXPECT_EQ (systemDir(), systemFolder);
    EXPECT_EQ (userDir(), userFolder);

    // The sources are taken away one at a time to show their order: the program's own variable
    // wins, then XDG_RUNTIME_DIR, then the home folder.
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
    // Only the prefix with its backslash picks a namespace and is dropped from the leaf. A bare
    // "Global" is an ordinary name and lands in the user folder, as does a name without a prefix.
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
    // Names that try to climb out, hold separators of either kind or leave nothing after the
    // prefix. The test does not fix which leaf they become, only that it lies directly in the
    // right folder.
    const char* names[] = {
        "Global\\..", "Global\\.",   "Global\\",    "Local\\..", "..", "Global\\..\\..\\etc", "Global\\../../etc",
        "Local\\a/b", "Local\\a\\b", "/etc/passwd", "Local\\/",  "",   "Global\\\\..\\..\\",  "Local\\..\\Global\\x",
    };
    for (const char* name : names)
    {
        SCOPED_TRACE (name);
        const auto path = objectPath (name);
        // Searching backwards from position 0 matches only at the very start, so
        // "Local\..\Global\x" counts as a user name although it contains "Global\".
        const bool global = std::string (name).rfind ("Global\\", 0) == 0;
        EXPECT_EQ (folderOf (path), global ? systemFolder : userFolder) << path;
        const auto leaf = leafOf (path);
        // An empty leaf or "." would name the folder itself, and ".." its parent.
        EXPECT_FALSE (leaf.empty() || leaf == "." || leaf == "..") << path;
    }
}

TEST (ParentFolder, BareNamesLieInTheWorkingFolderAndRootChildrenInTheRoot)
{
    // A child of the root must give "/" and not an empty text, while a bare name and an empty path
    // give ".", so the result can be used as a folder in each of these cases.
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

//==============================================================================
namespace
{
// Sets or clears environment variables for one scope and puts back what was there.
class EnvironmentScope
{
public:
    // Undone in reverse, because one variable may have been set twice. If HOME went from A to B to
    // C, the list holds A, then B; restoring B first and A last ends at A, while the other order
    // would leave B.
    ~EnvironmentScope()
    {
        for (auto it = saved.rbegin(); it != saved.rend(); ++it)
        {
            if (it->had)
                setenv (it->name.c_str(), it->value.c_str(), 1);
            else
                unsetenv (it->name.c_str());
        }
    }

    // A null value clears the variable. The old value is copied into a string before the change,
    // since setenv and unsetenv may invalidate the pointer that getenv returned.
    void set (const char* name, const char* value)
    {
        const char* old = std::getenv (name);
        saved.push_back ({ name, old != nullptr ? old : "", old != nullptr });
        if (value != nullptr)
            setenv (name, value, 1);
        else
            unsetenv (name);
    }

private:
    struct Saved
    {
        std::string name, value;
        // An unset variable and an empty one both store "" as their value; this flag lets the
        // destructor remove the first and set the second.
        bool had;
    };
    std::vector<Saved> saved;
};

// Creates the missing parent folders, then overwrites the file. A failed ASSERT leaves only this
// helper, so the calling test goes on with its next line.
void writeFile (const std::string& path, const std::string& text)
{
    ASSERT_EQ (makeDirectories (parentFolder (path)), "");
    FILE* f = std::fopen (path.c_str(), "w");
    ASSERT_NE (f, nullptr) << path;
    std::fputs (text.c_str(), f);
    std::fclose (f);
}
} // namespace

TEST_F (FoldersTest, BaseFoldersFollowTheirOwnVariableAndIgnoreRelativeOnes)
{
    // Each case changes one variable from a state where HOME, XDG_CONFIG_HOME,
    // XDG_DATA_HOME and XDG_CACHE_HOME all point at different places, so a
    // folder that follows the wrong one fails.
    struct Case
    {
        const char* variable;
        const char* value; // nullptr: unset
        std::string config, data, cache;
    };
    const auto home = root + "/home", config = root + "/config", data = root + "/data", cache = root + "/cache",
               other = root + "/other";
    // Empty and relative values count as unset, so those rows expect the default below HOME. The
    // HOME row expects no change, because all three XDG variables are set and none of the results
    // may depend on it.
    const Case cases[] = {
        { "HOME", other.c_str(), config, data, cache },
        { "XDG_CONFIG_HOME", nullptr, home + "/.config", data, cache },
        { "XDG_CONFIG_HOME", "", home + "/.config", data, cache },
        { "XDG_CONFIG_HOME", "relative/config", home + "/.config", data, cache },
        { "XDG_DATA_HOME", nullptr, config, home + "/.local/share", cache },
        { "XDG_DATA_HOME", "", config, home + "/.local/share", cache },
        { "XDG_DATA_HOME", "data", config, home + "/.local/share", cache },
        { "XDG_CACHE_HOME", nullptr, config, data, home + "/.cache" },
        { "XDG_CACHE_HOME", "cache", config, data, home + "/.cache" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (std::string (c.variable) + "=" + (c.value != nullptr ? c.value : "(unset)"));
        // Made anew for each case, so one row's change is undone before the next begins.
        EnvironmentScope scope;
        scope.set ("HOME", home.c_str());
        scope.set ("XDG_CONFIG_HOME", config.c_str());
        scope.set ("XDG_DATA_HOME", data.c_str());
        scope.set ("XDG_CACHE_HOME", cache.c_str());
        // Comes after the four base values so that it overrides one of them; that variable is then
        // saved twice in the scope.
        scope.set (c.variable, c.value);
        EXPECT_EQ (configDir(), c.config);
        EXPECT_EQ (localDataDir(), c.data);
        EXPECT_EQ (cacheDir(), c.cache);
    }
}

TEST_F (FoldersTest, UserFoldersComeFromUserDirsInTheConfigurationFolder)
{
    const auto home = root + "/home", config = root + "/config";
    EnvironmentScope scope;
    scope.set ("HOME", home.c_str());
    scope.set ("XDG_CONFIG_HOME", config.c_str());
    ASSERT_EQ (makeDirectories (home + "/Belgeler"), "");
    ASSERT_EQ (makeDirectories (root + "/muzik"), "");

    // Only the configuration folder's file counts; the one under HOME is another user's idea.
    writeFile (home + "/.config/user-dirs.dirs", "XDG_DOCUMENTS_DIR=\"" + root + "/muzik\"\n");
    // The configuration folder has no such file yet, so the default name below HOME is returned,
    // although nothing has created that folder. The platform:: prefix is needed because the
    // fixture's own userFolder hides the function.
    EXPECT_EQ (platform::userFolder ("XDG_DOCUMENTS_DIR", "Documents"), home + "/Documents");

    // One file covers several forms: a comment line, a $HOME prefix, a Windows line end, leading
    // spaces and an absolute path. The last two entries have to be turned down.
    writeFile (config + "/user-dirs.dirs", "# xdg-user-dirs\n"
                                           "XDG_DOCUMENTS_DIR=\"$HOME/Belgeler\"\r\n"
                                           "  XDG_MUSIC_DIR=\""
                                               + root
                                               + "/muzik\"\n"
                                                 "XDG_PICTURES_DIR=\"$HOME/Yok\"\n"
                                                 "XDG_VIDEOS_DIR=relative\n");
    EXPECT_EQ (platform::userFolder ("XDG_DOCUMENTS_DIR", "Documents"), home + "/Belgeler");
    EXPECT_EQ (platform::userFolder ("XDG_MUSIC_DIR", "Music"), root + "/muzik");
    // A listed folder has to exist to be used. Yok was not created, so the entry is passed over
    // for the default, which itself is returned without existing.
    EXPECT_EQ (platform::userFolder ("XDG_PICTURES_DIR", "Pictures"), home + "/Pictures"); // missing folder
    EXPECT_EQ (platform::userFolder ("XDG_VIDEOS_DIR", "Videos"), home + "/Videos");       // not a path
    EXPECT_EQ (platform::userFolder ("XDG_DESKTOP_DIR", "Desktop"), home + "/Desktop");    // no line
}
