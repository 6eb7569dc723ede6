#pragma once

// The service frame: the service's main function and its control handler, and
// the launch of the mixer in the users' sessions.

#include "main.h"
#include "takma.h"

#include "platform/ServiceHost.h"
#include "platform/Sessions.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

namespace hizmet
{

// Set while the machine goes to sleep; RESUMED is taken (read and cleared) by the supervisor.
extern std::atomic<bool> PAUSED;
extern std::atomic<bool> RESUMED;

// The service's stop request, made on first use.
main::StopFlag& SERVICE_STOP();

inline constexpr const char* serviceName = "KalvorTessel";
inline constexpr std::uint64_t bootLaunchLimitMs = 240000;

struct LaunchContext
{
    platform::Sessions* sessions = nullptr;
    std::string serviceProgram; // the mixer is looked for beside it
    takma::Logger log;
};

// One attempt to start the mixer with " --tray" in a session (the console's
// when none is given); everything is logged.
void launch_app_in_session (std::optional<std::uint32_t> sessionId, const std::string& reason,
                            const LaunchContext& context);
void launch_at_service_start (const LaunchContext& context);
void launch_at_logon (std::uint32_t sessionId, const LaunchContext& context);

// What the frame runs on; the machine's own by system().
struct Frame
{
    platform::ServiceHost* host = nullptr;
    main::Config config; // what the supervisor runs with; the unit may give another port
    LaunchContext launch;
    std::function<std::uint64_t()> uptimeMs;
    std::function<std::string (const main::Config&, main::StopFlag&)> runLoop;
    // Starts body on a detached thread of that name; false when none could be made.
    std::function<bool (const std::string& name, std::function<void()> body)> startThread;
    takma::Logger log;
    main::StopFlag* stop = nullptr; // SERVICE_STOP() unless a test gives its own

    static Frame system (platform::ServiceHost& host);
};

// Runs the service: reports its states and runs the supervisor until it
// returns. The exit code of the last report (0 after an orderly stop).
std::uint32_t service_main (Frame& frame);

// The control handler; a Win32 error code.
std::uint32_t service_control_handler (std::uint32_t control, std::uint32_t eventType, const void* eventData,
                                       void* context);

} // namespace hizmet
