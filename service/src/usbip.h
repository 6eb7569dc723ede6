#pragma once

// USB/IP wire formats. Everything on the wire is big-endian.

#include "uac1.h"

#include <cstdint>
#include <string>
#include <vector>

namespace main
{
struct CableDevice;
}

namespace usbip
{

using Bytes = std::vector<std::uint8_t>;

inline constexpr std::uint16_t protocolVersion = 0x0111;
inline constexpr std::uint16_t OP_REQ_DEVLIST = 0x8005;
inline constexpr std::uint16_t OP_REP_DEVLIST = 0x0005;
inline constexpr std::uint16_t OP_REQ_IMPORT = 0x8003;
inline constexpr std::uint16_t OP_REP_IMPORT = 0x0003;

inline constexpr std::uint32_t CMD_SUBMIT = 1;
inline constexpr std::uint32_t CMD_UNLINK = 2;
inline constexpr std::uint32_t RET_SUBMIT = 3;
inline constexpr std::uint32_t RET_UNLINK = 4;

inline constexpr std::uint32_t maxTransferLength = 1048576;
inline constexpr std::uint32_t maxIsoPackets = 1024;
inline constexpr std::uint32_t notIsochronous = 0xFFFFFFFFu;
inline constexpr std::int32_t statusStall = -32;
inline constexpr std::int32_t statusCancelled = -104;
// An isochronous URB past the connection's bounds (ENOSPC: no room in the schedule).
inline constexpr std::int32_t statusNoSpace = -28;

inline constexpr std::size_t deviceRecordSize = 312;

void put_u16 (Bytes& b, std::uint16_t v);
void put_u32 (Bytes& b, std::uint32_t v);
std::uint16_t get_u16 (const std::uint8_t* p) noexcept;
std::uint32_t get_u32 (const std::uint8_t* p) noexcept;

// A text as a fixed field: at most size - 1 bytes of it, then NULs.
void put_fixed_string (Bytes& b, const std::string& text, std::size_t size);

Bytes write_op_header (std::uint16_t code, std::uint32_t status);

struct DeviceRecord
{
    std::string path;
    std::string busid;
    std::uint32_t busnum = 1;
    std::uint32_t devnum = 0;
    std::uint32_t speed = 2;
    std::uint16_t idVendor = 0x1209;
    std::uint16_t idProduct = 0;
    std::uint16_t bcdDevice = 0x0001;
    std::uint8_t bDeviceClass = 0, bDeviceSubClass = 0, bDeviceProtocol = 0;
    std::uint8_t bConfigurationValue = 1;
    std::uint8_t bNumConfigurations = 1;
    std::uint8_t bNumInterfaces = 2;
};

void write_device_record (Bytes& b, const DeviceRecord& r);

struct IsoPacketDescriptor
{
    std::uint32_t offset = 0;
    std::uint32_t length = 0;
    std::uint32_t actualLength = 0;
    std::int32_t status = 0;
};

// The 48-byte command as received: header and CMD_SUBMIT fields.
struct UrbHeader
{
    std::uint32_t command = 0;
    std::uint32_t seqnum = 0;
    std::uint32_t devid = 0;
    std::uint32_t direction = 0;
    std::uint32_t ep = 0;
    std::uint32_t transferFlags = 0;
    std::uint32_t transferBufferLength = 0;
    std::uint32_t startFrame = 0;
    std::uint32_t numberOfPackets = 0;
    std::uint32_t interval = 0;
    std::uint8_t setup[8] {};

    bool isIsochronous() const noexcept { return numberOfPackets != 0 && numberOfPackets != notIsochronous; }
};

void parse_urb_header (const std::uint8_t* first20, UrbHeader& h) noexcept;
void parse_submit_fields (const std::uint8_t* next28, UrbHeader& h) noexcept;

Bytes write_ret_submit (const UrbHeader& request, std::int32_t status, std::uint32_t actualLength,
                        const std::uint8_t* data, std::size_t dataLength,
                        const std::vector<IsoPacketDescriptor>& packets, std::uint32_t errorCount);

// The same reply written over out, whose capacity is kept: no allocation when
// it already holds ret_submit_size() bytes.
void write_ret_submit_into (Bytes& out, const UrbHeader& request, std::int32_t status, std::uint32_t actualLength,
                            const std::uint8_t* data, std::size_t dataLength,
                            const std::vector<IsoPacketDescriptor>& packets, std::uint32_t errorCount);
std::size_t ret_submit_size (std::size_t dataLength, std::size_t packetCount) noexcept;
// The same reply added at the end of out, after replies written before it.
void append_ret_submit (Bytes& out, const UrbHeader& request, std::int32_t status, std::uint32_t actualLength,
                        const std::uint8_t* data, std::size_t dataLength,
                        const std::vector<IsoPacketDescriptor>& packets, std::uint32_t errorCount);

Bytes write_ret_unlink (std::uint32_t seqnum, std::int32_t status);
void append_ret_unlink (Bytes& out, std::uint32_t seqnum, std::int32_t status);

} // namespace usbip

namespace uac1
{
usbip::DeviceRecord device_record (const main::CableDevice& device);
}
