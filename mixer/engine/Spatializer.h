#pragma once

#include "Reverb.h"

#include <juce_core/juce_core.h>

#include <array>
#include <atomic>
#include <cstdint>
#include <vector>

namespace bramo
{

// The 3-D room for headphones. Its settings at the head are written by the
// message thread and read by the master thread field by field; the render state
// after them belongs to the master thread alone. Each channel becomes two
// sources (its left and right side) heard through a spherical-head model:
// interaural delays, a head-shadow filter per ear, a rear and distance shelf and
// a distance law, plus eight early reflections and a plate reverb on a mono send.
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

    // One virtual source: its delay line, smoothed direction and the values of
    // the previous block that this block ramps from.
    struct Voice
    {
        static constexpr std::uint32_t lineSize = 512;
        // The first samples repeat after the end, so that the four neighbours
        // of any read position lie side by side.
        static constexpr std::uint32_t lineGuard = 3;
        using Line = std::array<float, lineSize + lineGuard>;

        Line line {};
        std::uint32_t writePos = 0;
        float azimuth = 0.0f;
        bool firstRun = true;
        float delayL = 2.0f, delayR = 2.0f;
        float b0L = 1.0f, b0R = 1.0f, b1L = 0.0f, b1R = 0.0f, a1L = 0.0f, a1R = 0.0f;
        float xL1 = 0.0f, xR1 = 0.0f, yL1 = 0.0f, yR1 = 0.0f;
        float shelfLow = 0.0f;
        float shelfGain = 1.0f;
        float gain = 1.0f;
    };

    struct ChannelRender
    {
        std::array<Voice, 2> voices; // the channel's left and right input
        float sendLevel = 0.0f;
    };

    struct EarParams
    {
        float delayL, delayR; // samples; the nearer ear 2
        float alphaL, alphaR; // head-shadow alpha, 2 facing the ear
    };

    static constexpr int numLayouts = 3;
    static constexpr int customLayoutIndex = 3;
    static constexpr int maxBlock = 1024;
    static constexpr double fadeSeconds = 0.12;

    Spatializer();

    // Allocates; call only while the devices are closed.
    void prepare (double sampleRate);
    void reset() noexcept;
    void beginBlock (int numFrames) noexcept;
    void renderChannel (int channel, const float* inL, const float* inR, int numFrames, float* outL,
                        float* outR) noexcept;
    void mixInto (float* outL, float* outR, int numFrames) noexcept;

    // Positions of a ready layout (0..2) on all eight channels; `included` stays.
    void applyPreset (int layoutIndex);
    // The channels' positions become the custom layout, which is then selected.
    void storeCustomLayout();
    // Puts the stored custom layout back on the channels; false when none is stored.
    bool applyCustomLayout();

    // The saved form "uzamsal".
    juce::var writeJson() const;
    void readJson (const juce::var& value);

    static float wrapDegrees (float degrees) noexcept;
    // 0 when the source faces that ear, 180 when it faces the other one.
    static float earAngle (float azimuth, float earAxis) noexcept;
    static double itdSeconds (float earAngleDegrees) noexcept;
    static float headShadowAlpha (float earAngleDegrees) noexcept;
    static EarParams earParams (float azimuth, double sampleRate) noexcept;
    // 0 dB at 0.5, -3 dB at 1 and about -13.25 dB at 4.
    static float distanceGain (float distance) noexcept;
    static void resetVoice (Voice& voice) noexcept;
    // Catmull-Rom read at a fractional position of a voice line.
    static float readCubic (const Voice::Line& line, float position) noexcept;

    std::array<ChannelPlace, 8> channels;
    std::atomic<bool> enabled { false };
    std::atomic<bool> compareHeld { false };
    std::atomic<std::int32_t> bus { 0 };
    std::atomic<float> reflections { 35.0f };
    std::atomic<std::int32_t> roomSize { 1 };
    std::array<Place, 8> customLayout {};
    bool hasCustomLayout = false;
    std::atomic<std::int32_t> layout { 0 };

    // Render state, master thread only.
    std::array<ChannelRender, 8> channelRender {};
    double sampleRate = 48000.0;
    float fade = 0.0f, fadeStart = 0.0f, fadeEnd = 0.0f;
    bool running = false;
    std::vector<float> erBuffer;
    std::int32_t erMask = 0;
    std::int32_t erWritePos = 0;
    std::array<float, maxBlock> sendBuffer {};
    std::array<float, maxBlock> reverbInL {};
    std::array<float, maxBlock> reverbInR {};
    Reverb room;
    float erStateL = 0.0f, erStateR = 0.0f;
    float erCoeff = 0.0f;
    float shelfCoeff = 0.0f;
    float lastWet = 0.0f;
    // The eight reflections' taps per room size and their ear gains, set by prepare.
    std::array<std::array<std::int32_t, 8>, 3> erTapsL {}, erTapsR {};
    std::array<float, 8> erGainsL {}, erGainsR {};

private:
    void clearRoom() noexcept;
    // What one voice ramps to in this block.
    struct VoiceTarget
    {
        float delayL, delayR, b0L, b0R, b1L, b1R, a1, shelfGain, gain;
    };
    // Moves the voice towards its direction; the first run takes it at once.
    VoiceTarget steerVoice (Voice& voice, float target, float distance, float gain, float smooth) noexcept;
    // Both voices of a channel side by side, one lane per voice and ear.
    void renderVoices (Voice& v0, Voice& v1, const VoiceTarget& t0, const VoiceTarget& t1, const float* in0,
                       const float* in1, int n, float* outL, float* outR) noexcept;
    static void takeFilterTargets (Voice& voice, const VoiceTarget& target) noexcept;
    static void settleVoice (Voice& voice, const VoiceTarget& target, std::uint32_t writePos, float shelfLow, float xL1,
                             float xR1, float yL1, float yR1) noexcept;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (Spatializer)
};

} // namespace bramo
