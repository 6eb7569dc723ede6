#include "ServiceManager.h"

#include "AtomicFile.h"
#include "ChildProcess.h"
#include "Folders.h"

#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace platform::ServiceManager
{

namespace
{
std::string unitName (const std::string& name)
{
    std::string s;
    for (unsigned char c : name)
        if (std::isalnum (c) != 0 || c == '-' || c == '_')
            s += (char) std::tolower (c);
    return s + ".service";
}

// systemctl's exit code and output; -1 when it did not run to its end.
int systemctl (const std::vector<std::string>& arguments, std::string* output = nullptr)
{
    std::vector<std::string> argv { "systemctl" };
    argv.insert (argv.end(), arguments.begin(), arguments.end());
    ChildProcess child;
    if (! child.start (argv).empty())
        return -1;
    if (! child.wait (60000))
    {
        child.kill();
        child.wait (5000);
        return -1;
    }
    if (output != nullptr)
        *output = child.output();
    return child.exitCode();
}

std::string readFile (const std::string& path)
{
    std::ifstream in (path);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// The ExecStart= line of a unit text, empty when it has none.
std::string execStartOf (const std::string& text)
{
    std::istringstream in (text);
    std::string line;
    while (std::getline (in, line))
        if (line.rfind ("ExecStart=", 0) == 0)
            return line.substr (10);
    return {};
}

std::string oneLine (const std::string& s)
{
    std::string out;
    for (char c : s)
        out += (c == '\n' || c == '\r') ? ' ' : c;
    return out;
}

int writeUnit (const Definition& d, const std::string& execStart)
{
    errno = 0;
    if (auto error = makeDirectories (unitFolder()); ! error.empty())
        return errno != 0 ? errno : EIO;
    int number = 0;
    if (! writeFileAtomically (unitPath (d.name), unitText (d, execStart), 0644, &number).empty())
        return number != 0 ? number : EIO;
    if (systemdRuns())
        systemctl ({ "daemon-reload" });
    return 0;
}
} // namespace

bool systemdRuns()
{
    struct stat st
    {};
    return ::stat ("/run/systemd/system", &st) == 0 && S_ISDIR (st.st_mode);
}

std::string unitFolder()
{
    const char* v = std::getenv ("KALVOR_UNIT_DIR");
    return v != nullptr && *v != '\0' ? std::string (v) : std::string ("/etc/systemd/system");
}

std::string unitPath (const std::string& name)
{
    return unitFolder() + "/" + unitName (name);
}

int open()
{
    return ::geteuid() == 0 ? 0 : EACCES;
}

std::string quotedCommand (const std::string& program)
{
    std::string s = "\"";
    for (char c : program)
    {
        if (c == '\n' || c == '\r')
            return {};
        if (c == '\\' || c == '"')
            s += '\\';
        if (c == '%')
            s += '%'; // systemd's specifiers
        if (c == '$')
            s += '$'; // and its variables
        s += c;
    }
    return s + "\"";
}

std::string unitText (const Definition& d, const std::string& execStart)
{
    // A mixer the service starts in a user's session must outlive a stop of the
    // service: only the service's own process is stopped (KillMode=process).
    // Restart after a crash, not after the service stopped itself with an error.
    return "# " + oneLine (d.description)
           + "\n"
             "[Unit]\n"
             "Description="
           + oneLine (d.displayName)
           + "\n"
             "After=network.target\n"
             "StartLimitIntervalSec=0\n"
             "\n"
             "[Service]\n"
             "Type=notify\n"
             "NotifyAccess=main\n"
             "ExecStart="
           + execStart
           + "\n"
             "KillMode=process\n"
             "TimeoutStopSec=20\n"
             "Restart=on-abnormal\n"
             "RestartSec=5\n"
             "\n"
             "[Install]\n"
             "WantedBy=multi-user.target\n";
}

int create (const Definition& d)
{
    struct stat st
    {};
    if (::lstat (unitPath (d.name).c_str(), &st) == 0)
        return EEXIST;
    const auto command = quotedCommand (d.program);
    if (command.empty())
        return EINVAL;
    if (const int error = writeUnit (d, command); error != 0)
        return error;
    if (systemdRuns() && systemctl ({ "enable", unitName (d.name) }) != 0)
        return EIO;
    return 0;
}

int configure (const Definition& d)
{
    auto execStart = execStartOf (readFile (unitPath (d.name)));
    if (execStart.empty())
        execStart = quotedCommand (d.program);
    return writeUnit (d, execStart);
}

int start (const std::string& name)
{
    if (! systemdRuns())
        return ENOTCONN;
    return systemctl ({ "start", unitName (name) }) == 0 ? 0 : EIO;
}

int stop (const std::string& name)
{
    if (! systemdRuns())
        return ENOTCONN;
    return systemctl ({ "stop", "--no-block", unitName (name) }) == 0 ? 0 : EIO;
}

std::optional<std::uint32_t> query (const std::string& name)
{
    if (! systemdRuns())
        return std::nullopt;
    std::string out;
    if (systemctl ({ "show", "--property=LoadState", "--property=ActiveState", unitName (name) }, &out) != 0)
        return std::nullopt;
    std::string load, active;
    std::istringstream in (out);
    std::string line;
    while (std::getline (in, line))
    {
        if (line.rfind ("LoadState=", 0) == 0)
            load = line.substr (10);
        else if (line.rfind ("ActiveState=", 0) == 0)
            active = line.substr (12);
    }
    if (load.empty() || load == "not-found")
        return std::nullopt;
    if (active == "active" || active == "reloading")
        return running;
    if (active == "activating")
        return startPending;
    if (active == "deactivating")
        return stopPending;
    if (active == "inactive" || active == "failed")
        return stopped;
    return 0u;
}

int remove (const std::string& name)
{
    const auto path = unitPath (name);
    struct stat st
    {};
    if (::lstat (path.c_str(), &st) != 0)
        return ENOENT;
    if (systemdRuns())
        systemctl ({ "disable", unitName (name) });
    if (::unlink (path.c_str()) != 0)
        return errno;
    if (systemdRuns())
        systemctl ({ "daemon-reload" });
    return 0;
}

} // namespace platform::ServiceManager
