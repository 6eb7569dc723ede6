#pragma once

#include "EffectContract.h"

namespace bramo
{

// Static gain reduction of the compressor in dB (0 or more), with a 6 dB soft
// knee. The effects page draws the same curve that Dynamics applies.
float compressorGainReductionDb (float levelDb, float thresholdDb, float ratio) noexcept;

// Gate and compressor of one channel, sharing one peak detector input.
class Dynamics
{
public:
    struct Parameters
    {
        bool gateOn = false;
        float gateThresholdDb = -80.0f;
        bool compressorOn = false;
        float compressorThresholdDb = -18.0f;
        float ratio = 1.0f;
        float makeUpDb = 0.0f;
        float attackMs = 10.0f;
        float releaseMs = 150.0f;
    };

    Dynamics() noexcept { prepare ({}); }

    void prepare (const EffectSpec& spec) noexcept;
    void reset() noexcept;
    void setParameters (const Parameters& p) noexcept { parameters = p; }
    void process (StereoBlock block) noexcept;
    // Whether process passes blocks as they are (gate and compressor both
    // inactive under the parameters set), and what it then leaves for a block
    // whose blockPeak the caller already has.
    bool passesBlocksUnchanged() const noexcept;
    void meterPassedBlock (float peak) noexcept;
    // What process leaves after a block of zeros with the gate and the
    // compressor both inactive, without the block.
    void meterSilence() noexcept;

    // the last block's largest compressor reduction, its detector level and gate gain
    float getReductionDb() const noexcept { return reductionDb; }
    float getLevelDb() const noexcept { return levelDb; }
    float getGateGain() const noexcept { return gateGainOut; }

private:
    Parameters parameters;
    float reductionDb = 0.0f;
    float levelDb = -100.0f;
    float gateGainOut = 1.0f;
    double sampleRate = 48000.0;
    float gateAttack = 0.0f;
    float gateRelease = 0.0f;
    float gateOpen = 0.0f;
    float gateClose = 0.0f;
    float compAttack = 0.0f;
    float compRelease = 0.0f;
    float attackMsUsed = -1.0f;
    float releaseMsUsed = -1.0f;
    float gateEnvelope = 0.0f;
    float compEnvelope = 0.0f;
    float gateGain = 1.0f;
    // the last passed block's peak and its level, which need a logarithm
    float lastPassedPeak = -1.0f;
    float lastPassedDb = 0.0f;

    // what one block's frames are held to
    struct BlockSettings
    {
        bool gateActive, compActive;
        float makeUp, gateOpenLevel, kneeStartLevel, threshold, slope;
    };
    static constexpr int chunk = 256;
    void meterUnprocessed (const float* left, const float* right, int numFrames) noexcept;
    bool gateActive() const noexcept;
    bool compressorActive() const noexcept;
    void updateCompressorTimes() noexcept;
    BlockSettings blockSettings (bool gateActive, bool compActive) const noexcept;
    float runDetectors (const float* left, const float* right, int n, const BlockSettings& settings, float largest,
                        float* gain, float* envelope) noexcept;
};

} // namespace bramo
