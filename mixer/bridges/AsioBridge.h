#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace bramo
{

// The engine's side of the ASIO bridge memory. This build has no memory yet:
// the bridge stays closed, gives silence and takes nothing.
class AsioBridge
{
public:
    void writeInputs (const float* const* channels, int numFrames) noexcept;
    bool readOutputs (float* const* channels, int numFrames) noexcept;
    bool isOpen() const;
    std::uint32_t getClientBlockSize() const;
    bool isClientRunning() const;
    std::uint64_t getOutputUnderruns() const;
    void setTrackNames (const std::vector<std::string>& names);
    void setFormat (std::uint32_t sampleRate, std::uint32_t extraOutputLatency);

    void* view = nullptr;
};

} // namespace bramo
