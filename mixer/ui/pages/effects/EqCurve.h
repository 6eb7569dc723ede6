#pragma once

#include "engine/Biquad.h"

#include <array>
#include <cstddef>

namespace bramo
{
struct Strip;
}

namespace bramo::ui
{

// A display copy of a channel's low cut and three EQ bands, from which the
// strip and the effects page draw response curves. It never filters sound.
class EqCurve
{
public:
    EqCurve() = default;

    // Section 0 the low cut, 1 bass, 2 mid, 3 treble; inactive sections stay
    // at pass-through.
    void update (const Strip& channel, double sampleRate);

    // The response in dB at a frequency: the sum over the active sections, or
    // only the one asked for (section -1 means all); no active section gives 0.
    double magnitudeDb (double frequency, int section, double sampleRate) const;

    // The four sections' coefficients in a row: equal ones draw the same curve.
    std::array<float, 20> coefficients() const noexcept;

    bool isActive (int section) const noexcept { return section >= 0 && section < 4 && active[(std::size_t) section]; }

    std::array<Biquad, 4> sections {};
    std::array<bool, 4> active {};
};

} // namespace bramo::ui
