/*
 * Reads the utmp file to find who is logged on, and starts programs as one of those users. A
 * session number is the process id in its logon record: activeConsoleSession picks one,
 * queryUserToken turns it into a user, and that token then serves userEnvironment and
 * launchAsUser. A launch goes through the user's systemd manager when userManagerLaunchCommand
 * yields a command, and otherwise by fork, where prepareChild, runChild and awaitExec work in
 * turn. The logon records are read afresh on each query, so a session may be gone between two
 * calls.
 */
#include "Sessions.h"

#include "Autostart.h"
#include "ChildProcess.h"
#include "Random.h"
#include "ServiceManager.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <utmpx.h>

namespace platform
{

// An empty result means that this way cannot be used, and launchAsUser then forks instead. For
// user1 with the program /opt/p the command is systemd-run --user --machine=user1@.host, the other
// options, then -- /opt/p.
std::vector<std::string> userManagerLaunchCommand (const UserToken& token, const std::vector<std::string>& argv,
                                                   const std::string& workingDirectory,
                                                   const std::map<std::string, std::string>& environment,
                                                   const std::string& unitName, bool systemdRuns)
{
    if (! systemdRuns || argv.empty() || token.name.empty())
        return {};
    // "exec": the start fails when the program cannot be run; "collect": the
    // unit goes once the program ends, however it ends.
    std::vector<std::string> command { "systemd-run",
                                       "--user",
                                       "--machine=" + token.name + "@.host",
                                       "--unit=" + unitName,
                                       "--description=" + unitName,
                                       "--service-type=exec",
                                       "--collect",
                                       "--quiet" };
    if (! workingDirectory.empty())
        command.push_back ("--working-directory=" + workingDirectory);
    for (const auto& [name, value] : environment)
        command.push_back ("--setenv=" + name + "=" + value);
    // Ends systemd-run's own options, so that arguments beginning with '-' reach the program.
    command.push_back ("--");
    command.insert (command.end(), argv.begin(), argv.end());
    return command;
}

std::string utmpPath()
{
    const char* v = std::getenv ("KALVOR_UTMP");
    return v != nullptr && *v != '\0' ? std::string (v) : std::string (_PATH_UTMPX);
}

std::vector<LogonRecord> readLogons (const std::string& path)
{
    std::vector<LogonRecord> records;
    FILE* f = std::fopen (path.c_str(), "rbe");
    if (f == nullptr)
        return records;
    utmpx u {};
    while (std::fread (&u, sizeof u, 1, f) == 1)
    {
        // A process id of 0 or below would make kill address a group of processes instead of one.
        if (u.ut_type != USER_PROCESS || u.ut_pid <= 0)
            continue;
        // Signal 0 sends nothing and just tests for the process; EPERM means it exists but belongs
        // to someone else.
        if (::kill (u.ut_pid, 0) != 0 && errno != EPERM)
            continue; // a record its process left behind
        LogonRecord r;
        r.pid = static_cast<std::uint32_t> (u.ut_pid);
        // These fields have no terminating null when they are full, so the length is bounded by
        // the array.
        r.user.assign (u.ut_user, strnlen (u.ut_user, sizeof u.ut_user));
        r.line.assign (u.ut_line, strnlen (u.ut_line, sizeof u.ut_line));
        r.host.assign (u.ut_host, strnlen (u.ut_host, sizeof u.ut_host));
        r.since = u.ut_tv.tv_sec;
        records.push_back (std::move (r));
    }
    std::fclose (f);
    return records;
}

namespace
{
bool isDisplay (const std::string& s)
{
    return ! s.empty() && s[0] == ':';
}

bool isConsole (const LogonRecord& r)
{
    if (isDisplay (r.line) || isDisplay (r.host))
        return true;
    if (r.line == "console")
        return true;
    // tty1 passes; ttyS0 fails on the digit, pts/3 on the prefix and a bare tty on the length.
    return r.line.size() > 3 && r.line.compare (0, 3, "tty") == 0 && std::isdigit ((unsigned char) r.line[3]) != 0;
}

// A non-null name decides the lookup and uid is then ignored. The strings in the result point into
// buffer, which must outlive it and stay unchanged. An entry too big for the buffer comes back as
// none, like an unknown user.
std::optional<passwd> passwdOf (uid_t uid, const char* name, std::vector<char>& buffer)
{
    passwd pw {};
    passwd* found = nullptr;
    buffer.assign (16384, 0);
    const int rc = name != nullptr ? ::getpwnam_r (name, &pw, buffer.data(), buffer.size(), &found)
                                   : ::getpwuid_r (uid, &pw, buffer.data(), buffer.size(), &found);
    if (rc != 0 || found == nullptr)
        return std::nullopt;
    return pw;
}

} // namespace

std::vector<uid_t> loggedOnUsers (const std::string& path)
{
    std::vector<uid_t> users;
    for (const auto& r : readLogons (path))
    {
        std::vector<char> buffer;
        if (const auto pw = passwdOf (0, r.user.c_str(), buffer))
            users.push_back (pw->pw_uid);
    }
    // unique removes equal neighbours alone, so the sort has to come first: 1000, 0, 1000 becomes
    // 0, 1000.
    std::sort (users.begin(), users.end());
    users.erase (std::unique (users.begin(), users.end()), users.end());
    return users;
}

namespace
{
class SystemSessions : public Sessions
{
public:
    std::uint32_t activeConsoleSession() override
    {
        // Holds the first text console while the search goes on for a graphical session: tty1 with
        // pid 700 followed by :0 with pid 900 gives 900.
        std::optional<std::uint32_t> terminal;
        for (const auto& r : readLogons (utmpPath()))
        {
            if (isDisplay (r.line) || isDisplay (r.host))
                return r.pid; // a graphical session first
            if (isConsole (r) && ! terminal)
                terminal = r.pid;
        }
        return terminal.value_or (noSession);
    }

    std::optional<UserToken> queryUserToken (std::uint32_t sessionId, int& error) override
    {
        for (const auto& r : readLogons (utmpPath()))
        {
            if (r.pid != sessionId)
                continue;
            std::vector<char> buffer;
            const auto pw = passwdOf (0, r.user.c_str(), buffer);
            if (! pw)
            {
                error = ESRCH;
                return std::nullopt;
            }
            UserToken t;
            t.uid = pw->pw_uid;
            t.gid = pw->pw_gid;
            t.name = pw->pw_name;
            t.home = pw->pw_dir != nullptr ? pw->pw_dir : "";
            t.shell = pw->pw_shell != nullptr ? pw->pw_shell : "";
            // A logon without a display leaves this empty, and userEnvironment then sets no
            // DISPLAY.
            t.display = isDisplay (r.host) ? r.host : isDisplay (r.line) ? r.line : "";
            return t;
        }
        error = errorNoToken;
        return std::nullopt;
    }

    std::optional<std::string> userIdText (const UserToken& token) override { return std::to_string (token.uid); }

    bool autostartEntryExists (const UserToken& token, const std::string& valueName) override
    {
        if (token.home.empty())
            return false;
        struct stat st
        {};
        return ::lstat (Autostart::entryPathIn (token.home + "/.config", valueName).c_str(), &st) == 0;
    }

    std::optional<std::map<std::string, std::string>> userEnvironment (const UserToken& token,
                                                                       std::string& error) override
    {
        std::vector<char> buffer;
        const auto pw = passwdOf (token.uid, nullptr, buffer);
        if (! pw || pw->pw_dir == nullptr || *pw->pw_dir == '\0')
        {
            error = "kullanıcı " + std::to_string (token.uid) + " bulunamadı";
            return std::nullopt;
        }
        // Built from the account entry, the token and fixed values; nothing is copied from this
        // process's own environment.
        std::map<std::string, std::string> env;
        env["HOME"] = pw->pw_dir;
        env["USER"] = pw->pw_name;
        env["LOGNAME"] = pw->pw_name;
        env["SHELL"] = pw->pw_shell != nullptr && *pw->pw_shell != '\0' ? pw->pw_shell : "/bin/sh";
        env["PATH"] = "/usr/local/bin:/usr/bin:/bin";
        env["XDG_RUNTIME_DIR"] = "/run/user/" + std::to_string (token.uid);
        if (! token.display.empty())
            env["DISPLAY"] = token.display;
        return env;
    }

    int launchAsUser (const UserToken& token, const std::vector<std::string>& argv, const std::string& workingDirectory,
                      const std::map<std::string, std::string>& environment, int& error) override
    {
        if (argv.empty())
        {
            error = EINVAL;
            return -1;
        }
        // A start that fails in the user's manager is reported as an error and is not tried again
        // by fork.
        const auto unit = launchUnitName (token);
        if (const auto command = userManagerLaunchCommand (token, argv, workingDirectory, environment, unit,
                                                           ServiceManager::systemdRuns());
            ! command.empty())
            return launchThroughManager (token, command, unit, error);
        return forkAsUser (token, argv, workingDirectory, environment, error);
    }

private:
    // One name per start: two logons give two independent starts.
    static std::string launchUnitName (const UserToken& token)
    {
        unsigned char bytes[6] {};
        platform::randomBytes (bytes, sizeof bytes);
        std::string name = "kalvor-tessel-" + std::to_string (token.uid) + "-";
        // Six bytes give twelve hexadecimal digits, high half first: 0x3f adds 3, then f.
        for (unsigned char b : bytes)
        {
            name += "0123456789abcdef"[b >> 4];
            name += "0123456789abcdef"[b & 15];
        }
        return name + ".service";
    }

    static int launchThroughManager (const UserToken& token, const std::vector<std::string>& command,
                                     const std::string& unit, int& error)
    {
        if (ChildProcess::run (command, 60000) != 0)
        {
            error = EIO;
            return -1;
        }
        // The program's process id, as the user's manager knows it (0 once it ended).
        std::string output;
        const int status = ChildProcess::run ({ "systemctl", "--user", "--machine=" + token.name + "@.host", "show",
                                                "--property=MainPID", "--value", unit },
                                              60000, &output);
        // The program has started by now, so a failed query gives 0 and not an error; atoi stops
        // at the line end.
        return status == 0 ? std::atoi (output.c_str()) : 0;
    }

    // Everything the child needs, made before the fork: after it only
    // async-signal-safe calls are allowed.
    struct ChildLaunch
    {
        std::vector<gid_t> groups;
        std::vector<std::string> args, env;
        // These pointers lead into the strings of args and env, which must not change or move once
        // they are filled.
        std::vector<char*> argp, envp;
    };

    static void prepareChild (ChildLaunch& launch, const UserToken& token, const std::vector<std::string>& argv,
                              const std::map<std::string, std::string>& environment)
    {
        auto& groups = launch.groups;
        groups.resize (64);
        int count = static_cast<int> (groups.size());
        // A negative result means the list was too small and count now holds the size needed: with
        // 70 groups the vector grows from 64 to 70 and the call is repeated.
        if (::getgrouplist (token.name.c_str(), token.gid, groups.data(), &count) < 0)
        {
            groups.resize (static_cast<std::size_t> (count));
            ::getgrouplist (token.name.c_str(), token.gid, groups.data(), &count);
        }
        groups.resize (static_cast<std::size_t> (std::max (count, 0)));
        launch.args = argv;
        for (const auto& [k, v] : environment)
            launch.env.push_back (k + "=" + v);
        for (auto& a : launch.args)
            launch.argp.push_back (a.data());
        launch.argp.push_back (nullptr);
        for (auto& e : launch.env)
            launch.envp.push_back (e.data());
        launch.envp.push_back (nullptr);
    }

    static int forkAsUser (const UserToken& token, const std::vector<std::string>& argv,
                           const std::string& workingDirectory, const std::map<std::string, std::string>& environment,
                           int& error)
    {
        ChildLaunch launch;
        prepareChild (launch, token, argv, environment);

        int report[2];
        // Close-on-exec makes the pipe tell success: a successful execve closes the child's end
        // and the parent reads zero bytes.
        if (::pipe2 (report, O_CLOEXEC) != 0)
        {
            error = errno;
            return -1;
        }
        const pid_t pid = ::fork();
        if (pid < 0)
        {
            error = errno;
            ::close (report[0]);
            ::close (report[1]);
            return -1;
        }
        if (pid == 0)
            runChild (launch, token, workingDirectory, report[1]);
        ::close (report[1]);
        // The parent's write end had to be closed first; while it stayed open, the read in
        // awaitExec would not end after a successful start.
        return awaitExec (pid, report[0], error);
    }

    // In the forked child: become the user and run the program, or write why not
    // to the report pipe.
    [[noreturn]] static void runChild (const ChildLaunch& launch, const UserToken& token,
                                       const std::string& workingDirectory, int reportFd)
    {
        int failure = 0;
        // Blocked and ignored signals survive execve, so without this reset the program could
        // start deaf to SIGTERM.
        sigset_t none;
        sigemptyset (&none);
        ::sigprocmask (SIG_SETMASK, &none, nullptr);
        struct sigaction byDefault
        {};
        byDefault.sa_handler = SIG_DFL;
        for (int sig = 1; sig < NSIG; ++sig)
            ::sigaction (sig, &byDefault, nullptr);
        ::setsid();
        // The order matters: once setuid has given up root, groups can no longer be changed. The
        // first failure stops the chain and its errno is kept.
        if (::setgroups (launch.groups.size(), launch.groups.data()) != 0 || ::setgid (token.gid) != 0
            || ::setuid (token.uid) != 0)
            failure = errno;
        // Done after the change of user, so the user's own rights decide whether the folder can be
        // entered.
        if (failure == 0 && ! workingDirectory.empty() && ::chdir (workingDirectory.c_str()) != 0)
            failure = errno;
        if (failure == 0)
        {
            // Detaches the program from the service's input, output and other files. The
            // descriptors from 3 up are marked close-on-exec rather than closed, because the
            // report pipe is still needed if execve fails.
            const int null = ::open ("/dev/null", O_RDWR);
            if (null >= 0)
            {
                ::dup2 (null, 0);
                ::dup2 (null, 1);
                ::dup2 (null, 2);
            }
            ::close_range (3, ~0U, CLOSE_RANGE_CLOEXEC);
            ::execve (launch.argp[0], launch.argp.data(), launch.envp.data());
            failure = errno;
        }
        (void) ! ::write (reportFd, &failure, sizeof failure);
        ::_exit (127);
    }

    // The report pipe closes empty when the program started; a reaper thread
    // collects the child when it ends.
    static int awaitExec (pid_t pid, int reportFd, int& error)
    {
        int failure = 0;
        ssize_t n;
        do
            n = ::read (reportFd, &failure, sizeof failure);
        while (n < 0 && errno == EINTR);
        ::close (reportFd);
        // The service never waits for the program, but reaps it when it ends.
        try
        {
            // Started before the failure check, so a child that could not run the program is
            // collected too.
            std::thread ([pid] {
                int status;
                while (::waitpid (pid, &status, 0) < 0 && errno == EINTR)
                {
                }
            }).detach();
        }
        catch (const std::system_error&)
        {
        }
        // If execve fails with ENOENT, which is 2 on Linux, a whole int with 2 arrives and becomes
        // the error; an empty pipe leaves n at 0.
        if (n == sizeof failure && failure != 0)
        {
            error = failure;
            return -1;
        }
        return pid;
    }
};
} // namespace

Sessions& Sessions::system()
{
    static SystemSessions sessions;
    return sessions;
}

} // namespace platform
