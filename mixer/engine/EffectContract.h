#pragma once

#include <cmath>
#include <limits>

namespace bramo
{

// What every effect is prepared for. A channel's effects run on a stereo pair,
// so numChannels is 2; the block size bounds what process is handed.
struct EffectSpec
{
    double sampleRate = 48000.0;
    int maximumBlockSize = 1024;
    int numChannels = 2;
};

// One block of a stereo pair, processed in place.
struct StereoBlock
{
    float* left = nullptr;
    float* right = nullptr;
    int numFrames = 0;
};

// Every effect has the same shape:
//   void prepare (const EffectSpec&);   may allocate; never while processing
//   void reset() noexcept;              back to rest, coefficients kept
//   setters for its parameters, read by the next process
//   void process (StereoBlock) noexcept;
// and keeps its state private, with getters for what the meters show.

// The one dB-to-gain conversion of the engine; its rounding is the reference's.
inline float dbToGain (float db) noexcept
{
    return std::pow (10.0f, db / 20.0f);
}

// The gain of the last level asked for, kept: a level that holds costs no pow.
struct HeldGain
{
    float db = std::numeric_limits<float>::quiet_NaN();
    float gain = 0.0f;

    float of (float levelDb) noexcept
    {
        // levels that compare equal (also -0 and +0) have the same gain
        if (! (levelDb == db))
        {
            db = levelDb;
            gain = dbToGain (levelDb);
        }
        return gain;
    }
};

inline float gainToDb (float gain) noexcept
{
    return 20.0f * std::log10 (gain);
}

} // namespace bramo
