/*
 * Writes a service definition as a systemd unit and runs systemctl to enable, start, stop, query
 * and remove it. create and configure both go through writeUnit, which checks the values, makes
 * the folder, replaces the file and has systemd reload. The unit file is the sole record kept:
 * installed reads it back with parseUnit, where words undoes the quoting that unitText applied,
 * and configure takes the existing program from there. quoted relies on valueProblem having run
 * first, because it does not escape a double quote.
 */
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
// Characters other than letters, digits, '-' and '_' are dropped, so the name cannot lead out of
// the unit folder: "My Svc/2" becomes "mysvc2.service". Names that differ in case or dropped
// characters alone share one unit.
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
    return ChildProcess::run (argv, 60000, output);
}

std::string readFile (const std::string& path)
{
    std::ifstream in (path);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// A line break in free text would begin a new unit line, so it is turned into a space.
std::string oneLine (const std::string& s)
{
    std::string out;
    for (char c : s)
        out += (c == '\n' || c == '\r') ? ' ' : c;
    return out;
}

// A quoted word of a unit line. systemd expands its specifiers (%) everywhere
// and its variables ($) on command lines, so both are doubled where they apply.
std::string quoted (const std::string& value, bool commandLine)
{
    // With commandLine set, the value a\b 5% $x is written as "a\\b 5%% $$x"; without it the $
    // stays single.
    std::string s = "\"";
    for (char c : value)
    {
        if (c == '\\')
            s += '\\';
        if (c == '%' || (commandLine && c == '$'))
            s += c;
        s += c;
    }
    return s + "\"";
}

// The words of a unit line as quoted() wrote them.
std::vector<std::string> words (const std::string& line, bool commandLine)
{
    // An unquoted word ends at a blank, a quoted one at the next bare quote. The line "a b" c%%d
    // gives the two words a b and c%d.
    std::vector<std::string> out;
    std::size_t i = 0;
    while (i < line.size())
    {
        while (i < line.size() && (line[i] == ' ' || line[i] == '\t'))
            ++i;
        if (i == line.size())
            break;
        std::string word;
        const bool inQuotes = line[i] == '"';
        if (inQuotes)
            ++i;
        for (; i < line.size(); ++i)
        {
            const char c = line[i];
            if (inQuotes ? c == '"' : (c == ' ' || c == '\t'))
            {
                ++i;
                break;
            }
            // Taking the next character here keeps an escaped quote from ending the word; a lone %
            // or $ is kept as it is.
            if (c == '\\' && i + 1 < line.size())
                word += line[++i];
            else if ((c == '%' || (commandLine && c == '$')) && i + 1 < line.size() && line[i + 1] == c)
                word += line[++i];
            else
                word += c;
        }
        out.push_back (std::move (word));
    }
    return out;
}

std::string problemIn (const std::string& what, const std::string& value)
{
    for (char ch : value)
    {
        // Without the cast, bytes of UTF-8 letters could be negative and count as control
        // characters.
        const auto c = static_cast<unsigned char> (ch);
        if (c == '\n' || c == '\r')
            return what + ": satır sonu içeriyor";
        if (c < 0x20 || c == 0x7f)
            return what + ": denetim karakteri içeriyor";
        if (c == '"')
            return what + ": tırnak içeriyor";
    }
    return {};
}

int writeUnit (const Definition& d)
{
    if (! valueProblem (d).empty())
        return EINVAL;
    // makeDirectories reports by text, so errno is cleared first: a number found afterwards is
    // taken as the cause, and EIO stands in when there is none.
    errno = 0;
    if (auto error = makeDirectories (unitFolder()); ! error.empty())
        return errno != 0 ? errno : EIO;
    int number = 0;
    if (! writeFileAtomically (unitPath (d.name), unitText (d), 0644, &number).empty())
        return number != 0 ? number : EIO;
    // systemd keeps units in memory and would go on using the old text until it reloads.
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

std::string valueProblem (const Definition& d)
{
    // displayName and description are not in this list because unitText puts them through oneLine,
    // which removes their line breaks.
    std::vector<std::pair<std::string, std::string>> values { { "program", d.program } };
    for (const auto& a : d.arguments)
        values.emplace_back ("argüman", a);
    for (const auto& [name, value] : d.environment)
    {
        if (name.empty()
            || name.find_first_not_of ("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789_")
                   != std::string::npos)
            return name + ": geçersiz ad";
        values.emplace_back (name, value);
    }
    for (const auto& p : d.writablePaths)
        values.emplace_back ("yazılabilir klasör", p);
    values.emplace_back ("RuntimeDirectory", d.runtimeDirectory);
    values.emplace_back ("StateDirectory", d.stateDirectory);
    for (const auto& [what, value] : values)
        if (auto problem = problemIn (what, value); ! problem.empty())
            return problem;
    if (d.program.empty() || d.program[0] != '/')
        return "program: tam yol değil";
    return {};
}

std::string unitText (const Definition& d)
{
    std::string execStart = quoted (d.program, true);
    for (const auto& a : d.arguments)
        execStart += " " + quoted (a, true);
    std::string settings;
    // Name and value share one pair of quotes, so a value with blanks stays one assignment: A set
    // to x y gives Environment="A=x y".
    for (const auto& [name, value] : d.environment)
        settings += "Environment=" + quoted (name + "=" + value, false) + "\n";

    // The sandbox. The file system is read-only but for the folders it writes:
    // its runtime and state folders, the update folder beside the program and
    // what the installer replaces there. /dev stays shared (the system folder
    // may lie in /dev/shm, where the mixer meets it) and /sys writable (usbip
    // attaches through it); realtime scheduling stays allowed for the stream
    // threads. The mixers it starts run under their users' own managers, so none
    // of this reaches them.
    std::string sandbox;
    // Preserve keeps the folder below /run when the service stops; systemd would otherwise remove
    // it together with its contents.
    if (! d.runtimeDirectory.empty())
        sandbox += "RuntimeDirectory=" + d.runtimeDirectory
                   + "\n"
                     "RuntimeDirectoryMode=0711\n"
                     "RuntimeDirectoryPreserve=yes\n";
    if (! d.stateDirectory.empty())
        sandbox += "StateDirectory=" + d.stateDirectory + "\nStateDirectoryMode=0755\n";
    sandbox += "ProtectSystem=strict\n";
    for (const auto& p : d.writablePaths)
        sandbox += "ReadWritePaths=" + quoted (p, false) + "\n";
    sandbox += "ProtectHome=read-only\n"
               "PrivateTmp=yes\n"
               "NoNewPrivileges=yes\n"
               "RestrictSUIDSGID=yes\n"
               "RestrictAddressFamilies=AF_UNIX AF_INET AF_INET6 AF_NETLINK\n"
               "RestrictNamespaces=yes\n"
               "LockPersonality=yes\n"
               "ProtectHostname=yes\n"
               "ProtectKernelModules=yes\n"
               "ProtectKernelLogs=yes\n"
               "ProtectControlGroups=yes\n";

    // A mixer the service starts in a user's session must outlive a stop of the
    // service, and so must the updater's installer child, which stops and starts
    // the service itself: only the service's own process is stopped.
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
           + execStart + "\n" + settings
           + "KillMode=process\n"
             "TimeoutStopSec=20\n"
             "Restart=on-abnormal\n"
             "RestartSec=5\n"
           + sandbox
           + "\n"
             "[Install]\n"
             "WantedBy=multi-user.target\n";
}

// Lines of other kinds are passed over. A later ExecStart= with words replaces an earlier one,
// while Environment= lines add up.
Installed parseUnit (const std::string& text)
{
    Installed result;
    std::istringstream in (text);
    std::string line;
    while (std::getline (in, line))
    {
        if (line.rfind ("ExecStart=", 0) == 0)
        {
            auto w = words (line.substr (10), true);
            if (! w.empty())
            {
                result.program = w[0];
                result.arguments.assign (w.begin() + 1, w.end());
            }
        }
        else if (line.rfind ("Environment=", 0) == 0)
        {
            // The split is at the first '=', so A=b=c gives A and b=c; a word without '=' or with
            // nothing before it is skipped.
            for (const auto& assignment : words (line.substr (12), false))
                if (const auto eq = assignment.find ('='); eq != std::string::npos && eq > 0)
                    result.environment.emplace_back (assignment.substr (0, eq), assignment.substr (eq + 1));
        }
    }
    return result;
}

std::optional<Installed> installed (const std::string& name)
{
    if (::access (unitPath (name).c_str(), R_OK) != 0)
        return std::nullopt;
    auto result = parseUnit (readFile (unitPath (name)));
    // A unit without a program counts as not installed, so configure then writes the program it
    // was given.
    if (result.program.empty())
        return std::nullopt;
    return result;
}

int create (const Definition& d)
{
    struct stat st
    {};
    // lstat does not follow links, so a link whose target is gone also counts as an existing unit.
    if (::lstat (unitPath (d.name).c_str(), &st) == 0)
        return EEXIST;
    if (const int error = writeUnit (d); error != 0)
        return error;
    if (systemdRuns() && systemctl ({ "enable", unitName (d.name) }) != 0)
        return EIO;
    return 0;
}

int configure (const Definition& d)
{
    // Arguments, environment and folders come from the new definition; the program alone is
    // carried over. The unit is not enabled here, unlike in create.
    auto definition = d;
    if (const auto existing = installed (d.name))
        definition.program = existing->program;
    return writeUnit (definition);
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
    // With --no-block a 0 means that the stop was queued, not that the service has ended; query
    // shows the progress.
    return systemctl ({ "stop", "--no-block", unitName (name) }) == 0 ? 0 : EIO;
}

std::optional<std::uint32_t> query (const std::string& name)
{
    if (! systemdRuns())
        return std::nullopt;
    std::string out;
    // systemctl show also succeeds for a unit it does not know, so LoadState has to be read to
    // tell a missing unit from a stopped one.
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
    // An ActiveState outside those above gives 0, which is no State value; none is kept for a
    // query that failed or found no unit.
    return 0u;
}

int remove (const std::string& name)
{
    const auto path = unitPath (name);
    struct stat st
    {};
    if (::lstat (path.c_str(), &st) != 0)
        return ENOENT;
    // disable reads the unit's [Install] section to find the links to remove, so it must run while
    // the file exists. A running service is not stopped by this.
    if (systemdRuns())
        systemctl ({ "disable", unitName (name) });
    if (::unlink (path.c_str()) != 0)
        return errno;
    if (systemdRuns())
        systemctl ({ "daemon-reload" });
    return 0;
}

} // namespace platform::ServiceManager
