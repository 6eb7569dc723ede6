#pragma once

#include "protocol/LinkMemoryLayout.h"

#include "platform/NamedEvent.h"
#include "platform/SharedMemory.h"

#include <juce_core/juce_core.h>

#include <array>
#include <memory>

namespace bramo
{

// The mixer's side of the send memory "KLVS": eight stereo slots towards the
// companion program, written by the master thread once per block. Without a
// view (making it failed) every operation does nothing.
// [audio thread]: writeSlot and publish, once per block; setSampleRate from the
// master's about-to-start; exists from [any thread].
class LinkSendMemory
{
public:
    LinkSendMemory() = default;
    ~LinkSendMemory() { release(); }

    // Makes the mapping and its "_hazir" event; never fails outward.
    void create();
    void setSampleRate (double rate) noexcept;
    void writeSlot (int slot, const float* left, const float* right, int numFrames, bool active) noexcept;
    void publish (int numFrames) noexcept;
    void release();

    bool exists() const noexcept { return view != nullptr; }
    std::uint32_t getSampleRate() const noexcept;

    LinkSendHeader* view = nullptr;
    float* samples = nullptr;
    std::unique_ptr<platform::SharedMemory> mapping;
    std::unique_ptr<platform::NamedEvent> readyEvent;
    juce::String memoryName;
    juce::String eventName;

    // Per slot, the frame positions [from, to) written with zeros one after
    // another: once they span the ring, the slot holds only zeros.
    struct SilentRun
    {
        std::uint64_t from = 0, to = 0;
    };
    std::array<SilentRun, linkmem::slotCount> silentRuns {};

    JUCE_DECLARE_NON_COPYABLE (LinkSendMemory)
};

// "Local\KalvorTessel_" + the process id + suffix.
juce::String linkObjectName (const char* suffix);

} // namespace bramo
