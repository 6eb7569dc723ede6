#pragma once

#include "platform/AudioEndpoints.h"

#include <cstdint>
#include <optional>
#include <string>

namespace bramo::surucu
{

constexpr int endpointNameCount = 10;
constexpr int virtualEndpointCount = 7;
constexpr int cableCount = 10;
constexpr int firstIconId = 101;

// The shared name table, index 0-9; an empty text outside it.
std::wstring endpointName (int index);

struct Cable
{
    unsigned productId;
    int nameIndex; // into the name table; the icon is firstIconId + nameIndex
    platform::EndpointFlow flow;
};

const Cable& cable (int index); // 0-9
std::wstring cableDeviceName (int index);

// "<program path>,-<id>": where Windows looks for the icon inside the program.
std::wstring makeIconPath (int iconId);
// The picture file installed beside the program for such a reference; empty when
// the reference is not one of ours.
std::string iconFileOf (const std::wstring& iconPath);

std::optional<int> topologyIndexFromId (const std::wstring& deviceId);
std::optional<int> cableIndexFromId (const std::wstring& deviceId);
std::optional<int> cableIndexOfEndpoint (const platform::AudioEndpoints& endpoints, const std::string& id);

std::uint32_t setStringProperty (platform::AudioEndpoints::PropertyStore& store, const char* key,
                                 const std::wstring& text);

// Returns the number of virtual endpoints that are right (afterwards, in write mode).
int nameVirtualEndpoints (bool write);

void nameCableDevices();
void nameCableEndpoint (int& counter, platform::AudioEndpoints& endpoints, const std::string& id, int cableIndex);
// Second step of "kablolar": returns the number of cable endpoints that are right.
int nameCableEndpoints();

// "kablo N" (write) and "kablodurum N": exit code 0-3. N must be 1 or more in write
// mode; the caller refuses smaller numbers.
int cableEndpointCommand (int n, bool write);

} // namespace bramo::surucu
