#pragma once

namespace bramo
{

// The companion link's send memory. Not made in this build: without a view
// every operation does nothing. [audio thread]: writeSlot and publish, once per
// block; setSampleRate from the master's about-to-start; exists from [any thread].
class LinkSendMemory
{
public:
    void setSampleRate (double rate) noexcept;
    void writeSlot (int slot, const float* left, const float* right, int numFrames, bool active) noexcept;
    void publish (int numFrames) noexcept;
    bool exists() const noexcept { return view != nullptr; }

    void* view = nullptr;
};

} // namespace bramo
