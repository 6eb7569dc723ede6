#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace platform
{

// Debian's usbip (usbip-utils 2.0, "/usr/sbin/usbip"): the command lines the
// service runs and what their output tells. Attaching needs the kernel's
// vhci-hcd module; attach itself prints no port, "usbip port" lists the imports.
class UsbipClient
{
public:
    // usbip --tcp-port P attach -r HOST -b BUSID
    static std::vector<std::string> attachArguments (std::uint16_t tcpPort, const std::string& host,
                                                     const std::string& busId);
    // usbip detach -p PORT
    static std::vector<std::string> detachArguments (std::uint32_t port);
    // usbip port
    static std::vector<std::string> portArguments();

    // The port that "usbip port" lists for busId imported from host:tcpPort,
    // from its blocks of the form
    //   Port 00: <Port in Use> at Full Speed(12Mbps)
    //          unknown vendor : unknown product (1209:0008)
    //          3-1 -> usbip://127.0.0.1:3242/1-1
    //              -> remote bus/dev 001/002
    static std::optional<std::uint32_t> importedPort (const std::string& portOutput, const std::string& host,
                                                      std::uint16_t tcpPort, const std::string& busId);

    // True when usbip says the kernel has no virtual host controller to attach
    // to ("usbip: error: open vhci_driver").
    static bool lacksHostController (const std::string& output);
};

} // namespace platform
