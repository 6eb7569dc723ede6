#pragma once

#include "platform/AudioEndpoints.h"

#include <string>
#include <vector>

namespace bramo::surucu
{

// One default endpoint: flow 0 render, 1 capture; role 0 console, 1 multimedia,
// 2 communications.
struct SavedDefault
{
    int flow = 0;
    int role = 0;
    std::wstring endpointId;
};

// The defaults file: UTF-16LE without byte-order mark, lines "%d %d %ls\n".
namespace DefaultEndpointsFile
{
std::string encodeLine (const SavedDefault& record);
// Reads records until the first one that does not give all three fields.
std::vector<SavedDefault> decode (const std::string& bytes);
} // namespace DefaultEndpointsFile

std::wstring getDefaultEndpointId (const platform::AudioEndpoints& endpoints, platform::EndpointFlow flow, int role);

int saveDefaultEndpoints (const std::wstring& path);
int restoreDefaultEndpoints (const std::wstring& path);

} // namespace bramo::surucu
