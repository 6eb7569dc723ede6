#pragma once

#include <string>

namespace platform
{

// Checks on processes by id, as the Parts make them on Windows.
class Process
{
public:
    // True while the process exists; one we may not signal still counts as alive.
    // A process that has ended but not yet been reaped (a zombie) is not alive.
    static bool isAlive (int pid);

    static int currentPid();

    // The program file of this process or of another one; empty when it cannot
    // be read (no such process, or not ours to look at).
    static std::string executablePath();
    static std::string executablePath (int pid);

    // The file name a program the Parts name as "N.exe" has on this machine.
    static std::string programFileName (const std::string& windowsFileName);

    Process() = delete;
};

} // namespace platform
