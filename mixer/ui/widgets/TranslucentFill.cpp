#include "ui/widgets/TranslucentFill.h"

#include <cstdint>
#include <cstring>
#include <typeinfo>

#if defined(__SSE2__)
#include <emmintrin.h>
#include <immintrin.h>
#include <tmmintrin.h>
#endif

namespace bramo::ui
{
namespace
{
using SavedState = juce::RenderingHelpers::SoftwareRendererSavedState;
using RectangleClip = juce::RenderingHelpers::ClipRegions<SavedState>::RectangleListRegion;
using EdgeTableClip = juce::RenderingHelpers::ClipRegions<SavedState>::EdgeTableRegion;

// The renderer keeps its current state (target image, clip, transform) in a
// protected member; a pointer to it formed through a derived class reads it
// without touching anything else.
struct RendererState : juce::LowLevelGraphicsSoftwareRenderer
{
    static SavedState* of (juce::LowLevelGraphicsContext& context)
    {
        // Only the renderer itself: a derived one (the paint cache's recorder)
        // must see every call that changes its pixels.
        if (typeid (context) != typeid (juce::LowLevelGraphicsSoftwareRenderer))
            return nullptr;
        auto* renderer = static_cast<juce::LowLevelGraphicsSoftwareRenderer*> (&context);
        constexpr auto member = &RendererState::stack;
        return (renderer->*member).operator->();
    }
};

// Where the pixels of a fill go: the image, the clip rectangles in its pixels
// and the offset from the caller's coordinates to them.
struct Target
{
    juce::Image image;
    const juce::RectangleList<int>* clip = nullptr;
    const juce::EdgeTable* edges = nullptr; // a clip with partly covered pixels (findPixels only)
    juce::Point<int> offset;
};

// The target as above whatever the transform, for drawing on its pixels.
bool findPixels (juce::Graphics& g, Target& target)
{
    auto* state = RendererState::of (g.getInternalContext());
    if (state == nullptr || state->clip == nullptr)
        return false;
    const auto format = state->image.getFormat();
    if (format != juce::Image::ARGB && format != juce::Image::RGB)
        return false;
    if (auto* rectangles = dynamic_cast<RectangleClip*> (state->clip.get()))
        target.clip = &rectangles->clip;
    else if (auto* edges = dynamic_cast<EdgeTableClip*> (state->clip.get()))
        target.edges = &edges->edgeTable;
    else
        return false;
    target.image = state->image;
    return true;
}

// The target at a plain translation with a rectangle clip.
bool findTarget (juce::Graphics& g, Target& target)
{
    if (! findPixels (g, target) || target.clip == nullptr)
        return false;
    const auto& transform = RendererState::of (g.getInternalContext())->transform;
    target.offset = transform.offset;
    return transform.isOnlyTranslated;
}

// c' = min (255, s + (c * f >> 8)) on every byte, f = 256 - the source's
// alpha: the renderer's own blend, so the pixels come out identical.
inline std::uint8_t blendByte (std::uint8_t c, std::uint32_t s, std::uint32_t f) noexcept
{
    const auto v = s + ((c * f) >> 8);
    return (std::uint8_t) (v > 255 ? 255 : v);
}

#if defined(__SSE2__)
// 16 bytes of destination against 16 bytes of source, one factor per 16-bit lane.
inline __m128i blend16 (__m128i dest, __m128i srcLo, __m128i srcHi, __m128i fLo, __m128i fHi) noexcept
{
    const auto zero = _mm_setzero_si128();
    auto lo = _mm_srli_epi16 (_mm_mullo_epi16 (_mm_unpacklo_epi8 (dest, zero), fLo), 8);
    auto hi = _mm_srli_epi16 (_mm_mullo_epi16 (_mm_unpackhi_epi8 (dest, zero), fHi), 8);
    return _mm_packus_epi16 (_mm_add_epi16 (lo, srcLo), _mm_add_epi16 (hi, srcHi));
}
#endif

#if defined(__SSE2__)
bool hasAvx2()
{
    static const bool has = __builtin_cpu_supports ("avx2");
    return has;
}
#endif

// One colour over rows whose pixels are `stride` (3 or 4) bytes apart. The
// colour repeats every 48 bytes for either stride (every 96 for 32-byte
// steps): its pattern is made once a fill.
class ColourRows
{
public:
    ColourRows (const std::uint8_t source[4], int pixelStride, std::uint32_t factor) : stride (pixelStride), f (factor)
    {
        for (int k = 0; k < 96; ++k)
            pattern[k] = source[k % stride];
#if defined(__SSE2__)
        const auto zero = _mm_setzero_si128();
        for (int k = 0; k < 3; ++k)
        {
            const auto v = _mm_load_si128 (reinterpret_cast<const __m128i*> (pattern + 16 * k));
            lo[k] = _mm_unpacklo_epi8 (v, zero);
            hi[k] = _mm_unpackhi_epi8 (v, zero);
        }
        factors = _mm_set1_epi16 ((short) f);
#endif
    }

    // `bytes` bytes of one row, starting on a pixel.
    void blend (std::uint8_t* p, std::size_t bytes) const
    {
        std::size_t i = 0;
        int k = 0;
#if defined(__SSE2__)
        // A whole window's dimming is a few megabytes a paint: twice the bytes a step where the CPU has them.
        if (bytes >= 64 && hasAvx2())
        {
            i = blendWide (p, bytes);
            k = (int) ((i / 16) % 3);
        }
        if (f == 1)
        {
            // opaque: the blend gives the colour itself
            for (; i + 16 <= bytes; i += 16, k = k == 2 ? 0 : k + 1)
                _mm_storeu_si128 (reinterpret_cast<__m128i*> (p + i),
                                  _mm_load_si128 (reinterpret_cast<const __m128i*> (pattern + 16 * k)));
        }
        else
        {
            for (; i + 16 <= bytes; i += 16, k = k == 2 ? 0 : k + 1)
            {
                auto* d = reinterpret_cast<__m128i*> (p + i);
                _mm_storeu_si128 (d, blend16 (_mm_loadu_si128 (d), lo[k], hi[k], factors, factors));
            }
        }
#endif
        for (; i < bytes; ++i)
            p[i] = blendByte (p[i], pattern[i % 48], f);
    }

private:
#if defined(__SSE2__)
    // The same blend as below, 32 bytes a step; returns the bytes done.
    __attribute__ ((target ("avx2"))) std::size_t blendWide (std::uint8_t* p, std::size_t bytes) const
    {
        std::size_t i = 0;
        int k = 0;
        if (f == 1)
        {
            for (; i + 32 <= bytes; i += 32, k = k == 2 ? 0 : k + 1)
                _mm256_storeu_si256 (reinterpret_cast<__m256i*> (p + i),
                                     _mm256_load_si256 (reinterpret_cast<const __m256i*> (pattern + 32 * k)));
            return i;
        }
        const auto zero = _mm256_setzero_si256();
        const auto factor = _mm256_set1_epi16 ((short) f);
        for (; i + 32 <= bytes; i += 32, k = k == 2 ? 0 : k + 1)
        {
            // unpack and pack work within each 16-byte lane, so the pattern's lanes line up with the row's
            const auto v = _mm256_load_si256 (reinterpret_cast<const __m256i*> (pattern + 32 * k));
            auto* d = reinterpret_cast<__m256i*> (p + i);
            const auto dest = _mm256_loadu_si256 (d);
            const auto low = _mm256_srli_epi16 (_mm256_mullo_epi16 (_mm256_unpacklo_epi8 (dest, zero), factor), 8);
            const auto high = _mm256_srli_epi16 (_mm256_mullo_epi16 (_mm256_unpackhi_epi8 (dest, zero), factor), 8);
            _mm256_storeu_si256 (d, _mm256_packus_epi16 (_mm256_add_epi16 (low, _mm256_unpacklo_epi8 (v, zero)),
                                                         _mm256_add_epi16 (high, _mm256_unpackhi_epi8 (v, zero))));
        }
        return i;
    }
#endif

    int stride;
    std::uint32_t f;
    alignas (32) std::uint8_t pattern[96];
#if defined(__SSE2__)
    __m128i lo[3], hi[3], factors;
#endif
};

#if defined(__SSE2__)
// Four premultiplied ARGB source pixels over four destination pixels laid out as 4 bytes each.
inline __m128i blendFourPixels (__m128i dest, __m128i s) noexcept
{
    const auto zero = _mm_setzero_si128();
    // 256 - alpha of each pixel, spread over its four 16-bit lanes
    auto alpha = _mm_srli_epi32 (s, 24);
    alpha = _mm_or_si128 (alpha, _mm_slli_epi32 (alpha, 16));
    const auto f = _mm_sub_epi16 (_mm_set1_epi16 (256), alpha);
    return blend16 (dest, _mm_unpacklo_epi8 (s, zero), _mm_unpackhi_epi8 (s, zero), _mm_unpacklo_epi32 (f, f),
                    _mm_unpackhi_epi32 (f, f));
}

// Four source pixels that are all clear leave the destination as it is; four
// that are all opaque replace it: the blend gives exactly that.
constexpr int clear = 0, solid = 1, mixed = 2;
inline int coverOf (__m128i s) noexcept
{
    if (_mm_movemask_epi8 (_mm_cmpeq_epi8 (s, _mm_setzero_si128())) == 0xffff)
        return clear;
    const auto alphaBits = _mm_movemask_epi8 (_mm_cmpeq_epi8 (s, _mm_set1_epi8 (-1))) & 0x8888;
    return alphaBits == 0x8888 ? solid : mixed;
}

// Packed three-byte pixels, four at a time: spread to four bytes, blended and packed again.
__attribute__ ((target ("ssse3"))) int blendImageRowPacked (std::uint8_t* p, const std::uint8_t* src, int pixels)
{
    const auto spread = _mm_setr_epi8 (0, 1, 2, -1, 3, 4, 5, -1, 6, 7, 8, -1, 9, 10, 11, -1);
    const auto pack = _mm_setr_epi8 (0, 1, 2, 4, 5, 6, 8, 9, 10, 12, 13, 14, -1, -1, -1, -1);
    int x = 0;
    for (; x + 4 <= pixels; x += 4)
    {
        auto* d = p + 3 * x;
        std::int32_t tail;
        std::memcpy (&tail, d + 8, 4);
        const auto packed =
            _mm_unpacklo_epi64 (_mm_loadl_epi64 (reinterpret_cast<const __m128i*> (d)), _mm_cvtsi32_si128 (tail));
        const auto s = _mm_loadu_si128 (reinterpret_cast<const __m128i*> (src + 4 * x));
        const int cover = coverOf (s);
        if (cover == clear)
            continue;
        const auto out =
            _mm_shuffle_epi8 (cover == solid ? s : blendFourPixels (_mm_shuffle_epi8 (packed, spread), s), pack);
        _mm_storel_epi64 (reinterpret_cast<__m128i*> (d), out);
        tail = _mm_cvtsi128_si32 (_mm_srli_si128 (out, 8));
        std::memcpy (d + 8, &tail, 4);
    }
    return x;
}

// Eight pixels as blendFourPixels and coverOf take four: each 16-byte lane
// holds four of them, so the same sums work lane by lane.
__attribute__ ((target ("avx2"))) inline __m256i blendEightPixels (__m256i dest, __m256i s) noexcept
{
    const auto zero = _mm256_setzero_si256();
    auto alpha = _mm256_srli_epi32 (s, 24);
    alpha = _mm256_or_si256 (alpha, _mm256_slli_epi32 (alpha, 16));
    const auto f = _mm256_sub_epi16 (_mm256_set1_epi16 (256), alpha);
    const auto lo =
        _mm256_srli_epi16 (_mm256_mullo_epi16 (_mm256_unpacklo_epi8 (dest, zero), _mm256_unpacklo_epi32 (f, f)), 8);
    const auto hi =
        _mm256_srli_epi16 (_mm256_mullo_epi16 (_mm256_unpackhi_epi8 (dest, zero), _mm256_unpackhi_epi32 (f, f)), 8);
    return _mm256_packus_epi16 (_mm256_add_epi16 (lo, _mm256_unpacklo_epi8 (s, zero)),
                                _mm256_add_epi16 (hi, _mm256_unpackhi_epi8 (s, zero)));
}

__attribute__ ((target ("avx2"))) inline int coverOfEight (__m256i s) noexcept
{
    if (_mm256_testz_si256 (s, s))
        return clear;
    // every alpha byte 0xff
    return _mm256_testc_si256 (s, _mm256_set1_epi32 ((int) 0xff000000u)) ? solid : mixed;
}

// The same as blendImageRowPacked, eight pixels a step. Reads stay 28 bytes
// ahead of a step's first pixel, inside the row while ten pixels are left.
__attribute__ ((target ("avx2"))) int blendImageRowPackedWide (std::uint8_t* p, const std::uint8_t* src, int pixels)
{
    const auto spread = _mm256_setr_epi8 (0, 1, 2, -1, 3, 4, 5, -1, 6, 7, 8, -1, 9, 10, 11, -1, 0, 1, 2, -1, 3, 4, 5,
                                          -1, 6, 7, 8, -1, 9, 10, 11, -1);
    const auto pack = _mm256_setr_epi8 (0, 1, 2, 4, 5, 6, 8, 9, 10, 12, 13, 14, -1, -1, -1, -1, 0, 1, 2, 4, 5, 6, 8, 9,
                                        10, 12, 13, 14, -1, -1, -1, -1);
    int x = 0;
    for (; x + 10 <= pixels; x += 8)
    {
        auto* d = p + 3 * x;
        const auto s = _mm256_loadu_si256 (reinterpret_cast<const __m256i*> (src + 4 * x));
        const int cover = coverOfEight (s);
        if (cover == clear)
            continue;
        __m256i out;
        if (cover == solid)
            out = _mm256_shuffle_epi8 (s, pack);
        else
        {
            const auto packed = _mm256_set_m128i (_mm_loadu_si128 (reinterpret_cast<const __m128i*> (d + 12)),
                                                  _mm_loadu_si128 (reinterpret_cast<const __m128i*> (d)));
            out = _mm256_shuffle_epi8 (blendEightPixels (_mm256_shuffle_epi8 (packed, spread), s), pack);
        }
        for (int half = 0; half < 2; ++half)
        {
            const auto lane = half == 0 ? _mm256_castsi256_si128 (out) : _mm256_extracti128_si256 (out, 1);
            auto* q = d + 12 * half;
            _mm_storel_epi64 (reinterpret_cast<__m128i*> (q), lane);
            const std::int32_t tail = _mm_cvtsi128_si32 (_mm_srli_si128 (lane, 8));
            std::memcpy (q + 8, &tail, 4);
        }
    }
    return x;
}

// The same over four-byte pixels, eight a step; an opaque stretch, the common
// case in a page's stored background, is one compare and a store.
__attribute__ ((target ("avx2"))) int blendImageRowWide (std::uint8_t* p, const std::uint8_t* src, int pixels)
{
    int x = 0;
    for (; x + 8 <= pixels; x += 8)
    {
        auto* d = reinterpret_cast<__m256i*> (p + 4 * x);
        const auto s = _mm256_loadu_si256 (reinterpret_cast<const __m256i*> (src + 4 * x));
        const int cover = coverOfEight (s);
        if (cover != clear)
            _mm256_storeu_si256 (d, cover == solid ? s : blendEightPixels (_mm256_loadu_si256 (d), s));
    }
    return x;
}

bool hasSsse3()
{
    static const bool has = __builtin_cpu_supports ("ssse3");
    return has;
}
#endif

// A premultiplied ARGB row (4 bytes a pixel) over `pixels` pixels of `stride` bytes each.
void blendImageRow (std::uint8_t* p, const std::uint8_t* src, int pixels, int stride)
{
    int x = 0;
#if defined(__SSE2__)
    if (stride == 4)
    {
        if (hasAvx2())
            x = blendImageRowWide (p, src, pixels);
        for (; x + 4 <= pixels; x += 4)
        {
            auto* d = reinterpret_cast<__m128i*> (p + 4 * x);
            const auto s = _mm_loadu_si128 (reinterpret_cast<const __m128i*> (src + 4 * x));
            const int cover = coverOf (s);
            if (cover != clear)
                _mm_storeu_si128 (d, cover == solid ? s : blendFourPixels (_mm_loadu_si128 (d), s));
        }
    }
    else if (hasSsse3())
    {
        if (hasAvx2())
            x = blendImageRowPackedWide (p, src, pixels);
        x += blendImageRowPacked (p + 3 * x, src + 4 * x, pixels - x);
    }
#endif
    for (; x < pixels; ++x)
    {
        const auto* s = src + 4 * x;
        const std::uint32_t f = 256u - s[3];
        if (f == 256u && (s[0] | s[1] | s[2]) == 0)
            continue;
        auto* d = p + stride * x;
        for (int c = 0; c < stride; ++c)
            d[c] = blendByte (d[c], s[c], f);
    }
}

// The layouts the rows above handle: ARGB in four bytes, RGB packed in three
// (an RGB image with a padding byte is left to the renderer, which keeps it).
bool blendable (const juce::Image::BitmapData& pixels)
{
    return (pixels.pixelFormat == juce::Image::ARGB && pixels.pixelStride == 4)
           || (pixels.pixelFormat == juce::Image::RGB && pixels.pixelStride == 3);
}

// The source colour's bytes in the order a pixel of the image lays them out.
void pixelBytes (juce::PixelARGB colour, std::uint8_t out[4])
{
    out[0] = colour.getBlue();
    out[1] = colour.getGreen();
    out[2] = colour.getRed();
    out[3] = colour.getAlpha();
}

// Each part of the wanted rectangles (the target's pixels) that the image and
// its rectangle clip leave, handed over with its pixels open for writing.
template <typename Piece>
void forEachClippedPiece (const Target& target, const juce::RectangleList<int>& wanted, Piece&& piece)
{
    auto dest = target.image;
    const auto bounds = dest.getBounds();
    for (const auto& w : wanted)
        for (const auto& allowed : *target.clip)
        {
            const auto r = w.getIntersection (bounds).getIntersection (allowed);
            if (r.isEmpty())
                continue;
            juce::Image::BitmapData pixels (dest, r.getX(), r.getY(), r.getWidth(), r.getHeight(),
                                            juce::Image::BitmapData::readWrite);
            piece (r, pixels);
        }
}

// Blends the colour over device rectangles within a rectangle clip; false
// (nothing drawn) when the target's layout is not one the rows handle.
bool fillOnPixels (const Target& target, const juce::RectangleList<int>& device, juce::PixelARGB premultiplied)
{
    std::uint8_t source[4];
    pixelBytes (premultiplied, source);
    const std::uint32_t f = 256u - premultiplied.getAlpha();
    {
        const juce::Image::BitmapData probe (target.image, 0, 0, 1, 1);
        if (! blendable (probe))
            return false;
    }
    forEachClippedPiece (target, device, [&] (juce::Rectangle<int> piece, juce::Image::BitmapData& pixels) {
        const ColourRows rows (source, pixels.pixelStride, f);
        for (int y = 0; y < piece.getHeight(); ++y)
            rows.blend (pixels.getLinePointer (y), (std::size_t) (piece.getWidth() * pixels.pixelStride));
    });
    return true;
}

// Under a scale: the whole pixels inside each rectangle are blended here, and
// the renderer, its clip cut by them, draws only the partly covered edges.
bool fillScaled (juce::Graphics& g, const juce::RectangleList<int>& area, juce::Colour colour)
{
    auto* state = RendererState::of (g.getInternalContext());
    if (state == nullptr || state->clip == nullptr || dynamic_cast<RectangleClip*> (state->clip.get()) == nullptr)
        return false;
    const auto t = state->transform.getTransform();
    if (t.mat01 != 0.0f || t.mat10 != 0.0f || t.mat00 <= 0.0f || t.mat11 <= 0.0f)
        return false;
    Target target;
    if (! findPixels (g, target))
        return false;
    juce::RectangleList<int> inner;
    for (const auto& r : area)
    {
        const auto d = r.toFloat().transformedBy (t);
        const auto whole = juce::Rectangle<int>::leftTopRightBottom (
            (int) std::ceil (d.getX()), (int) std::ceil (d.getY()), (int) std::floor (d.getRight()),
            (int) std::floor (d.getBottom()));
        if (! whole.isEmpty())
            inner.addWithoutMerging (whole);
    }
    if (! fillOnPixels (target, inner, colour.getPixelARGB()))
        return false;

    juce::Graphics::ScopedSaveState saved (g);
    // Graphics saves lazily, on its first change: this one makes the renderer
    // save before its clip is cut below, so that the cut ends with the scope.
    g.setColour (colour);
    auto* edges = RendererState::of (g.getInternalContext());
    edges->cloneClipIfMultiplyReferenced();
    for (const auto& r : inner)
        if (edges->clip != nullptr)
            edges->clip = edges->clip->excludeClipRectangle (r);
    if (edges->clip != nullptr)
        g.fillRectList (area);
    return true;
}
} // namespace

void fillTranslucent (juce::Graphics& g, const juce::RectangleList<int>& area, juce::Colour colour)
{
    Target target;
    const auto premultiplied = colour.getPixelARGB();
    if (premultiplied.getAlpha() == 0 && findPixels (g, target))
        return;
    if (findTarget (g, target))
    {
        auto device = area;
        device.offsetAll (target.offset);
        if (fillOnPixels (target, device, premultiplied))
            return;
    }
    else if (fillScaled (g, area, colour))
        return;
    juce::Graphics::ScopedSaveState saved (g);
    g.setColour (colour);
    g.fillRectList (area);
}

void fillTranslucent (juce::Graphics& g, juce::Rectangle<int> area, juce::Colour colour)
{
    fillTranslucent (g, juce::RectangleList<int> (area), colour);
}

namespace
{
// An opaque RGB row (3 bytes a pixel) over `pixels` pixels of `stride` bytes:
// a copy, the alpha made full where the target has one.
void copyRgbRow (std::uint8_t* p, const std::uint8_t* src, int pixels, int stride)
{
    if (stride == 3)
    {
        std::memcpy (p, src, (std::size_t) pixels * 3);
        return;
    }
    for (int x = 0; x < pixels; ++x, p += 4, src += 3)
    {
        p[0] = src[0];
        p[1] = src[1];
        p[2] = src[2];
        p[3] = 255;
    }
}

// One source pixel over one destination pixel at a share e (0-255) of its
// strength, as the renderer blends a partly covered pixel.
void blendPixelShare (std::uint8_t* d, int stride, const std::uint8_t* s, bool sourceHasAlpha, std::uint32_t e)
{
    const std::uint32_t alpha = ((sourceHasAlpha ? s[3] : 255u) * e) >> 8;
    const std::uint32_t f = 256u - alpha;
    for (int c = 0; c < 3; ++c)
        d[c] = blendByte (d[c], (s[c] * e) >> 8, f);
    if (stride == 4)
        d[3] = blendByte (d[3], alpha, f);
}

// The image over the pixels an edge-table clip leaves, run by run as the
// renderer's own image fill takes them.
struct EdgeImageFill
{
    juce::Image::BitmapData& dest;
    const juce::Image::BitmapData& source;
    juce::Rectangle<int> placed;
    bool translucent;
    std::uint8_t* line = nullptr;
    const std::uint8_t* sourceLine = nullptr;

    void setEdgeTableYPos (int y) noexcept
    {
        const bool inside = y >= placed.getY() && y < placed.getBottom();
        line = inside ? dest.getLinePointer (y) : nullptr;
        sourceLine = inside ? source.getLinePointer (y - placed.getY()) : nullptr;
    }
    // At full opacity the renderer takes a run's level as it is.
    void handleEdgeTablePixel (int x, int level) noexcept { run (x, 1, level); }
    void handleEdgeTablePixelFull (int x) noexcept { run (x, 1, 256); }
    void handleEdgeTableLine (int x, int width, int level) noexcept { run (x, width, level); }
    void handleEdgeTableLineFull (int x, int width) noexcept { run (x, width, 256); }

    void run (int x, int width, int share) noexcept
    {
        if (line == nullptr)
            return;
        const int from = juce::jmax (x, placed.getX()), to = juce::jmin (x + width, placed.getRight());
        if (from >= to)
            return;
        auto* d = line + from * dest.pixelStride;
        const auto* s = sourceLine + (from - placed.getX()) * source.pixelStride;
        if (share >= 0xfe)
        {
            if (translucent)
                blendImageRow (d, s, to - from, dest.pixelStride);
            else
                copyRgbRow (d, s, to - from, dest.pixelStride);
            return;
        }
        for (int i = from; i < to; ++i, d += dest.pixelStride, s += source.pixelStride)
            blendPixelShare (d, dest.pixelStride, s, translucent, (std::uint32_t) share);
    }
};

// Draws image with its top left on the target's pixel topLeft, within the
// clip; false when the layouts are not ones the rows above handle.
bool blitOnPixels (const Target& target, const juce::Image& image, juce::Point<int> topLeft,
                   const juce::RectangleList<int>* only = nullptr)
{
    const auto placed = image.getBounds() + topLeft;
    const auto r = placed.getIntersection (target.image.getBounds());
    if (r.isEmpty())
        return true;
    const juce::Image::BitmapData source (image, juce::Image::BitmapData::readOnly);
    const bool translucent = source.pixelFormat == juce::Image::ARGB && source.pixelStride == 4;
    const bool opaque = source.pixelFormat == juce::Image::RGB && source.pixelStride == 3;
    {
        const juce::Image::BitmapData probe (target.image, r.getX(), r.getY(), 1, 1);
        if (! (translucent || opaque) || ! blendable (probe))
            return false;
    }
    auto dest = target.image;
    if (target.edges != nullptr)
    {
        juce::Image::BitmapData pixels (dest, juce::Image::BitmapData::readWrite);
        EdgeImageFill fill { pixels, source, placed, translucent };
        target.edges->iterate (fill);
        return true;
    }
    juce::RectangleList<int> parts (r);
    if (only != nullptr)
    {
        parts = *only;
        parts.offsetAll (topLeft);
        parts.clipTo (r);
    }
    forEachClippedPiece (target, parts, [&] (juce::Rectangle<int> piece, juce::Image::BitmapData& pixels) {
        for (int row = 0; row < piece.getHeight(); ++row)
        {
            const auto* from =
                source.getPixelPointer (piece.getX() - placed.getX(), piece.getY() - placed.getY() + row);
            if (translucent)
                blendImageRow (pixels.getLinePointer (row), from, piece.getWidth(), pixels.pixelStride);
            else
                copyRgbRow (pixels.getLinePointer (row), from, piece.getWidth(), pixels.pixelStride);
        }
    });
    return true;
}

bool fullOpacity (juce::Graphics& g)
{
    return RendererState::of (g.getInternalContext())->fillType.getOpacity() >= 1.0f;
}
} // namespace

void drawImageBlended (juce::Graphics& g, const juce::Image& image, int x, int y)
{
    Target target;
    if (! image.isValid())
        return;
    if (image.getFormat() != juce::Image::ARGB || ! findTarget (g, target) || ! fullOpacity (g)
        || ! blitOnPixels (target, image, juce::Point<int> (x, y) + target.offset))
        g.drawImageAt (image, x, y);
}

PixelPlacement placeOnPixels (juce::Graphics& g, juce::Rectangle<int> area)
{
    PixelPlacement p;
    auto* state = RendererState::of (g.getInternalContext());
    const auto t = state != nullptr ? state->transform.getTransform() : juce::AffineTransform();
    const bool plain = state != nullptr && t.mat01 == 0.0f && t.mat10 == 0.0f && t.mat00 > 0.0f && t.mat00 == t.mat11;
    if (! plain)
    {
        // Not on pixels we can reach: an image at the context's pixel scale,
        // drawn back through the transform.
        p.scale = g.getInternalContext().getPhysicalPixelScaleFactor();
        p.toImage = juce::AffineTransform::translation ((float) -area.getX(), (float) -area.getY()).scaled (p.scale);
        p.fromImage =
            juce::AffineTransform::scale (1.0f / p.scale).translated ((float) area.getX(), (float) area.getY());
        p.size = { (int) std::ceil ((float) area.getWidth() * p.scale),
                   (int) std::ceil ((float) area.getHeight() * p.scale) };
        return p;
    }
    p.onPixels = true;
    p.scale = t.mat00;
    const float x0 = p.scale * (float) area.getX() + t.mat02, y0 = p.scale * (float) area.getY() + t.mat12;
    p.topLeft = { (int) std::floor (x0), (int) std::floor (y0) };
    p.phase = { x0 - (float) p.topLeft.x, y0 - (float) p.topLeft.y };
    p.toImage = juce::AffineTransform::translation ((float) -area.getX(), (float) -area.getY())
                    .scaled (p.scale)
                    .translated (p.phase.x, p.phase.y);
    p.size = { (int) std::ceil ((float) area.getWidth() * p.scale + p.phase.x),
               (int) std::ceil ((float) area.getHeight() * p.scale + p.phase.y) };
    return p;
}

void drawImageOnPixels (juce::Graphics& g, const juce::Image& image, const PixelPlacement& placement,
                        const juce::RectangleList<int>* only)
{
    if (! image.isValid())
        return;
    Target target;
    if (placement.onPixels && findPixels (g, target) && fullOpacity (g)
        && blitOnPixels (target, image, placement.topLeft, only))
        return;
    juce::Graphics::ScopedSaveState saved (g);
    g.setImageResamplingQuality (juce::Graphics::lowResamplingQuality);
    if (placement.onPixels)
    {
        // back to the caller's coordinates: the inverse of what rendered it
        g.drawImageTransformed (image, placement.toImage.inverted());
        return;
    }
    g.drawImageTransformed (image, placement.fromImage);
}

} // namespace bramo::ui
