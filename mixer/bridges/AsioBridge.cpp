#include "AsioBridge.h"

#include <cstring>

namespace bramo
{

void AsioBridge::writeInputs (const float* const*, int) noexcept {}

bool AsioBridge::readOutputs (float* const* channels, int numFrames) noexcept
{
    if (channels != nullptr && numFrames > 0)
        for (int c = 0; c < 8; ++c)
            if (channels[c] != nullptr)
                std::memset (channels[c], 0, sizeof (float) * (size_t) numFrames);
    return false;
}

bool AsioBridge::isOpen() const { return view != nullptr; }
std::uint32_t AsioBridge::getClientBlockSize() const { return 0; }
bool AsioBridge::isClientRunning() const { return false; }
std::uint64_t AsioBridge::getOutputUnderruns() const { return 0; }
void AsioBridge::setTrackNames (const std::vector<std::string>&) {}
void AsioBridge::setFormat (std::uint32_t, std::uint32_t) {}

} // namespace bramo
