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

// pkexec's path from $PATH, empty when this machine has none.
std::string findPkexec();

// Runs the argument vector through pkexec and waits for it: started when it
// ended with 0. A declined or failed authentication (pkexec's 126 and 127) is
// not started and has no error; without pkexec the error names it.
Result run (const std::vector<std::string>& arguments);
} // namespace Elevation

// The physical memory of this machine in bytes (sysinfo); 0 when unknown.
std::uint64_t totalPhysicalMemory();

} // namespace platform
