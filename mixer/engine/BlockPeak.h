#pragma once

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cmath>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace bramo
{

// The largest magnitude of a block (0 for none), as the meters and the limiters'
// tests at rest want it; with SSE four frames at a time.
inline float blockPeak (const float* x, int n) noexcept
{
    int i = 0;
    float largest = 0.0f;
#if defined(__SSE2__)
    const __m128 magnitude = _mm_castsi128_ps (_mm_set1_epi32 (0x7fffffff));
    __m128 m = _mm_setzero_ps();
    for (; i + 4 <= n; i += 4)
        m = _mm_max_ps (m, _mm_and_ps (_mm_loadu_ps (x + i), magnitude));
    alignas (16) float lanes[4];
    _mm_store_ps (lanes, m);
    largest = std::max ({ lanes[0], lanes[1], lanes[2], lanes[3] });
#endif
    for (; i < n; ++i)
        largest = std::max (largest, std::abs (x[i]));
    return largest;
}

// The largest magnitude of both sides of a block, in one pass.
inline float blockPeak (const float* left, const float* right, int n) noexcept
{
    int i = 0;
    float largest = 0.0f;
#if defined(__SSE2__)
    const __m128 magnitude = _mm_castsi128_ps (_mm_set1_epi32 (0x7fffffff));
    __m128 m = _mm_setzero_ps();
    for (; i + 4 <= n; i += 4)
        m = _mm_max_ps (_mm_max_ps (m, _mm_and_ps (_mm_loadu_ps (left + i), magnitude)),
                        _mm_and_ps (_mm_loadu_ps (right + i), magnitude));
    alignas (16) float lanes[4];
    _mm_store_ps (lanes, m);
    largest = std::max ({ lanes[0], lanes[1], lanes[2], lanes[3] });
#endif
    for (; i < n; ++i)
        largest = std::max ({ largest, std::abs (left[i]), std::abs (right[i]) });
    return largest;
}

// Each side's peak and both sides' together from one pass over the block, each
// bit for bit what the blockPeak above gives for it (a NaN included).
struct StereoPeaks
{
    float left = 0.0f, right = 0.0f, both = 0.0f;
};

inline StereoPeaks blockPeaks (const float* left, const float* right, int n) noexcept
{
    int i = 0;
    StereoPeaks p;
#if defined(__SSE2__)
    const __m128 magnitude = _mm_castsi128_ps (_mm_set1_epi32 (0x7fffffff));
    __m128 ml = _mm_setzero_ps(), mr = _mm_setzero_ps(), m = _mm_setzero_ps();
    for (; i + 4 <= n; i += 4)
    {
        const __m128 l = _mm_and_ps (_mm_loadu_ps (left + i), magnitude);
        const __m128 r = _mm_and_ps (_mm_loadu_ps (right + i), magnitude);
        ml = _mm_max_ps (ml, l);
        mr = _mm_max_ps (mr, r);
        m = _mm_max_ps (_mm_max_ps (m, l), r);
    }
    alignas (16) float lanes[4];
    _mm_store_ps (lanes, ml);
    p.left = std::max ({ lanes[0], lanes[1], lanes[2], lanes[3] });
    _mm_store_ps (lanes, mr);
    p.right = std::max ({ lanes[0], lanes[1], lanes[2], lanes[3] });
    _mm_store_ps (lanes, m);
    p.both = std::max ({ lanes[0], lanes[1], lanes[2], lanes[3] });
#endif
    for (; i < n; ++i)
    {
        p.left = std::max (p.left, std::abs (left[i]));
        p.right = std::max (p.right, std::abs (right[i]));
        p.both = std::max ({ p.both, std::abs (left[i]), std::abs (right[i]) });
    }
    return p;
}

// Whether any sample of a block compares unequal to 0 (a NaN does), as the
// plain loop would tell, four at a time.
inline bool anyNonZero (const float* x, int n) noexcept
{
    int i = 0;
#if defined(__SSE2__)
    __m128 any = _mm_setzero_ps();
    for (; i + 4 <= n; i += 4)
        any = _mm_or_ps (any, _mm_cmpneq_ps (_mm_loadu_ps (x + i), _mm_setzero_ps()));
    if (_mm_movemask_ps (any) != 0)
        return true;
#endif
    for (; i < n; ++i)
        if (x[i] != 0.0f)
            return true;
    return false;
}

// Whether every sample of a block is +0 (bit for bit: -0 is not, as it can
// reach a buffer that is copied rather than mixed).
inline bool allZeroBits (const float* x, int n) noexcept
{
    int i = 0;
#if defined(__SSE2__)
    const auto noBitSet = [] (__m128i any) {
        return _mm_movemask_epi8 (_mm_cmpeq_epi8 (any, _mm_setzero_si128())) == 0xffff;
    };
    // 32 samples a step, ORed together before one test: sound ends the look
    // within its first step, silence costs a test per 32 samples.
    for (; i + 32 <= n; i += 32)
    {
        const auto* p = reinterpret_cast<const __m128i*> (x + i);
        __m128i any = _mm_loadu_si128 (p);
        for (int k = 1; k < 8; ++k)
            any = _mm_or_si128 (any, _mm_loadu_si128 (p + k));
        if (! noBitSet (any))
            return false;
    }
    __m128i any = _mm_setzero_si128();
    for (; i + 4 <= n; i += 4)
        any = _mm_or_si128 (any, _mm_loadu_si128 (reinterpret_cast<const __m128i*> (x + i)));
    if (! noBitSet (any))
        return false;
#endif
    for (; i < n; ++i)
        if (std::bit_cast<std::uint32_t> (x[i]) != 0)
            return false;
    return true;
}

} // namespace bramo
