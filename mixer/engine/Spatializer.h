#pragma once

#include <juce_core/juce_core.h>

#include <array>
#include <atomic>
#include <cstdint>

namespace bramo
{

// The 3-D room: its settings at the head, written by the message thread and read
// by the master thread field by field. This build has no renderer: it never
// runs, so block processing adds every channel to its buses directly.
class Spatializer
{
public:
    struct ChannelPlace
    {
        std::atomic<float> azimuth { 0.0f };  // degrees, -180..180, negative is left
        std::atomic<float> distance { 1.5f }; // 0.5..4
        std::atomic<float> width { 0.5f };    // 0..1
        std::atomic<bool> included { true };
    };

    struct Place
    {
        float azimuth = 0.0f;
        float distance = 1.5f;
        float width = 0.4f;
    };

    static constexpr int numLayouts = 3;
    static constexpr int customLayoutIndex = 3;

    Spatializer();

    void prepare (double sampleRate) noexcept;
    void beginBlock (int numFrames) noexcept;
    void renderChannel (int channel, const float* inL, const float* inR, int numFrames, float* outL, float* outR) noexcept;
    void mixInto (float* outL, float* outR, int numFrames) noexcept;

    // Positions of a ready layout (0..2) on all eight channels; `included` stays.
    void applyPreset (int layoutIndex);

    // The saved form "uzamsal".
    juce::var writeJson() const;
    void readJson (const juce::var& value);

    static float wrapDegrees (float degrees) noexcept;

    std::array<ChannelPlace, 8> channels;
    std::atomic<bool> enabled { false };
    std::atomic<bool> compareHeld { false };
    std::atomic<std::int32_t> bus { 0 };
    std::atomic<float> reflections { 35.0f };
    std::atomic<std::int32_t> roomSize { 1 };
    std::array<Place, 8> customLayout {};
    bool hasCustomLayout = false;
    std::atomic<std::int32_t> layout { 0 };
    bool running = false;
};

} // namespace bramo
