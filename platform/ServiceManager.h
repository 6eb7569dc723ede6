#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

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
    std::string name;                                             // "KalvorTessel"
    std::string displayName;                                      // the unit's Description=
    std::string description;                                      // written as a comment at the top of the unit
    std::string program;                                          // full path of the program to run
    std::vector<std::string> arguments;                           // after the program
    std::vector<std::pair<std::string, std::string>> environment; // the settings it runs with
    std::string runtimeDirectory;                                 // made below /run for it, empty for none
    std::string stateDirectory;                                   // made below /var/lib for it, empty for none
    std::vector<std::string> writablePaths; // all else is read-only to it; a leading '-' allows a missing one
};

// What an installed unit runs: its program, arguments and settings.
struct Installed
{
    std::string program;
    std::vector<std::string> arguments;
    std::vector<std::pair<std::string, std::string>> environment;
};

bool systemdRuns();

// "$KALVOR_UNIT_DIR", else /etc/systemd/system.
std::string unitFolder();
std::string unitPath (const std::string& name);

// Whether this process may manage services at all: 0, or EACCES without root.
int open();

// Writes a new unit and enables it where systemd runs; EEXIST (and nothing
// changed) when the unit is there already; EINVAL when a value cannot be
// written into a unit (valueProblem says which). 0 or an error number.
int create (const Definition& definition);

// Writes the unit again; an existing unit keeps its program.
int configure (const Definition& definition);

// What the installed unit runs, none when there is no unit we can read.
std::optional<Installed> installed (const std::string& name);

// 0 or an error number; ENOTCONN when systemd does not run.
int start (const std::string& name);
int stop (const std::string& name);

// The state number, or none when it cannot be asked.
std::optional<std::uint32_t> query (const std::string& name);

// Deletes the unit; ENOENT when there is none.
int remove (const std::string& name);

// The first value of the definition that a unit cannot hold (a line break,
// another control character or a quote would end or reopen its line), as
// "NAME: why"; empty when every value can be written.
std::string valueProblem (const Definition& definition);

// The unit's text; valueProblem must be empty.
std::string unitText (const Definition& definition);

// The unit's program, arguments and Environment= settings, as unitText wrote them.
Installed parseUnit (const std::string& text);
} // namespace ServiceManager

} // namespace platform
