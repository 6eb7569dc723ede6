#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace platform
{

// Result codes in the form the multimedia device API returns them (HRESULT).
namespace hresult
{
constexpr std::uint32_t ok = 0;
constexpr std::uint32_t fail = 0x80004005;               // E_FAIL
constexpr std::uint32_t noInterface = 0x80004002;        // E_NOINTERFACE
constexpr std::uint32_t accessDenied = 0x80070005;       // E_ACCESSDENIED
constexpr std::uint32_t invalidArg = 0x80070057;         // E_INVALIDARG
constexpr std::uint32_t notFound = 0x80070490;           // HRESULT_FROM_WIN32 (ERROR_NOT_FOUND)
constexpr std::uint32_t fileCorrupt = 0x80070570;        // HRESULT_FROM_WIN32 (ERROR_FILE_CORRUPT)
constexpr std::uint32_t classNotRegistered = 0x80040154; // REGDB_E_CLASSNOTREG
} // namespace hresult

// The property keys the tool uses, by their Windows names.
namespace pkey
{
constexpr const char* deviceDesc = "PKEY_Device_DeviceDesc";
constexpr const char* friendlyName = "PKEY_Device_FriendlyName";
constexpr const char* iconPath = "PKEY_DeviceClass_IconPath";
} // namespace pkey

enum class EndpointFlow
{
    render = 0,
    capture = 1,
    all = 2
};

namespace endpointState
{
constexpr unsigned active = 0x1;
constexpr unsigned disabled = 0x2;
constexpr unsigned notPresent = 0x4;
constexpr unsigned unplugged = 0x8;
constexpr unsigned any = 0xF;
} // namespace endpointState

// The audio endpoints as the multimedia device API shows them, held in a JSON
// store ("audioendpoints.json" in the system folder). Written back only on a
// property-store commit or a default change, always through a temporary file.
//
// Store form:
//   { "policyConfig": true,             // the default-endpoint policy object can be created
//     "endpoints": [ { "id": "{0.0.0.00000000}.{...}", "flow": "render" | "capture",
//                      "state": "active" | "disabled" | "notpresent" | "unplugged",
//                      "topology": "<device id at the far end of connector 0>",
//                      "readOnly": false,   // writes need rights the caller lacks
//                      "properties": { "PKEY_Device_DeviceDesc": "...", ... } } ],
//     "defaults": { "render": { "console": "<id>", "multimedia": "<id>", "communications": "<id>" },
//                   "capture": { ... } } }
// A missing store is a machine without endpoints; a damaged one makes the
// enumerator fail and is never written over.
class AudioEndpoints
{
public:
    AudioEndpoints();
    ~AudioEndpoints();

    static std::string storePath();

    // Creates the enumerator: reads the store.
    std::uint32_t open();

    // Endpoint ids of one flow (or all) in the given states, in store order.
    std::vector<std::string> enumerate (EndpointFlow flow, unsigned stateMask) const;

    std::uint32_t state (const std::string& id, unsigned& state) const;              // GetDevice, GetState
    std::uint32_t dataFlow (const std::string& id, EndpointFlow& flow) const;        // IMMEndpoint
    std::uint32_t topologyPeer (const std::string& id, std::string& deviceId) const; // link 0, far end

    // GetDefaultAudioEndpoint: notFound when the pair has none.
    std::uint32_t defaultEndpoint (EndpointFlow flow, int role, std::string& id) const;

    class PropertyStore
    {
    public:
        // A string value; none when missing or not a string.
        std::optional<std::string> getString (const std::string& key) const;
        std::uint32_t setString (const std::string& key, const std::string& value);
        std::uint32_t commit();

    private:
        friend class AudioEndpoints;
        AudioEndpoints* owner = nullptr;
        std::string id;
        bool writable = false;
        std::map<std::string, std::string> pending;
    };

    // OpenPropertyStore for reading, or for reading and writing.
    std::uint32_t openPropertyStore (const std::string& id, bool write, PropertyStore& store);

    // The policy-configuration object and its SetDefaultEndpoint.
    std::uint32_t openPolicyConfig() const;
    std::uint32_t setDefaultEndpoint (const std::string& id, int role);

    AudioEndpoints (const AudioEndpoints&) = delete;
    AudioEndpoints& operator= (const AudioEndpoints&) = delete;

private:
    struct Store;
    std::unique_ptr<Store> store;
};

} // namespace platform
