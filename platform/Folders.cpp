#include "Folders.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform
{

namespace
{
std::string env (const char* name)
{
    const char* v = std::getenv (name);
    return v != nullptr ? std::string (v) : std::string();
}

// A base folder of the XDG rules: the variable when it holds an absolute path
// (a relative one is invalid and ignored), else the default under the home.
std::string xdgBase (const char* name, const char* homeLeaf)
{
    auto dir = env (name);
    if (! dir.empty() && dir.front() == '/')
        return dir;
    return homeDir() + homeLeaf;
}

// One value of user-dirs.dirs: a quoted path that starts with "$HOME/" or "/".
std::string userDirsValue (const std::string& line, const std::string& key)
{
    auto k = line.find_first_not_of (" \t");
    if (k == std::string::npos || line.compare (k, key.size(), key) != 0)
        return {};
    k += key.size();
    if (k >= line.size() || line[k] != '=')
        return {};
    auto value = line.substr (k + 1);
    while (! value.empty() && (value.back() == '\r' || value.back() == ' ' || value.back() == '\t'))
        value.pop_back();
    if (value.size() < 2 || value.front() != '"' || value.back() != '"')
        return {};
    value = value.substr (1, value.size() - 2);
    if (value.rfind ("$HOME", 0) == 0 && (value.size() == 5 || value[5] == '/'))
        return homeDir() + value.substr (5);
    return value.rfind ("/", 0) == 0 ? value : std::string();
}
} // namespace

std::string homeDir()
{
    auto home = env ("HOME");
    if (! home.empty())
        return home;
    if (const passwd* pw = getpwuid (getuid()); pw != nullptr && pw->pw_dir != nullptr)
        return pw->pw_dir;
    return "/tmp";
}

std::string systemDir()
{
    auto dir = env ("KALVOR_SYSTEM_DIR");
    // Under /run only root can make it, so no other account can take the
    // name first (in /dev/shm or /tmp anyone could).
    return dir.empty() ? std::string ("/run/kalvor-tessel") : dir;
}

std::string userDir()
{
    auto dir = env ("KALVOR_USER_DIR");
    if (! dir.empty())
        return dir;
    auto runtime = env ("XDG_RUNTIME_DIR");
    if (! runtime.empty())
        return runtime + "/kalvor-tessel";
    // Never a name in /tmp: any account could make it first, and the mixer
    // would then have no folder of its own. The home is the user's alone.
    return homeDir() + "/.kalvor-tessel";
}

std::string dataDir()
{
    auto dir = env ("KALVOR_DATA_DIR");
    return dir.empty() ? std::string ("/var/lib/kalvor-tessel") : dir;
}

std::string configDir()
{
    return xdgBase ("XDG_CONFIG_HOME", "/.config");
}

std::string localDataDir()
{
    return xdgBase ("XDG_DATA_HOME", "/.local/share");
}

std::string cacheDir()
{
    return xdgBase ("XDG_CACHE_HOME", "/.cache");
}

std::string userFolder (const std::string& key, const std::string& homeLeaf)
{
    std::ifstream file (configDir() + "/user-dirs.dirs");
    std::string line, found;
    while (std::getline (file, line))
        if (auto value = userDirsValue (line, key); ! value.empty())
            found = value; // a later line wins, as when the file is sourced
    struct stat st
    {};
    if (! found.empty() && stat (found.c_str(), &st) == 0 && S_ISDIR (st.st_mode))
        return found;
    return homeDir() + "/" + homeLeaf;
}

std::string objectPath (const std::string& windowsName)
{
    std::string name = windowsName;
    std::string folder = userDir();
    if (name.rfind ("Global\\", 0) == 0)
    {
        folder = systemDir();
        name = name.substr (7);
    }
    else if (name.rfind ("Local\\", 0) == 0)
    {
        name = name.substr (6);
    }
    for (auto& c : name)
        if (c == '\\' || c == '/')
            c = '_';
    if (name.empty() || name == "." || name == "..")
        name = "_" + name;
    return folder + "/" + name;
}

std::string parentFolder (const std::string& path)
{
    const auto slash = path.rfind ('/');
    if (slash == std::string::npos)
        return ".";
    return slash == 0 ? std::string ("/") : path.substr (0, slash);
}

std::string makeDirectories (const std::string& path, unsigned mode)
{
    if (path.empty())
        return "bos klasor yolu";
    std::string partial;
    size_t pos = 0;
    while (pos != std::string::npos)
    {
        pos = path.find ('/', pos + 1);
        partial = path.substr (0, pos);
        if (partial.empty())
            continue;
        if (mkdir (partial.c_str(), (mode_t) mode) != 0 && errno != EEXIST)
            return "klasor olusturulamadi: " + partial + ": " + std::strerror (errno);
    }
    struct stat st
    {};
    if (stat (path.c_str(), &st) != 0 || ! S_ISDIR (st.st_mode))
        return "klasor degil: " + path;
    return {};
}

} // namespace platform
