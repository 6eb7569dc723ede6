#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace platform
{

// Running a command with administrator rights (the "runas" verb): pkexec asks
// the user through the desktop's authentication agent.
namespace Elevation
{
struct Result
{
    bool started = false; // the user granted the rights and the command ran
    std::string error;    // why not, for the user; empty when started or declined
};

// Where the system keeps pkexec. Never looked up in $PATH: a folder of the
// user's PATH would decide what asks for the administrator's password.
inline constexpr const char* pkexecPath = "/usr/bin/pkexec";

// Runs the argument vector through pkexec (the given program, for tests) and
// waits for it: started when it ended with 0. A declined or failed
// authentication (pkexec's 126 and 127) is not started and has no error;
// without pkexec the error names it.
Result run (const std::vector<std::string>& arguments, const std::string& pkexec = pkexecPath);
} // namespace Elevation

// The physical memory of this machine in bytes (sysinfo); 0 when unknown.
std::uint64_t totalPhysicalMemory();

} // namespace platform
