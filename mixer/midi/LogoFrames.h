#pragma once

namespace bramo::midi
{

// One pad of a logo frame: colour code (0 dark, 1 yellow, 2 orange, 3 white,
// 4 red) and intensity 0 … 4 (0 is dark whatever the code).
struct LogoPad
{
    int code = 0;
    int intensity = 0;

    bool operator== (const LogoPad&) const = default;
};

enum LogoKind
{
    productLogo = 0,
    companionLogo = 1
};

double logoDurationMs (int kind);

// Frames at t ms after the start, for the pad of row r (1 bottom … 8) and
// column c (1 left … 8); dark outside the show and outside the grid.
LogoPad productLogoFrame (double t, int r, int c);
LogoPad companionLogoFrame (double t, int r, int c);

// The velocity that shows a colour code and intensity on a pad layout.
int logoPadVelocity (int layout, int code, int intensity);

} // namespace bramo::midi
