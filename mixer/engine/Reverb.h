#pragma once

#include "EffectContract.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace bramo
{

// A plate reverberator after Dattorro's figure-of-eight tank, scaled from its
// reference rate of 29761 Hz to the engine's rate.
class Reverb
{
public:
    struct Line
    {
        std::vector<float> buffer;
        std::int32_t mask = 0;
        std::int32_t writeIndex = 0;

        // k samples back from the position the line writes next
        float tap (std::int32_t k) const noexcept { return buffer[(std::size_t) ((writeIndex - k) & mask)]; }
        void write (float x) noexcept
        {
            buffer[(std::size_t) writeIndex] = x;
            writeIndex = (writeIndex + 1) & mask;
        }
    };

    enum LineIndex
    {
        predelayLine = 0,
        diffuser1,
        diffuser2,
        diffuser3,
        diffuser4,
        modLeft,
        modRight,
        delay1Left,
        delay1Right,
        allpassLeft,
        allpassRight,
        delay2Left,
        delay2Right,
        numLines
    };

    struct Parameters
    {
        float size = 0.5f;    // 0 to 1
        float damping = 0.5f; // 0 to 1
        float width = 1.0f;   // 0 to 1
        float mix = 0.0f;     // 0 dry to 1 wet
    };

    Reverb();

    // Allocates; call only while the audio thread is not processing.
    void prepare (const EffectSpec& spec);
    void reset() noexcept;
    void setParameters (const Parameters& p) noexcept { parameters = p; }
    void process (StereoBlock block) noexcept;

    std::int32_t getLineLength (LineIndex line) const noexcept { return lengths[(std::size_t) line]; }
    // the ring's size, a power of two
    std::int32_t getLineCapacity (LineIndex line) const noexcept { return lines[(std::size_t) line].mask + 1; }
    float getExcursion() const noexcept { return excursion; }

    // Every line is at least this long, so a segment of this many frames reads
    // only what earlier segments wrote and each stage runs over the whole segment.
    static constexpr int maxSegment = 128;

private:
    Parameters parameters;
    std::array<Line, numLines> lines;
    std::array<std::int32_t, numLines> lengths {};
    std::array<std::int32_t, 7> tapsLeft {}, tapsRight {};
    float excursion = 0.0f;
    float bandwidthState = 0.0f;
    float dampLeft = 0.0f, dampRight = 0.0f;
    float feedbackLeft = 0.0f, feedbackRight = 0.0f;
    float dryGain = 0.0f, wetGain1 = 0.0f, wetGain2 = 0.0f, decay = 0.0f, damping = 0.0f;
    double modPhase = 0.0;
    double sampleRate = 48000.0;
    bool firstBlock = true;
    std::int32_t segmentLimit = 1;

    // per-frame steps of the gains' glide to this block's targets
    struct Steps
    {
        float dry, wet1, wet2, decay, damping;
    };
    void processSegment (float* left, float* right, int n, const Steps& steps) noexcept;

    // a segment's input after the bandwidth filter, and the glides frame by
    // frame: arrays of maxSegment frames
    struct SegmentRamps
    {
        float *x, *dry, *wet1, *wet2, *decay, *damping, *sinMod, *cosMod;
    };
    void readPredelay (const float* left, const float* right, int n, float* delayed) noexcept;
    void runInputRecursions (const float* delayed, int n, const Steps& steps, const SegmentRamps& ramps) noexcept;
    void diffuseInput (float* x, int n) noexcept;
    void readFeedback (float* feedbackL, float* feedbackR, int n) noexcept;
    void runHalfUpToDamping (const SegmentRamps& ramps, float* y, const float* feedback, const float* modulation,
                             int modLine, int delay1, int n) noexcept;
    void dampHalves (const float* yL, const float* yR, const float* dampingRamp, float* stateL, float* stateR,
                     int n) noexcept;
    void runHalfFromDamping (const float* state, float* y, const float* decayRamp, int allpassLine, int delay2,
                             int n) noexcept;
    void readOutputTaps (float* yL, float* yR, int n) noexcept;
};

} // namespace bramo
