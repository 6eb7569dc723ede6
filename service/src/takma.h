#pragma once

// Running usbip and the driver tool: a hidden child with both outputs captured,
// and attaching and detaching the cables with usbip.

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace takma
{

// The exit code when the program ran to its end; the text is its standard
// output and standard error, each trimmed, joined by one blank, or why it did
// not run to its end.
struct RunResult
{
    std::optional<int> exitCode;
    std::string text;
};

// No child may stall the supervisor for good: past these it is killed.
inline constexpr std::chrono::milliseconds usbipTimeout { 30000 };
inline constexpr std::chrono::milliseconds driverToolTimeout { 120000 };

// Runs the program with no standard input and waits until it has ended and both
// outputs are drained, or until the time-out, when it (and what it started) is
// killed and the text says so.
[[nodiscard]] RunResult run_hidden (const std::string& program, const std::vector<std::string>& arguments,
                                    std::chrono::milliseconds timeout);

using Runner = std::function<RunResult (const std::string& program, const std::vector<std::string>& arguments,
                                        std::chrono::milliseconds timeout)>;
using Logger = std::function<void (const std::string& line)>;

// "Some(N)" or "None".
std::string exit_code_text (const std::optional<int>& code);

// Bytes to UTF-8 with each invalid byte replaced by U+FFFD.
std::string lenient_utf8 (const std::string& bytes);

// The usbip program and how it is run and logged.
struct Usbip
{
    std::string program;
    Runner run;
    Logger log;
};

// The USB/IP server the cables are attached from.
inline constexpr const char* usbipHost = "127.0.0.1";

struct StopResult
{
    // usbip found no virtual host controller (the kernel lacks vhci-hcd);
    // text is usbip's own output then.
    bool noHostController = false;
    std::string text;
};

struct AttachResult
{
    std::optional<std::uint32_t> port; // set on success
    std::string error;
    bool noHostController = false;
};

// Attaches the bus id and reads its port from "usbip port" (attach prints none).
[[nodiscard]] AttachResult usbip_attach (const Usbip& usbip, std::uint16_t tcpPort, const std::string& busId);
// Before an attach: an import of the bus id that the kernel still holds from an
// earlier attach (a dead link, a restarted service) is detached, so that no
// port is lost; it also tells whether there is a host controller at all.
[[nodiscard]] StopResult usbip_attach_stop (const Usbip& usbip, std::uint16_t tcpPort, const std::string& busId);
void usbip_detach (const Usbip& usbip, std::uint32_t usbipPort);

} // namespace takma
