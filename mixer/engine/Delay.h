#pragma once

#include <cstdint>
#include <vector>

namespace bramo
{

// Stereo delay with a gliding delay time and a low-pass in the feedback path.
class Delay
{
public:
    // Allocates; call only while the audio thread is not processing.
    void prepare (double sampleRate);
    void reset() noexcept;
    void process (float* left, float* right, int numFrames, float timeMs, float feedback, float toneHz,
                  float mix) noexcept;

    std::vector<float> lineLeft, lineRight;
    std::int32_t mask = 0;
    std::int32_t writePos = 0;
    float delaySamples = -1.0f;
    float toneLeft = 0.0f, toneRight = 0.0f;
    double sampleRate = 48000.0;
};

} // namespace bramo
