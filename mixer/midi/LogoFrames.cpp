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

LogoPad productLogoFrame (double t, int r, int c)
{
    LogoPad p;
    if (t < 0.0 || t >= logoDurationMs (productLogo) || r < 1 || r > 8 || c < 1 || c > 8)
        return p;

    const int y = 8 - r, x = c - 1;
    const double d = std::sqrt ((y - 3.5) * (y - 3.5) + (x - 3.5) * (x - 3.5));
    const int m = std::min (x, 7 - x);
    const int cell = productCell (y, x);
    const bool isBar = cell == -2, isStroke = cell >= 0, isMark = isBar || isStroke;

    // 1. The mark's cells.
    if (isMark)
    {
        double on, off;
        if (isBar)
        {
            on = 170.0 * m;
            off = 4500.0 + 80.0 * m;
        }
        else
        {
            const double fromMiddle = std::abs (cell - 8.5);
            on = (r == 5 && cell >= 7 && cell <= 10) ? 170.0 * m : 600.0 + 133.0 * (fromMiddle - 1.5);
            off = 4100.0 + 70.0 * (9.5 - fromMiddle);
        }
        const int own = isStroke ? yellow : orange;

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
                if (isStroke && t >= 2600.0 && t < 4100.0)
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

    // 2. A spark runs in along the bar row.
    if (r == 5 && t < 600.0 && std::abs (m - t / 170.0) < 0.55)
        set (p, white, 4);

    // 3. A ring spreads from the centre over the background.
    if (! isMark && t >= 1800.0 && t < 2600.0)
    {
        const double w = 6.5 * (t - 1800.0) / 800.0 - d;
        if (w >= 0.0)
        {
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
    }

    // 4. Two sweeps along the bar row.
    if (r == 5)
    {
        for (const double start : { 2750.0, 3350.0 })
        {
            if (t < start || t >= start + 500.0)
                continue;
            const double q = 9.0 * (t - start) / 500.0 - 0.5 - x;
            if (std::abs (q) < 0.55)
                set (p, white, 4);
            else if (q > 0.0 && q < 1.6 && p.intensity < 4)
                set (p, yellow, 4);
        }
    }

    // 5. Sparkles on the background.
    if (! isMark && t >= 2600.0 && t < 4300.0)
    {
        const auto n = (uint32_t) (t / 110.0);
        const auto ux = (uint32_t) x, uy = (uint32_t) y;
        if (hashUnit ((uy * 73856093u) ^ (ux * 19349663u) ^ (n * 83492791u)) < 0.06)
        {
            const bool isWhite = hashUnit ((ux * 73856093u) ^ (uy * 19349663u) ^ (n * 83492791u)) < 0.5;
            if (p.intensity == 0 || (p.intensity == 1 && isWhite))
                set (p, isWhite ? white : yellow, 1);
        }
    }

    // 6. The centre flashes.
    if ((r == 4 || r == 5) && (c == 4 || c == 5) && t >= 4750.0 && t < 4840.0)
        set (p, white, 4);

    // 7. A red ring runs out to the edges.
    if (t >= 4840.0)
    {
        const double q = 6.0 * (t - 4840.0) / 460.0 - d;
        if (q >= 0.0 && q < 0.8 && p.intensity <= 2)
            set (p, red, 3);
        else if (q >= 0.8 && q < 1.6 && p.intensity == 0)
            set (p, red, 1);
    }
    return p;
}

LogoPad companionLogoFrame (double t, int r, int c)
{
    LogoPad p;
    if (t < 0.0 || t >= logoDurationMs (companionLogo) || r < 1 || r > 8 || c < 1 || c > 8)
        return p;

    const int y = 8 - r, x = c - 1;
    const double d = std::sqrt ((y - 3.5) * (y - 3.5) + (x - 3.5) * (x - 3.5));
    const bool mark = companionCell (y, x);

    // 1. A line draws the mark from left to right.
    if (t < 900.0)
    {
        const double line = 9.0 * t / 900.0 - 0.5;
        if (std::abs (x - line) < 0.5)
            set (p, white, mark ? 4 : 1);
        else if (mark && x < line)
            set (p, yellow, x >= line - 1.5 ? 3 : 2);
    }

    // 2. The mark holds, with one flash.
    if (mark && t >= 900.0 && t < 3300.0)
        set (p, yellow, (t >= 1200.0 && t < 1280.0) ? 4 : 3);

    // 3. Four waves, each with falling column bars.
    if (t >= 1300.0 && t < 3300.0 && t >= 1400.0)
    {
        const int w = juce::jmin (3, (int) ((t - 1400.0) / 500.0));
        const double age = t - (1400.0 + 500.0 * w);
        if (mark)
        {
            if (age < 150.0 && p.intensity <= 3)
                set (p, yellow, 4);
        }
        else
        {
            if (age < 420.0)
            {
                const double q = 5.5 * age / 420.0 - d;
                if (q >= 0.0 && q < 0.8 && p.intensity <= 1)
                    set (p, yellow, 2);
                else if (q >= 0.8 && q < 1.6 && p.intensity == 0)
                    set (p, orange, 1);
            }

            uint32_t u = ((uint32_t) x * 73856093u) ^ ((uint32_t) w * 19349663u);
            const uint32_t v = u ^ 0x22D5FE01u;
            u = (v ^ (v >> 13)) * 1540483477u;
            const uint32_t h = ((u >> 15) ^ u) & 0xFFFFu;
            const int top = 2 + (int) (4.0 * h / 65535.0) - (int) (age / 90.0);
            if (r == top && p.intensity <= 1)
                set (p, r > 3 ? red : orange, 2);
            else if (r < top && p.intensity == 0)
                set (p, r > 2 ? orange : yellow, 1);
        }
    }

    // 4. The mark folds onto the bar row.
    if (t >= 3300.0 && t < 3800.0)
    {
        for (int k = 0; k < 8; ++k)
        {
            if (! companionCell (k, x))
                continue;
            const double to = k + (3 - k) * (t - 3300.0) / 500.0;
            if ((int) std::round (to) == y)
                set (p, yellow, 3);
        }
    }

    // 5. The line shrinks to its middle and goes out.
    if (t >= 3800.0)
    {
        if (r != 5 || c < 2 || c > 7)
            return p;
        const double a = std::abs (x - 3.5);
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
