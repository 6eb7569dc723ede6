#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace platform
{

// The service control manager of this machine: systemd. A service is the unit
// "<name lower-cased>.service" in the unit folder; without a running systemd the
// unit can still be written and removed, but not started, stopped or asked.
namespace ServiceManager
{
// The control manager's state numbers.
enum State : std::uint32_t
{
    stopped = 1,
    startPending = 2,
    stopPending = 3,
    running = 4
};

struct Definition
{
    std::string name;        // "KalvorTessel"
    std::string displayName; // the unit's Description=
    std::string description; // written as a comment at the top of the unit
    std::string program;     // full path of the program to run
};

bool systemdRuns();

// "$KALVOR_UNIT_DIR", else /etc/systemd/system.
std::string unitFolder();
std::string unitPath (const std::string& name);

// Whether this process may manage services at all: 0, or EACCES without root.
int open();

// Writes a new unit and enables it where systemd runs; EEXIST (and nothing
// changed) when the unit is there already. 0 or an error number.
int create (const Definition& definition);

// Writes description and restart settings again; an existing unit keeps its program.
int configure (const Definition& definition);

// 0 or an error number; ENOTCONN when systemd does not run.
int start (const std::string& name);
int stop (const std::string& name);

// The state number, or none when it cannot be asked.
std::optional<std::uint32_t> query (const std::string& name);

// Deletes the unit; ENOENT when there is none.
int remove (const std::string& name);

// The unit's text with the program's command line as given.
std::string unitText (const Definition& definition, const std::string& execStart);

// A program path quoted for ExecStart=; empty when it cannot be written there.
std::string quotedCommand (const std::string& program);
} // namespace ServiceManager

} // namespace platform
