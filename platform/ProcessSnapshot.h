#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace platform
{

// One running process as a system snapshot gives it.
struct ProcessEntry
{
    std::uint32_t processId = 0;
    std::uint32_t parentProcessId = 0;
    std::string fileName; // the program file's name (UTF-8), without its folder
};

// Every running process in ascending id order (the order of /proc); processes
// that have ended but are not yet reaped are left out. Empty when /proc cannot
// be read.
std::vector<ProcessEntry> processSnapshot();

// The parent of one process, 0 when it is gone or unknown.
std::uint32_t parentProcessId (std::uint32_t processId);

// A process opened with the right to wait on it (a pidfd).
class ProcessWatch
{
public:
    virtual ~ProcessWatch() = default;
    virtual bool hasExited() = 0;

    // None when the process does not exist or cannot be opened.
    static std::unique_ptr<ProcessWatch> open (std::uint32_t processId);
};

} // namespace platform
