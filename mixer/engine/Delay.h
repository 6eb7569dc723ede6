#pragma once

#include "EffectContract.h"

#include <cstdint>
#include <vector>

namespace bramo
{

// Stereo delay with a gliding delay time and a low-pass in the feedback path.
class Delay
{
public:
    struct Parameters
    {
        float timeMs = 250.0f;
        float feedback = 0.0f; // 0 to 0.95
        float toneHz = 6000.0f;
        float mix = 0.0f; // 0 dry to 1 wet
    };

    // Allocates; call only while the audio thread is not processing.
    void prepare (const EffectSpec& spec);
    void reset() noexcept;
    void setParameters (const Parameters& p) noexcept { parameters = p; }
    void process (StereoBlock block) noexcept;

    // the delay time in samples as it glides to the set time; -1 before the first block
    float getDelaySamples() const noexcept { return delaySamples; }
    // the ring's size, a power of two (0 before prepare)
    std::int32_t getLineFrames() const noexcept { return mask == 0 ? 0 : mask + 1; }
    // the left line's sample at a position of the ring
    float getLineSampleLeft (std::int32_t index) const noexcept { return lineLeft[(std::size_t) (index & mask)]; }

private:
    Parameters parameters;
    std::vector<float> lineLeft, lineRight;
    std::int32_t mask = 0;
    std::int32_t writePos = 0;
    float delaySamples = -1.0f;
    float toneLeft = 0.0f, toneRight = 0.0f;
    double sampleRate = 48000.0;

    // one block's settings, from the parameters
    struct BlockCoefficients
    {
        float target, toneCoeff, fb, dry, wet, smooth;
    };
    static constexpr int chunk = 256;
    BlockCoefficients blockCoefficients() const noexcept;
    void runGliding (float* left, float* right, int from, int numFrames, const BlockCoefficients& c) noexcept;
};

} // namespace bramo
