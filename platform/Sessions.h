#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <sys/types.h>
#include <vector>

namespace platform
{

// The logged-on user of a logon session, as a token stands for it.
struct UserToken
{
    uid_t uid = 0;
    gid_t gid = 0;
    std::string name;
    std::string home;
    std::string shell;
    std::string display; // the X display of the session, when it has one
};

// Logon sessions and starting a program as their user. A session is a
// USER_PROCESS record of the utmp file ($KALVOR_UTMP, else the system's), its id
// the record's process id.
class Sessions
{
public:
    static constexpr std::uint32_t noSession = 0xFFFFFFFF;
    static constexpr int errorNoToken = 1008; // nobody is logged on in that session

    virtual ~Sessions() = default;

    // The session on the machine's own screen (an X display or a console
    // terminal), or noSession.
    virtual std::uint32_t activeConsoleSession() = 0;

    // The session's user; none with an error number otherwise.
    virtual std::optional<UserToken> queryUserToken (std::uint32_t sessionId, int& error) = 0;

    // The user's identity in text form (the uid); none when it cannot be read.
    virtual std::optional<std::string> userIdText (const UserToken& token) = 0;

    // Whether the user's autostart entry of that name exists (its content is not read).
    virtual bool autostartEntryExists (const UserToken& token, const std::string& valueName) = 0;

    // The user's own environment (HOME, USER, LOGNAME, SHELL, PATH,
    // XDG_RUNTIME_DIR, DISPLAY); none with an error text when it cannot be built.
    virtual std::optional<std::map<std::string, std::string>> userEnvironment (const UserToken& token,
                                                                               std::string& error) = 0;

    // Starts the program as the user, inheriting no handle: where systemd runs,
    // as a service of the user's own manager (not in our sandbox and control
    // group), else forked from here. The process id, or -1 with an error number.
    virtual int launchAsUser (const UserToken& token, const std::vector<std::string>& argv,
                              const std::string& workingDirectory,
                              const std::map<std::string, std::string>& environment, int& error) = 0;

    // This machine's sessions.
    static Sessions& system();
};

struct LogonRecord
{
    std::uint32_t pid = 0;
    std::string user;
    std::string line;
    std::string host;
    long long since = 0; // seconds since 1970
};

// The command that has the user's own systemd manager start argv as the
// transient service unitName, in the given folder with the given environment;
// empty when systemd does not run here, so the program is forked instead.
std::vector<std::string> userManagerLaunchCommand (const UserToken& token, const std::vector<std::string>& argv,
                                                   const std::string& workingDirectory,
                                                   const std::map<std::string, std::string>& environment,
                                                   const std::string& unitName, bool systemdRuns);

std::string utmpPath();

// The USER_PROCESS records of a utmp file whose process still lives.
std::vector<LogonRecord> readLogons (const std::string& path);

// The users of those records, each once and in order; names without an
// account are left out.
std::vector<uid_t> loggedOnUsers (const std::string& path);

} // namespace platform
