/*
 * Runs a command through a program that asks the user for administrator rights, then sorts its
 * exit code into success, the user's refusal or a failure with a text. It also works out the
 * machine's physical memory.
 */
#include "Elevation.h"

#include "ChildProcess.h"

#include <sys/sysinfo.h>
#include <unistd.h>

namespace platform
{

Elevation::Result Elevation::run (const std::vector<std::string>& arguments, const std::string& pkexec)
{
    if (::access (pkexec.c_str(), X_OK) != 0)
        return { false,
                 "Yönetici izni istenemedi: bu sistemde pkexec yok. Komutu bir yönetici olarak kendin çalıştır." };

    // Each argument stays its own element, so one with a space in it is not split here.
    std::vector<std::string> command { pkexec };
    command.insert (command.end(), arguments.begin(), arguments.end());

    ChildProcess child;
    ChildProcess::Options options;
    options.captureOutput = false;
    if (const auto error = child.start (command, options); ! error.empty())
        return { false, "Yönetici izni istenemedi: " + error };

    child.wait (ChildProcess::infinite);
    const int code = child.exitCode();
    if (code == 0)
        return { true, {} };
    // 126: the user dismissed the prompt; 127: not authorised. Both are the user's answer.
    if (code == 126 || code == 127)
        return { false, {} };
    return { false, "Yönetici komutu başarısız oldu (çıkış kodu " + std::to_string (code) + ")." };
}

std::uint64_t totalPhysicalMemory()
{
    struct sysinfo info
    {};
    if (::sysinfo (&info) != 0)
        return 0;
    // totalram counts units of mem_unit bytes; both are widened first so a 32-bit product cannot
    // overflow: 2097152 units of 4096 give 8589934592.
    return (std::uint64_t) info.totalram * (std::uint64_t) info.mem_unit;
}

} // namespace platform
