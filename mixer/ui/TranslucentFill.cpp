#include "TranslucentFill.h"

#include <cstdint>
#include <cstring>
#include <typeinfo>

#if defined(__SSE2__)
#include <emmintrin.h>
#include <tmmintrin.h>
#endif

namespace bramo::ui
{
namespace
{
using SavedState = juce::RenderingHelpers::SoftwareRendererSavedState;
using RectangleClip = juce::RenderingHelpers::ClipRegions<SavedState>::RectangleListRegion;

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
    juce::Point<int> offset;
};

bool findTarget (juce::Graphics& g, Target& target)
{
    auto* state = RendererState::of (g.getInternalContext());
    if (state == nullptr || ! state->transform.isOnlyTranslated || state->clip == nullptr)
        return false;
    auto* rectangles = dynamic_cast<RectangleClip*> (state->clip.get());
    const auto format = state->image.getFormat();
    if (rectangles == nullptr || (format != juce::Image::ARGB && format != juce::Image::RGB))
        return false;
    target.image = state->image;
    target.clip = &rectangles->clip;
    target.offset = state->transform.offset;
    return true;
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

// One colour over rows whose pixels are `stride` (3 or 4) bytes apart. The
// colour repeats every 48 bytes for either stride: its pattern is made once a fill.
class ColourRows
{
public:
    ColourRows (const std::uint8_t source[4], int pixelStride, std::uint32_t factor) : stride (pixelStride), f (factor)
    {
        for (int k = 0; k < 48; ++k)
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
    int stride;
    std::uint32_t f;
    alignas (16) std::uint8_t pattern[48];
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
        for (; x + 4 <= pixels; x += 4)
        {
            auto* d = reinterpret_cast<__m128i*> (p + 4 * x);
            const auto s = _mm_loadu_si128 (reinterpret_cast<const __m128i*> (src + 4 * x));
            const int cover = coverOf (s);
            if (cover != clear)
                _mm_storeu_si128 (d, cover == solid ? s : blendFourPixels (_mm_loadu_si128 (d), s));
        }
    else if (hasSsse3())
        x = blendImageRowPacked (p, src, pixels);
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
} // namespace

void fillTranslucent (juce::Graphics& g, const juce::RectangleList<int>& area, juce::Colour colour)
{
    Target target;
    const auto premultiplied = colour.getPixelARGB();
    if (! findTarget (g, target))
    {
        juce::Graphics::ScopedSaveState saved (g);
        g.setColour (colour);
        g.fillRectList (area);
        return;
    }
    if (premultiplied.getAlpha() == 0)
        return;

    std::uint8_t source[4];
    pixelBytes (premultiplied, source);
    const std::uint32_t f = 256u - premultiplied.getAlpha();
    const auto bounds = target.image.getBounds();
    for (const auto& wanted : area)
    {
        const auto r = wanted.translated (target.offset.x, target.offset.y).getIntersection (bounds);
        if (r.isEmpty())
            continue;
        for (const auto& allowed : *target.clip)
        {
            const auto piece = r.getIntersection (allowed);
            if (piece.isEmpty())
                continue;
            juce::Image::BitmapData pixels (target.image, piece.getX(), piece.getY(), piece.getWidth(),
                                            piece.getHeight(), juce::Image::BitmapData::readWrite);
            if (! blendable (pixels))
            {
                juce::Graphics::ScopedSaveState saved (g);
                g.setColour (colour);
                g.fillRect (piece.translated (-target.offset.x, -target.offset.y));
                continue;
            }
            const ColourRows rows (source, pixels.pixelStride, f);
            for (int y = 0; y < piece.getHeight(); ++y)
                rows.blend (pixels.getLinePointer (y), (std::size_t) (piece.getWidth() * pixels.pixelStride));
        }
    }
}

void fillTranslucent (juce::Graphics& g, juce::Rectangle<int> area, juce::Colour colour)
{
    fillTranslucent (g, juce::RectangleList<int> (area), colour);
}

void drawImageBlended (juce::Graphics& g, const juce::Image& image, int x, int y)
{
    Target target;
    if (! image.isValid())
        return;
    if (image.getFormat() != juce::Image::ARGB || ! findTarget (g, target)
        || RendererState::of (g.getInternalContext())->fillType.getOpacity() < 1.0f)
    {
        g.drawImageAt (image, x, y);
        return;
    }
    const auto placed = image.getBounds().translated (x + target.offset.x, y + target.offset.y);
    const auto r = placed.getIntersection (target.image.getBounds());
    if (r.isEmpty())
        return;
    const juce::Image::BitmapData source (image, juce::Image::BitmapData::readOnly);
    if (source.pixelStride != 4)
    {
        g.drawImageAt (image, x, y);
        return;
    }
    for (const auto& allowed : *target.clip)
    {
        const auto piece = r.getIntersection (allowed);
        if (piece.isEmpty())
            continue;
        juce::Image::BitmapData pixels (target.image, piece.getX(), piece.getY(), piece.getWidth(), piece.getHeight(),
                                        juce::Image::BitmapData::readWrite);
        if (! blendable (pixels))
        {
            juce::Graphics::ScopedSaveState saved (g);
            g.reduceClipRegion (piece.translated (-target.offset.x, -target.offset.y));
            g.drawImageAt (image, x, y);
            continue;
        }
        for (int row = 0; row < piece.getHeight(); ++row)
            blendImageRow (pixels.getLinePointer (row),
                           source.getPixelPointer (piece.getX() - placed.getX(), piece.getY() - placed.getY() + row),
                           piece.getWidth(), pixels.pixelStride);
    }
}

} // namespace bramo::ui
