#include "Process.h"

#include <cerrno>
#include <csignal>
#include <fstream>
#include <limits.h>
#include <unistd.h>

namespace platform
{

namespace
{
std::string readLink (const std::string& path)
{
    char buffer[PATH_MAX + 1];
    auto n = readlink (path.c_str(), buffer, PATH_MAX);
    if (n <= 0)
        return {};
    std::string target (buffer, (size_t) n);
    // A program file replaced while it runs (an update) still names its path.
    const std::string deleted = " (deleted)";
    if (target.size() > deleted.size() && target.compare (target.size() - deleted.size(), deleted.size(), deleted) == 0)
        target.resize (target.size() - deleted.size());
    return target;
}

bool isZombie (int pid)
{
    std::ifstream stat ("/proc/" + std::to_string (pid) + "/stat");
    std::string line;
    if (! std::getline (stat, line))
        return false;
    // "pid (comm) S ...": the name may hold spaces and parentheses, the state follows the last ')'.
    auto close = line.rfind (')');
    return close != std::string::npos && close + 2 < line.size() && line[close + 2] == 'Z';
}
} // namespace

bool Process::isAlive (int pid)
{
    if (pid <= 0)
        return false;
    if (::kill (pid, 0) != 0 && errno != EPERM)
        return false;
    return ! isZombie (pid);
}

int Process::currentPid()
{
    return (int) getpid();
}

std::string Process::executablePath()
{
    return readLink ("/proc/self/exe");
}

std::string Process::executablePath (int pid)
{
    if (pid <= 0)
        return {};
    return readLink ("/proc/" + std::to_string (pid) + "/exe");
}

std::string Process::programFileName (const std::string& windowsFileName)
{
    // Programs here carry no extension: the build names the mixer "Kalvor Tessel".
    const std::string extension = ".exe";
    if (windowsFileName.size() > extension.size()
        && windowsFileName.compare (windowsFileName.size() - extension.size(), extension.size(), extension) == 0)
        return windowsFileName.substr (0, windowsFileName.size() - extension.size());
    return windowsFileName;
}

} // namespace platform
