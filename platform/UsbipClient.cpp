#include "UsbipClient.h"

#include <sstream>

namespace platform
{

std::vector<std::string> UsbipClient::attachArguments (std::uint16_t tcpPort, const std::string& host,
                                                       const std::string& busId)
{
    return { "--tcp-port", std::to_string (tcpPort), "attach", "-r", host, "-b", busId };
}

std::vector<std::string> UsbipClient::detachArguments (std::uint32_t port)
{
    return { "detach", "-p", std::to_string (port) };
}

std::vector<std::string> UsbipClient::portArguments()
{
    return { "port" };
}

namespace
{
// The number of a "Port NN:" heading line.
std::optional<std::uint32_t> port_heading (const std::string& line)
{
    std::size_t i = line.find_first_not_of (" \t");
    if (i == std::string::npos || line.compare (i, 5, "Port ") != 0)
        return std::nullopt;
    i += 5;
    std::uint64_t value = 0;
    const std::size_t digits = i;
    for (; i < line.size() && line[i] >= '0' && line[i] <= '9'; ++i)
    {
        value = value * 10 + static_cast<std::uint64_t> (line[i] - '0');
        if (value > 0xFFFFFFFFull)
            return std::nullopt;
    }
    if (i == digits || i == line.size() || line[i] != ':')
        return std::nullopt;
    return static_cast<std::uint32_t> (value);
}
} // namespace

std::optional<std::uint32_t> UsbipClient::importedPort (const std::string& portOutput, const std::string& host,
                                                        std::uint16_t tcpPort, const std::string& busId)
{
    const std::string remote = "-> usbip://" + host + ":" + std::to_string (tcpPort) + "/" + busId;
    std::istringstream lines (portOutput);
    std::optional<std::uint32_t> current;
    for (std::string line; std::getline (lines, line);)
    {
        if (auto heading = port_heading (line))
        {
            current = heading;
            continue;
        }
        const auto at = line.find (remote);
        if (! current || at == std::string::npos)
            continue;
        // "1-1" must not match the record of "1-10".
        const auto end = at + remote.size();
        if (end == line.size() || line[end] == ' ' || line[end] == '\t' || line[end] == '\r')
            return current;
    }
    return std::nullopt;
}

bool UsbipClient::lacksHostController (const std::string& output)
{
    return output.find ("open vhci_driver") != std::string::npos;
}

} // namespace platform
