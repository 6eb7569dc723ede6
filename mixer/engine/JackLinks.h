#pragma once

#include <string>
#include <vector>

namespace bramo::jacklinks
{

// One connection of one of the program's JACK ports.
struct Link
{
    std::string source;      // an output port
    std::string destination; // an input port
};

// Whether a full port name ("client:port") belongs to the client, or to one of
// the numbered copies JACK names after it ("client-01").
bool belongsTo (const std::string& portName, const std::string& clientName);

// Every connection of the ports of that client on the default server; empty
// without libjack or a server. Asks through a client of its own.
std::vector<Link> read (const std::string& clientName);

// Connects each link that is not connected again; how many stand afterwards.
int restore (const std::vector<Link>& links);

} // namespace bramo::jacklinks
