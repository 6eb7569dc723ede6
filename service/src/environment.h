#pragma once

// What the supervisor and the driver tool runner need of the machine: clocks,
// sleeping, running programs, files, threads and the log. The service uses the
// real ones; tests give their own to run in simulated time.

#include "main.h"
#include "takma.h"

#include <chrono>
#include <functional>
#include <memory>
#include <string>

namespace main
{

struct Environment
{
    std::function<std::chrono::steady_clock::time_point()> monotonicNow;
    std::function<std::chrono::system_clock::time_point()> wallNow;
    std::function<void (std::chrono::milliseconds)> sleep;
    takma::Runner run;
    takma::Logger log;
    // True when the file exists; otherwise the system error number is left in error.
    std::function<bool (const std::string& path, int& error)> exists;
    // Starts body on a detached thread; false when no thread could be made.
    std::function<bool (std::function<void()> body)> startThread;

    std::string programPath; // the running service program
    std::string usbipPath;   // the usbip program
    std::string dataDir;     // the service's data folder

    // Called once the device table exists (tests watch and drive the devices).
    std::function<void (const DeviceTable&)> devicesBuilt;

    takma::Usbip usbip() const { return { usbipPath, run, log }; }

    // The machine's own: steady and system clocks, run_hidden, hizmet::log_line.
    static Environment system();
};

// The usbip program: "$KALVOR_USBIP", else Debian's "/usr/sbin/usbip".
std::string usbip_program_path();

// The folder of a path ("" when it has none).
std::string folder_of (const std::string& path);

// The driver tool program: the configured one, else the first of the service's
// folder and the build tree's "drivertool" folder beside it that holds it; "" when none.
std::string driver_tool_path (const Config& config, const Environment& env);

// The driver tool: its exit code, or none when it was not found or did not run to its end.
std::optional<int> run_driver_tool (const Config& config, const std::vector<std::string>& arguments,
                                    const Environment& env);

// Runs "kablolar" until it succeeds, 60 s pass or the stop flag is set.
void run_cable_naming (const Config& config, StopFlag& stop, const std::optional<std::string>& defaultsFile,
                       const Environment& env);

// The body of the naming thread: names the cables (restoring the saved defaults
// from the file and removing it, when one is given), then clears busy.
void cable_naming_thread (Config config, StopFlag& stop, std::shared_ptr<std::atomic<bool>> busy, Environment env,
                          std::optional<std::string> defaultsFile = std::nullopt);

// run_loop with the given environment.
[[nodiscard]] std::string run_loop (const Config& config, StopFlag& stop, const Environment& env);

} // namespace main
