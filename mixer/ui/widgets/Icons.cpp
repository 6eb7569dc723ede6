/*
 * Draws numbered icons from shapes given as fractions of a square, so one description serves any
 * size. drawIcon fits the square into the area, picks a painter by number and lets it add to a
 * shared stroke path and fill path, which it then draws in that order. Painters that need another
 * line width, or a colour laid over the shape, draw straight to the graphics, so those parts land
 * beneath the shared paths. The logo and the tray image come from embedded data instead.
 */
#include "ui/widgets/Icons.h"

#include "ui/widgets/Palette.h"

#include "KalvorResources.h"

namespace bramo::ui
{

namespace
{
constexpr float pi = juce::MathConstants<float>::pi;

// Maps fractions of the icon square to pixels.
struct Square
{
    // The left and top of the square and its side, in pixels.
    float x0, y0, s;

    juce::Point<float> pt (float fx, float fy) const { return { x0 + fx * s, y0 + fy * s }; }
    float len (float f) const { return f * s; }
    juce::Rectangle<float> rect (float fx, float fy, float fw, float fh) const
    {
        return { x0 + fx * s, y0 + fy * s, fw * s, fh * s };
    }
};

juce::PathStrokeType rounded (float w)
{
    return { w, juce::PathStrokeType::curved, juce::PathStrokeType::rounded };
}

juce::PathStrokeType mitred (float w)
{
    return { w, juce::PathStrokeType::mitered, juce::PathStrokeType::butt };
}

void line (juce::Path& p, const Square& q, float x1, float y1, float x2, float y2)
{
    p.startNewSubPath (q.pt (x1, y1));
    p.lineTo (q.pt (x2, y2));
}

// Angles are radians clockwise from the top, so pi / 2 points right. The last argument starts a
// new sub-path; without it a line would join the arc to whatever was drawn before.
void arc (juce::Path& p, const Square& q, float cx, float cy, float rx, float ry, float from, float to)
{
    const auto c = q.pt (cx, cy);
    p.addCentredArc (c.x, c.y, q.len (rx), q.len (ry), 0.0f, from, to, true);
}

void polygon (juce::Path& p, const Square& q, std::initializer_list<juce::Point<float>> points)
{
    bool first = true;
    for (auto pt : points)
    {
        if (first)
            p.startNewSubPath (q.pt (pt.x, pt.y));
        else
            p.lineTo (q.pt (pt.x, pt.y));
        first = false;
    }
    p.closeSubPath();
}

void globe (juce::Path& p, const Square& q)
{
    p.addEllipse (q.rect (0.1f, 0.1f, 0.8f, 0.8f));
    p.addEllipse (q.rect (0.32f, 0.1f, 0.36f, 0.8f));
    line (p, q, 0.1f, 0.5f, 0.9f, 0.5f);
    line (p, q, 0.18f, 0.3f, 0.82f, 0.3f);
    line (p, q, 0.18f, 0.7f, 0.82f, 0.7f);
}

// What one icon draws with: its square, the two paths that drawIcon strokes
// and fills at the end, and the graphics for the parts drawn at once.
struct IconCanvas
{
    // The references point at locals of drawIcon, so a canvas must not outlive that call.
    juce::Graphics& g;
    const Square& q;
    juce::Path& stroke;
    juce::Path& fill;
    juce::Colour colour;
    float sw;
};

void microphone (IconCanvas& c)
{
    c.stroke.addRoundedRectangle (c.q.rect (0.36f, 0.08f, 0.28f, 0.5f), c.q.len (0.14f));
    // From the right through the bottom to the left: a cup under the capsule, reaching y = 0.69,
    // where the stand begins at 0.7.
    arc (c.stroke, c.q, 0.5f, 0.45f, 0.26f, 0.24f, pi / 2.0f, 3.0f * pi / 2.0f);
    line (c.stroke, c.q, 0.5f, 0.7f, 0.5f, 0.9f);
    line (c.stroke, c.q, 0.34f, 0.9f, 0.66f, 0.9f);
}

void guitar (IconCanvas& c)
{
    juce::Path neck;
    line (neck, c.q, 0.85f, 0.15f, 0.45f, 0.55f);
    // Stroked at once because it is 1.6 times the usual width. The body is filled later and covers
    // the neck's lower end.
    c.g.strokePath (neck, rounded (c.sw * 1.6f));
    c.fill.startNewSubPath (c.q.pt (0.42f, 0.5f));
    c.fill.cubicTo (c.q.pt (0.3f, 0.45f), c.q.pt (0.12f, 0.6f), c.q.pt (0.15f, 0.78f));
    c.fill.cubicTo (c.q.pt (0.2f, 0.92f), c.q.pt (0.42f, 0.9f), c.q.pt (0.5f, 0.75f));
    c.fill.cubicTo (c.q.pt (0.55f, 0.66f), c.q.pt (0.52f, 0.58f), c.q.pt (0.42f, 0.5f));
    c.fill.closeSubPath();
}

void gauge (IconCanvas& c)
{
    // 2.4 radians is about 137 degrees to either side of the top, which leaves the dial open at
    // the bottom.
    arc (c.stroke, c.q, 0.5f, 0.52f, 0.36f, 0.36f, -2.4f, 2.4f);
    line (c.stroke, c.q, 0.5f, 0.52f, 0.68f, 0.32f);
}

void globeIcon (IconCanvas& c)
{
    globe (c.stroke, c.q);
}

void musicNote (IconCanvas& c)
{
    juce::Path stems;
    stems.startNewSubPath (c.q.pt (0.38f, 0.75f));
    stems.lineTo (c.q.pt (0.38f, 0.18f));
    stems.lineTo (c.q.pt (0.82f, 0.1f));
    stems.lineTo (c.q.pt (0.82f, 0.65f));
    // Mitred joints keep the corners of the beam sharp.
    c.g.strokePath (stems, mitred (c.sw * 1.2f));
    c.fill.addEllipse (c.q.rect (0.14f, 0.66f, 0.26f, 0.2f));
    c.fill.addEllipse (c.q.rect (0.58f, 0.56f, 0.26f, 0.2f));
}

void cassette (IconCanvas& c)
{
    juce::Path body;
    body.addRoundedRectangle (c.q.rect (0.08f, 0.24f, 0.84f, 0.52f), c.q.len (0.2f));
    // Filled now, because the reels must lie on top; left in the shared fill path, the body would
    // be drawn last and hide them.
    c.g.fillPath (body);
    juce::Path reels;
    reels.addEllipse (c.q.rect (0.28f, 0.42f, 0.14f, 0.14f));
    reels.addEllipse (c.q.rect (0.58f, 0.42f, 0.14f, 0.14f));
    c.g.setColour (pc (pal::well));
    c.g.fillPath (reels);
    // Put back because drawIcon strokes and fills in whatever colour is current.
    c.g.setColour (c.colour);
}

void levelBars (IconCanvas& c)
{
    for (int i = 0; i < 4; ++i)
    {
        // Heights run 0.25, 0.42, 0.59 and 0.76, all standing on the line at 0.88.
        const float h = 0.25f + 0.17f * (float) i;
        c.fill.addRoundedRectangle (c.q.rect (0.12f + 0.2f * (float) i, 0.88f - h, 0.12f, h), c.q.len (0.03f));
    }
}

void monitor (IconCanvas& c)
{
    c.stroke.addRoundedRectangle (c.q.rect (0.08f, 0.14f, 0.84f, 0.54f), c.q.len (0.06f));
    line (c.stroke, c.q, 0.5f, 0.68f, 0.5f, 0.84f);
    line (c.stroke, c.q, 0.3f, 0.86f, 0.7f, 0.86f);
}

void headphones (IconCanvas& c)
{
    juce::Path band;
    // The upper half of an ellipse; its ends at y = 0.55 disappear into the ear pads, which start
    // at 0.52.
    arc (band, c.q, 0.5f, 0.55f, 0.36f, 0.38f, -pi / 2.0f, pi / 2.0f);
    c.g.strokePath (band, mitred (c.sw * 1.2f));
    c.fill.addRoundedRectangle (c.q.rect (0.1f, 0.52f, 0.2f, 0.34f), c.q.len (0.06f));
    c.fill.addRoundedRectangle (c.q.rect (0.7f, 0.52f, 0.2f, 0.34f), c.q.len (0.06f));
}

void speaker (IconCanvas& c)
{
    polygon (
        c.stroke, c.q,
        { { 0.12f, 0.38f }, { 0.3f, 0.38f }, { 0.55f, 0.15f }, { 0.55f, 0.85f }, { 0.3f, 0.62f }, { 0.12f, 0.62f } });
    arc (c.stroke, c.q, 0.55f, 0.5f, 0.2f, 0.2f, 0.6f, 2.5f);
}

void broadcast (IconCanvas& c)
{
    c.fill.addEllipse (c.q.rect (0.42f, 0.42f, 0.16f, 0.16f));
    for (int k = 1; k <= 2; ++k)
    {
        const float r = 0.17f + 0.16f * (float) k;
        // The radii are 0.33 and 0.49. The second arc mirrors the first on the left side.
        arc (c.stroke, c.q, 0.5f, 0.5f, r, r, 0.6f, 2.55f);
        arc (c.stroke, c.q, 0.5f, 0.5f, r, r, -2.55f, -0.6f);
    }
}

void chatBubble (IconCanvas& c)
{
    polygon (c.stroke, c.q,
             { { 0.12f, 0.18f },
               { 0.88f, 0.18f },
               { 0.88f, 0.68f },
               { 0.4f, 0.68f },
               { 0.2f, 0.86f },
               { 0.22f, 0.68f },
               { 0.12f, 0.68f } });
}

void sliders (IconCanvas& c)
{
    const float xs[] = { 0.22f, 0.5f, 0.78f };
    const float tops[] = { 0.28f, 0.55f, 0.28f };
    for (int i = 0; i < 3; ++i)
    {
        line (c.stroke, c.q, xs[i], 0.1f, xs[i], 0.9f);
        c.fill.addRoundedRectangle (c.q.rect (xs[i] - 0.1f, tops[i], 0.2f, 0.14f), c.q.len (0.03f));
    }
}

void branch (IconCanvas& c)
{
    c.stroke.addEllipse (c.q.rect (0.1f, 0.06f, 0.18f, 0.18f));
    c.stroke.addEllipse (c.q.rect (0.1f, 0.76f, 0.18f, 0.18f));
    c.stroke.addEllipse (c.q.rect (0.72f, 0.36f, 0.18f, 0.18f));
    line (c.stroke, c.q, 0.19f, 0.24f, 0.19f, 0.76f);
    // The curve leaves the trunk at 0.6 and ends at x = 0.72, the left edge of the third circle.
    c.stroke.startNewSubPath (c.q.pt (0.19f, 0.6f));
    c.stroke.cubicTo (c.q.pt (0.19f, 0.45f), c.q.pt (0.5f, 0.45f), c.q.pt (0.72f, 0.45f));
}

void waveform (IconCanvas& c)
{
    const float lengths[] = { 0.2f, 0.5f, 0.8f, 0.45f, 0.65f, 0.3f, 0.15f };
    for (int i = 0; i < 7; ++i)
    {
        // Seven bars from x = 0.14 to 0.86, each centred on the middle line. The loop count must
        // match the table of lengths.
        const float x = 0.14f + 0.12f * (float) i;
        line (c.stroke, c.q, x, 0.5f - lengths[i] / 2.0f, x, 0.5f + lengths[i] / 2.0f);
    }
}

void gear (IconCanvas& c)
{
    const auto centre = c.q.pt (0.5f, 0.5f);
    for (int i = 0; i < 16; ++i)
    {
        const float r = c.q.len ((i % 2) == 0 ? 0.44f : 0.34f);
        const float a = (float) i * pi / 8.0f;
        // Sixteen arcs start pi / 8 apart and each covers half that step, alternating between the
        // radii 0.44 and 0.34 to make eight teeth. Only the first starts a sub-path, so straight
        // lines join the others into the flanks of the teeth.
        c.fill.addCentredArc (centre.x, centre.y, r, r, 0.0f, a, a + pi / 16.0f, i == 0);
    }
    c.fill.closeSubPath();
    c.g.fillPath (c.fill);
    // Emptied after filling, since drawIcon would otherwise fill the gear again over its hole.
    c.fill.clear();
    c.g.setColour (pc (pal::sidebar));
    c.g.fillEllipse (c.q.rect (0.37f, 0.37f, 0.26f, 0.26f));
    c.g.setColour (c.colour);
}

void dot (IconCanvas& c)
{
    c.fill.addEllipse (c.q.rect (0.2f, 0.2f, 0.6f, 0.6f));
}

void ringOfDots (IconCanvas& c)
{
    // Leaves a gap of 0.32 radians on each side of the top, where the small rectangle sits.
    arc (c.stroke, c.q, 0.5f, 0.5f, 0.42f, 0.42f, 0.32f, 2.0f * pi - 0.32f);
    c.fill.addRectangle (c.q.rect (0.43f, 0.06f, 0.14f, 0.11f));
    for (int k = -2; k <= 2; ++k)
    {
        // Here the angle starts at the right, unlike in arc, and y grows downwards. k = 0 gives pi
        // / 2, the lowest dot at (0.5, 0.734); k = -2 and 2 give -22.5 and 202.5 degrees, just
        // above the middle on either side.
        const float t = (0.5f + 0.3125f * (float) k) * pi;
        const float cx = 0.5f + 0.24f * std::cos (t);
        const float cy = 0.5f + 0.204f * std::sin (t) + 0.03f;
        c.fill.addEllipse (c.q.rect (cx - 0.055f, cy - 0.055f, 0.11f, 0.11f));
    }
}

void rings (IconCanvas& c)
{
    c.stroke.addEllipse (c.q.rect (0.35f, 0.35f, 0.3f, 0.3f));
    for (float r : { 0.31f, 0.45f })
    {
        // Each arc opens 0.6 radians to both sides of due right, and the next one does the same
        // around due left.
        arc (c.stroke, c.q, 0.5f, 0.5f, r, r, pi / 2.0f - 0.6f, pi / 2.0f + 0.6f);
        arc (c.stroke, c.q, 0.5f, 0.5f, r, r, 3.0f * pi / 2.0f - 0.6f, 3.0f * pi / 2.0f + 0.6f);
    }
}

using IconPainter = void (*) (IconCanvas&);

// By icon number.
constexpr IconPainter iconPainters[20] = {
    microphone, guitar,     gauge,   globeIcon, musicNote, cassette, levelBars, monitor,   headphones, speaker,
    broadcast,  chatBubble, sliders, branch,    waveform,  gear,     dot,       globeIcon, ringOfDots, rings,
};
} // namespace

void drawIcon (juce::Graphics& g, IconId id, juce::Rectangle<float> area, juce::Colour colour, float sw)
{
    g.setColour (colour);
    // Keeps the index within the table's 20 entries. An unknown id draws nothing, though the
    // graphics' colour has already been set.
    if (id < 0 || id > 19)
        return;

    // The largest centred square: an area of 40 by 20 gives a side of 20, starting 10 in from the
    // left.
    const float s = juce::jmin (area.getWidth(), area.getHeight());
    const Square q { area.getCentreX() - s / 2.0f, area.getCentreY() - s / 2.0f, s };
    juce::Path stroke, fill;
    IconCanvas canvas { g, q, stroke, fill, colour, sw };
    // The position in the table is the icon's number, so reordering it changes what callers get; 3
    // and 17 both draw the globe.
    iconPainters[id](canvas);

    if (! stroke.isEmpty())
        g.strokePath (stroke, rounded (sw));
    if (! fill.isEmpty())
        g.fillPath (fill);
}

std::unique_ptr<juce::Drawable> makeLogo (juce::Colour colour)
{
    auto logo = juce::Drawable::createFromImageData (bramo_res::logo_svg, (size_t) bramo_res::logo_svgSize);
    const juce::Colour amber (0xFFFBBF24);
    // Parts in exactly this amber take the requested colour; asking for amber itself needs no
    // change. If the data cannot be parsed the result is null, so callers have to check it.
    if (logo != nullptr && colour != amber)
        logo->replaceColour (amber, colour);
    return logo;
}

juce::Image trayImage()
{
    // The cache hands out shared pixel data, so drawing into this image would show for its other
    // users too.
    return juce::ImageCache::getFromMemory (bramo_res::tray_png, bramo_res::tray_pngSize);
}

} // namespace bramo::ui
