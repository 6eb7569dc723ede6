#pragma once

// The USB Audio Class 1 face of a cable: its descriptors and the USB state
// that the control requests change.

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace uac1
{

using Bytes = std::vector<std::uint8_t>;

struct DescriptorSet
{
    Bytes deviceDescriptor;        // 18 bytes
    Bytes configurationDescriptor; // 110 bytes
    std::string productName;
    std::map<std::uint8_t, Bytes> strings; // index -> whole string descriptor
    bool hasPlayback = false;
    std::uint8_t playbackInterface = 1;
    bool hasCapture = false;
    std::uint8_t captureInterface = 1;
    bool capture = false;
    std::uint8_t interfaceCount = 2;
};

// The USB state of one cable; lives behind the device's usbState mutex.
struct DeviceState
{
    std::uint8_t mute[2] {}; // feature unit 2, feature unit 5
    bool hasPlayback = false;
    std::uint8_t playbackInterface = 1;
    bool hasCapture = false;
    std::uint8_t captureInterface = 1;
    std::int16_t volume[2] {}; // 1/256 dB
    std::uint8_t configuration = 0;
    std::uint8_t alternate[3] {};
    std::uint8_t interfaceCount = 2;

    bool playbackActive() const noexcept;
    bool captureActive() const noexcept;

    // The unconfigured state, with the stream fields taken from the descriptors.
    void reset (const DescriptorSet& descriptors) noexcept;
};

DescriptorSet build_cable_descriptors (std::uint16_t productId, const std::string& productName,
                                       const std::string& serial, bool capture);

void append_streaming_interface (Bytes& configuration, std::uint8_t terminalLink, std::uint8_t endpointAddress,
                                 std::uint8_t endpointAttributes);

// A text string descriptor: UTF-16LE, at most 126 code units.
Bytes string_descriptor (const std::string& utf8Text);

} // namespace uac1
