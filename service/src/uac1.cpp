/*
 * Builds a cable's USB descriptors as raw bytes and answers from its USB state whether a stream is
 * running. One flag decides whether the cable plays or captures; build_cable_descriptors records
 * that choice in the descriptor set, and DeviceState::reset copies it into the state. The two
 * active tests then combine it with the configuration and alternate setting. Ids, links and
 * lengths inside the byte lists refer to one another, so a change to one list usually needs a
 * matching change elsewhere.
 */
#include "uac1.h"

namespace uac1
{

namespace
{
// Low byte first, as USB descriptors require: 0x0110 is stored as 10 01.
void put16 (Bytes& b, std::uint16_t v)
{
    b.push_back ((std::uint8_t) (v & 0xFF));
    b.push_back ((std::uint8_t) (v >> 8));
}

void append (Bytes& b, std::initializer_list<std::uint8_t> bytes)
{
    b.insert (b.end(), bytes.begin(), bytes.end());
}

// UTF-8 to UTF-16 code units; invalid sequences become U+FFFD.
std::vector<std::uint16_t> toUtf16 (const std::string& s)
{
    std::vector<std::uint16_t> out;
    for (std::size_t i = 0; i < s.size();)
    {
        const auto c = (std::uint8_t) s[i];
        std::uint32_t cp = 0xFFFD;
        std::size_t len = 1;
        if (c < 0x80)
            cp = c;
        else if ((c & 0xE0) == 0xC0)
        {
            cp = c & 0x1F;
            len = 2;
        }
        else if ((c & 0xF0) == 0xE0)
        {
            cp = c & 0x0F;
            len = 3;
        }
        else if ((c & 0xF8) == 0xF0)
        {
            cp = c & 0x07;
            len = 4;
        }
        else
            len = 0;

        // A stray continuation byte, a lead byte from 0xF8 up or a sequence cut off by the end
        // costs one byte and yields one U+FFFD; decoding resumes at the next byte.
        if (len == 0 || i + len > s.size())
        {
            out.push_back (0xFFFD);
            ++i;
            continue;
        }
        bool ok = true;
        for (std::size_t k = 1; k < len; ++k)
        {
            const auto cc = (std::uint8_t) s[i + k];
            if ((cc & 0xC0) != 0x80)
            {
                ok = false;
                break;
            }
            cp = (cp << 6) | (cc & 0x3F);
        }
        // Four-byte leads up to 0xF7 get this far, so the upper limit is needed: F5 80 80 80
        // decodes to 0x140000. Surrogates are refused because pairs may come only from the split
        // below.
        if (! ok || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))
        {
            out.push_back (0xFFFD);
            ++i;
            continue;
        }
        if (cp >= 0x10000)
        {
            // Splits the code point into a surrogate pair: U+1F600 less 0x10000 is 0xF600, whose
            // upper bits 0x3D give 0xD83D and whose lower ten bits 0x200 give 0xDE00.
            cp -= 0x10000;
            out.push_back ((std::uint16_t) (0xD800 + (cp >> 10)));
            out.push_back ((std::uint16_t) (0xDC00 + (cp & 0x3FF)));
        }
        else
        {
            out.push_back ((std::uint16_t) cp);
        }
        i += len;
    }
    return out;
}
} // namespace

// Alternate 1 is the setting that has the endpoint, so going back to alternate 0 or to
// configuration 0 ends the stream. The test against 3 keeps the index inside the alternate array.
bool DeviceState::playbackActive() const noexcept
{
    return hasPlayback && configuration == 1 && playbackInterface < 3 && alternate[playbackInterface] == 1;
}

bool DeviceState::captureActive() const noexcept
{
    return hasCapture && configuration == 1 && captureInterface < 3 && alternate[captureInterface] == 1;
}

// Clearing the configuration makes both active tests false until the host configures the device
// again. A default-built state has both stream flags false, so it needs this call before a stream
// can count as active.
void DeviceState::reset (const DescriptorSet& d) noexcept
{
    mute[0] = mute[1] = 0;
    hasPlayback = d.hasPlayback;
    playbackInterface = d.playbackInterface;
    hasCapture = d.hasCapture;
    captureInterface = d.captureInterface;
    volume[0] = volume[1] = 0;
    configuration = 0;
    alternate[0] = alternate[1] = alternate[2] = 0;
    interfaceCount = d.interfaceCount;
}

Bytes string_descriptor (const std::string& utf8Text)
{
    auto units = toUtf16 (utf8Text);
    // The length field is one byte: 126 units give 2 + 2 * 126 = 254, while 127 would give 256 and
    // wrap to 0.
    if (units.size() > 126)
        units.resize (126);
    Bytes b;
    b.push_back ((std::uint8_t) (2 + 2 * units.size()));
    b.push_back (3);
    for (auto u : units)
        put16 (b, u);
    return b;
}

// Adds 52 bytes for interface 1, the number build_cable_descriptors stores as the playback and
// capture interface. The terminal link must be the id of the USB streaming terminal in the control
// part.
void append_streaming_interface (Bytes& c, std::uint8_t terminalLink, std::uint8_t endpointAddress,
                                 std::uint8_t endpointAttributes)
{
    append (c, { 0x09, 0x04, 0x01, 0x00, 0x00, 0x01, 0x02, 0x00, 0x00 });             // alternate 0, no endpoint
    append (c, { 0x09, 0x04, 0x01, 0x01, 0x01, 0x01, 0x02, 0x00, 0x00 });             // alternate 1, one endpoint
    append (c, { 0x07, 0x24, 0x01, terminalLink, 0x01, 0x01, 0x00 });                 // AS general, PCM
    // The last three bytes are the rate, low byte first: 0x00BB80 is 48000. Before them stand two
    // channels, two bytes per sample and 16 bits.
    append (c, { 0x0B, 0x24, 0x02, 0x01, 0x02, 0x02, 0x10, 0x01, 0x80, 0xBB, 0x00 }); // type I, 48 kHz
    // The packet size 0x00C0 is 192 bytes, exactly one millisecond of sound: 48 frames of two
    // channels at two bytes.
    append (c, { 0x09, 0x05, endpointAddress, endpointAttributes, 0xC0, 0x00, 0x01, 0x00, 0x00 });
    append (c, { 0x07, 0x25, 0x01, 0x00, 0x00, 0x00, 0x00 }); // EP_GENERAL
}

DescriptorSet build_cable_descriptors (std::uint16_t productId, const std::string& productName,
                                       const std::string& serial, bool capture)
{
    DescriptorSet d;
    auto& dev = d.deviceDescriptor;
    append (dev, { 18, 1 });
    put16 (dev, 0x0110);
    append (dev, { 0, 0, 0, 64 });
    put16 (dev, 0x1209);
    put16 (dev, productId);
    put16 (dev, 0x0001);
    // The string indexes 1, 2 and 3 must match the keys filled in d.strings below; the last byte
    // is the number of configurations.
    append (dev, { 1, 2, 3, 1 });

    Bytes units;
    // Each chain runs from input terminal through feature unit to output terminal: 1, 2, 3 for
    // playback and 4, 5, 6 for capture. Either one takes 12 + 10 + 9 = 31 bytes.
    if (! capture)
    {
        append (units, { 0x0C, 0x24, 0x02, 0x01, 0x01, 0x01, 0x00, 0x02, 0x03, 0x00, 0x00, 0x00 });
        append (units, { 0x0A, 0x24, 0x06, 0x02, 0x01, 0x01, 0x03, 0x00, 0x00, 0x00 });
        append (units, { 0x09, 0x24, 0x03, 0x03, 0x01, 0x03, 0x00, 0x02, 0x00 });
    }
    else
    {
        append (units, { 0x0C, 0x24, 0x02, 0x04, 0x01, 0x02, 0x00, 0x02, 0x03, 0x00, 0x00, 0x00 });
        append (units, { 0x0A, 0x24, 0x06, 0x05, 0x04, 0x01, 0x03, 0x00, 0x00, 0x00 });
        append (units, { 0x09, 0x24, 0x03, 0x06, 0x01, 0x01, 0x00, 0x05, 0x00 });
    }

    auto& c = d.configurationDescriptor;
    append (c, { 0x09, 0x02, 0x00, 0x00, 0x02, 0x01, 0x00, 0x80, 0x32 });
    append (c, { 0x09, 0x04, 0x00, 0x00, 0x00, 0x01, 0x01, 0x00, 0x00 });
    // The class-specific total covers its own 9-byte header and the units: 9 + 31 = 40.
    const auto acTotal = (std::uint16_t) (9 + units.size());
    append (c, { 0x09, 0x24, 0x01, 0x00, 0x01, (std::uint8_t) (acTotal & 0xFF), (std::uint8_t) (acTotal >> 8), 0x01,
                 0x01 });
    c.insert (c.end(), units.begin(), units.end());
    // Capture links to output terminal 6 and sends on IN endpoint 2, isochronous synchronous;
    // playback links to input terminal 1 and receives on OUT endpoint 1, isochronous adaptive.
    if (capture)
        append_streaming_interface (c, 6, 0x82, 0x0D);
    else
        append_streaming_interface (c, 1, 0x01, 0x09);
    // Fills the total length left at zero above, so it must come after the last append: 9 + 9 + 9
    // + 31 + 52 = 110 gives 0x6E and 0x00.
    c[2] = (std::uint8_t) (c.size() & 0xFF);
    c[3] = (std::uint8_t) (c.size() >> 8);

    d.productName = productName;
    d.strings[0] = { 0x04, 0x03, 0x09, 0x04 };
    d.strings[1] = string_descriptor ("Kalvor");
    d.strings[2] = string_descriptor (productName);
    d.strings[3] = string_descriptor (serial);
    d.hasPlayback = ! capture;
    d.playbackInterface = 1;
    d.hasCapture = capture;
    d.captureInterface = 1;
    d.capture = capture;
    d.interfaceCount = 2;
    return d;
}

} // namespace uac1
