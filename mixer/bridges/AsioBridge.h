#pragma once

#include "protocol/AsioBridgeLayout.h"

#include <juce_core/juce_core.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace platform
{
class SharedMemory;
class NamedEvent;
} // namespace platform

namespace bramo
{

// The mixer's end of the ASIO bridge: it feeds the tracks and bus mixes to the
// ASIO driver's input rings each block and takes the DAW's returns from its output
// rings. Without the memory every operation does nothing, so the engine never
// depends on it.
class AsioBridge
{
public:
    static constexpr int numInputChannels = asiobridge::numInputRings;
    static constexpr int numOutputChannels = asiobridge::numOutputRings;

    // [message thread] Makes the memory and the tick event. Never fails outward:
    // on failure the bridge exists but is inert.
    AsioBridge();
    static std::unique_ptr<AsioBridge> create();
    ~AsioBridge();

    // [message thread]
    void close();

    // [audio thread] The block path: no lock, no allocation.
    void writeInputs (const float* const* channels, int numFrames) noexcept; // 24 channels, null = silence
    bool readOutputs (float* const* channels, int numFrames) noexcept;       // 8 channels, null skipped

    // [any thread] Reads of the shared memory's words.
    bool isOpen() const;
    uint32_t getClientBlockSize() const;
    bool isClientRunning() const;
    uint32_t getOutputUnderruns() const; // low 32 bits, for the status snapshot

    // [message thread]
    void setTrackNames (const std::vector<std::string>& names);
    void setFormat (uint32_t sampleRate, uint32_t extraOutputLatency);

    // [any thread] Folds a UTF-8 name to the ASCII of a name slot (at most 31 characters).
    static std::string foldTrackName (const std::string& utf8);

private:
    void silence (float* const* channels, int numFrames) noexcept;

    AsioBridgeMemory* view = nullptr;
    std::unique_ptr<platform::SharedMemory> mapping;
    std::unique_ptr<platform::NamedEvent> tickEvent;
    uint64_t outputReadPos = 0;
    bool outputPrimed = false;
    std::atomic<uint64_t> outputUnderruns { 0 };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (AsioBridge)
};

} // namespace bramo
