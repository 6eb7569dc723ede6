#pragma once

#include "BlockPeak.h"
#include "DeviceFifo.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cstdint>
#include <vector>

namespace bramo
{

// Windowed-sinc rate converter between a device FIFO and the engine. A fill
// controller trims the ratio so that the FIFO stays at targetFill, which
// absorbs the drift between the two clocks.
class DriftResampler
{
public:
    static constexpr int tableTaps = 32;
    static constexpr int tablePhases = 256;

    DriftResampler();

    // Allocates; call only while the audio threads do not run this resampler.
    void prepare (int numChannels, double sourceRate, double destRate);
    void reset() noexcept;
    void setRatioOffset (double x) noexcept;

    // Input side: device FIFO -> engine, numFrames output frames into dest[0..channels-1].
    // Returns whether they are all +0; with destHoldsZeros (the caller knows
    // dest holds +0 there already) such a block is not written again.
    bool pull (DeviceFifo& fifo, float* const* dest, int numFrames, double deviceLead,
               bool destHoldsZeros = false) noexcept;

    // Output side: engine -> device FIFO; returns the frames written.
    int push (const float* const* source, int numFrames, DeviceFifo& fifo, double deviceLead) noexcept;

    // One step of the fill controller; returns the new offset.
    double updateController (double fill, double dt) noexcept;

    // n steps of the phase, each a step added and one whole taken off, at once.
    // While every sum lies in [1, 2), each step after the second moves the
    // phase by the same amount, exact or rounded the same way, so those go in
    // one. False (and the phase untouched) where that does not hold.
    static bool stepsAtOnce (double& phase, double step, int n) noexcept;

    std::int32_t channels = 2;
    double ratio = 1.0;
    double sourceRate = 48000.0;
    double destRate = 48000.0;
    double controlRate = 48000.0;
    double phase = 0.0;
    double offset = 0.0;
    double integrator = 0.0;
    double fillSmooth2 = -1.0;
    double fillSmooth1 = 0.0;
    double elapsed = 0.0;
    std::int32_t targetFill = 512;
    std::int32_t capacity = 0;
    std::int32_t deviceBlock = 0;
    bool waitingForFill = true;
    bool pulling = true;
    std::vector<float> table;

    struct History
    {
        std::array<float, 2 * tableTaps> frames {};
        std::int32_t position = 0;
        // Exact zeros fed in a row (counted up to the window): a silent window
        // interpolates to zero without the sums.
        std::int32_t zeros = tableTaps;
    };
    std::array<History, 8> history {};
    std::array<std::vector<float>, 8> scratch;
    std::atomic<std::int32_t> underruns { 0 };
    std::atomic<std::int32_t> overruns { 0 };

private:
    void buildTable();
    float interpolate (const History& h) const noexcept;
    void raiseTargetAfterUnderrun() noexcept;
    // The steps of pull.
    [[gnu::always_inline]] inline void outputSilence (float* const* dest, int n, bool known) const noexcept;
    // Whether the fifo filled enough to start again; drops what is too much.
    [[gnu::always_inline]] inline bool refillDone (DeviceFifo& fifo, int& avail, int n, double lead,
                                                   bool known) noexcept;
    // Far too full: drops down to the target and starts the controller anew.
    [[gnu::always_inline]] inline void dropOverrun (DeviceFifo& fifo, int& avail) noexcept;
    // The source frames a block of n takes; endPhase is moved as the block moves phase.
    [[gnu::always_inline]] static inline int framesNeeded (int n, double step, double& endPhase) noexcept;
    [[gnu::always_inline]] inline void resampleBlock (float* const* dest, int n, double step) noexcept;
    // Takes the whole part off a phase (0 or more) and returns it: the same as
    // subtracting (int) phase, as every x - 1 on the way is exact, without the
    // two conversions on the loop's chain (a step is about the rate ratio).
    [[gnu::always_inline]] static int wholeSteps (double& phase) noexcept
    {
        int whole = 0;
        while (phase >= 1.0)
        {
            phase -= 1.0;
            ++whole;
        }
        return whole;
    }
    // Every window holds only zeros.
    bool windowsSilent() const noexcept
    {
        for (int c = 0; c < channels; ++c)
            if (history[(size_t) c].zeros < tableTaps)
                return false;
        return true;
    }
    // The first frames of every channel are zeros (a missing channel counts as zeros).
    bool framesSilent (const float* const* frames, int count) const noexcept
    {
        for (int c = 0; c < channels; ++c)
            if (frames[c] != nullptr && anyNonZero (frames[c], count))
                return false;
        return true;
    }
    // A silent block out of silent windows: +0 out, and only the phase and the
    // window positions move.
    [[gnu::always_inline]] inline void passSilence (float* const* dest, int n, double endPhase, int fed,
                                                    bool known) noexcept;
    // Zeros fed into silent windows: only their positions move.
    void advanceWindows (int count) noexcept
    {
        for (int c = 0; c < channels; ++c)
            history[(size_t) c].position = (history[(size_t) c].position + count) & (tableTaps - 1);
    }
    static void feed (History& h, float x) noexcept
    {
        h.position = (h.position + 1) & (tableTaps - 1);
        h.frames[(size_t) h.position] = x;
        h.frames[(size_t) (h.position + tableTaps)] = x;
        h.zeros = x == 0.0f ? std::min (h.zeros + 1, (std::int32_t) tableTaps) : 0;
    }
};

} // namespace bramo
