#pragma once

#include "engine/Biquad.h"

namespace bramo
{
struct Strip;
}

namespace bramo::ui
{

// A display copy of a channel's EQ filters (low cut, bass, mid, treble), from
// which response curves are drawn.
class EqCurve
{
public:
    EqCurve() = default;

    void update (const Strip& channel, double sampleRate);

    // The response in dB of the active sections (section -1: all of them).
    double magnitudeDb (double frequency, int section, double sampleRate) const;

    Biquad sections[4];
    bool active[4]{};
};

} // namespace bramo::ui
