#pragma once

#include <atomic>
#include <cstdint>

namespace bramo
{

// The companion link's return memory. Not made in this build: read gives
// silence and reports that nothing flows. [audio thread]: read, once per block;
// setSampleRate from the master's about-to-start; exists and targetChannel from
// [any thread].
class LinkReturnMemory
{
public:
    void setSampleRate (double rate) noexcept;
    bool read (float* left, float* right, int numFrames) noexcept;
    bool exists() const noexcept { return view != nullptr; }

    void* view = nullptr;
    std::atomic<std::int32_t> targetChannel { 7 }; // channel the return is added to
};

} // namespace bramo
