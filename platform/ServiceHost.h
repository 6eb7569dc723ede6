#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>
#include <thread>

namespace platform
{

// The codes a service meets at the service control manager, with their Windows values.
namespace ServiceCodes
{
inline constexpr std::uint32_t stopped = 1, startPending = 2, stopPending = 3, running = 4;

inline constexpr std::uint32_t controlStop = 1, controlInterrogate = 4, controlShutdown = 5, controlPowerEvent = 13,
                               controlSessionChange = 14;
inline constexpr std::uint32_t acceptStop = 0x01, acceptShutdown = 0x04, acceptPowerEvent = 0x40,
                               acceptSessionChange = 0x80;

inline constexpr std::uint32_t powerSuspend = 4, powerResumeSuspend = 7, powerResumeAutomatic = 18;
inline constexpr std::uint32_t sessionLogon = 5, sessionLogoff = 6, sessionLock = 7;

inline constexpr std::uint32_t errorCallNotImplemented = 120;
} // namespace ServiceCodes

struct ServiceStatus
{
    std::uint32_t state = 0;
    std::uint32_t controlsAccepted = 0;
    std::uint32_t win32ExitCode = 0;
    std::uint32_t waitHintMs = 0;
};

// The event data of a session change.
struct SessionNotification
{
    std::uint32_t sessionId = 0;
};

// The service control manager as a running service meets it: one handler for
// its controls and the status reports.
class ServiceHost
{
public:
    using Handler =
        std::function<std::uint32_t (std::uint32_t control, std::uint32_t eventType, const void* eventData)>;

    virtual ~ServiceHost() = default;

    // 0, or an error number when the handler cannot be registered.
    virtual int registerHandler (const std::string& serviceName, Handler handler) = 0;
    virtual void setStatus (const ServiceStatus& status) = 0;
};

// systemd's side: the status goes out by the notify protocol ($NOTIFY_SOCKET),
// SIGTERM and SIGINT arrive as the stop control, and new logons in the utmp
// file (Sessions) as session changes. Power events have no source here.
class SystemdServiceHost : public ServiceHost
{
public:
    SystemdServiceHost() = default;
    ~SystemdServiceHost() override;

    int registerHandler (const std::string& serviceName, Handler handler) override;
    void setStatus (const ServiceStatus& status) override;

    // The last status reported.
    ServiceStatus lastStatus() const;

    // Whether systemd started this process as a service (it gave a notify socket).
    static bool startedByServiceManager();

private:
    void signalLoop();
    void logonLoop();

    Handler handler;
    std::atomic<bool> ending { false };
    std::atomic<std::uint32_t> state { 0 };
    std::atomic<std::uint32_t> exitCode { 0 };
    std::thread signals, logons;
};

// Sends one message by the notify protocol; false when there is no socket or it failed.
bool notifyServiceManager (const std::string& message);

} // namespace platform
