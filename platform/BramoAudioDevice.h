#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

namespace platform
{

class SharedMemory;

// The kernel driver's control device "\\.\BramoAudio". No such driver exists
// here: this client answers the three control codes from a mapping that a
// stand-in program serves (tools/bramo_audio_standin).
class BramoAudioDevice
{
public:
    static constexpr std::uint32_t queryCode = 0x8A526000;
    static constexpr std::uint32_t readStreamCode = 0x8A526004;
    static constexpr std::uint32_t writeStreamCode = 0x8A52A008;

    struct [[nodiscard]] OpenResult
    {
        std::unique_ptr<BramoAudioDevice> device; // null on failure
        std::string error;                        // empty on success
    };

    // Opens the control device; no device and a text when it is missing.
    static OpenResult open();

    ~BramoAudioDevice();

    // A synchronous buffered control request, as DeviceIoControl makes one:
    // false when the request fails; bytesReturned says how much of out was filled.
    bool control (std::uint32_t code, const void* in, std::size_t inSize, void* out, std::size_t outSize,
                  std::size_t& bytesReturned);

    BramoAudioDevice (const BramoAudioDevice&) = delete;
    BramoAudioDevice& operator= (const BramoAudioDevice&) = delete;

private:
    BramoAudioDevice() = default;
    std::unique_ptr<SharedMemory> memory;
};

// The stand-in's mapping: what the driver would hold inside the kernel.
namespace bramoaudio
{
inline constexpr const char* mappingName = "Global\\BramoAudio";
inline constexpr std::uint32_t magic = 0x54535242u; // "BRST"
inline constexpr std::uint32_t inputCount = 5;
inline constexpr std::uint32_t outputCount = 2;
inline constexpr std::uint32_t ringFrames = 8192;

struct Endpoint
{
    std::uint32_t streamActive;   // inputs: a program plays into the endpoint
    std::uint32_t listenerActive; // outputs: a program records from the endpoint
    std::uint64_t writePos;       // frames written into the endpoint's ring
};

struct Memory
{
    std::uint32_t magic;
    std::uint32_t interfaceVersion;
    std::uint32_t queryReplyBytes; // how many bytes the query answers (136 from a sound driver)
    std::uint32_t failRequests;    // not 0: every request fails, as a broken driver's would
    Endpoint inputs[inputCount];
    Endpoint outputs[outputCount];
    std::int32_t inputRings[inputCount][ringFrames * 2];
    std::int32_t outputRings[outputCount][ringFrames * 2];
};
} // namespace bramoaudio

} // namespace platform
