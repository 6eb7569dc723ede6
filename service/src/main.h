#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "uac1.h"

#include "platform/PiMutex.h"

namespace main
{

// Held by the running service in its system folder ("KalvorTesselHizmet.lock").
inline constexpr const char* serviceLockName = "Global\\KalvorTesselHizmet";

// The service's start options.
struct Config
{
    std::uint16_t port = 3242;
    bool pidCheck = true;
    std::optional<std::string> bramoSurucuPath;
};

// The service's stop request: set by a signal, Enter or the stop file; every
// loop of the service reads it.
struct StopFlag
{
    std::atomic<bool> requested { false };

    void set() noexcept { requested.store (true); }
    bool isSet() const noexcept { return requested.load(); }
};

// One cable device of the ten-entry device table; device i uses ring i.
struct CableDevice
{
    std::string busId;             // "1-{i+1}"
    std::uint8_t deviceNumber = 0; // i + 1, the USB/IP device number
    std::uint32_t ringIndex = 0;

    // What the device's descriptor set is built from.
    std::string productName;
    std::string serial;
    std::uint16_t vendorId = 0x1209;
    std::uint16_t productId = 0;
    bool capture = false;

    // The import claim: set while an import session owns the device.
    std::atomic<bool> imported { false };
    struct ImportSlot
    {
        int socket = -1; // the current import's socket duplicate, -1 when empty
        std::shared_ptr<std::atomic<bool>> superseded;
    };
    std::mutex importLock;
    ImportSlot importSlot;

    // Descriptors, built once at creation; the USB state that control requests change.
    uac1::DescriptorSet descriptors;
    platform::PiMutex usbStateLock;
    uac1::DeviceState usbState;
    // usbState.playbackActive() and captureActive(), published after each change
    // under usbStateLock, so the stream path reads them without taking a lock
    // the supervisor takes.
    std::atomic<bool> playbackActive { false };
    std::atomic<bool> captureActive { false };

    std::atomic<std::uint64_t> controlRequests { 0 };
    std::atomic<std::uint64_t> streamBytes { 0 };
    std::atomic<std::uint64_t> gapCount { 0 };
    std::atomic<std::uint64_t> longestGapMs { 0 };
    std::atomic<std::uint64_t> scheduleRestarts { 0 };
};

using DeviceTable = std::vector<std::shared_ptr<CableDevice>>;

// The ten devices in table order, flags and counters zero, slots empty.
DeviceTable build_device_table();

// Parses the options after "konsol"; unknown words are reported on standard error.
Config parse_console_options (const std::vector<std::string>& args);

// Brings up the cable memory and its heartbeat and runs until the stop flag
// is set; returns an error text, empty after an orderly stop.
[[nodiscard]] std::string run_loop (const Config& config, StopFlag& stop);

// The "konsol" command: returns the process exit code.
int run_console (const std::vector<std::string>& args);

void print_help();

// Dispatches the command line (without the program name); returns the exit code.
int service_entry (const std::vector<std::string>& args);

} // namespace main

namespace hizmet
{
// Console mode's stop requests: a line (or the end) of standard input, and
// the file "DURDUR" beside the program, tested every 500 ms.
void console_stdin_waiter (main::StopFlag& stop);
void stop_file_watcher (std::string path, main::StopFlag& stop);
} // namespace hizmet
