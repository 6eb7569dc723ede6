/*
 * Draws an icon from distance functions on a unit square, so one description serves every size,
 * and packs the results into an icon file. makeIcoFile runs paint for each size; paint fills
 * shapes on a Canvas, which turns them into straight RGBA bytes, and encodePng wraps those as a
 * PNG. Shapes painted later cover earlier ones, so the tile has to come first, then the plug and
 * the sign.
 */
#include "IconPainter.h"

#include <zlib.h>

#include <algorithm>
#include <cmath>

namespace bramo::surucu
{

namespace
{
struct Point
{
    float x, y;
};

using Stroke = std::vector<Point>;

struct Colour
{
    float r, g, b;
};

constexpr Colour dark { 0.137f, 0.149f, 0.169f };
constexpr Colour yellow { 0.961f, 0.773f, 0.094f };

// Projects p onto the line through a and b and holds the position t between 0 and 1, so beyond an
// end the distance is to that end point. This gives strokes round ends. For a = (0, 0) and b = (1,
// 0), the point (2, 0) has t = 2, held at 1, and distance 1. A segment of no length uses t = 0,
// which avoids a division by zero.
float segmentDistance (Point p, Point a, Point b)
{
    const float dx = b.x - a.x, dy = b.y - a.y;
    const float len2 = dx * dx + dy * dy;
    const float t = len2 > 0 ? std::clamp (((p.x - a.x) * dx + (p.y - a.y) * dy) / len2, 0.0f, 1.0f) : 0.0f;
    return std::hypot (p.x - (a.x + t * dx), p.y - (a.y + t * dy));
}

// Negative inside, zero on the edge, positive outside. The box is shrunk by the radius on each
// side and the radius is taken off the distance again, which rounds the corners. For the plug
// body, 0.16 by 0.24 with radius 0.03, the centre gives -0.05 - 0.03 = -0.08, the distance to the
// nearer side. The radius must not exceed half the shorter side.
float roundedBoxDistance (Point p, float x0, float y0, float x1, float y1, float radius)
{
    const float cx = (x0 + x1) / 2, cy = (y0 + y1) / 2;
    const float hx = (x1 - x0) / 2 - radius, hy = (y1 - y0) / 2 - radius;
    const float qx = std::fabs (p.x - cx) - hx, qy = std::fabs (p.y - cy) - hy;
    return std::hypot (std::max (qx, 0.0f), std::max (qy, 0.0f)) + std::min (std::max (qx, qy), 0.0f) - radius;
}

// Glyph strokes in a unit box, y downwards.
std::vector<Stroke> glyph (char c)
{
    // Each inner list is one connected line; separate lists lift the pen. Small and capital m are
    // different signs. An unknown character returns no strokes, and Canvas::strokes then paints
    // nothing.
    switch (c)
    {
        case '1':
            return { { { 0.25f, 0.22f }, { 0.55f, 0.0f }, { 0.55f, 1.0f } }, { { 0.25f, 1.0f }, { 0.85f, 1.0f } } };
        case '2':
            return { { { 0.1f, 0.22f },
                       { 0.3f, 0.0f },
                       { 0.7f, 0.0f },
                       { 0.9f, 0.22f },
                       { 0.9f, 0.4f },
                       { 0.1f, 1.0f },
                       { 0.9f, 1.0f } } };
        case '3':
            return { { { 0.1f, 0.0f },
                       { 0.9f, 0.0f },
                       { 0.45f, 0.42f },
                       { 0.75f, 0.5f },
                       { 0.9f, 0.72f },
                       { 0.72f, 1.0f },
                       { 0.3f, 1.0f },
                       { 0.1f, 0.85f } } };
        case '4': return { { { 0.7f, 1.0f }, { 0.7f, 0.0f }, { 0.08f, 0.7f }, { 0.95f, 0.7f } } };
        case '5':
            return { { { 0.9f, 0.0f },
                       { 0.18f, 0.0f },
                       { 0.12f, 0.45f },
                       { 0.6f, 0.4f },
                       { 0.9f, 0.6f },
                       { 0.85f, 0.9f },
                       { 0.6f, 1.0f },
                       { 0.1f, 0.95f } } };
        case 'B':
            return { { { 0.15f, 0.0f }, { 0.15f, 1.0f } },
                     { { 0.15f, 0.0f },
                       { 0.62f, 0.0f },
                       { 0.82f, 0.14f },
                       { 0.82f, 0.36f },
                       { 0.62f, 0.5f },
                       { 0.15f, 0.5f } },
                     { { 0.62f, 0.5f }, { 0.9f, 0.64f }, { 0.9f, 0.86f }, { 0.68f, 1.0f }, { 0.15f, 1.0f } } };
        case 'm':
            return { { { 0.1f, 1.0f }, { 0.1f, 0.4f } },
                     { { 0.1f, 0.55f }, { 0.25f, 0.4f }, { 0.38f, 0.4f }, { 0.5f, 0.55f }, { 0.5f, 1.0f } },
                     { { 0.5f, 0.55f }, { 0.62f, 0.4f }, { 0.75f, 0.4f }, { 0.9f, 0.55f }, { 0.9f, 1.0f } } };
        case 'M': return { { { 0.1f, 1.0f }, { 0.1f, 0.0f }, { 0.5f, 0.62f }, { 0.9f, 0.0f }, { 0.9f, 1.0f } } };
        default: return {};
    }
}

class Canvas
{
public:
    // Four floats per pixel, starting fully transparent. Colours are kept multiplied by alpha
    // until rgba() divides them out.
    explicit Canvas (int s) : size (s), pixels ((size_t) s * (size_t) s * 4, 0.0f) {}

    // Paints where distance (in unit space) is below zero, with a one-pixel soft edge.
    template <typename Distance>
    void fill (Colour c, Distance distance)
    {
        const float pixel = 1.0f / (float) size;
        for (int y = 0; y < size; ++y)
            for (int x = 0; x < size; ++x)
            {
                // Distances are taken at the pixel's centre, hence the half.
                const Point p { ((float) x + 0.5f) * pixel, ((float) y + 0.5f) * pixel };
                // Coverage depends on the distance in pixels: half a pixel inside or deeper gives
                // 1, exactly on the edge 0.5, half a pixel outside 0.
                const float cover = std::clamp (0.5f - distance (p) / pixel, 0.0f, 1.0f);
                if (cover <= 0)
                    continue;
                float* px = &pixels[((size_t) y * (size_t) size + (size_t) x) * 4];
                px[0] = c.r * cover + px[0] * (1 - cover); // premultiplied "over"
                px[1] = c.g * cover + px[1] * (1 - cover);
                px[2] = c.b * cover + px[2] * (1 - cover);
                px[3] = cover + px[3] * (1 - cover);
            }
    }

    // Maps the unit box of a glyph onto the rectangle at x0, y0. The width is not scaled with w
    // and h, so all signs painted with the same width have equally thick lines.
    void strokes (Colour c, const std::vector<Stroke>& lines, float x0, float y0, float w, float h, float width)
    {
        // The smallest distance over all segments is found before one fill. Filling segment by
        // segment would blend the soft edges twice where lines meet.
        fill (c, [&] (Point p) {
            float d = 1e9f;
            for (const auto& line : lines)
                for (size_t i = 0; i + 1 < line.size(); ++i)
                    d = std::min (d, segmentDistance (p, { x0 + line[i].x * w, y0 + line[i].y * h },
                                                      { x0 + line[i + 1].x * w, y0 + line[i + 1].y * h }));
            return d - width / 2;
        });
    }

    // Undoes the multiplication by alpha, since the PNG stores straight colour. A half-covered
    // yellow pixel holds 0.4805 red; divided by 0.5 and scaled, that is 245, with alpha 128.
    // Pixels with alpha 0 become all zero instead of dividing by it.
    std::vector<std::uint8_t> rgba() const
    {
        std::vector<std::uint8_t> out (pixels.size());
        for (size_t i = 0; i < pixels.size(); i += 4)
        {
            const float a = pixels[i + 3];
            for (int k = 0; k < 3; ++k)
                out[i + (size_t) k] = (std::uint8_t) std::lround (
                    std::clamp (a > 0 ? pixels[i + (size_t) k] / a : 0.0f, 0.0f, 1.0f) * 255);
            out[i + 3] = (std::uint8_t) std::lround (std::clamp (a, 0.0f, 1.0f) * 255);
        }
        return out;
    }

private:
    int size;
    std::vector<float> pixels;
};

// bodyX is the left edge of the body for either direction. With 0.16 and prongs to the right, the
// body spans 0.16-0.32, the prongs 0.31-0.41 and the cable 0-0.16. The 0.01 overlap keeps a gap
// from showing between body and prongs.
void plug (Canvas& canvas, Colour c, float bodyX, bool prongsRight)
{
    const float bodyW = 0.16f;
    canvas.fill (c, [&] (Point p) { return roundedBoxDistance (p, bodyX, 0.38f, bodyX + bodyW, 0.62f, 0.03f); });
    const float prongX0 = prongsRight ? bodyX + bodyW - 0.01f : bodyX - 0.09f;
    const float prongX1 = prongX0 + 0.10f;
    for (float y : { 0.445f, 0.555f })
        canvas.fill (c, [&] (Point p) { return segmentDistance (p, { prongX0, y }, { prongX1, y }) - 0.022f; });
    const float cableFrom = prongsRight ? 0.0f : bodyX + bodyW;
    const float cableTo = prongsRight ? bodyX : 1.0f;
    canvas.fill (c, [&] (Point p) { return segmentDistance (p, { cableFrom, 0.5f }, { cableTo, 0.5f }) - 0.035f; });
}

// PNG numbers have the high byte first, icon file numbers the low byte first, so the two helpers
// are not interchangeable.
void appendBig32 (std::string& out, std::uint32_t v)
{
    for (int shift = 24; shift >= 0; shift -= 8)
        out.push_back ((char) ((v >> shift) & 0xFF));
}

void appendLittle (std::string& out, std::uint32_t v, int bytes)
{
    for (int i = 0; i < bytes; ++i)
        out.push_back ((char) ((v >> (8 * i)) & 0xFF));
}

// The length counts the data alone, while the checksum covers the type and the data. The type must
// have four characters.
void chunk (std::string& png, const char* type, const std::string& data)
{
    appendBig32 (png, (std::uint32_t) data.size());
    const std::string body = std::string (type, 4) + data;
    png += body;
    appendBig32 (png, (std::uint32_t) crc32 (0, reinterpret_cast<const Bytef*> (body.data()), (uInt) body.size()));
}
} // namespace

std::vector<std::uint8_t> IconPainter::paint (int iconId, int size)
{
    Canvas canvas (size);
    const float inset = 0.03f;
    const bool output = iconId == 106 || iconId == 107;
    const Colour tile = output ? yellow : dark;
    const Colour ink = output ? dark : yellow;
    canvas.fill (tile, [&] (Point p) { return roundedBoxDistance (p, inset, inset, 1 - inset, 1 - inset, 0.2f); });

    // Small sizes get bolder strokes, so the sign stays readable at 16 pixels.
    const float stroke = std::max (0.075f, 1.6f / (float) size);
    if (output)
    {
        plug (canvas, ink, 0.66f, false);
        canvas.strokes (ink, glyph ('B'), 0.10f, 0.30f, 0.22f, 0.40f, stroke);
        canvas.strokes (ink, glyph (iconId == 106 ? '1' : '2'), 0.34f, 0.30f, 0.2f, 0.40f, stroke);
        return canvas.rgba();
    }

    // The digit comes from the id, so 103 draws '3'. For 110 the absolute value turns a circle of
    // radius 0.11 into a ring as thick as the other strokes.
    plug (canvas, ink, 0.16f, true);
    if (iconId >= 101 && iconId <= 105)
        canvas.strokes (ink, glyph ((char) ('1' + (iconId - 101))), 0.52f, 0.26f, 0.32f, 0.48f, stroke);
    else if (iconId == 108)
        canvas.strokes (ink, glyph ('m'), 0.50f, 0.26f, 0.38f, 0.48f, stroke);
    else if (iconId == 109)
        canvas.strokes (ink, glyph ('M'), 0.50f, 0.26f, 0.38f, 0.48f, stroke);
    else if (iconId == 110)
        canvas.fill (ink,
                     [&] (Point p) { return std::fabs (std::hypot (p.x - 0.69f, p.y - 0.36f) - 0.11f) - stroke / 2; });
    return canvas.rgba();
}

// The input must hold size * size * 4 bytes. Each row gets a leading filter byte, so a 16 pixel
// picture becomes 16 rows of 65 bytes, 1040 in all, before compression.
std::string IconPainter::encodePng (const std::vector<std::uint8_t>& rgba, int size)
{
    std::string raw;
    for (int y = 0; y < size; ++y)
    {
        raw.push_back (0); // no filter
        raw.append (reinterpret_cast<const char*> (rgba.data()) + (size_t) y * (size_t) size * 4, (size_t) size * 4);
    }
    // Goes in as the buffer's capacity and comes back as the length used, which is why the text is
    // cut to it afterwards.
    uLongf packedSize = compressBound ((uLong) raw.size());
    std::string packed (packedSize, '\0');
    compress2 (reinterpret_cast<Bytef*> (packed.data()), &packedSize, reinterpret_cast<const Bytef*> (raw.data()),
               (uLong) raw.size(), 9);
    packed.resize (packedSize);

    std::string png ("\x89PNG\r\n\x1a\n", 8);
    std::string header;
    appendBig32 (header, (std::uint32_t) size);
    appendBig32 (header, (std::uint32_t) size);
    // The explicit length keeps the zero bytes, at which a plain C string would end.
    header += std::string ("\x08\x06\x00\x00\x00", 5); // 8 bits, RGBA, deflate, no filter, no interlace
    chunk (png, "IHDR", header);
    chunk (png, "IDAT", packed);
    chunk (png, "IEND", {});
    return png;
}

std::string IconPainter::makeIcoFile (int iconId)
{
    constexpr int count = (int) std::size (sizes);
    std::vector<std::string> images;
    // All images are encoded first because the directory in front of them needs their byte sizes.
    for (int s : sizes)
        images.push_back (encodePng (paint (iconId, s), s));

    std::string ico;
    appendLittle (ico, 0, 2);
    appendLittle (ico, 1, 2); // icon
    appendLittle (ico, count, 2);
    // The first image follows the 6 byte header and ten 16 byte entries, so it starts at 166. Each
    // later offset adds the sizes before it, and the images must be appended in the same order.
    std::uint32_t offset = 6 + 16 * count;
    for (int i = 0; i < count; ++i)
    {
        const int s = sizes[i];
        // Width and height have one byte each, and 0 stands for 256.
        ico.push_back ((char) (s >= 256 ? 0 : s));
        ico.push_back ((char) (s >= 256 ? 0 : s));
        ico.push_back (0); // no palette
        ico.push_back (0);
        appendLittle (ico, 1, 2); // planes
        appendLittle (ico, 32, 2);
        appendLittle (ico, (std::uint32_t) images[(size_t) i].size(), 4);
        appendLittle (ico, offset, 4);
        offset += (std::uint32_t) images[(size_t) i].size();
    }
    for (const auto& image : images)
        ico += image;
    return ico;
}

} // namespace bramo::surucu
