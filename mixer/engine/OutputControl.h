#pragma once

#include <atomic>
#include <cstdint>

namespace bramo
{

// The control record of one output bus (A1, A2, B1, B2).
struct OutputControl
{
    std::atomic<float> levelDb { 0.0f };
    std::atomic<std::uint8_t> mute { 0 };
    std::atomic<float> peakLeft { 0.0f };
    std::atomic<float> peakRight { 0.0f };
    std::atomic<float> rmsLeft { 0.0f };
    std::atomic<float> rmsRight { 0.0f };
    std::atomic<float> topMeterPeak { 0.0f };
    std::atomic<float> limiterReductionDb { 0.0f };
    std::atomic<float> ledPeak { 0.0f };
};

} // namespace bramo
