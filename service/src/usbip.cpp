/*
 * Turns USB/IP messages into bytes and back, field by field in network byte order, without
 * touching a socket. Request headers are parsed in two steps into one UrbHeader, and the replies
 * take their sequence number from it or from the caller. The append functions add to what a buffer
 * already holds, so several replies can share one, while the write functions produce a single
 * message. The parsers check no lengths: the caller must have the bytes in hand first. At the end,
 * a cable's descriptors are turned into the device record sent to clients.
 */
#include "usbip.h"

#include "main.h"

namespace usbip
{

void put_u16 (Bytes& b, std::uint16_t v)
{
    b.push_back ((std::uint8_t) (v >> 8));
    b.push_back ((std::uint8_t) (v & 0xFF));
}

void put_u32 (Bytes& b, std::uint32_t v)
{
    for (int shift = 24; shift >= 0; shift -= 8)
        b.push_back ((std::uint8_t) ((v >> shift) & 0xFF));
}

std::uint16_t get_u16 (const std::uint8_t* p) noexcept
{
    return (std::uint16_t) ((p[0] << 8) | p[1]);
}

std::uint32_t get_u32 (const std::uint8_t* p) noexcept
{
    // The casts come before the shifts because a plain byte is promoted to int, where a first byte
    // of 0x80 or more would be shifted into the sign bit.
    return ((std::uint32_t) p[0] << 24) | ((std::uint32_t) p[1] << 16) | ((std::uint32_t) p[2] << 8) | p[3];
}

// Writes exactly size bytes and cuts the text to size - 1, so at least one zero ends it: "1-1" in
// a field of 32 is 3 characters and 29 zeros. The size must be at least 1, or size - 1 wraps
// around.
void put_fixed_string (Bytes& b, const std::string& text, std::size_t size)
{
    const auto n = std::min (text.size(), size - 1);
    b.insert (b.end(), text.begin(), text.begin() + (std::ptrdiff_t) n);
    b.insert (b.end(), size - n, 0);
}

Bytes write_op_header (std::uint16_t code, std::uint32_t status)
{
    Bytes b;
    put_u16 (b, protocolVersion);
    put_u16 (b, code);
    put_u32 (b, status);
    return b;
}

// The order of these calls is the wire layout, with no padding: 256 + 32 bytes of text, 12 of
// numbers, 6 of ids and 6 single bytes make 312.
void write_device_record (Bytes& b, const DeviceRecord& r)
{
    put_fixed_string (b, r.path, 256);
    put_fixed_string (b, r.busid, 32);
    put_u32 (b, r.busnum);
    put_u32 (b, r.devnum);
    put_u32 (b, r.speed);
    put_u16 (b, r.idVendor);
    put_u16 (b, r.idProduct);
    put_u16 (b, r.bcdDevice);
    b.push_back (r.bDeviceClass);
    b.push_back (r.bDeviceSubClass);
    b.push_back (r.bDeviceProtocol);
    b.push_back (r.bConfigurationValue);
    b.push_back (r.bNumConfigurations);
    b.push_back (r.bNumInterfaces);
}

// Reads the 20 bytes common to the commands and leaves the other fields of h as they were.
void parse_urb_header (const std::uint8_t* p, UrbHeader& h) noexcept
{
    h.command = get_u32 (p);
    h.seqnum = get_u32 (p + 4);
    h.devid = get_u32 (p + 8);
    h.direction = get_u32 (p + 12);
    h.ep = get_u32 (p + 16);
}

// Here p points just behind those 20 bytes, and 28 more are read. The setup bytes are copied
// unswapped, because a USB setup packet keeps its own little-endian order.
void parse_submit_fields (const std::uint8_t* p, UrbHeader& h) noexcept
{
    h.transferFlags = get_u32 (p);
    h.transferBufferLength = get_u32 (p + 4);
    h.startFrame = get_u32 (p + 8);
    h.numberOfPackets = get_u32 (p + 12);
    h.interval = get_u32 (p + 16);
    for (int i = 0; i < 8; ++i)
        h.setup[i] = p[20 + i];
}

std::size_t ret_submit_size (std::size_t dataLength, std::size_t packetCount) noexcept
{
    // 48 bytes of header, the data, then 16 bytes for each packet descriptor: ten packets of 192
    // bytes need 48 + 1920 + 160 = 2128.
    return 48 + dataLength + packetCount * 16;
}

Bytes write_ret_submit (const UrbHeader& request, std::int32_t status, std::uint32_t actualLength,
                        const std::uint8_t* data, std::size_t dataLength,
                        const std::vector<IsoPacketDescriptor>& packets, std::uint32_t errorCount)
{
    Bytes b;
    write_ret_submit_into (b, request, status, actualLength, data, dataLength, packets, errorCount);
    return b;
}

void write_ret_submit_into (Bytes& b, const UrbHeader& request, std::int32_t status, std::uint32_t actualLength,
                            const std::uint8_t* data, std::size_t dataLength,
                            const std::vector<IsoPacketDescriptor>& packets, std::uint32_t errorCount)
{
    // Clearing keeps the capacity, so a buffer reused for replies of similar size stops allocating
    // once it has grown enough.
    b.clear();
    b.reserve (ret_submit_size (dataLength, packets.size()));
    append_ret_submit (b, request, status, actualLength, data, dataLength, packets, errorCount);
}

void append_ret_submit (Bytes& b, const UrbHeader& request, std::int32_t status, std::uint32_t actualLength,
                        const std::uint8_t* data, std::size_t dataLength,
                        const std::vector<IsoPacketDescriptor>& packets, std::uint32_t errorCount)
{
    const bool iso = request.isIsochronous();
    put_u32 (b, RET_SUBMIT);
    put_u32 (b, request.seqnum);
    // Device id, direction and endpoint are zero in a reply; the client matches it to its request
    // by the sequence number.
    put_u32 (b, 0);
    put_u32 (b, 0);
    put_u32 (b, 0);
    put_u32 (b, (std::uint32_t) status);
    // Written as given, independent of dataLength: a reply without data can still report how many
    // bytes were taken.
    put_u32 (b, actualLength);
    put_u32 (b, iso ? request.startFrame : 0);
    put_u32 (b, iso ? (std::uint32_t) packets.size() : notIsochronous);
    put_u32 (b, errorCount);
    // Fills the place of the setup packet and brings the header to 20 + 20 + 8 = 48 bytes.
    b.insert (b.end(), 8, 0);
    if (data != nullptr && dataLength > 0)
        b.insert (b.end(), data, data + dataLength);
    // Descriptors follow the data and are written whenever the list has entries, so a reply that
    // is not isochronous needs an empty list to agree with its packet field.
    for (const auto& p : packets)
    {
        put_u32 (b, p.offset);
        put_u32 (b, p.length);
        put_u32 (b, p.actualLength);
        put_u32 (b, (std::uint32_t) p.status);
    }
}

Bytes write_ret_unlink (std::uint32_t seqnum, std::int32_t status)
{
    Bytes b;
    append_ret_unlink (b, seqnum, status);
    return b;
}

void append_ret_unlink (Bytes& b, std::uint32_t seqnum, std::int32_t status)
{
    put_u32 (b, RET_UNLINK);
    put_u32 (b, seqnum);
    put_u32 (b, 0);
    put_u32 (b, 0);
    put_u32 (b, 0);
    put_u32 (b, (std::uint32_t) status);
    // Pads the six fields, 24 bytes, to the same 48 bytes as a submit reply header, so the client
    // can read either kind at one fixed size.
    b.insert (b.end(), 24, 0);
}

} // namespace usbip

namespace uac1
{
usbip::DeviceRecord device_record (const main::CableDevice& device)
{
    usbip::DeviceRecord r;
    r.path = "/sys/devices/platform/kalvor-tessel/" + device.busId;
    r.busid = device.busId;
    r.devnum = device.deviceNumber;
    const auto& dd = device.descriptors.deviceDescriptor;
    // Descriptor bytes 10 and 11 hold the product id low byte first, so get_u16 would swap it. A
    // descriptor too short to contain them falls back to the device's own id.
    r.idProduct = dd.size() >= 12 ? (std::uint16_t) (dd[10] | (dd[11] << 8)) : device.productId;
    r.bNumInterfaces = device.descriptors.interfaceCount;
    return r;
}
} // namespace uac1
