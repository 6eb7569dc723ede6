#pragma once

#include "EffectContract.h"

#include <array>

namespace bramo
{

// One filter section for a stereo pair, transposed direct form II. A new section
// passes its input unchanged. Its coefficients come from computeBiquad, so the
// section itself does not depend on the rate.
class Biquad
{
public:
    enum Type
    {
        lowShelf = 0,
        peaking = 1,
        highShelf = 2,
        highPass = 3
    };

    void prepare (const EffectSpec&) noexcept { reset(); }
    void reset() noexcept;
    // b0, b1, b2, a1, a2 (divided by a0), as computeBiquad writes them
    void setCoefficients (const float* c) noexcept;
    // Either side may be null: the other is filtered and the null side's state kept.
    void process (StereoBlock block) noexcept;

    // Runs up to four sections in series over both sides in one pass, so that
    // their recursions overlap; the same samples as one section after another.
    static void processCascade (Biquad* const* sections, int count, StereoBlock block) noexcept;

    std::array<float, 5> getCoefficients() const noexcept { return { b0, b1, b2, a1, a2 }; }

private:
    float b0 = 1.0f, b1 = 0.0f, b2 = 0.0f, a1 = 0.0f, a2 = 0.0f;
    float z1Left = 0.0f, z1Right = 0.0f, z2Left = 0.0f, z2Right = 0.0f;

    template <int N>
    static void cascade (Biquad* const* sections, float* left, float* right, int numFrames) noexcept;
};

// Cookbook coefficients b0, b1, b2, a1, a2 (divided by a0) into out[0..4].
// Types: 0 low shelf, 1 peaking, 2 high shelf (and any other), 3 high-pass.
void computeBiquad (float* out, int type, double sampleRate, double frequency, double q, double gainDb) noexcept;

} // namespace bramo
