#include "ui/pages/effects/EqCurve.h"

#include "engine/Strip.h"
#include "ui/widgets/Levels.h"

#include <algorithm>
#include <cmath>

namespace bramo::ui
{

void EqCurve::update (const Strip& s, double sampleRate)
{
    sections = {};
    active = {};
    if (s.fxBypass.load (std::memory_order_relaxed) != 0)
        return;

    float c[5];
    const float lowCut = s.lowcut_hz.load (std::memory_order_relaxed);
    if (lowCut >= 19.5f)
    {
        computeBiquad (c, Biquad::highPass, sampleRate, lowCut, 0.707, 0.0);
        sections[0].setCoefficients (c);
        active[0] = true;
    }

    if (s.eq_acik.load (std::memory_order_relaxed) == 0)
        return;

    const float gains[3] = { s.eq_bas_db.load (std::memory_order_relaxed),
                             s.eq_orta_db.load (std::memory_order_relaxed),
                             s.eq_tiz_db.load (std::memory_order_relaxed) };
    const float freqs[3] = { s.eq_bas_hz.load (std::memory_order_relaxed),
                             s.eq_orta_hz.load (std::memory_order_relaxed),
                             s.eq_tiz_hz.load (std::memory_order_relaxed) };
    const double midQ = juce::jlimit (0.2, 10.0, (double) s.eq_orta_q.load (std::memory_order_relaxed));
    for (int b = 0; b < 3; ++b)
    {
        if (std::abs (gains[b]) <= 0.01f)
            continue;
        const double f = freqs[b] < 20.0f ? 20.0 : juce::jmin ((double) freqs[b], 0.45 * sampleRate);
        computeBiquad (c, b, sampleRate, f, b == 1 ? midQ : 0.707, gains[b]);
        sections[(size_t) b + 1].setCoefficients (c);
        active[(size_t) b + 1] = true;
    }
}

std::array<float, 20> EqCurve::coefficients() const noexcept
{
    std::array<float, 20> all {};
    for (size_t i = 0; i < 4; ++i)
    {
        const auto c = sections[i].getCoefficients();
        std::copy (c.begin(), c.end(), all.begin() + (std::ptrdiff_t) (5 * i));
    }
    return all;
}

double EqCurve::magnitudeDb (double frequency, int section, double sampleRate) const
{
    double sum = 0.0;
    for (int i = 0; i < 4; ++i)
    {
        if (! active[(size_t) i] || (section >= 0 && section != i))
            continue;
        const auto q = sections[(size_t) i].getCoefficients();
        sum += biquadMagnitudeDb (q[0], q[1], q[2], q[3], q[4], frequency, sampleRate);
    }
    return sum;
}

} // namespace bramo::ui
