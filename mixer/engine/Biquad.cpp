#include "Biquad.h"

#include <cmath>

namespace bramo
{

void Biquad::setCoefficients (const float* c) noexcept
{
    b0 = c[0];
    b1 = c[1];
    b2 = c[2];
    a1 = c[3];
    a2 = c[4];
}

void Biquad::clearState() noexcept
{
    z1Left = z1Right = z2Left = z2Right = 0.0f;
}

namespace
{
inline void runSection (const Biquad& f, float* x, int n, float& z1, float& z2) noexcept
{
    float s1 = z1, s2 = z2;
    for (int i = 0; i < n; ++i)
    {
        const float in = x[i];
        const float y = f.b0 * in + s1;
        s1 = f.b1 * in - f.a1 * y + s2;
        s2 = f.b2 * in - f.a2 * y;
        x[i] = y;
    }
    z1 = s1;
    z2 = s2;
}
} // namespace

void Biquad::process (float* left, float* right, int numFrames) noexcept
{
    if (left != nullptr)
        runSection (*this, left, numFrames, z1Left, z2Left);
    if (right != nullptr)
        runSection (*this, right, numFrames, z1Right, z2Right);
}

void computeBiquad (float* out, int type, double sampleRate, double frequency, double q, double gainDb) noexcept
{
    const double pi = 3.14159265358979323846;
    const double A = std::pow (10.0, gainDb / 40.0);
    const double w0 = 2.0 * pi * frequency / sampleRate;
    const double c = std::cos (w0);
    const double alpha = std::sin (w0) / (2.0 * q);

    double b0, b1, b2, a0, a1, a2;
    if (type == 1)
    {
        b0 = 1.0 + alpha * A;
        b1 = -2.0 * c;
        b2 = 1.0 - alpha * A;
        a0 = 1.0 + alpha / A;
        a1 = -2.0 * c;
        a2 = 1.0 - alpha / A;
    }
    else if (type == 3)
    {
        b0 = (1.0 + c) / 2.0;
        b1 = -(1.0 + c);
        b2 = (1.0 + c) / 2.0;
        a0 = 1.0 + alpha;
        a1 = -2.0 * c;
        a2 = 1.0 - alpha;
    }
    else
    {
        const double s = 2.0 * std::sqrt (A) * alpha;
        if (type == 0)
        {
            b0 = A * ((A + 1.0) - (A - 1.0) * c + s);
            b1 = 2.0 * A * ((A - 1.0) - (A + 1.0) * c);
            b2 = A * ((A + 1.0) - (A - 1.0) * c - s);
            a0 = (A + 1.0) + (A - 1.0) * c + s;
            a1 = -2.0 * ((A - 1.0) + (A + 1.0) * c);
            a2 = (A + 1.0) + (A - 1.0) * c - s;
        }
        else
        {
            b0 = A * ((A + 1.0) + (A - 1.0) * c + s);
            b1 = -2.0 * A * ((A - 1.0) + (A + 1.0) * c);
            b2 = A * ((A + 1.0) + (A - 1.0) * c - s);
            a0 = (A + 1.0) - (A - 1.0) * c + s;
            a1 = 2.0 * ((A - 1.0) - (A + 1.0) * c);
            a2 = (A + 1.0) - (A - 1.0) * c - s;
        }
    }

    out[0] = (float) (b0 / a0);
    out[1] = (float) (b1 / a0);
    out[2] = (float) (b2 / a0);
    out[3] = (float) (a1 / a0);
    out[4] = (float) (a2 / a0);
}

} // namespace bramo
