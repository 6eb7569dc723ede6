#pragma once

#include <functional>
#include <memory>
#include <string>
#include <sys/types.h>
#include <vector>

namespace platform
{
class ChildProcess;
}

namespace guncelleme
{

// Creates the update folder (with its parents) so that only the service's
// user can write it; an existing folder of that user loses write access for
// others. An error text, empty on success.
[[nodiscard]] std::string make_private_folder (const std::string& path);

// Programs run only from a folder that no one else can write.
[[nodiscard]] std::string check_private_folder (const std::string& path);

// Copies a file through a temporary name and a rename, so a program that
// still runs from the old copy is never written over. Empty or the system
// error text; sourceFailed tells whether reading the source failed.
[[nodiscard]] std::string copy_file_replacing (const std::string& from, const std::string& to, mode_t mode,
                                               bool& sourceFailed);

// Starts a program with an argument vector (never through a shell), writing to
// our standard output and error. The running child, or null with error set to
// the system's reason.
std::shared_ptr<platform::ChildProcess> spawn_program (const std::string& program,
                                                       const std::vector<std::string>& arguments, std::string& error);

// Whole-file write of "sonuc.txt" through "sonuc.txt.yeni"; failures are ignored.
void write_status_file (const std::string& folder, const std::string& text);

// The service manager as the installer child sees it.
struct ServiceControl
{
    enum class State
    {
        unavailable, // no service manager, or the service is not known to it
        stopped,
        running,
        other
    };
    std::function<State()> query;
    std::function<void()> start;

    // systemd's unit "kalvortessel.service" through systemctl.
    static ServiceControl system();
};

// The state in the output of "systemctl show" for LoadState and ActiveState;
// a unit that is not installed counts as a service that cannot be opened.
ServiceControl::State service_state_from_systemctl (const std::string& showOutput);

// The hidden command "uygula": runs the installer silently, makes sure the
// service runs again and reports in "sonuc.txt". Returns the installer's code.
int run_installer (const std::string& installerPath, const std::string& version,
                   const ServiceControl& service = ServiceControl::system());

} // namespace guncelleme
