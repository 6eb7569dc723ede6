#pragma once

#include "protocol/LinkMemoryLayout.h"

#include "platform/NamedEvent.h"
#include "platform/SharedMemory.h"

#include <juce_core/juce_core.h>

#include <atomic>
#include <cstdint>
#include <memory>

namespace bramo
{

// The mixer's side of the return memory "KLVD": one stereo stream from the
// companion program, read by the master thread at the start of every block.
// Without a view, read gives silence and reports that nothing flows.
// [audio thread]: read, once per block; setSampleRate from the master's
// about-to-start; exists and targetChannel from [any thread].
class LinkReturnMemory
{
public:
    static constexpr std::int32_t notFlowingFrames = 1 << 30;

    LinkReturnMemory() = default;
    ~LinkReturnMemory() { release(); }

    // Makes the mapping and its "_donus_okundu" event; never fails outward.
    void create();
    void setSampleRate (double rate) noexcept;
    // Always fills numFrames samples into both blocks; true while the return flows.
    bool read (float* left, float* right, int numFrames) noexcept;
    void release();

    bool exists() const noexcept { return view != nullptr; }

    LinkReturnHeader* view = nullptr;
    float* samples = nullptr;
    std::unique_ptr<platform::SharedMemory> mapping;
    std::unique_ptr<platform::NamedEvent> readyEvent;
    juce::String memoryName;
    juce::String eventName;
    std::uint64_t lastWriteIndex = 0;
    std::int32_t framesWithoutProgress = notFlowingFrames;
    bool flowing = false;

    std::atomic<std::int32_t> targetChannel { 7 }; // channel the return is added to

    JUCE_DECLARE_NON_COPYABLE (LinkReturnMemory)
};

} // namespace bramo
