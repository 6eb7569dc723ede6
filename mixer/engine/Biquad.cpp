/*
 * Computes second-order filter coefficients and runs them over stereo blocks in place.
 * computeBiquad produces five normalised numbers, setCoefficients loads them into a section, and
 * process or processCascade then carries the section's two state values per side from block to
 * block. The cascade keeps its sections' states in registers during a block and writes them back
 * at the end, so both ways can be mixed freely between blocks.
 */
#include "Biquad.h"

#include <cmath>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace bramo
{

// Leaves the state alone, so a running filter goes on from its past samples with the new
// coefficients.
void Biquad::setCoefficients (const float* c) noexcept
{
    b0 = c[0];
    b1 = c[1];
    b2 = c[2];
    a1 = c[3];
    a2 = c[4];
}

void Biquad::reset() noexcept
{
    z1Left = z1Right = z2Left = z2Right = 0.0f;
}

void Biquad::process (StereoBlock block) noexcept
{
    float* const left = block.left;
    float* const right = block.right;
    const int numFrames = block.numFrames;
    if (left == nullptr || right == nullptr)
    {
        // one side only: the other keeps its state
        float* x = left != nullptr ? left : right;
        float& z1 = left != nullptr ? z1Left : z1Right;
        float& z2 = left != nullptr ? z2Left : z2Right;
        if (x == nullptr)
            return;
        float s1 = z1, s2 = z2;
        for (int i = 0; i < numFrames; ++i)
        {
            const float in = x[i];
            const float y = b0 * in + s1;
            // s1 needs the s2 of the previous frame, so it is updated first.
            s1 = b1 * in - a1 * y + s2;
            s2 = b2 * in - a2 * y;
            x[i] = y;
        }
        z1 = s1;
        z2 = s2;
        return;
    }

    // both sides in one loop: two independent recursions run side by side
    float l1 = z1Left, l2 = z2Left, r1 = z1Right, r2 = z2Right;
    // Local copies tell the compiler that writing samples cannot change the coefficients, which it
    // would otherwise have to reload.
    const float c0 = b0, c1 = b1, c2 = b2, d1 = a1, d2 = a2;
    for (int i = 0; i < numFrames; ++i)
    {
        const float xl = left[i], xr = right[i];
        const float yl = c0 * xl + l1;
        const float yr = c0 * xr + r1;
        l1 = c1 * xl - d1 * yl + l2;
        r1 = c1 * xr - d1 * yr + r2;
        l2 = c2 * xl - d2 * yl;
        r2 = c2 * xr - d2 * yr;
        left[i] = yl;
        right[i] = yr;
    }
    z1Left = l1;
    z2Left = l2;
    z1Right = r1;
    z2Right = r2;
}

// Takes each frame through all N sections before the next frame. A section depends only on its own
// state and its input, so the order gives the same result as whole blocks in turn. The sections
// must be distinct, since each one's state is loaded once and stored once.
template <int N>
void Biquad::cascade (Biquad* const* sections, float* left, float* right, int numFrames) noexcept
{
#if defined(__SSE2__)
    // left and right side by side in the low two lanes of one register
    constexpr auto n = (std::size_t) N;
    __m128 b0[n], b1[n], b2[n], a1[n], a2[n], z1[n], z2[n];
    for (int s = 0; s < N; ++s)
    {
        const auto& f = *sections[s];
        b0[s] = _mm_set1_ps (f.b0);
        b1[s] = _mm_set1_ps (f.b1);
        b2[s] = _mm_set1_ps (f.b2);
        a1[s] = _mm_set1_ps (f.a1);
        a2[s] = _mm_set1_ps (f.a2);
        z1[s] = _mm_setr_ps (f.z1Left, f.z1Right, 0.0f, 0.0f);
        z2[s] = _mm_setr_ps (f.z2Left, f.z2Right, 0.0f, 0.0f);
    }
    for (int i = 0; i < numFrames; ++i)
    {
        // Left lands in lane 0 and right in lane 1; the upper lanes are zero.
        __m128 x = _mm_unpacklo_ps (_mm_load_ss (left + i), _mm_load_ss (right + i));
        for (int s = 0; s < N; ++s)
        {
            const __m128 y = _mm_add_ps (_mm_mul_ps (b0[s], x), z1[s]);
            z1[s] = _mm_add_ps (_mm_sub_ps (_mm_mul_ps (b1[s], x), _mm_mul_ps (a1[s], y)), z2[s]);
            z2[s] = _mm_sub_ps (_mm_mul_ps (b2[s], x), _mm_mul_ps (a2[s], y));
            // The output of this section is the input of the next.
            x = y;
        }
        _mm_store_ss (left + i, x);
        // A scalar store writes lane 0 only, so the right sample is moved there first.
        _mm_store_ss (right + i, _mm_shuffle_ps (x, x, _MM_SHUFFLE (1, 1, 1, 1)));
    }
    for (int s = 0; s < N; ++s)
    {
        alignas (16) float a[4], b[4];
        _mm_store_ps (a, z1[s]);
        _mm_store_ps (b, z2[s]);
        auto& f = *sections[s];
        f.z1Left = a[0];
        f.z1Right = a[1];
        f.z2Left = b[0];
        f.z2Right = b[1];
    }
#else
    for (int s = 0; s < N; ++s)
        sections[s]->process ({ left, right, numFrames });
#endif
}

// The fixed sizes need both sides of the block, as the SSE path reads them without a null check.
void Biquad::processCascade (Biquad* const* sections, int count, StereoBlock block) noexcept
{
    float* const left = block.left;
    float* const right = block.right;
    const int numFrames = block.numFrames;
    switch (count)
    {
        case 1: cascade<1> (sections, left, right, numFrames); break;
        case 2: cascade<2> (sections, left, right, numFrames); break;
        case 3: cascade<3> (sections, left, right, numFrames); break;
        case 4: cascade<4> (sections, left, right, numFrames); break;
        default:
            // Longer chains run one section at a time; a count of 0 leaves the block as it is.
            for (int s = 0; s < count; ++s)
                sections[s]->process (block);
            break;
    }
}

// sampleRate and q are divisors and must not be 0. The work is done in double and narrowed only at
// the end.
void computeBiquad (float* out, int type, double sampleRate, double frequency, double q, double gainDb) noexcept
{
    const double pi = 3.14159265358979323846;
    // The square root of the linear gain: 12 dB gives about 1.995, and a peaking band reaches A *
    // A, about 3.98, at its centre.
    const double A = std::pow (10.0, gainDb / 40.0);
    // The frequency as an angle per sample: 12000 Hz at a rate of 48000 gives pi / 2, where c is
    // 0.
    const double w0 = 2.0 * pi * frequency / sampleRate;
    const double c = std::cos (w0);
    const double alpha = std::sin (w0) / (2.0 * q);

    double b0, b1, b2, a0, a1, a2;
    if (type == 1)
    {
        // At 0 dB A is 1, numerator and denominator agree, and the band passes its input
        // unchanged.
        b0 = 1.0 + alpha * A;
        b1 = -2.0 * c;
        b2 = 1.0 - alpha * A;
        a0 = 1.0 + alpha / A;
        a1 = -2.0 * c;
        a2 = 1.0 - alpha / A;
    }
    else if (type == 3)
    {
        // The three b terms add up to 0, which blocks a constant input; the gain has no part in
        // this type.
        b0 = (1.0 + c) / 2.0;
        b1 = -(1.0 + c);
        b2 = (1.0 + c) / 2.0;
        a0 = 1.0 + alpha;
        a1 = -2.0 * c;
        a2 = 1.0 - alpha;
    }
    else
    {
        const double s = 2.0 * std::sqrt (A) * alpha;
        if (type == 0)
        {
            b0 = A * ((A + 1.0) - (A - 1.0) * c + s);
            b1 = 2.0 * A * ((A - 1.0) - (A + 1.0) * c);
            b2 = A * ((A + 1.0) - (A - 1.0) * c - s);
            a0 = (A + 1.0) + (A - 1.0) * c + s;
            a1 = -2.0 * ((A - 1.0) + (A + 1.0) * c);
            a2 = (A + 1.0) + (A - 1.0) * c - s;
        }
        else
        {
            // The low shelf mirrored in frequency: c changes its sign, and the b1 and a1 terms
            // change theirs.
            b0 = A * ((A + 1.0) + (A - 1.0) * c + s);
            b1 = -2.0 * A * ((A - 1.0) + (A + 1.0) * c);
            b2 = A * ((A + 1.0) + (A - 1.0) * c - s);
            a0 = (A + 1.0) - (A - 1.0) * c + s;
            a1 = 2.0 * ((A - 1.0) - (A + 1.0) * c);
            a2 = (A + 1.0) - (A - 1.0) * c - s;
        }
    }

    // Dividing by a0 makes its own value 1, which is why process never needs it.
    out[0] = (float) (b0 / a0);
    out[1] = (float) (b1 / a0);
    out[2] = (float) (b2 / a0);
    out[3] = (float) (a1 / a0);
    out[4] = (float) (a2 / a0);
}

} // namespace bramo
