/*
 * Rebuilds a channel's filters from its settings and adds up their responses for drawing. update
 * has to run before magnitudeDb, with the same sample rate. It recomputes only active sections;
 * the others keep old coefficients, which the active flags keep out of the sum.
 */
#include "ui/EqCurve.h"

#include "engine/Strip.h"
#include "ui/Levels.h"

#include <cmath>

namespace bramo::ui
{

void EqCurve::update (const Strip& s, double sampleRate)
{
    const bool fx = s.fxBypass.load() == 0;
    const bool eq = fx && s.eq_acik.load() != 0;

    float c[5];
    const float lowCut = s.lowcut_hz.load();
    active[0] = fx && lowCut >= 19.5f;
    if (active[0])
    {
        computeBiquad (c, Biquad::highPass, sampleRate, lowCut, 0.707, 0.0);
        sections[0].setCoefficients (c);
    }

    const float gains[3] = {s.eq_bas_db.load(), s.eq_orta_db.load(), s.eq_tiz_db.load()};
    const float freqs[3] = {s.eq_bas_hz.load(), s.eq_orta_hz.load(), s.eq_tiz_hz.load()};
    const int types[3] = {Biquad::lowShelf, Biquad::peaking, Biquad::highShelf};
    for (int b = 0; b < 3; ++b)
    {
        auto& on = active[b + 1];
        on = eq && std::abs (gains[b]) > 0.01f;
        if (!on)
            continue;
        // Held between 20 Hz and 0.45 of the sample rate, 21600 Hz at 48 kHz, to stay below
        // Nyquist.
        const double f = freqs[b] < 20.0f ? 20.0 : std::min ((double) freqs[b], 0.45 * sampleRate);
        const double q = b == 1 ? juce::jlimit (0.2, 10.0, (double) s.eq_orta_q.load()) : 0.707;
        computeBiquad (c, types[b], sampleRate, f, q, gains[b]);
        sections[b + 1].setCoefficients (c);
    }
}

double EqCurve::magnitudeDb (double frequency, int section, double sampleRate) const
{
    double sum = 0.0;
    for (int k = 0; k < 4; ++k)
        if (active[k] && (section < 0 || section == k))
        {
            const auto& s = sections[k];
            // The filters run in series: their gains multiply, so their decibels add.
            sum += biquadMagnitudeDb (s.b0, s.b1, s.b2, s.a1, s.a2, frequency, sampleRate);
        }
    return sum;
}

} // namespace bramo::ui
