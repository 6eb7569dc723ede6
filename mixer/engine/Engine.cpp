/*
 * Turns each callback of the master device into blocks of at most chunkFrames frames and mixes the
 * channel strips into four stereo buses. In a block, clock corrections, DAW returns and secondary
 * inputs come first. Every strip then runs through its effects, gain ramp and sends, and the file
 * player joins before the buses get their level and limiter. Finished buses go to the devices, the
 * bridge and the recorder. Secondary devices run on their own callbacks and meet the engine
 * through a FIFO, a resampler and atomic clock estimates. Counts of leading frames known to be +0
 * let silent buffers go uncleared and unread.
 */
#include "Engine.h"

#include "bridges/AppCaptureType.h"
#include "BlockPeak.h"
#include "bridges/BramoDriverType.h"

#include <algorithm>
#include <bit>
#include <cmath>

namespace bramo
{

namespace
{
// A level at or below this is off: targetGains and processBus then use a gain of exactly 0, where
// dbToGain would still give about 0.00106.
constexpr float silenceDb = -59.5f;
// filterChannel and chainIsStateless both test against this. They have to agree, or a strip with a
// running low cut could take the quiet path, which leaves the filter's memory unmoved.
constexpr float lowCutOnHz = 19.5f;
// A share of the sample rate. It keeps filter frequencies below half the rate: at 48000 Hz the
// highest is 21600 Hz.
constexpr double filterFrequencyCap = 0.45;
// A band whose gain lies within this distance of 0 dB is left out of the cascade, since it would
// change the signal by a factor of about 1.001 at most.
constexpr float eqActivityDb = 0.01f;
// About -0.3 dB. The bus limiters and the link send's limiter share it.
constexpr float busCeiling = 0.966f;
constexpr double linkLimiterReleaseMs = 150.0;

double highResolutionSeconds()
{
    return (double) juce::Time::getHighResolutionTicks() / (double) juce::Time::getHighResolutionTicksPerSecond();
}

// Relaxed order is enough for settings and meters, as each value stands alone and announces no
// other data. Where a value does announce data, such as a callback time, the code uses acquire and
// release instead.
template <typename T>
T load (const std::atomic<T>& field) noexcept
{
    return field.load (std::memory_order_relaxed);
}

// A value the field already holds bit for bit is not written again: at rest the
// readers' copies of the line stay valid and the block takes no locked write.
template <typename T>
void publish (std::atomic<T>& field, T value) noexcept
{
    // Bits are compared instead of values, so a NaN counts as unchanged and a change from -0 to +0
    // is written. The cast to 32 bits limits T to four-byte types.
    if (std::bit_cast<std::uint32_t> (field.load (std::memory_order_relaxed)) != std::bit_cast<std::uint32_t> (value))
        field.exchange (value, std::memory_order_relaxed);
}

float peakOf (const float* x, int n) noexcept
{
    return blockPeak (x, n);
}

// The __restrict promise means the two ranges must not overlap; it lets the compiler vectorise the
// loop without checking for that.
void addInto (float* __restrict dst, const float* __restrict src, int n) noexcept
{
    for (int k = 0; k < n; ++k)
        dst[k] += src[k];
}

void copyInto (float* dst, const float* src, int n) noexcept
{
    juce::FloatVectorOperations::copy (dst, src, n);
}

void clearFrames (float* dst, int n) noexcept
{
    juce::FloatVectorOperations::clear (dst, n);
}

float stereoPeak (const float* L, const float* R, int n) noexcept
{
    return blockPeak (L, R, n);
}

// A channel's left and right gains gliding from the last block's to this one's.
struct GainRamp
{
    // The start is the gain the last block ended on, so it belongs to the frame before this block.
    // The steps are per frame.
    float startLeft = 0.0f, startRight = 0.0f;
    float stepLeft = 0.0f, stepRight = 0.0f;
};

// A ramp that leaves every sample as it is.
inline bool isUnity (const GainRamp& ramp) noexcept
{
    // The comparisons are exact on purpose. A strip at 0 dB with centred balance meets them,
    // because pow (10, 0) is exactly 1, and its block is then left untouched once the ramp has
    // settled.
    return ramp.stepLeft == 0.0f && ramp.stepRight == 0.0f && ramp.startLeft == 1.0f && ramp.startRight == 1.0f;
}

inline void applyRamp (const GainRamp& ramp, float* L, float* R, int n) noexcept
{
    if (isUnity (ramp))
        return;
    // a steady gain: the same products without the running sum, which keeps
    // the loop from vectorising
    if (ramp.stepLeft == 0.0f && ramp.stepRight == 0.0f)
    {
        for (int k = 0; k < n; ++k)
        {
            L[k] *= ramp.startLeft;
            R[k] *= ramp.startRight;
        }
        return;
    }
    float gl = ramp.startLeft, gr = ramp.startRight;
    for (int k = 0; k < n; ++k)
    {
        // The step is added before the product, so the last frame lands on the target. From 0.5 to
        // 1.0 over 4 frames the step is 0.125 and the gains are 0.625, 0.75, 0.875 and 1.0.
        gl += ramp.stepLeft;
        gr += ramp.stepRight;
        L[k] *= gl;
        R[k] *= gr;
    }
}

inline void raiseStripMeters (Strip& s, float pl, float pr) noexcept
{
    raisePeak (s.stripMeterLeft, pl);
    raisePeak (s.stripMeterRight, pr);
    raisePeak (s.ledPeak, std::max (pl, pr));
}

inline void raiseStripMeters (Strip& s, const float* L, const float* R, int n) noexcept
{
    raiseStripMeters (s, peakOf (L, n), peakOf (R, n));
}

// Mode 1 takes the left input on both sides, mode 2 the right; no input is silence.
inline void applyInputMode (int mode, const float* left, const float* right, float* L, float* R, int n) noexcept
{
    // The left pointer alone decides: with no left input the block is silence, even if a right one
    // is present. A missing right input is replaced by the left below.
    if (left == nullptr)
    {
        clearFrames (L, n);
        clearFrames (R, n);
        return;
    }
    const float* r2 = right != nullptr ? right : left;
    copyInto (L, mode == 2 ? r2 : left, n);
    copyInto (R, mode == 1 ? left : r2, n);
}

// The half keeps a signal that is equal on both sides at its level. Opposite signals cancel: 1 and
// -1 give 0.
inline void foldToMono (float* L, float* R, int n) noexcept
{
    for (int k = 0; k < n; ++k)
        L[k] = R[k] = (L[k] + R[k]) * 0.5f;
}

// Low cut and EQ: coefficients first, then the active sections in one pass;
// false when no section is at work and the block passes as it is.
inline bool filterChannel (const Strip& s, ChannelState& c, bool bypass, double sampleRate, float* L, float* R,
                           int n) noexcept
{
    // Room for the low cut and the three EQ bands. The active ones are packed from the front, so
    // their order in the cascade stays low cut, low shelf, peak, high shelf.
    Biquad* sections[4];
    int numSections = 0;
    const float cutoff = bypass ? 0.0f : load (s.lowcut_hz);
    if (cutoff < lowCutOnHz)
    {
        // The -1 marks the low cut as off. It differs from any cutoff that passes the test above,
        // so turning the filter on again recomputes the coefficients.
        c.lowCutHz = -1.0f;
    }
    else
    {
        if (cutoff != c.lowCutHz)
        {
            // The memory is cleared only when the filter comes on, to drop what it held from
            // earlier audio. A cutoff moved while it runs keeps the memory, so the signal goes on
            // without a break.
            if (c.lowCutHz < 0.0f)
                c.lowCut.reset();
            c.lowCutHz = cutoff;
            float coeffs[5];
            computeBiquad (coeffs, Biquad::highPass, sampleRate,
                           std::min ((double) cutoff, filterFrequencyCap * sampleRate), 0.707, 0.0);
            c.lowCut.setCoefficients (coeffs);
        }
        sections[numSections++] = &c.lowCut;
    }

    if (! bypass && load (s.eq_acik) != 0)
    {
        const float Q = juce::jlimit (0.2f, 10.0f, load (s.eq_orta_q));
        const float gains[3] = { load (s.eq_bas_db), load (s.eq_orta_db), load (s.eq_tiz_db) };
        const float freqs[3] = { load (s.eq_bas_hz), load (s.eq_orta_hz), load (s.eq_tiz_hz) };
        static constexpr int types[3] = { Biquad::lowShelf, Biquad::peaking, Biquad::highShelf };
        for (size_t k = 0; k < 3; ++k)
        {
            const float g = gains[k];
            // A skipped band keeps its coefficients and the values they were made from, so it can
            // come back with the same settings without computing them again.
            if (std::abs (g) <= eqActivityDb)
                continue;
            // The values kept are the raw settings, not the clamped frequency. Q is compared for
            // the middle band alone, because the shelves are computed with a fixed 0.707 and a
            // moved Q would not affect them.
            if (g != c.eqGainsDb[k] || freqs[k] != c.eqFreqsHz[k] || (k == 1 && Q != c.eqQ))
            {
                c.eqGainsDb[k] = g;
                c.eqFreqsHz[k] = freqs[k];
                if (k == 1)
                    c.eqQ = Q;
                float coeffs[5];
                computeBiquad (coeffs, types[k], sampleRate,
                               juce::jlimit (20.0, filterFrequencyCap * sampleRate, (double) freqs[k]),
                               k == 1 ? (double) Q : 0.707, (double) g);
                c.eqBands[k].setCoefficients (coeffs);
            }
            sections[numSections++] = &c.eqBands[k];
        }
    }
    Biquad::processCascade (sections, numSections, { L, R, n });
    return numSections > 0;
}

// peak: the block's blockPeak when the caller has it, else null. false when
// the block passes as it is.
inline bool runDynamics (const Strip& s, ChannelState& c, bool bypass, float* L, float* R, int n,
                         const float* peak) noexcept
{
    Dynamics::Parameters p;
    // Bypass works by switching both units off in the parameters. The dynamics still get called,
    // so their level, reduction and gate gain are refreshed for the meters.
    p.gateOn = load (s.gate_acik) != 0 && ! bypass;
    p.gateThresholdDb = load (s.gate_esik_db);
    p.compressorOn = load (s.komp_acik) != 0 && ! bypass;
    p.compressorThresholdDb = load (s.komp_esik_db);
    p.ratio = load (s.komp_oran);
    p.makeUpDb = load (s.komp_kazanc_db);
    p.attackMs = load (s.komp_atak_ms);
    p.releaseMs = load (s.komp_birakma_ms);
    c.dynamics.setParameters (p);
    // The answer depends on the parameters just set, so it has to be asked after setParameters.
    // When both units are inactive and the peak is known, metering needs no second scan of the
    // block.
    const bool passes = c.dynamics.passesBlocksUnchanged();
    if (passes && peak != nullptr)
        c.dynamics.meterPassedBlock (*peak);
    else
        c.dynamics.process ({ L, R, n });
    return ! passes;
}

inline bool runChannelLimiter (Strip& s, ChannelState& c, bool bypass, float* L, float* R, int n) noexcept
{
    if (! bypass && load (s.lim_acik) != 0)
    {
        const float release = juce::jlimit (5.0f, 1000.0f, load (s.lim_birakma_ms));
        c.limiter.setRelease ((double) release);
        c.limiter.setCeiling (dbToGain (juce::jlimit (-30.0f, 0.0f, load (s.lim_tavan_db))));
        c.limiter.process ({ L, R, n });
        publish (s.limiterReductionDb, c.limiter.getReductionDb());
        return true;
    }
    // Resetting for as long as the limiter is off makes it start from rest when it is switched on,
    // and the published 0 keeps an old reduction from staying on the meter.
    c.limiter.reset();
    publish (s.limiterReductionDb, 0.0f);
    return false;
}

inline bool runDelay (const Strip& s, ChannelState& c, bool bypass, float* L, float* R, int n) noexcept
{
    if (! bypass && load (s.dly_acik) != 0)
    {
        // The flag marks the first block after a pause. Without the reset there, echoes stored
        // before the delay was switched off would sound again.
        if (! c.delayActive)
        {
            c.delay.reset();
            c.delayActive = true;
        }
        // Feedback and mix are stored in percent and go in as factors, so 35 becomes 0.35. The mix
        // is also held to 0..1.
        c.delay.setParameters ({ load (s.dly_ms), load (s.dly_geri_besleme) * 0.01f, load (s.dly_ton_hz),
                                 juce::jlimit (0.0f, 1.0f, load (s.dly_mix) * 0.01f) });
        c.delay.process ({ L, R, n });
        return true;
    }
    c.delayActive = false;
    return false;
}

inline bool runReverb (const Strip& s, ChannelState& c, bool bypass, float* L, float* R, int n) noexcept
{
    if (! bypass && load (s.rev_acik) != 0)
    {
        // As with the delay, the first block after a pause starts from an empty reverb, so an old
        // tail does not return.
        if (! c.reverbActive)
        {
            c.reverb.reset();
            c.reverbActive = true;
        }
        c.reverb.setParameters ({ load (s.rev_boyut) * 0.01f, load (s.rev_sonum) * 0.01f, load (s.rev_genislik) * 0.01f,
                                  load (s.rev_mix) * 0.01f });
        c.reverb.process ({ L, R, n });
        return true;
    }
    c.reverbActive = false;
    return false;
}

// Low cut, EQ, gate and compressor, channel limiter, delay and reverb in the
// strip's order; the dynamics' detector level and gate gain go to the strip.
// inPeak is the block's blockPeak as it comes in; false when no unit changed
// the block, so that its peaks still hold.
[[gnu::always_inline]] inline bool runChannelEffects (Strip& s, ChannelState& c, double sampleRate, float* L, float* R,
                                                      int n, float inPeak) noexcept
{
    // Read once for the whole chain, so that a switch made during the block cannot bypass some
    // units and not others.
    const bool bypass = load (s.fxBypass) != 0;
    bool changed = filterChannel (s, c, bypass, sampleRate, L, R, n);
    // The unit's call stands to the left of || here and below. The other way round, an earlier
    // change would short-circuit the expression and the unit would not run. The incoming peak is
    // passed on only while the filters have left the block alone.
    changed = runDynamics (s, c, bypass, L, R, n, changed ? nullptr : &inPeak) || changed;
    changed = runChannelLimiter (s, c, bypass, L, R, n) || changed;
    changed = runDelay (s, c, bypass, L, R, n) || changed;
    changed = runReverb (s, c, bypass, L, R, n) || changed;
    publish (s.dynamicsLevelDb, c.dynamics.getLevelDb());
    publish (s.gateGain, c.dynamics.getGateGain());
    return changed;
}

// The channel's gains for this block (mute, solo, level, balance) and the ramp
// from the last block's; the state keeps the new gains.
struct StereoGain
{
    float left, right;
};

// The channel's gains for this block from mute, solo, level and balance; never below +0.
inline StereoGain targetGains (const Strip& s, ChannelState& c, bool anySolo) noexcept
{
    const float levelDb = load (s.levelDb);
    float G = 0.0f;
    // Mute wins over solo: a muted strip is silent even when soloed. While any strip is soloed,
    // those without solo are silent. The held gain is asked only when it is needed.
    if (! (load (s.mute) != 0 || (anySolo && load (s.solo) == 0) || levelDb <= silenceDb))
        G = c.level.of (levelDb);
    // Balance only attenuates the far side: 0.25 gives 0.75 on the left and 1 on the right. The
    // clamp keeps both factors from going negative.
    const float B = juce::jlimit (-1.0f, 1.0f, load (s.balance));
    return { G * std::min (1.0f - B, 1.0f), G * std::min (1.0f + B, 1.0f) };
}

// Call this once per block and apply the result, because the state moves to the new gains at once.
// The next ramp starts from the exact target, not from a sum of steps, so rounding does not build
// up over blocks.
inline GainRamp levelRamp (const Strip& s, ChannelState& c, bool anySolo, float rampStep) noexcept
{
    const auto [targetLeft, targetRight] = targetGains (s, c, anySolo);
    GainRamp ramp;
    ramp.startLeft = c.gainLeft;
    ramp.startRight = c.gainRight;
    ramp.stepLeft = (targetLeft - ramp.startLeft) * rampStep;
    ramp.stepRight = (targetRight - ramp.startRight) * rampStep;
    c.gainLeft = targetLeft;
    c.gainRight = targetRight;
    return ramp;
}

// Whether the strip's settings leave every unit of the chain without state that
// a block of zeros would move: no filter section, gate, compressor, limiter,
// delay or reverb at work and no link send.
inline bool chainIsStateless (const Strip& s) noexcept
{
    // The send is tested before the bypass, because the link send has its own limiter state and
    // fxBypass does not switch it off.
    if (load (s.sendToLink) != 0)
        return false;
    if (load (s.fxBypass) != 0)
        return true;
    if (load (s.lowcut_hz) >= lowCutOnHz)
        return false;
    if (load (s.eq_acik) != 0
        && (std::abs (load (s.eq_bas_db)) > eqActivityDb || std::abs (load (s.eq_orta_db)) > eqActivityDb
            || std::abs (load (s.eq_tiz_db)) > eqActivityDb))
        return false;
    // These thresholds repeat gateActive and compressorActive in Dynamics and must change together
    // with them. If this test called an active gate idle, silent blocks would skip its envelope
    // and the gate would no longer close in time.
    const bool gateActive = load (s.gate_acik) != 0 && load (s.gate_esik_db) > -79.5f;
    const bool compActive = load (s.komp_acik) != 0 && load (s.komp_oran) > 1.01f;
    return ! gateActive && ! compActive && load (s.lim_acik) == 0 && load (s.dly_acik) == 0 && load (s.rev_acik) == 0;
}

// The buses a channel reaches: its own, and A1 or A2 while it is listened to.
inline std::uint32_t sendMask (const Strip& s, const std::atomic<std::int32_t>& listenOutputs) noexcept
{
    auto mask = load (s.busMask);
    // The mask of 3 lets listening reach the first two buses only, whatever other bits
    // listenOutputs holds. The strip's own mask is kept and the bits are added to it.
    if (load (s.listen) != 0)
        mask |= (std::uint32_t) (load (listenOutputs) & 3);
    return mask;
}

// The link return under the channel's ramp, mixed into the channel and its ASIO track.
inline void addLinkReturn (Strip& s, const GainRamp& ramp, float* retL, float* retR, float* L, float* R, float* trackL,
                           float* trackR, int n) noexcept
{
    // The return is added to the track separately, since the track was copied before this point.
    // It comes after the link send, so what returns is not sent out again in the same block, and
    // before the bus sends, so the buses get it.
    applyRamp (ramp, retL, retR, n);
    addInto (L, retL, n);
    addInto (R, retR, n);
    addInto (trackL, retL, n);
    addInto (trackR, retR, n);
    raiseStripMeters (s, L, R, n);
}
} // namespace

// Returns -1 when no callback has come yet. Otherwise the elapsed time is in device frames: 5 ms
// at 48000 Hz is 240. The device may have called after the time given, and the negative result is
// then raised to 0.
double framesSinceCallback (double now, double lastCallbackTime, double deviceRate) noexcept
{
    if (lastCallbackTime < 0.0)
        return -1.0;
    return std::max ((now - lastCallbackTime) * deviceRate, 0.0);
}

Engine::Engine() : Engine (DeviceTypeList(), true) {}

Engine::Engine (DeviceTypeList types) : Engine (std::move (types), false) {}

// The other constructors delegate here. With addPlatformTypes false, the engine works with exactly
// the types handed in.
Engine::Engine (DeviceTypeList types, bool addPlatformTypes) : clock (highResolutionSeconds)
{
    linkSend.create();
    linkReturn.create();
    deviceTypes.swapWith (types);
    if (addPlatformTypes)
    {
        addPlatformDeviceTypes();
        addOwnDeviceTypes();
    }
    // JUCE requires a scan before a type is asked for its device names, so this follows once the
    // list is complete.
    scanAllDeviceTypes();

    if (! diskThread.isThreadRunning())
        diskThread.startThread (juce::Thread::Priority::high);

    // The working buffers get their size here, for the longest block processBlock receives. The
    // callback can then use them without allocating.
    stripBuffer.setSize (2, chunkFrames);
    playerBuffer.setSize (2, chunkFrames);
    linkSendBuffer.setSize (2, chunkFrames);
    linkReturnBuffer.setSize (2, chunkFrames);
    busBuffer.setSize (8, chunkFrames);
    stripBuffer.clear();
    playerBuffer.clear();
    linkSendBuffer.clear();
    linkReturnBuffer.clear();
    busBuffer.clear();

    asioBridge = AsioBridge::create();
    dawOutBuffer.setSize (8, chunkFrames);
    // Channels 0 to 7 carry the four buses in pairs, and the tracks follow in pairs from channel
    // 8, which leaves room for eight strips.
    bridgeInBuffer.setSize (24, chunkFrames);
    dawOutBuffer.clear();
    bridgeInBuffer.clear();
}

void Engine::addPlatformDeviceTypes()
{
    // The device manager only lends its list of the platform's types; the
    // engine opens its devices itself.
    juce::AudioDeviceManager temporary;
    temporary.createAudioDeviceTypes (deviceTypes);
}

void Engine::addOwnDeviceTypes()
{
    // Own types come last, after the platform's: capture by application where
    // the system has process loopback, then the virtual devices.
    if (isAppCaptureSupported())
        deviceTypes.add (createAppCaptureType().release());
    // release() gives up the unique_ptr's ownership, and the list takes the object over.
    deviceTypes.add (createBramoDriverType().release());
}

Engine::~Engine()
{
    // Recording, playback and the devices are ended before the disk thread, which then gets up to
    // 2000 ms to finish.
    stopRecording();
    stopPlayback();
    closeDevices();
    diskThread.stopThread (2000);
}

//==============================================================================
juce::String Engine::getDefaultDeviceTypeName() const
{
    if (findDeviceType ("Windows Audio") != nullptr)
        return "Windows Audio";
    // A user who runs a sound server expects the mixer to join it; the JACK type
    // lists devices only while a JACK server answers.
    if (auto* jack = findDeviceType ("JACK"); jack != nullptr && ! jack->getDeviceNames (false).isEmpty())
        return "JACK";
    // JACK appears again as a last resort: it is chosen here without devices if neither of the two
    // before it exists.
    for (auto* name : { "ALSA", "CoreAudio", "JACK" })
        if (findDeviceType (name) != nullptr)
            return name;
    if (! deviceTypes.isEmpty())
        return deviceTypes.getFirst()->getTypeName();
    return {};
}

juce::StringArray Engine::getDeviceTypeNames() const
{
    juce::StringArray names;
    for (auto* type : deviceTypes)
        names.add (type->getTypeName());
    return names;
}

// The match is by exact name, and null means there is no such type. The list keeps ownership of
// the object returned.
juce::AudioIODeviceType* Engine::findDeviceType (const juce::String& typeName) const
{
    for (auto* type : deviceTypes)
        if (type->getTypeName() == typeName)
            return type;
    return nullptr;
}

bool Engine::hasSeparateInputsAndOutputs (const juce::String& typeName) const
{
    if (auto* type = findDeviceType (typeName))
        return type->hasSeparateInputsAndOutputs();
    return false;
}

juce::StringArray Engine::getDeviceNames (const juce::String& typeName, bool wantInputNames) const
{
    if (auto* type = findDeviceType (typeName))
        return type->getDeviceNames (wantInputNames);
    return {};
}

void Engine::scanAllDeviceTypes()
{
    for (auto* type : deviceTypes)
        type->scanForDevices();
}

void Engine::prepareProcessingState()
{
    const EffectSpec spec { sampleRate, chunkFrames, 2 };
    for (auto& c : channelStates)
    {
        for (auto& band : c.eqBands)
            band.reset();
        c.lowCut.reset();
        // These stand for "no coefficients yet". The first block in which a band is active sees a
        // difference and computes them for the current sample rate.
        c.eqGainsDb.fill (-999.0f);
        c.eqFreqsHz.fill (-1.0f);
        c.eqQ = -1.0f;
        c.lowCutHz = -1.0f;
        c.dynamics.prepare (spec);
        c.delay.prepare (spec);
        c.limiter.prepare (spec);
        c.reverb.prepare (spec);
        // The release time is set before prepare, for this limiter and for the lookahead limiters
        // below.
        c.linkLimiter.setRelease (linkLimiterReleaseMs);
        c.linkLimiter.prepare (spec);
        c.reverbActive = c.delayActive = c.linkLimiterActive = false;
        // Starting from 0 makes the first block fade in from silence instead of jumping to the
        // strip's gain.
        c.gainLeft = c.gainRight = 0.0f;
    }
    for (auto& u : outputStates)
    {
        u.gain = 0.0f;
        u.limiter.prepare (spec);
        u.lookahead.setRelease (linkLimiterReleaseMs);
        u.lookahead.prepare (spec);
    }
    spatializer.prepare (sampleRate);
    clockEstimate.reset();
    for (size_t i = 0; i < preparedSources.size(); ++i)
    {
        // The copied name shares its text with the setup's string, which sourceOnMaster uses to
        // recognise an unchanged name by address.
        preparedSources[i].device = setup.sources[i].device;
        preparedSources[i].onMaster = setup.sources[i].device == EngineSetup::masterDeviceName;
    }
    // A count of 0 claims nothing about a buffer, so its first use after this clears, copies or
    // reads it for real.
    busZeroFrames.fill (0);
    trackZeroFrames.fill (0);
    bridgeBusZeroFrames.fill (0);
    dawOutZeroFrames = 0;
}

//==============================================================================
void Engine::audioDeviceAboutToStart (juce::AudioIODevice* device)
{
    if (device != nullptr)
        sampleRate = device->getCurrentSampleRate();
    if (linkSend.exists())
        linkSend.setSampleRate (sampleRate);
    if (linkReturn.exists())
        linkReturn.setSampleRate (sampleRate);
}

void Engine::audioDeviceStopped() {}

void Engine::audioDeviceError (const juce::String& errorMessage)
{
    const juce::ScopedLock sl (errorLock);
    deviceError = errorMessage;
}

void Engine::audioDeviceIOCallbackWithContext (const float* const* inputChannelData, int numInputChannels,
                                               float* const* outputChannelData, int numOutputChannels, int numSamples,
                                               const juce::AudioIODeviceCallbackContext&)
{
    const auto t0 = juce::Time::getHighResolutionTicks();
    // Denormal numbers, such as those in decaying filter and reverb tails, are slow to compute on
    // many processors; this flushes them to zero during the callback.
    const juce::ScopedNoDenormals noDenormals;

    lastBlockTime = clock();
    clockEstimate.update (lastBlockTime, numSamples);

    // A callback longer than chunkFrames is split. With chunks of 1024, 2500 frames would run as
    // 1024, 1024 and 452.
    for (int first = 0; first < numSamples; first += chunkFrames)
        processBlock (inputChannelData, numInputChannels, outputChannelData, numOutputChannels, first,
                      std::min (numSamples - first, chunkFrames));

    const auto t1 = juce::Time::getHighResolutionTicks();
    const double seconds = (double) (t1 - t0) / (double) juce::Time::getHighResolutionTicksPerSecond();
    // The time spent over the time the block lasts: 2.5 ms for 480 frames at 48000 Hz is 0.25. For
    // an empty callback the quotient is meaningless, and the test below discards it.
    const double share = seconds / ((double) numSamples / std::max (sampleRate, 1.0));
    // Each callback moves the shown load by a twentieth of the difference: from 0.2, a share of
    // 0.4 gives 0.21.
    if (numSamples > 0)
        publish (dspLoad, (float) (0.95 * (double) load (dspLoad) + 0.05 * share));
}

//==============================================================================
void Engine::applyDriftOffsets() noexcept
{
    // Fits each secondary resampler to the real clocks, which run slightly off their nominal
    // rates. A device gets two corrections, an early one and a finer one, and then keeps its ratio
    // until a resync is asked for.
    const double E = clockEstimate.measuredRate.load (std::memory_order_acquire);
    const double Es = clockEstimate.span.load (std::memory_order_acquire);
    const double R = sampleRate;

    auto apply = [&] (auto& record, bool input) {
        if (record.device == nullptr)
            return;
        // a plain load first: the exchange, a locked write, only when a resync is asked
        if (record.resyncRequested.load (std::memory_order_relaxed) && record.resyncRequested.exchange (false))
        {
            record.resampler.reset();
            record.offsetUpdates = 0;
            // The estimate is written by the device's callback, so it is reset there, in
            // noteCallback. Until that has happened the test below holds updates back, as the old
            // span would pass for a new measurement.
            record.estimatorResetPending.store (true);
        }
        if (record.estimatorResetPending.load() || record.offsetUpdates >= 2 || E <= 0.0)
            return;
        // Both clocks need a span of 2 for the first correction and 6 for the second, which rests
        // on the longer measurement.
        const double need = record.offsetUpdates == 0 ? 2.0 : 6.0;
        const double D = record.clockEstimate.measuredRate.load (std::memory_order_acquire);
        const double Ds = record.clockEstimate.span.load (std::memory_order_acquire);
        if (Es >= need && Ds >= need && D > 0.0)
        {
            const double deviceRatio = D / record.deviceRate;
            const double engineRatio = E / R;
            // Input and output convert in opposite directions, so the quotient is inverted. With
            // an exact engine clock and a device measured at 44104.41 Hz for a nominal 44100,
            // deviceRatio is 1.0001: the offset is 0.0001 for an input and about -0.0001 for an
            // output.
            record.resampler.setRatioOffset (input ? deviceRatio / engineRatio - 1.0 : engineRatio / deviceRatio - 1.0);
            ++record.offsetUpdates;
        }
    };

    for (auto* in : secondaryIns)
        apply (*in, true);
    for (auto* out : secondaryOuts)
        apply (*out, false);
}

void Engine::processBlock (const float* const* inputChannelData, int numInputChannels, float* const* outputChannelData,
                           int numOutputChannels, int f, int n) noexcept
{
    // The whole callback shares one clock reading. Later chunks are placed by their first frame,
    // so the resamplers see time advance evenly and not by how fast the chunks are processed.
    const double T = lastBlockTime + (double) f / sampleRate;

    applyDriftOffsets();

    readDawReturns (n);

    pullSecondaryInputs (T, n);

    // Solo on one strip silences others, so all strips are looked at before the first one is
    // processed.
    bool anySolo = false;
    for (auto& s : strips)
        anySolo = anySolo || load (s.solo) != 0;

    float* const* bus = busBuffer.getArrayOfWritePointers();
    // A bus whose first n frames are already known to be +0 needs no clearing. The index is halved
    // because the counts are kept per stereo pair.
    for (int ch = 0; ch < 8; ++ch)
        if (busZeroFrames[(size_t) ch / 2] < n)
            clearFrames (bus[ch], n);
    busesFed = 0;

    const float rampStep = 1.0f / (float) n;

    spatializer.beginBlock (n);
    const bool spatialActive = spatializer.running;
    const int spatialBus = juce::jlimit (0, 3, (int) load (spatializer.bus));

    float* const* ret = linkReturnBuffer.getArrayOfWritePointers();
    // With nothing to read the target is -1, which matches no strip.
    const int returnTarget = linkReturn.read (ret[0], ret[1], n) ? (int) load (linkReturn.targetChannel) : -1;

    // The remembered zero tests are tied to addresses, and the same addresses hold other samples
    // in the next block. They must be forgotten here.
    zeroLookCount = 0;
    for (int i = 0; i < numStrips; ++i)
        processChannel (i, inputChannelData, numInputChannels, f, n, anySolo, spatialActive, spatialBus, returnTarget,
                        rampStep);

    // This waits for the loop above because every strip writes its slot there, including the
    // silent ones, which write theirs as off.
    if (linkSend.exists() && n > 0)
        linkSend.publish (n);

    if (spatialActive)
    {
        spatializer.mixInto (bus[2 * spatialBus], bus[2 * spatialBus + 1], n);
        busesFed |= 1u << spatialBus;
    }

    mixFilePlayer (n);

    // The buses add into these buffers, as several of them may feed one device. They therefore
    // have to hold zeros before the first bus is processed.
    for (auto* out : secondaryOuts)
        if (out->device != nullptr && out->workZeroFrames < n)
        {
            for (int ch = 0; ch < out->workBuffer.getNumChannels(); ++ch)
                clearFrames (out->workBuffer.getWritePointer (ch), n);
            out->workZeroFrames = n;
        }

    for (int b = 0; b < numOutputs; ++b)
        processBus (b, outputChannelData, numOutputChannels, f, n, rampStep);

    pushSecondaryOutputs (T, n);
    writeBridgeInputs (n);
    writeRecording (n);

    if (geriKayit.active.load())
    {
        // Taken after processBus, so these are the bus samples with level and limiter applied.
        const int gb = juce::jlimit (0, 3, (int) load (geriKayitBus));
        geriKayit.push (bus[2 * gb], bus[2 * gb + 1], n);
    }
}

inline void Engine::readDawReturns (int n) noexcept
{
    if (asioBridge == nullptr)
        return;
    // Without a client the read only clears the returns again.
    if (dawOutZeroFrames >= n && ! asioBridge->isClientRunning())
        return;
    // A failed read counts as n frames of zeros. A later, longer block exceeds that count and
    // reads again.
    dawOutZeroFrames = asioBridge->readOutputs (dawOutBuffer.getArrayOfWritePointers(), n) ? 0 : n;
}

inline void Engine::pullSecondaryInputs (double blockTime, int n) noexcept
{
    for (auto* in : secondaryIns)
    {
        if (in->device == nullptr)
            continue;
        const bool zeros = in->resampler.pull (
            in->fifo, in->workBuffer.getArrayOfWritePointers(), n,
            framesSinceCallback (blockTime, in->lastCallbackTime.load (std::memory_order_acquire), in->deviceRate),
            in->workZeroFrames >= n);
        // A longer run of zeros already known is kept: after 512 frames, a silent pull of 256
        // leaves 512. Any sound sets the count to 0.
        in->workZeroFrames = zeros ? std::max (in->workZeroFrames, (std::int32_t) n) : 0;
    }
}

inline void Engine::mixFilePlayer (int n) noexcept
{
    if (player.readNextBlock (playerBuffer, n))
    {
        float* const* bus = busBuffer.getArrayOfWritePointers();
        addInto (bus[0], playerBuffer.getReadPointer (0), n);
        addInto (bus[1], playerBuffer.getReadPointer (1), n);
        // Without this bit processBus could take the first bus for silent and skip its metering
        // and output.
        busesFed |= 1u;
    }
}

inline void Engine::pushSecondaryOutputs (double blockTime, int n) noexcept
{
    for (auto* out : secondaryOuts)
    {
        if (out->device == nullptr)
            continue;
        // a block known to be +0 goes as no block, which the resampler takes as +0
        out->resampler.push (
            out->workZeroFrames >= n ? nullptr : out->workBuffer.getArrayOfReadPointers(), n, out->fifo,
            framesSinceCallback (blockTime, out->lastCallbackTime.load (std::memory_order_acquire), out->deviceRate));
    }
}

inline void Engine::writeBridgeInputs (int n) noexcept
{
    if (asioBridge != nullptr && n > 0)
    {
        const float* const* bus = busBuffer.getArrayOfReadPointers();
        float* const* bridge = bridgeInBuffer.getArrayOfWritePointers();
        for (size_t b = 0; b < (size_t) numOutputs; ++b)
        {
            // The copy is skipped only if the bridge's own pair is known to be zeros too. The
            // first silent block after sound still has to overwrite the old samples.
            const bool zeros = busZeroFrames[b] >= n;
            if (zeros && bridgeBusZeroFrames[b] >= n)
                continue;
            copyInto (bridge[2 * b], bus[2 * b], n);
            copyInto (bridge[2 * b + 1], bus[2 * b + 1], n);
            bridgeBusZeroFrames[b] = zeros ? n : 0;
        }
        asioBridge->writeInputs (bridgeInBuffer.getArrayOfReadPointers(), n);
    }
}

inline void Engine::writeRecording (int n) noexcept
{
    recorder.write (busBuffer.getArrayOfReadPointers(), n);
}

//==============================================================================
void Engine::processChannel (int i, const float* const* inputChannelData, int numInputChannels, int f, int n,
                             bool anySolo, bool spatialActive, int spatialBus, int returnTarget,
                             float rampStep) noexcept
{
    auto& s = strips[(size_t) i];
    auto& c = channelStates[(size_t) i];
    const auto& q = setup.sources[(size_t) i];

    float* L = stripBuffer.getWritePointer (0);
    float* R = stripBuffer.getWritePointer (1);
    float* const* bridge = bridgeInBuffer.getArrayOfWritePointers();
    float* trackL = bridge[8 + 2 * i];
    float* trackR = bridge[9 + 2 * i];

    // 1. sources
    const auto source = channelSource (i, inputChannelData, numInputChannels, f, n);

    // 2.-3. liveness
    const bool dawMix = q.dawMix >= 0 && asioBridge != nullptr;
    // A strip without an input still runs when a DAW mix or the link return brings it a signal.
    if (source.left == nullptr && ! dawMix && i != returnTarget)
    {
        silenceChannel (i, trackL, trackR, n);
        return;
    }

    if (! dawMix && i != returnTarget && passQuietChannel (i, source, anySolo, spatialActive, spatialBus, n))
    {
        clearTracks (i, trackL, trackR, n);
        return;
    }

    // 4. input mode
    applyInputMode (load (s.inputMode), source.left, source.right, L, R, n);

    // 5. DAW mix
    if (dawMix)
        addDawMix (q.dawMix, L, R, n);

    // 6. mono
    if (load (s.mono) != 0)
        foldToMono (L, R, n);

    // The block's peaks are taken once and kept for as long as nothing
    // changes the block: most channels run with no effect and at unity gain.
    auto peaks = blockPeaks (L, R, n);
    raisePeak (s.preFxPeak, peaks.both);

    // 8.-13. effects
    const bool changed = runChannelEffects (s, c, sampleRate, L, R, n, peaks.both);

    // 15. spectrum tap
    if (load (meteredStrip) == i)
        tapSpectrum (L, R, n);

    // The ramp is worked out before the meters, because at unity gain the peaks measured before it
    // also hold after it. The strip meters can then reuse them.
    const auto ramp = levelRamp (s, c, anySolo, rampStep);
    const bool unity = isUnity (ramp);

    // 16. post-effect meters
    if (changed)
        peaks = unity ? blockPeaks (L, R, n)
                      : StereoPeaks { .both = stereoPeak (L, R, n) }; // sides taken after the ramp
    raisePeak (s.postFxPeak, peaks.both);
    raisePeak (s.topMeterPeak, peaks.both);
    publish (s.compReductionDb, c.dynamics.getReductionDb());

    // 17. level and balance
    applyRamp (ramp, L, R, n);
    if (unity)
        raiseStripMeters (s, peaks.left, peaks.right);
    else
        raiseStripMeters (s, L, R, n);

    // 18. ASIO tracks
    if (n > 0)
    {
        // The track gets the strip after its level, balance and effects, but before the link
        // return, which addLinkReturn adds to both.
        copyInto (trackL, L, n);
        copyInto (trackR, R, n);
        trackZeroFrames[(size_t) i] = 0;
    }

    // 19. link send
    sendToLink (i, load (s.sendToLink) != 0, L, R, n);

    // 20. link return, under the channel's own level ramp
    if (i == returnTarget)
        addLinkReturn (s, ramp, linkReturnBuffer.getWritePointer (0), linkReturnBuffer.getWritePointer (1), L, R,
                       trackL, trackR, n);

    // 21. bus sends
    sendToBuses (i, L, R, n, spatialActive, spatialBus);
}

// Silence in, a chain without state to move and steady gains give silence out:
// +0 everywhere a full pass would write (the tracks are cleared by the caller,
// the buses take nothing, as adding +0 to them changes no sample), and every
// field the full pass leaves as it would leave it.
inline bool Engine::passQuietChannel (int i, const ChannelSource& source, bool anySolo, bool spatialActive,
                                      int spatialBus, int n) noexcept
{
    auto& s = strips[(size_t) i];
    auto& c = channelStates[(size_t) i];
    // The metered strip takes the full pass, so the spectrum ring keeps advancing and silence
    // pushes the old sound out of it.
    if (! chainIsStateless (s) || load (meteredStrip) == i)
        return false;
    const auto target = targetGains (s, c, anySolo);
    // While a gain is still moving, the full pass has to run so that the state reaches the new
    // target.
    if (target.left != c.gainLeft || target.right != c.gainRight)
        return false;
    if (spatialActive && spatializer.channels[(size_t) i].included.load (std::memory_order_relaxed))
    {
        // A strip that the spatializer renders is left to the full pass, so renderChannel is still
        // called with its silence.
        if ((sendMask (s, listenOutputs) & (1u << spatialBus)) != 0)
            return false;
    }
    const float* right = source.right != nullptr ? source.right : source.left;
    // The cheap answers come first: zeros the resampler reported, then a scan of the left side.
    // The right side is scanned only if it is a different buffer.
    if (! source.knownZeros
        && (! sourceHoldsZeros (source.left, n) || (right != source.left && ! sourceHoldsZeros (right, n))))
        return false;

    // From here on the strip is known to be quiet. Every return of false lies above, so a refused
    // strip enters the full pass with its effect state untouched.
    c.lowCutHz = -1.0f;
    c.dynamics.meterSilence();
    c.limiter.reset();
    publish (s.limiterReductionDb, 0.0f);
    c.delayActive = false;
    c.reverbActive = false;
    publish (s.dynamicsLevelDb, c.dynamics.getLevelDb());
    publish (s.gateGain, c.dynamics.getGateGain());
    publish (s.compReductionDb, c.dynamics.getReductionDb());
    c.linkLimiterActive = false;
    linkSend.writeSlot (i, nullptr, nullptr, n, false);
    return true;
}

// Several strips may use the same input, so a result is kept by address for the rest of the block.
// When the table is full the answer is still right; it is just not remembered.
inline bool Engine::sourceHoldsZeros (const float* x, int n) noexcept
{
    for (int k = 0; k < zeroLookCount; ++k)
        if (zeroLooks[(size_t) k].data == x)
            return zeroLooks[(size_t) k].zeros;
    const bool zeros = allZeroBits (x, n);
    if (zeroLookCount < (int) zeroLooks.size())
        zeroLooks[(size_t) zeroLookCount++] = { x, zeros };
    return zeros;
}

inline Engine::ChannelSource Engine::channelSource (int i, const float* const* inputChannelData, int numInputChannels,
                                                    int f, int n) const noexcept
{
    const auto& q = setup.sources[(size_t) i];
    const auto& c = channelStates[(size_t) i];
    ChannelSource source;
    if (sourceOnMaster (i) && ! clockMode)
    {
        // A missing or out-of-range channel gives null, which leads to silence. The offset f moves
        // the pointer to the current chunk of the callback.
        auto input = [&] (int index) -> const float* {
            if (inputChannelData == nullptr || index < 0 || index >= numInputChannels
                || inputChannelData[index] == nullptr)
                return nullptr;
            return inputChannelData[index] + f;
        };
        source.left = input (q.channel);
        // A mono source returns the same pointer twice, which passQuietChannel uses to scan it
        // once.
        source.right = q.stereo ? input (q.channel + 1) : input (q.channel);
    }
    else if (c.secondaryIndex >= 0 && c.secondaryIndex < secondaryIns.size())
    {
        auto* in = secondaryIns.getUnchecked (c.secondaryIndex);
        if (in->device != nullptr)
        {
            // Unlike on the master device, a channel out of range is moved to the nearest one:
            // with two channels, index 5 reads channel 1.
            const int m = in->workBuffer.getNumChannels() - 1;
            source.left = in->workBuffer.getReadPointer (juce::jlimit (0, m, (int) q.channel));
            source.right = q.stereo ? in->workBuffer.getReadPointer (juce::jlimit (0, m, (int) q.channel + 1))
                                    : source.left;
            source.knownZeros = in->workZeroFrames >= n;
        }
    }
    return source;
}

inline bool Engine::sourceOnMaster (int i) const noexcept
{
    const auto& name = setup.sources[(size_t) i].device;
    const auto& prepared = preparedSources[(size_t) i];
    // The kept copy holds its text alive: the same address is the same text.
    if (name.getCharPointer().getAddress() == prepared.device.getCharPointer().getAddress())
        return prepared.onMaster;
    return name == EngineSetup::masterDeviceName;
}

inline void Engine::silenceChannel (int i, float* trackL, float* trackR, int n) noexcept
{
    auto& s = strips[(size_t) i];
    auto& c = channelStates[(size_t) i];
    // The meters are set to 0 outright, since raising a peak could not lower them. With the gains
    // at 0 as well, the strip fades in over one block when its source comes back.
    publish (s.stripMeterLeft, 0.0f);
    publish (s.stripMeterRight, 0.0f);
    publish (s.dynamicsLevelDb, -100.0f);
    publish (s.gateGain, 1.0f);
    c.gainLeft = c.gainRight = 0.0f;
    clearTracks (i, trackL, trackR, n);
    linkSend.writeSlot (i, nullptr, nullptr, n, false);
}

inline void Engine::clearTracks (int i, float* trackL, float* trackR, int n) noexcept
{
    auto& known = trackZeroFrames[(size_t) i];
    if (known >= n)
        return;
    clearFrames (trackL, n);
    clearFrames (trackR, n);
    known = n;
}

inline void Engine::addDawMix (int dawPair, float* L, float* R, int n) const noexcept
{
    // The limit of 6 keeps d + 1 within the eight channels of the buffer.
    const int d = juce::jlimit (0, 6, dawPair);
    addInto (L, dawOutBuffer.getReadPointer (d), n);
    addInto (R, dawOutBuffer.getReadPointer (d + 1), n);
}

inline void Engine::tapSpectrum (const float* L, const float* R, int n) noexcept
{
    // The counter runs past 2^31 frames in about half a day: unsigned
    // arithmetic lets it wrap without overflow.
    const auto pos = (std::uint32_t) load (spectrumWritePos);
    // The mask wraps the position and works only if spectrumSize is a power of two. With a size of
    // 4096, position 4096 would land on index 0.
    for (int k = 0; k < n; ++k)
        std::atomic_ref<float> (spectrumRing[(size_t) ((pos + (std::uint32_t) k) & (std::uint32_t) (spectrumSize - 1))])
            .store ((L[k] + R[k]) * 0.5f, std::memory_order_relaxed); // the effects page reads while we write
    // The position is released after the samples, so a reader that acquires it finds those samples
    // written.
    spectrumWritePos.store ((std::int32_t) (pos + (std::uint32_t) n), std::memory_order_release);
}

inline void Engine::sendToLink (int i, bool on, const float* L, const float* R, int n) noexcept
{
    auto& c = channelStates[(size_t) i];
    if (on)
    {
        if (! c.linkLimiterActive)
        {
            c.linkLimiter.reset();
            c.linkLimiterActive = true;
        }
        float* sendL = linkSendBuffer.getWritePointer (0);
        float* sendR = linkSendBuffer.getWritePointer (1);
        // The limiter works on a copy, so limiting the send does not change what the strip gives
        // to its buses.
        copyInto (sendL, L, n);
        copyInto (sendR, R, n);
        c.linkLimiter.setCeiling (busCeiling);
        c.linkLimiter.process ({ sendL, sendR, n });
        linkSend.writeSlot (i, sendL, sendR, n, true);
    }
    else
    {
        c.linkLimiterActive = false;
        linkSend.writeSlot (i, nullptr, nullptr, n, false);
    }
}

inline void Engine::sendToBuses (int i, const float* L, const float* R, int n, bool spatialActive,
                                 int spatialBus) noexcept
{
    const auto& s = strips[(size_t) i];
    const auto mask = sendMask (s, listenOutputs);
    float* const* bus = busBuffer.getArrayOfWritePointers();
    for (int b = 0; b < numOutputs; ++b)
    {
        if ((mask & (1u << b)) == 0)
            continue;
        busesFed |= 1u << b;
        // Only the spatial bus gets the rendered version of an included strip; its other buses
        // receive the plain stereo signal.
        if (spatialActive && b == spatialBus
            && spatializer.channels[(size_t) i].included.load (std::memory_order_relaxed))
            spatializer.renderChannel (i, L, R, n, bus[2 * b], bus[2 * b + 1]);
        else
        {
            addInto (bus[2 * b], L, n);
            addInto (bus[2 * b + 1], R, n);
        }
    }
}

void Engine::processBus (int b, float* const* outputChannelData, int numOutputChannels, int f, int n,
                         float rampStep) noexcept
{
    auto& o = outputs[(size_t) b];
    auto& u = outputStates[(size_t) b];
    float* L = busBuffer.getWritePointer (2 * b);
    float* R = busBuffer.getWritePointer (2 * b + 1);

    const float levelDb = load (o.levelDb);
    const float G = (load (o.mute) != 0 || levelDb <= silenceDb) ? 0.0f : u.level.of (levelDb);
    // Nothing reached the bus and its gain holds: it stays +0 through the level
    // (G is never below +0) and through the limiter of A1 and A2.
    bool silent = (busesFed & (1u << b)) == 0 && G == u.gain;
    if (! silent)
        applyRamp ({ u.gain, u.gain, (G - u.gain) * rampStep, (G - u.gain) * rampStep }, L, R, n);
    u.gain = G;

    // A silent bus holds +0 (cleared or known so, nothing added): the limiters
    // at rest take it unread, and a block they leave as it was is still +0.
    bool zerosOut = false;
    // A generic lambda, because the two limiters are different types with the same calls.
    // processZeros reports whether the block is still +0 afterwards, which is not so while a
    // limiter lets out delayed sound.
    const auto limit = [&] (auto& unit) {
        unit.setCeiling (busCeiling);
        if (silent)
            zerosOut = unit.processZeros ({ L, R, n });
        else
            unit.process ({ L, R, n });
        publish (o.limiterReductionDb, unit.getReductionDb());
    };
    if (b < 2)
        limit (u.limiter);
    else
    {
        limit (u.lookahead);
        // the lookahead's delay may still let a tail out
        silent = silent && (zerosOut || (allZeroBits (L, n) && allZeroBits (R, n)));
    }
    // The count describes the bus after its limiter, and the next block relies on it to skip
    // clearing. The samples are tested when the limiter gave no such assurance.
    busZeroFrames[(size_t) b] = silent && (b >= 2 || zerosOut || (allZeroBits (L, n) && allZeroBits (R, n))) ? n : 0;

    if (silent)
    {
        // peaks of 0 raise nothing; the mean square of zeros is 0
        publish (o.rmsLeft, 0.0f);
        publish (o.rmsRight, 0.0f);
    }
    else
    {
        const float pl = peakOf (L, n), pr = peakOf (R, n);
        raisePeak (o.peakLeft, pl);
        raisePeak (o.peakRight, pr);
        raisePeak (o.ledPeak, std::max (pl, pr));
        raisePeak (o.topMeterPeak, std::max (pl, pr));
        double sumL = 0.0, sumR = 0.0;
        for (int k = 0; k < n; ++k)
        {
            sumL += (double) L[k] * (double) L[k];
            sumR += (double) R[k] * (double) R[k];
        }
        // The sums are kept in double so that small squares are not lost in a long block, and an n
        // of 0 divides by 1.
        publish (o.rmsLeft, (float) std::sqrt (sumL / std::max (n, 1)));
        publish (o.rmsRight, (float) std::sqrt (sumR / std::max (n, 1)));
    }

    // The first bus plays straight through the master device. In clock mode the callback's outputs
    // are not written here, and this bus takes the secondary route below like the others.
    if (b == 0 && ! clockMode)
    {
        if (outputChannelData != nullptr)
            for (int ch = 0; ch < numOutputChannels; ++ch)
            {
                float* dst = outputChannelData[ch];
                if (dst == nullptr)
                    continue;
                // +0 known in the bus is written as such, the bus left unread
                if (ch < 2 && busZeroFrames[0] < n)
                    copyInto (dst + f, ch == 0 ? L : R, n);
                else
                    clearFrames (dst + f, n);
            }
        return;
    }

    // adding +0 into the device's buffer would change none of its samples
    if (! silent && u.secondaryOutIndex >= 0 && u.secondaryOutIndex < secondaryOuts.size() && n > 0)
    {
        auto* out = secondaryOuts.getUnchecked (u.secondaryOutIndex);
        if (out->device != nullptr)
        {
            addInto (out->workBuffer.getWritePointer (0), L, n);
            addInto (out->workBuffer.getWritePointer (1), R, n);
            // The buffer no longer holds known zeros, so it is cleared before the next block and
            // pushSecondaryOutputs sends its samples.
            out->workZeroFrames = 0;
        }
    }
}

//==============================================================================
void Engine::SecondaryDevice::prepareTransfer (int channels, double fromRate, double toRate, double engineRate,
                                               int engineBlock, int deviceBuffer)
{
    fifo.prepare (channels);
    resampler.prepare (channels, fromRate, toRate);
    // The fill aimed for, in device frames: one engine block, one and a half device buffers and 32
    // spare. A block of 480 at 48000 Hz with a 44100 Hz device and a buffer of 480 gives 441 + 720
    // + 32 = 1193. deviceRate must be set before this call.
    resampler.targetFill =
        std::max (16, (int) (engineBlock * deviceRate / engineRate) + (int) (1.5 * deviceBuffer) + 32);
    resampler.deviceBlock = std::max (deviceBuffer, 0);
    workBuffer.setSize (channels, chunkFrames);
    workBuffer.clear();
    workZeroFrames = 0;
}

void Engine::SecondaryDevice::noteCallback (int numSamples)
{
    // The flag is lowered after the reset, so applyDriftOffsets does not use the estimate before
    // the old measurement is gone.
    if (estimatorResetPending.load())
    {
        clockEstimate.reset();
        estimatorResetPending.store (false);
    }
    const double t = clock != nullptr ? (*clock)() : 0.0;
    clockEstimate.update (t, numSamples);
    // Release pairs with the acquire in the engine's pull and push, so an engine that sees this
    // time also sees the FIFO work done before it.
    lastCallbackTime.store (t, std::memory_order_release);
}

void Engine::SecondaryDevice::audioDeviceError (const juce::String& errorMessage)
{
    const juce::ScopedLock sl (errorLock);
    lastError = errorMessage;
}

void Engine::SecondaryIn::prepare (int channels, double rateOfDevice, double engineRate, int engineBlock,
                                   int deviceBuffer)
{
    numChannels = juce::jlimit (1, 8, channels);
    deviceRate = rateOfDevice;
    prepareTransfer (numChannels, deviceRate, engineRate, engineRate, engineBlock, deviceBuffer);
}

void Engine::SecondaryIn::audioDeviceIOCallbackWithContext (const float* const* inputChannelData, int numInputChannels,
                                                            float* const* outputChannelData, int numOutputChannels,
                                                            int numSamples, const juce::AudioIODeviceCallbackContext&)
{
    // The frames go into the FIFO before the callback's time is noted.
    fifo.write (inputChannelData, numInputChannels, numSamples);
    noteCallback (numSamples);
    // A device opened for its input may have outputs as well; they are cleared because their
    // buffers could hold anything.
    if (outputChannelData != nullptr)
        for (int ch = 0; ch < numOutputChannels; ++ch)
            if (outputChannelData[ch] != nullptr)
                clearFrames (outputChannelData[ch], numSamples);
}

void Engine::SecondaryOut::prepare (double rateOfDevice, double engineRate, int engineBlock, int deviceBuffer)
{
    deviceRate = rateOfDevice;
    // The rates are the reverse of an input's: the engine's frames are converted first, and the
    // FIFO holds them at the device's rate.
    prepareTransfer (2, engineRate, deviceRate, engineRate, engineBlock, deviceBuffer);
}

void Engine::SecondaryOut::audioDeviceIOCallbackWithContext (const float* const*, int, float* const* outputChannelData,
                                                             int numOutputChannels, int numSamples,
                                                             const juce::AudioIODeviceCallbackContext&)
{
    noteCallback (numSamples);

    // If the FIFO holds too little, the rest of the buffer becomes silence: for 480 frames wanted
    // and 300 held, 180 zeros follow. Channels beyond the first two are cleared in full.
    const int n = std::min (numSamples, fifo.getFill());
    if (outputChannelData != nullptr && numOutputChannels >= 2 && outputChannelData[0] != nullptr
        && outputChannelData[1] != nullptr)
    {
        fifo.read (outputChannelData, 2, n);
        for (int ch = 0; ch < numOutputChannels; ++ch)
            if (outputChannelData[ch] != nullptr)
                clearFrames (outputChannelData[ch] + (ch < 2 ? n : 0), numSamples - (ch < 2 ? n : 0));
    }
    else if (outputChannelData != nullptr && numOutputChannels == 1 && outputChannelData[0] != nullptr)
    {
        fifo.read (outputChannelData, 1, n);
        clearFrames (outputChannelData[0] + n, numSamples - n);
    }
    else
    {
        // With nowhere to write, the read still takes place, so the FIFO does not fill up behind
        // an unusable output.
        fifo.read (nullptr, 0, n);
    }
}

} // namespace bramo
