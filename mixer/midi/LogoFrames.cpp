#include "LogoFrames.h"

#include "ControllerProfile.h"

#include <cmath>
#include <cstdint>

namespace bramo::midi
{

namespace
{
enum Code
{
    dark = 0,
    yellow = 1,
    orange = 2,
    white = 3,
    red = 4
};

// The product mark, top row first: digits give the stroke order (0-9, then
// a-i for 10-18), 'B' a bar cell. The bar row is the fourth from the top (row 5).
constexpr const char* productMark[8] = {
    "..43210.", ".5......", ".6......", "BB789aBB", "......b.", "i.....c.", ".hgfed..", "........",
};

// The companion mark: a ring.
constexpr const char* companionMark[8] = {
    "..####..", ".#....#.", "#......#", "#......#", "#......#", "#......#", ".#....#.", "..####..",
};

// -1 background, -2 bar, else the stroke order.
int productCell (int y, int x)
{
    const char ch = productMark[y][x];
    if (ch == 'B')
        return -2;
    if (ch >= '0' && ch <= '9')
        return ch - '0';
    if (ch >= 'a' && ch <= 'i')
        return 10 + (ch - 'a');
    return -1;
}

bool companionCell (int y, int x)
{
    return companionMark[y][x] == '#';
}

double hashUnit (uint32_t u)
{
    u = (u ^ (u >> 13)) * 1540483477u;
    return (double) (((u >> 15) ^ u) & 0xFFFFu) / 65535.0;
}

void set (LogoPad& p, int code, int intensity)
{
    p.code = code;
    p.intensity = intensity;
}
} // namespace

double logoDurationMs (int kind)
{
    return kind == companionLogo ? 4600.0 : 5300.0;
}

namespace
{
// One pad of the 8×8 grid: its row r and column c from the bottom left, y and
// x from the top left, and its distance d from the centre.
struct Pad
{
    int r, c, y, x;
    double d;
};

// Before or after the logo's run, or off the grid.
bool outsideLogo (int kind, double t, int r, int c)
{
    return t < 0.0 || t >= logoDurationMs (kind) || r < 1 || r > 8 || c < 1 || c > 8;
}

Pad padAt (int r, int c)
{
    const int y = 8 - r, x = c - 1;
    return { r, c, y, x, std::sqrt ((y - 3.5) * (y - 3.5) + (x - 3.5) * (x - 3.5)) };
}

// A cell of the product mark: the bar or a stroke, each cell lit at on and out at off.
struct MarkCell
{
    int cell;     // productCell
    int fromEdge; // columns to the nearer edge
    bool isBar, isStroke, isMark;
};

void lightProductMark (LogoPad& p, const Pad& pad, const MarkCell& mark, double t)
{
    double on, off;
    if (mark.isBar)
    {
        on = 170.0 * mark.fromEdge;
        off = 4500.0 + 80.0 * mark.fromEdge;
    }
    else
    {
        const double fromMiddle = std::abs (mark.cell - 8.5);
        on = (pad.r == 5 && mark.cell >= 7 && mark.cell <= 10) ? 170.0 * mark.fromEdge
                                                               : 600.0 + 133.0 * (fromMiddle - 1.5);
        off = 4100.0 + 70.0 * (9.5 - fromMiddle);
    }
    const int own = mark.isStroke ? yellow : orange;

    if (on <= t && t < off)
    {
        const double age = t - on;
        if (age < 90.0)
            set (p, white, 4);
        else if (age < 220.0)
            set (p, own, 4);
        else
        {
            set (p, own, 3);
            if (mark.isStroke && t >= 2600.0 && t < 4100.0)
            {
                const double s = std::sin (juce::MathConstants<double>::twoPi * (t - 2600.0) / 750.0);
                p.intensity = s > 0.55 ? 4 : s > -0.35 ? 3 : 2;
            }
        }
        if (t >= 1800.0 && t < 1890.0)
            set (p, white, 4);
    }
    if (t >= off - 110.0 && t < off && p.intensity < 4)
        set (p, white, 3);
}

// A ring spreading from the centre over the background.
void spreadProductRing (LogoPad& p, const Pad& pad, double t)
{
    const double w = 6.5 * (t - 1800.0) / 800.0 - pad.d;
    if (w < 0.0)
        return;
    if (w < 0.7 && p.intensity <= 3)
        set (p, white, 3);
    else if (w >= 0.7 && w < 1.4 && p.intensity <= 3)
        set (p, yellow, 4);
    else if (w >= 1.4 && w < 2.1 && p.intensity <= 2)
        set (p, orange, 3);
    else if (w >= 2.1 && w < 2.8 && p.intensity <= 1)
        set (p, red, 2);
    else if (w >= 2.8 && w < 3.5 && p.intensity == 0)
        set (p, red, 1);
}

// Two sweeps along the bar row.
void sweepBarRow (LogoPad& p, const Pad& pad, double t)
{
    for (const double start : { 2750.0, 3350.0 })
    {
        if (t < start || t >= start + 500.0)
            continue;
        const double q = 9.0 * (t - start) / 500.0 - 0.5 - pad.x;
        if (std::abs (q) < 0.55)
            set (p, white, 4);
        else if (q > 0.0 && q < 1.6 && p.intensity < 4)
            set (p, yellow, 4);
    }
}

// Sparkles on the background, a new draw every 110 ms.
void sparkle (LogoPad& p, const Pad& pad, double t)
{
    const auto n = (uint32_t) (t / 110.0);
    const auto ux = (uint32_t) pad.x, uy = (uint32_t) pad.y;
    if (hashUnit ((uy * 73856093u) ^ (ux * 19349663u) ^ (n * 83492791u)) < 0.06)
    {
        const bool isWhite = hashUnit ((ux * 73856093u) ^ (uy * 19349663u) ^ (n * 83492791u)) < 0.5;
        if (p.intensity == 0 || (p.intensity == 1 && isWhite))
            set (p, isWhite ? white : yellow, 1);
    }
}

// A red ring running out to the edges.
void runRedRing (LogoPad& p, const Pad& pad, double t)
{
    const double q = 6.0 * (t - 4840.0) / 460.0 - pad.d;
    if (q >= 0.0 && q < 0.8 && p.intensity <= 2)
        set (p, red, 3);
    else if (q >= 0.8 && q < 1.6 && p.intensity == 0)
        set (p, red, 1);
}

// A line drawing the companion mark from left to right.
void drawCompanionLine (LogoPad& p, const Pad& pad, bool mark, double t)
{
    const double line = 9.0 * t / 900.0 - 0.5;
    if (std::abs (pad.x - line) < 0.5)
        set (p, white, mark ? 4 : 1);
    else if (mark && pad.x < line)
        set (p, yellow, pad.x >= line - 1.5 ? 3 : 2);
}

// One of four waves on the background, with falling column bars.
void companionWave (LogoPad& p, const Pad& pad, int w, double age)
{
    if (age < 420.0)
    {
        const double q = 5.5 * age / 420.0 - pad.d;
        if (q >= 0.0 && q < 0.8 && p.intensity <= 1)
            set (p, yellow, 2);
        else if (q >= 0.8 && q < 1.6 && p.intensity == 0)
            set (p, orange, 1);
    }

    uint32_t u = ((uint32_t) pad.x * 73856093u) ^ ((uint32_t) w * 19349663u);
    const uint32_t v = u ^ 0x22D5FE01u;
    u = (v ^ (v >> 13)) * 1540483477u;
    const uint32_t h = ((u >> 15) ^ u) & 0xFFFFu;
    const int top = 2 + (int) (4.0 * h / 65535.0) - (int) (age / 90.0);
    if (pad.r == top && p.intensity <= 1)
        set (p, pad.r > 3 ? red : orange, 2);
    else if (pad.r < top && p.intensity == 0)
        set (p, pad.r > 2 ? orange : yellow, 1);
}

// The mark folding onto the bar row.
void foldCompanionMark (LogoPad& p, const Pad& pad, double t)
{
    for (int k = 0; k < 8; ++k)
    {
        if (! companionCell (k, pad.x))
            continue;
        const double to = k + (3 - k) * (t - 3300.0) / 500.0;
        if ((int) std::round (to) == pad.y)
            set (p, yellow, 3);
    }
}

// The bar row's line shrinking to its middle and going out.
void shrinkCompanionLine (LogoPad& p, const Pad& pad, double t)
{
    if (pad.r != 5 || pad.c < 2 || pad.c > 7)
        return;
    const double a = std::abs (pad.x - 3.5);
    if (t < 4000.0)
        set (p, white, 4);
    else
    {
        const double half = 3.0 * (1.0 - (t - 4000.0) / 520.0);
        if (a < half - 1.0)
            set (p, yellow, 3);
        else if (a < half)
            set (p, white, 4);
        else if (a < 1.0 && t < 4560.0)
            set (p, white, 4);
    }
}
} // namespace

LogoPad productLogoFrame (double t, int r, int c)
{
    LogoPad p;
    if (outsideLogo (productLogo, t, r, c))
        return p;

    const Pad pad = padAt (r, c);
    const int cell = productCell (pad.y, pad.x);
    const MarkCell mark { cell, std::min (pad.x, 7 - pad.x), cell == -2, cell >= 0, cell == -2 || cell >= 0 };

    // 1. The mark's cells.
    if (mark.isMark)
        lightProductMark (p, pad, mark, t);

    // 2. A spark runs in along the bar row.
    if (r == 5 && t < 600.0 && std::abs (mark.fromEdge - t / 170.0) < 0.55)
        set (p, white, 4);

    // 3. A ring spreads from the centre over the background.
    if (! mark.isMark && t >= 1800.0 && t < 2600.0)
        spreadProductRing (p, pad, t);

    // 4. Two sweeps along the bar row.
    if (r == 5)
        sweepBarRow (p, pad, t);

    // 5. Sparkles on the background.
    if (! mark.isMark && t >= 2600.0 && t < 4300.0)
        sparkle (p, pad, t);

    // 6. The centre flashes.
    if ((r == 4 || r == 5) && (c == 4 || c == 5) && t >= 4750.0 && t < 4840.0)
        set (p, white, 4);

    // 7. A red ring runs out to the edges.
    if (t >= 4840.0)
        runRedRing (p, pad, t);
    return p;
}

LogoPad companionLogoFrame (double t, int r, int c)
{
    LogoPad p;
    if (outsideLogo (companionLogo, t, r, c))
        return p;

    const Pad pad = padAt (r, c);
    const bool mark = companionCell (pad.y, pad.x);

    // 1. A line draws the mark from left to right.
    if (t < 900.0)
        drawCompanionLine (p, pad, mark, t);

    // 2. The mark holds, with one flash.
    if (mark && t >= 900.0 && t < 3300.0)
        set (p, yellow, (t >= 1200.0 && t < 1280.0) ? 4 : 3);

    // 3. Four waves, each with falling column bars; the mark flashes with each.
    if (t >= 1300.0 && t < 3300.0 && t >= 1400.0)
    {
        const int w = juce::jmin (3, (int) ((t - 1400.0) / 500.0));
        const double age = t - (1400.0 + 500.0 * w);
        if (! mark)
            companionWave (p, pad, w, age);
        else if (age < 150.0 && p.intensity <= 3)
            set (p, yellow, 4);
    }

    // 4. The mark folds onto the bar row.
    if (t >= 3300.0 && t < 3800.0)
        foldCompanionMark (p, pad, t);

    // 5. The line shrinks to its middle and goes out.
    if (t >= 3800.0)
        shrinkCompanionLine (p, pad, t);
    return p;
}

int logoPadVelocity (int layout, int code, int intensity)
{
    const int i = juce::jmin (intensity, 4);
    const bool isDark = i <= 0 || code == dark;
    switch (layout)
    {
        case ControllerProfile::programmer:
        {
            if (isDark)
                return 0;
            static constexpr int yellows[] = { 15, 14, 13, 12 }, oranges[] = { 11, 10, 9, 8 }, reds[] = { 7, 6, 5, 4 },
                                 whites[] = { 1, 2, 3, 3 };
            const auto* row = code == yellow ? yellows : code == orange ? oranges : code == red ? reds : whites;
            return row[i - 1];
        }
        case ControllerProfile::twoColour:
        {
            if (isDark)
                return 12;
            const int t = juce::jmin (i, 3);
            switch (code)
            {
                case yellow: return 12 + 17 * t;
                case orange: return 12 + t + 16 * juce::jmax (t - 2, 0);
                case red: return 12 + t;
                default: return i == 4 ? 62 : 12 + 17 * t;
            }
        }
        case ControllerProfile::apcMini:
            if (isDark || i < 2)
                return 0;
            switch (code)
            {
                case yellow: return 5;
                case orange: return 3;
                case red: return 3;
                default: return i < 4 ? 5 : 1;
            }
        default: return 0;
    }
}

} // namespace bramo::midi
