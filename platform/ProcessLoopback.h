#pragma once

// Process-loopback capture: the sound one process tree plays (or everything
// but one tree), shaped like the Windows activation of "VAD\Process_Loopback"
// and its audio client. The backend here is PulseAudio: a program's sound is
// the monitor of each of its sink inputs, found by the streams' process ids.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace platform
{

// The result codes of the Windows audio client, in our own words.
namespace loopback
{
using Result = std::int32_t;

constexpr Result ok = 0;
constexpr Result fail = (Result) 0x80004005u;              // E_FAIL
constexpr Result noInterface = (Result) 0x80004002u;       // E_NOINTERFACE
constexpr Result invalidArgument = (Result) 0x80070057u;   // E_INVALIDARG
constexpr Result illegalCall = (Result) 0x8000000Eu;       // E_ILLEGAL_METHOD_CALL
constexpr Result notInitialized = (Result) 0x88890001u;    // AUDCLNT_E_NOT_INITIALIZED
constexpr Result deviceInvalidated = (Result) 0x88890004u; // AUDCLNT_E_DEVICE_INVALIDATED
constexpr Result unsupportedFormat = (Result) 0x88890008u; // AUDCLNT_E_UNSUPPORTED_FORMAT
constexpr Result serviceNotRunning = (Result) 0x88890010u; // AUDCLNT_E_SERVICE_NOT_RUNNING

constexpr bool failed (Result r) noexcept
{
    return r < 0;
}

constexpr std::uint32_t bufferFlagSilent = 0x2; // AUDCLNT_BUFFERFLAGS_SILENT

constexpr const char* devicePath = "VAD\\Process_Loopback";

enum class Mode
{
    includeTargetProcessTree,
    excludeTargetProcessTree,
};

// The stream format asked of the client: interleaved, 2 channels.
struct Format
{
    bool isFloat = true; // 32-bit float, else 16-bit PCM
    std::uint32_t sampleRate = 48000;
    std::uint16_t channels = 2;
    std::uint16_t bitsPerSample = 32;
    std::uint16_t blockAlign = 8;
};
} // namespace loopback

// IAudioClient and IAudioCaptureClient of one activation in one object.
class LoopbackClient
{
public:
    virtual ~LoopbackClient() = default;

    // Shared-mode loopback stream, event driven, bufferDuration in 100 ns units.
    virtual loopback::Result initialize (const loopback::Format& format, std::int64_t bufferDuration) = 0;
    virtual loopback::Result start() = 0;
    virtual loopback::Result stop() = 0;
    // The stream's auto-reset event: true when it was set within timeoutMs.
    virtual bool waitForEvent (int timeoutMs) = 0;
    virtual loopback::Result getNextPacketSize (std::uint32_t& frames) = 0;
    virtual loopback::Result getBuffer (const std::uint8_t*& data, std::uint32_t& frames, std::uint32_t& flags) = 0;
    virtual loopback::Result releaseBuffer (std::uint32_t frames) = 0;
};

// What a finished activation hands over (the activated interface).
class LoopbackObject
{
public:
    virtual ~LoopbackObject() = default;
    virtual loopback::Result queryAudioClient (std::unique_ptr<LoopbackClient>& client) = 0;
};

// IActivateAudioInterfaceAsyncOperation. Destroying a pending one cancels it
// without waiting on the sound server.
class LoopbackActivation
{
public:
    virtual ~LoopbackActivation() = default;
    // The call's own code; result and object are left as they are until the
    // activation has completed.
    virtual loopback::Result getActivateResult (loopback::Result& result, std::unique_ptr<LoopbackObject>& object) = 0;
};

class ProcessLoopback
{
public:
    // Called once, on a thread of the layer, when the activation has finished
    // (either way).
    using Completion = std::function<void()>;

    // ActivateAudioInterfaceAsync on devicePath for the process tree of
    // targetProcessId. A failing code leaves operation empty.
    static loopback::Result activateAsync (const char* devicePath, std::uint32_t targetProcessId, loopback::Mode mode,
                                           Completion completion, std::unique_ptr<LoopbackActivation>& operation);

    // The process id behind every playback stream on any output, in the
    // server's order (0 for a stream that names none); false when the sound
    // server cannot be reached within timeoutMs.
    static bool listSessionProcessIds (std::vector<std::uint32_t>& processIds, int timeoutMs);

    ProcessLoopback() = delete;
};

} // namespace platform
