#include "Spatializer.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace bramo
{

namespace
{
constexpr auto relaxed = std::memory_order_relaxed;
constexpr double pi = 3.14159265358979323846;
constexpr float degreesToRadians = (float) (pi / 180.0);

// A value that is not a number takes the lower limit.
inline float limited (float value, float lo, float hi) noexcept
{
    return value >= lo ? std::min (value, hi) : lo;
}

struct Reflection
{
    float azimuth, delayMs, gain;
};

constexpr Reflection reflectionTable[8] = {
    {-60.0f, 6.1f, 0.55f},  {70.0f, 7.3f, 0.50f},   {-120.0f, 11.2f, 0.42f}, {130.0f, 12.9f, 0.40f},
    {175.0f, 17.5f, 0.33f}, {-25.0f, 19.8f, 0.30f}, {100.0f, 23.4f, 0.27f},  {-150.0f, 27.1f, 0.25f},
};
constexpr double reflectionScale[3] = {0.6, 1.0, 1.6};
constexpr float roomReverbSize[3] = {0.22f, 0.40f, 0.62f};
constexpr float leftEar = -90.0f, rightEar = 90.0f;

// A list or an object where a number or a switch belongs reads as missing.
bool has (const juce::var& object, const juce::Identifier& key)
{
    auto* o = object.getDynamicObject();
    if (o == nullptr || !o->hasProperty (key))
        return false;
    const auto& value = o->getProperty (key);
    return !value.isMethod() && !value.isObject() && !value.isArray();
}

// What is not a number at all (a text "nan", say) reads as missing, 0.
float number (const juce::var& object, const juce::Identifier& key)
{
    const auto d = static_cast<double> (object[key]);
    if (std::isnan (d))
        return 0.0f;
    constexpr auto largest = (double) std::numeric_limits<float>::max();
    return (float) juce::jlimit (-largest, largest, d);
}

// Limited as a double first: a huge or 64-bit number clamps to the range
// instead of overflowing or wrapping into it.
int integer (const juce::var& object, const juce::Identifier& key, int lo, int hi)
{
    const auto d = static_cast<double> (object[key]);
    if (std::isnan (d))
        return juce::jlimit (lo, hi, 0);
    return (int) std::trunc (juce::jlimit ((double) lo, (double) hi, d));
}
} // namespace

Spatializer::Spatializer()
{
    // Filters for the default rate; the reflection line comes with prepare.
    erCoeff = 1.0f - std::exp (-34557.52f / (float) sampleRate);
    shelfCoeff = 1.0f - std::exp (-21991.148f / (float) sampleRate);
    applyPreset (0);
    layout.store (0, relaxed);
}

//==============================================================================
void Spatializer::prepare (double rate)
{
    sampleRate = rate;

    const auto need = (std::int64_t) 64 + (std::int64_t) std::trunc (0.08 * rate);
    std::int64_t size = 1;
    while (size < need)
        size <<= 1;
    erBuffer.assign ((size_t) size, 0.0f);
    erMask = (std::int32_t) size - 1;

    sendBuffer.fill (0.0f);
    reverbInL.fill (0.0f);
    reverbInR.fill (0.0f);
    room.prepare (rate);
    erCoeff = 1.0f - std::exp (-34557.52f / (float) rate);
    shelfCoeff = 1.0f - std::exp (-21991.148f / (float) rate);
    reset();
}

void Spatializer::reset() noexcept
{
    clearRoom();
    erWritePos = 0;
    fade = fadeStart = fadeEnd = 0.0f;
    running = false;
    lastWet = 0.0f;
}

void Spatializer::clearRoom() noexcept
{
    for (auto& c : channelRender)
    {
        for (auto& v : c.voices)
            resetVoice (v);
        c.sendLevel = 0.0f;
    }
    std::fill (erBuffer.begin(), erBuffer.end(), 0.0f);
    room.reset();
    erStateL = erStateR = 0.0f;
}

void Spatializer::resetVoice (Voice& v) noexcept
{
    v.line.fill (0.0f);
    v.writePos = 0;
    v.firstRun = true;
    v.delayL = v.delayR = 2.0f;
    v.b0L = v.b0R = 1.0f;
    v.b1L = v.b1R = v.a1L = v.a1R = 0.0f;
    v.xL1 = v.xR1 = v.yL1 = v.yR1 = 0.0f;
    v.shelfLow = 0.0f;
    v.shelfGain = v.gain = 1.0f;
}

void Spatializer::beginBlock (int numFrames) noexcept
{
    const int n = std::max (numFrames, 0);
    const bool wanted = enabled.load (relaxed) && !compareHeld.load (relaxed);
    const float step = (float) n / (float) ((double) fadeSeconds * sampleRate);

    fadeStart = fade;
    fade = wanted ? std::min (1.0f, fade + step) : std::max (0.0f, fade - step);
    fadeEnd = fade;

    if (fadeStart <= 0.0f && fade <= 0.0f)
    {
        running = false;
        return;
    }
    if (!running)
    {
        running = true;
        clearRoom();
    }
    std::fill_n (sendBuffer.begin(), std::min (n, maxBlock), 0.0f);
}

void Spatializer::renderChannel (int channel, const float* inL, const float* inR, int n, float* outL,
                                 float* outR) noexcept
{
    if (channel < 0 || channel > 7 || n < 1 || n > maxBlock)
        return;

    const auto& place = channels[(size_t) channel];
    const float theta = wrapDegrees (place.azimuth.load (relaxed));
    const float d = limited (place.distance.load (relaxed), 0.5f, 4.0f);
    const float spread = limited (place.width.load (relaxed), 0.0f, 1.0f) * 40.0f;

    const float smooth = 1.0f - std::exp (-(float) n / (float) (0.05 * sampleRate));
    const float gain = distanceGain (d);
    const float sendTarget = limited (d / 1.5f, 0.4f, 1.6f) * 0.9f;

    const float frames = (float) n;
    const float fadeStep = (fadeEnd - fadeStart) / frames;
    if (fadeStart < 1.0f || fadeEnd < 1.0f)
    {
        for (int i = 0; i < n; ++i)
        {
            const float dry = 1.0f - (fadeStart + (float) (i + 1) * fadeStep);
            outL[i] += dry * inL[i];
            outR[i] += dry * inR[i];
        }
    }

    auto& state = channelRender[(size_t) channel];
    renderVoice (state.voices[0], inL, n, wrapDegrees (theta - spread), d, gain, smooth, outL, outR);
    renderVoice (state.voices[1], inR, n, wrapDegrees (theta + spread), d, gain, smooth, outL, outR);

    const float sendStep = (sendTarget - state.sendLevel) / frames;
    for (int i = 0; i < n; ++i)
    {
        const float k = (float) (i + 1);
        const float s = state.sendLevel + k * sendStep;
        const float f = fadeStart + k * fadeStep;
        sendBuffer[(size_t) i] += (inL[i] + inR[i]) * 0.5f * s * f;
    }
    state.sendLevel = sendTarget;
}

void Spatializer::renderVoice (Voice& v, const float* in, int n, float target, float d, float gain, float smooth,
                               float* outL, float* outR) noexcept
{
    if (v.firstRun)
    {
        v.azimuth = target;
        v.gain = gain;
    }
    else
    {
        v.azimuth = wrapDegrees (v.azimuth + wrapDegrees (target - v.azimuth) * smooth);
    }

    const auto ear = earParams (v.azimuth, sampleRate);
    const float K = (float) (sampleRate / 3920.0);
    const float norm = 1.0f / (1.0f + K);
    const float b0L = (1.0f + ear.alphaL * K) * norm, b1L = (1.0f - ear.alphaL * K) * norm;
    const float b0R = (1.0f + ear.alphaR * K) * norm, b1R = (1.0f - ear.alphaR * K) * norm;
    const float a1 = (1.0f - K) * norm;

    if (v.firstRun)
    {
        v.delayL = ear.delayL;
        v.delayR = ear.delayR;
        v.b0L = b0L;
        v.b0R = b0R;
        v.b1L = b1L;
        v.b1R = b1R;
        v.a1L = v.a1R = a1;
        v.firstRun = false;
    }

    const float behind = std::max (-std::cos (v.azimuth * degreesToRadians), 0.0f);
    const float distanceCut = std::min (1.3f * std::max (d - 1.0f, 0.0f), 4.0f);
    const float gShelf = std::pow (10.0f, (-8.0f * behind - distanceCut) / 20.0f);

    const float frames = (float) n;
    const float sDelayL = (ear.delayL - v.delayL) / frames, sDelayR = (ear.delayR - v.delayR) / frames;
    const float sB0L = (b0L - v.b0L) / frames, sB0R = (b0R - v.b0R) / frames;
    const float sB1L = (b1L - v.b1L) / frames, sB1R = (b1R - v.b1R) / frames;
    const float sA1L = (a1 - v.a1L) / frames, sA1R = (a1 - v.a1R) / frames;
    const float sShelf = (gShelf - v.shelfGain) / frames;
    const float sGain = (gain - v.gain) / frames;
    const float sFade = (fadeEnd - fadeStart) / frames;

    float shelfLow = v.shelfLow, xL1 = v.xL1, yL1 = v.yL1, xR1 = v.xR1, yR1 = v.yR1;
    auto writePos = v.writePos;
    for (int i = 0; i < n; ++i)
    {
        const float k = (float) (i + 1);
        const float x = in[i];
        shelfLow += shelfCoeff * (x - shelfLow);
        v.line[writePos] = x + (x - shelfLow) * (v.shelfGain + k * sShelf - 1.0f);

        const float level = (v.gain + k * sGain) * (fadeStart + k * sFade);
        const float base = (float) writePos;

        const float valueL = readCubic (v.line, base - (v.delayL + k * sDelayL));
        const float yL = (v.b0L + k * sB0L) * valueL + (v.b1L + k * sB1L) * xL1 - (v.a1L + k * sA1L) * yL1;
        xL1 = valueL;
        yL1 = yL;
        outL[i] += yL * level;

        const float valueR = readCubic (v.line, base - (v.delayR + k * sDelayR));
        const float yR = (v.b0R + k * sB0R) * valueR + (v.b1R + k * sB1R) * xR1 - (v.a1R + k * sA1R) * yR1;
        xR1 = valueR;
        yR1 = yR;
        outR[i] += yR * level;

        writePos = (writePos + 1) & (Voice::lineSize - 1);
    }
    v.writePos = writePos;
    v.shelfLow = shelfLow;
    v.xL1 = xL1;
    v.yL1 = yL1;
    v.xR1 = xR1;
    v.yR1 = yR1;

    v.delayL = ear.delayL;
    v.delayR = ear.delayR;
    v.b0L = b0L;
    v.b0R = b0R;
    v.b1L = b1L;
    v.b1R = b1R;
    v.a1L = v.a1R = a1;
    v.shelfGain = gShelf;
    v.gain = gain;
}

void Spatializer::mixInto (float* outL, float* outR, int n) noexcept
{
    if (!running || n < 1 || n > maxBlock || erBuffer.empty())
        return;

    const float wet = limited (reflections.load (relaxed) * 0.01f, 0.0f, 1.0f);
    const int r = juce::jlimit (0, 2, (int) roomSize.load (relaxed));

    std::int32_t tapL[8], tapR[8];
    float gainL[8], gainR[8];
    for (int k = 0; k < 8; ++k)
    {
        const auto& reflection = reflectionTable[k];
        const auto ear = earParams (reflection.azimuth, sampleRate);
        const auto base =
            (std::int32_t) std::round ((double) reflection.delayMs * reflectionScale[r] * 0.001 * sampleRate);
        tapL[k] = std::min ((std::int32_t) std::round (ear.delayL - 2.0f) + base, erMask - 1);
        tapR[k] = std::min ((std::int32_t) std::round (ear.delayR - 2.0f) + base, erMask - 1);
        gainL[k] = ((std::cos (earAngle (reflection.azimuth, leftEar) * degreesToRadians) + 1.0f) * 0.325f + 0.35f) *
                   reflection.gain;
        gainR[k] = ((std::cos (earAngle (reflection.azimuth, rightEar) * degreesToRadians) + 1.0f) * 0.325f + 0.35f) *
                   reflection.gain;
    }

    std::copy_n (sendBuffer.begin(), n, reverbInL.begin());
    std::copy_n (sendBuffer.begin(), n, reverbInR.begin());
    room.process (reverbInL.data(), reverbInR.data(), n, roomReverbSize[r], 0.55f, 1.0f, 1.0f);

    const float wetStep = (wet - lastWet) / (float) n;
    float* line = erBuffer.data();
    for (int i = 0; i < n; ++i)
    {
        line[erWritePos] = sendBuffer[(size_t) i];
        float eL = 0.0f, eR = 0.0f;
        for (int k = 0; k < 8; ++k)
        {
            eL += gainL[k] * line[(erWritePos - tapL[k]) & erMask];
            eR += gainR[k] * line[(erWritePos - tapR[k]) & erMask];
        }
        erStateL += erCoeff * (eL - erStateL);
        erStateR += erCoeff * (eR - erStateR);
        erWritePos = (erWritePos + 1) & erMask;

        const float w = lastWet + (float) (i + 1) * wetStep;
        outL[i] += (reverbInL[(size_t) i] * 1.5f + erStateL * 2.2f) * w;
        outR[i] += (reverbInR[(size_t) i] * 1.5f + erStateR * 2.2f) * w;
    }
    lastWet = wet;
}

//==============================================================================
float Spatializer::earAngle (float azimuth, float earAxis) noexcept
{
    return std::abs (wrapDegrees (azimuth - earAxis));
}

double Spatializer::itdSeconds (float earAngleDegrees) noexcept
{
    const double x = (double) earAngleDegrees * pi / 180.0;
    const double path = x < pi / 2.0 ? 1.0 - std::cos (x) : x - pi / 2.0 + 1.0;
    return path * 0.00025510203;
}

float Spatializer::headShadowAlpha (float earAngleDegrees) noexcept
{
    return (float) (1.05 + 0.95 * std::cos ((double) earAngleDegrees / 150.0 * pi));
}

Spatializer::EarParams Spatializer::earParams (float azimuth, double rate) noexcept
{
    const float psiL = earAngle (azimuth, leftEar), psiR = earAngle (azimuth, rightEar);
    const double tL = itdSeconds (psiL), tR = itdSeconds (psiR);
    const double nearest = std::min (tL, tR);
    return {(float) ((tL - nearest) * rate + 2.0), (float) ((tR - nearest) * rate + 2.0), headShadowAlpha (psiL),
            headShadowAlpha (psiR)};
}

float Spatializer::distanceGain (float d) noexcept
{
    const float base = d < 1.0f ? std::sqrt (d) : std::pow (d, 0.85f);
    return 0.7071f / base;
}

float Spatializer::readCubic (const std::array<float, Voice::lineSize>& line, float position) noexcept
{
    // Shifted up by one line length so that truncation is the floor.
    const float p = position + (float) Voice::lineSize;
    const int j = (int) p;
    const float t = p - (float) j;
    constexpr int mask = Voice::lineSize - 1;
    const float ym1 = line[(size_t) ((j - 1) & mask)];
    const float y0 = line[(size_t) (j & mask)];
    const float y1 = line[(size_t) ((j + 1) & mask)];
    const float y2 = line[(size_t) ((j + 2) & mask)];
    const float c0 = y0;
    const float c1 = 0.5f * (y1 - ym1);
    const float c2 = ym1 - 2.5f * y0 + 2.0f * y1 - 0.5f * y2;
    const float c3 = 0.5f * (y2 - ym1) + 1.5f * (y0 - y1);
    return ((c3 * t + c2) * t + c1) * t + c0;
}

float Spatializer::wrapDegrees (float degrees) noexcept
{
    if (!std::isfinite (degrees))
        return 0.0f;
    // In double, so an angle inside the range comes back bit for bit.
    auto x = std::fmod ((double) degrees + 180.0, 360.0);
    if (x < 0.0)
        x += 360.0;
    return (float) (x - 180.0);
}

void Spatializer::applyPreset (int layoutIndex)
{
    layoutIndex = juce::jlimit (0, numLayouts - 1, layoutIndex);
    layout.store (layoutIndex, relaxed);

    for (int i = 0; i < 8; ++i)
    {
        auto& c = channels[(size_t) i];
        switch (layoutIndex)
        {
            case 0:
                c.azimuth.store (-80.0f + (float) i * 22.857143f, relaxed);
                c.distance.store (2.0f, relaxed);
                c.width.store (0.4f, relaxed);
                break;
            case 1:
                c.azimuth.store (wrapDegrees ((float) i * 45.0f), relaxed);
                c.distance.store (1.8f, relaxed);
                c.width.store (0.3f, relaxed);
                break;
            default:
                c.azimuth.store (0.0f, relaxed);
                c.distance.store (1.2f, relaxed);
                c.width.store (1.0f, relaxed);
                break;
        }
    }
}

void Spatializer::storeCustomLayout()
{
    for (size_t i = 0; i < 8; ++i)
        customLayout[i] = {channels[i].azimuth.load (relaxed), channels[i].distance.load (relaxed),
                           channels[i].width.load (relaxed)};
    hasCustomLayout = true;
    layout.store (customLayoutIndex, relaxed);
}

bool Spatializer::applyCustomLayout()
{
    if (!hasCustomLayout)
        return false;
    for (size_t i = 0; i < 8; ++i)
    {
        channels[i].azimuth.store (customLayout[i].azimuth, relaxed);
        channels[i].distance.store (customLayout[i].distance, relaxed);
        channels[i].width.store (customLayout[i].width, relaxed);
    }
    layout.store (customLayoutIndex, relaxed);
    return true;
}

juce::var Spatializer::writeJson() const
{
    auto* o = new juce::DynamicObject();
    o->setProperty ("acik", enabled.load (relaxed));
    o->setProperty ("bus", (int) bus.load (relaxed));
    o->setProperty ("yanki", (double) reflections.load (relaxed));
    o->setProperty ("boyut", (int) roomSize.load (relaxed));

    juce::Array<juce::var> places;
    for (const auto& c : channels)
    {
        auto* p = new juce::DynamicObject();
        p->setProperty ("aci", (double) c.azimuth.load (relaxed));
        p->setProperty ("mesafe", (double) c.distance.load (relaxed));
        p->setProperty ("genislik", (double) c.width.load (relaxed));
        p->setProperty ("dahil", c.included.load (relaxed));
        places.add (juce::var (p));
    }
    o->setProperty ("kanallar", places);
    o->setProperty ("hazir", (int) layout.load (relaxed));

    if (hasCustomLayout)
    {
        juce::Array<juce::var> custom;
        for (const auto& slot : customLayout)
        {
            auto* p = new juce::DynamicObject();
            p->setProperty ("aci", (double) slot.azimuth);
            p->setProperty ("mesafe", (double) slot.distance);
            p->setProperty ("genislik", (double) slot.width);
            custom.add (juce::var (p));
        }
        o->setProperty ("benim", custom);
    }
    return juce::var (o);
}

void Spatializer::readJson (const juce::var& v)
{
    if (v.getDynamicObject() == nullptr) // JUCE counts a list as an object too
        return;

    enabled.store (has (v, "acik") && (bool) v["acik"], relaxed);
    bus.store (integer (v, "bus", 0, 3), relaxed);
    if (has (v, "yanki") && !std::isnan (static_cast<double> (v["yanki"])))
        reflections.store (juce::jlimit (0.0f, 100.0f, number (v, "yanki")), relaxed);
    if (has (v, "boyut"))
        roomSize.store (integer (v, "boyut", 0, 2), relaxed);

    if (auto* places = v["kanallar"].getArray())
    {
        for (int i = 0; i < juce::jmin (places->size(), 8); ++i)
        {
            const auto& p = places->getReference (i);
            auto& c = channels[(size_t) i];
            c.azimuth.store (wrapDegrees (number (p, "aci")), relaxed);
            c.distance.store (juce::jlimit (0.5f, 4.0f, number (p, "mesafe")), relaxed);
            c.width.store (juce::jlimit (0.0f, 1.0f, number (p, "genislik")), relaxed);
            c.included.store (has (p, "dahil") ? (bool) p["dahil"] : true, relaxed);
        }
    }

    auto chosen = integer (v, "hazir", 0, customLayoutIndex);

    hasCustomLayout = false;
    if (auto* custom = v["benim"].getArray())
    {
        for (int i = 0; i < juce::jmin (custom->size(), 8); ++i)
        {
            const auto& p = custom->getReference (i);
            customLayout[(size_t) i] = {wrapDegrees (number (p, "aci")),
                                        juce::jlimit (0.5f, 4.0f, number (p, "mesafe")),
                                        juce::jlimit (0.0f, 1.0f, number (p, "genislik"))};
        }
        hasCustomLayout = !custom->isEmpty();
    }

    if (chosen == customLayoutIndex && !hasCustomLayout)
        chosen = 0;
    layout.store (chosen, relaxed);
}

} // namespace bramo
