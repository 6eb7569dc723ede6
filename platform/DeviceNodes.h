#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace platform
{

// Windows error codes (GetLastError) and configuration-manager values that the
// device-node store reports, so callers print what Windows would print.
namespace winerr
{
constexpr std::uint32_t success = 0;
constexpr std::uint32_t fileNotFound = 2;             // ERROR_FILE_NOT_FOUND
constexpr std::uint32_t accessDenied = 5;             // ERROR_ACCESS_DENIED
constexpr std::uint32_t invalidData = 13;             // ERROR_INVALID_DATA
constexpr std::uint32_t invalidParameter = 87;        // ERROR_INVALID_PARAMETER
constexpr std::uint32_t fileCorrupt = 1392;           // ERROR_FILE_CORRUPT
constexpr std::uint32_t noSuchDevinst = 0xE000020B;   // ERROR_NO_SUCH_DEVINST
constexpr std::uint32_t noCompatDrivers = 0xE0000228; // ERROR_NO_COMPAT_DRIVERS
} // namespace winerr

namespace devnode
{
constexpr std::uint32_t crSuccess = 0;
constexpr std::uint32_t crNoSuchDevinst = 13; // CR_NO_SUCH_DEVINST
constexpr std::uint32_t dnDriverLoaded = 0x00000002;
constexpr std::uint32_t dnStarted = 0x00000008;
constexpr std::uint32_t dnHasProblem = 0x00000400;
constexpr std::uint32_t dnNtEnumerator = 0x00800000;
constexpr std::uint32_t dnNtDriver = 0x01000000;
constexpr std::uint32_t problemFailedInstall = 28;  // CM_PROB_FAILED_INSTALL: no driver
constexpr std::uint32_t problemUnsignedDriver = 52; // CM_PROB_UNSIGNED_DRIVER
} // namespace devnode

// The message text Windows keeps for an error code (default language), empty
// when there is none.
std::string systemMessageText (std::uint32_t code);

// The device tree as SetupAPI and the configuration manager show it, held in a
// JSON store ("devicenodes.json" in the system folder). Every change is written
// back at once through a temporary file, so a failed step leaves the store as it was.
//
// Store form:
//   { "readOnly": false,                 // the caller may not change device setup (no administrator)
//     "systemStartOptions": "...",       // boot options; "TESTSIGNING" in it allows test-signed drivers
//     "restartAfterDriverUpdate": false, // Windows asks for a restart after a driver update
//     "nodes": [ { "instanceId": "ROOT\\MEDIA\\0000", "classGuid": "{4d36e96c-...}",
//                  "hardwareIds": ["ROOT\\BramoAudio"], "present": true,
//                  "friendlyName": "...", "deviceDesc": "...", "driverInf": "oem3.inf",
//                  "started": true, "problem": 0, "needsRestart": false, "readOnly": false } ] }
// A missing store is a machine without such nodes; a damaged one cannot be listed
// and is never written over.
class DeviceNodes
{
public:
    static constexpr const char* mediaClassGuid = "{4d36e96c-e325-11ce-bfc1-08002be10318}";

    DeviceNodes();

    static std::string storePath();
    // Stands for GetWindowsDirectoryW; driver packages lie in its "INF" folder.
    static std::string windowsDirectory();

    // Reads the store; a Windows error code when the device list cannot be made.
    std::uint32_t load();

    // Instance ids, in store order.
    std::vector<std::string> list (bool presentOnly) const;

    bool hardwareIds (const std::string& instanceId, std::vector<std::string>& ids) const;
    std::optional<std::string> classGuid (const std::string& instanceId) const;
    std::optional<std::string> friendlyName (const std::string& instanceId) const;
    std::optional<std::string> deviceDesc (const std::string& instanceId) const;

    std::uint32_t setFriendlyName (const std::string& instanceId, const std::string& name);

    // A new root-enumerated node with a generated instance id (create, hardware id,
    // DIF_REGISTERDEVICE): the node exists only once registerNode succeeded.
    std::uint32_t registerNode (const std::string& classGuid, const std::vector<std::string>& hardwareIds,
                                std::string& instanceId);

    // UpdateDriverForPlugAndPlayDevices with INSTALLFLAG_FORCE: copies the INF into the
    // driver store as "oemN.inf" and installs it on every present node with the id.
    std::uint32_t updateDriver (const std::string& hardwareId, const std::string& infPath, bool& restartNeeded);

    std::uint32_t removeNode (const std::string& instanceId);                       // DIF_REMOVE
    std::uint32_t restartNode (const std::string& instanceId, bool& restartNeeded); // DIF_PROPERTYCHANGE

    // CM_Get_DevNode_Status: a configuration-manager code, and on success the DN_ flags and problem.
    std::uint32_t nodeStatus (const std::string& instanceId, std::uint32_t& status, std::uint32_t& problem) const;

    // Whether the driver's control device can be opened: it exists while a node with
    // the hardware id runs its driver.
    std::uint32_t openControlDevice (const std::string& hardwareId) const;

    // SetupUninstallOEMInfW with SUIO_FORCE_DELETE.
    std::uint32_t uninstallOemInf (const std::string& fileName);

    // HKLM\SYSTEM\CurrentControlSet\Control "SystemStartOptions"; none when unset.
    std::optional<std::string> systemStartOptions() const;

    DeviceNodes (const DeviceNodes&) = delete;
    DeviceNodes& operator= (const DeviceNodes&) = delete;
    ~DeviceNodes();

private:
    struct Store;
    std::unique_ptr<Store> store;
};

} // namespace platform
