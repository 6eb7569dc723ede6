/*
 * Places stereo channels around the listener's head and adds the mix into a stereo output. For
 * each block beginBlock has to come first, since it sets the fade ramp and clears the mono send;
 * renderChannel then adds one channel's direct sound and its share of the send, and mixInto
 * finally turns the collected send into reverb and reflections. Between blocks the render state
 * keeps the last value of each ramp, so the next block starts where this one ended. Settings
 * arrive through relaxed atomics, while the layout and JSON methods read and write those settings
 * without touching the render state. prepare must run before mixInto can add anything, because it
 * sizes the reflection line.
 */
#include "Spatializer.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

namespace bramo
{

namespace
{
// Each setting is meaningful alone, so no ordering is asked for; a reader may briefly see a new
// azimuth beside an old distance.
constexpr auto relaxed = std::memory_order_relaxed;
constexpr double pi = 3.14159265358979323846;
constexpr float degreesToRadians = (float) (pi / 180.0);

// A value that is not a number takes the lower limit.
inline float limited (float value, float lo, float hi) noexcept
{
    // Comparisons with NaN are false, so NaN falls to lo here, where a plain clamp could let it
    // through into the filter states.
    return value >= lo ? std::min (value, hi) : lo;
}

struct Reflection
{
    float azimuth, delayMs, gain;
};

// Delays are for the middle room size. The longest, scaled for the largest room, is 27.1 * 1.6 =
// 43.36 ms, which fits the 80 ms that prepare reserves.
constexpr Reflection reflectionTable[8] = {
    { -60.0f, 6.1f, 0.55f },  { 70.0f, 7.3f, 0.50f },   { -120.0f, 11.2f, 0.42f }, { 130.0f, 12.9f, 0.40f },
    { 175.0f, 17.5f, 0.33f }, { -25.0f, 19.8f, 0.30f }, { 100.0f, 23.4f, 0.27f },  { -150.0f, 27.1f, 0.25f },
};
// Indexed by roomSize, as is roomReverbSize, so both tables need an entry for each value that
// readJson and mixInto admit (0..2).
constexpr double reflectionScale[3] = { 0.6, 1.0, 1.6 };
constexpr float roomReverbSize[3] = { 0.22f, 0.40f, 0.62f };
constexpr float leftEar = -90.0f, rightEar = 90.0f;

// A list or an object where a number or a switch belongs reads as missing.
bool has (const juce::var& object, const juce::Identifier& key)
{
    auto* o = object.getDynamicObject();
    if (o == nullptr || ! o->hasProperty (key))
        return false;
    const auto& value = o->getProperty (key);
    return ! value.isMethod() && ! value.isObject() && ! value.isArray();
}

// What is not a number at all (a text "nan", say) reads as missing, 0.
float number (const juce::var& object, const juce::Identifier& key)
{
    // A missing key converts to 0 as well, so callers that need to tell "missing" from "zero" ask
    // has() first.
    const auto d = static_cast<double> (object[key]);
    if (std::isnan (d))
        return 0.0f;
    // Converting a double beyond the float range is undefined, so infinities and huge values stop
    // at the largest finite float.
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
    // Clamping comes before the cast and the fraction is dropped: in the range 0..3, 2.9 gives 2
    // and 1e12 gives 3.
    return (int) std::trunc (juce::jlimit ((double) lo, (double) hi, d));
}
} // namespace

// Leaves a usable set of positions and one-pole coefficients, but erBuffer stays empty, which
// makes mixInto return at once until prepare has run.
Spatializer::Spatializer()
{
    // Filters for the default rate; the reflection line comes with prepare.
    erCoeff = 1.0f - std::exp (-34557.52f / (float) sampleRate);
    shelfCoeff = 1.0f - std::exp (-21991.148f / (float) sampleRate);
    applyPreset (0);
    layout.store (0, relaxed);
}

// Wraps each index with the mask and so needs no guard samples. The position may be as low as
// -lineSize: -0.25 becomes 511.75, so j = 511, t = 0.75 and the neighbours are 510, 511, 0 and 1.
float Spatializer::readCubic (const Voice::Line& line, float position) noexcept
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
    // The cubic passes through y0 at t = 0 and y1 at t = 1; ym1 and y2 only shape the slopes,
    // which keeps neighbouring pieces joined smoothly.
    const float c0 = y0;
    const float c1 = 0.5f * (y1 - ym1);
    const float c2 = ym1 - 2.5f * y0 + 2.0f * y1 - 0.5f * y2;
    const float c3 = 0.5f * (y2 - ym1) + 1.5f * (y0 - y1);
    return ((c3 * t + c2) * t + c1) * t + c0;
}

float Spatializer::wrapDegrees (float degrees) noexcept
{
    // Infinity or NaN would make fmod return NaN and spread into every later azimuth, so straight
    // ahead is taken instead.
    if (! std::isfinite (degrees))
        return 0.0f;
    // In double, so an angle inside the range comes back bit for bit.
    auto x = std::fmod ((double) degrees + 180.0, 360.0);
    // fmod keeps the sign of its input, hence the correction: -190 gives -10, then 350, then 170.
    // The result lies in -180 up to but not including 180, so 180 itself comes back as -180.
    if (x < 0.0)
        x += 360.0;
    return (float) (x - 180.0);
}

void Spatializer::applyPreset (int layoutIndex)
{
    // The custom index 3 is clamped to 2 here and does not select the custom layout;
    // applyCustomLayout does that.
    layoutIndex = juce::jlimit (0, numLayouts - 1, layoutIndex);
    layout.store (layoutIndex, relaxed);

    for (int i = 0; i < 8; ++i)
    {
        auto& c = channels[(size_t) i];
        switch (layoutIndex)
        {
            case 0:
                // Eight places spread evenly from -80 to 80 degrees: the step is 160 / 7.
                c.azimuth.store (-80.0f + (float) i * 22.857143f, relaxed);
                c.distance.store (2.0f, relaxed);
                c.width.store (0.4f, relaxed);
                break;
            case 1:
                // A full circle in 45 degree steps; channel 4 lands at 180, stored as -180, and
                // channel 7 at -45.
                c.azimuth.store (wrapDegrees ((float) i * 45.0f), relaxed);
                c.distance.store (1.8f, relaxed);
                c.width.store (0.3f, relaxed);
                break;
            default:
                c.azimuth.store (0.0f, relaxed);
                c.distance.store (1.2f, relaxed);
                // Everything sits straight ahead, and full width puts the two sides of each
                // channel 40 degrees apart from the centre in renderChannel.
                c.width.store (1.0f, relaxed);
                break;
        }
    }
}

// customLayout and hasCustomLayout are plain fields, so this, applyCustomLayout, writeJson and
// readJson must share one thread.
void Spatializer::storeCustomLayout()
{
    for (size_t i = 0; i < 8; ++i)
        customLayout[i] = { channels[i].azimuth.load (relaxed), channels[i].distance.load (relaxed),
                            channels[i].width.load (relaxed) };
    hasCustomLayout = true;
    layout.store (customLayoutIndex, relaxed);
}

bool Spatializer::applyCustomLayout()
{
    // Without a stored layout neither the positions nor the selected index change.
    if (! hasCustomLayout)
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
    // DynamicObject is reference counted: the var made from the raw pointer on return takes
    // ownership, and the same holds for each place below.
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

    // The key is written only when a custom layout exists, because its presence is what readJson
    // uses to restore hasCustomLayout.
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

// Missing entries are not all treated alike: the on switch falls to off and the bus to 0, whereas
// the reflection level and room size keep their current values. Channels past the end of the saved
// list keep their places.
void Spatializer::readJson (const juce::var& v)
{
    if (v.getDynamicObject() == nullptr) // JUCE counts a list as an object too
        return;

    enabled.store (has (v, "acik") && (bool) v["acik"], relaxed);
    bus.store (integer (v, "bus", 0, 3), relaxed);
    // number() would turn NaN into 0 and mute the reflections, so NaN is caught here and the
    // current level stays.
    if (has (v, "yanki") && ! std::isnan (static_cast<double> (v["yanki"])))
        reflections.store (juce::jlimit (0.0f, 100.0f, number (v, "yanki")), relaxed);
    if (has (v, "boyut"))
        roomSize.store (integer (v, "boyut", 0, 2), relaxed);

    if (auto* places = v["kanallar"].getArray())
    {
        for (int i = 0; i < juce::jmin (places->size(), 8); ++i)
        {
            const auto& p = places->getReference (i);
            auto& c = channels[(size_t) i];
            // A place without these keys reads as zeros and is then limited: azimuth 0, distance
            // 0.5, width 0.
            c.azimuth.store (wrapDegrees (number (p, "aci")), relaxed);
            c.distance.store (juce::jlimit (0.5f, 4.0f, number (p, "mesafe")), relaxed);
            c.width.store (juce::jlimit (0.0f, 1.0f, number (p, "genislik")), relaxed);
            c.included.store (has (p, "dahil") ? (bool) p["dahil"] : true, relaxed);
        }
    }

    // The index only records which layout is selected; the positions come from the channel list
    // above and no preset is applied.
    auto chosen = integer (v, "hazir", 0, customLayoutIndex);

    // Cleared first, so loading a form without a custom list forgets the one held before.
    hasCustomLayout = false;
    if (auto* custom = v["benim"].getArray())
    {
        for (int i = 0; i < juce::jmin (custom->size(), 8); ++i)
        {
            const auto& p = custom->getReference (i);
            customLayout[(size_t) i] = { wrapDegrees (number (p, "aci")),
                                         juce::jlimit (0.5f, 4.0f, number (p, "mesafe")),
                                         juce::jlimit (0.0f, 1.0f, number (p, "genislik")) };
        }
        // Any non-empty list counts as stored. With fewer than eight entries the remaining slots
        // keep their earlier values.
        hasCustomLayout = ! custom->isEmpty();
    }

    // Index 3 must not be selected with nothing behind it, so it falls back to the first layout.
    if (chosen == customLayoutIndex && ! hasCustomLayout)
        chosen = 0;
    layout.store (chosen, relaxed);
}

//==============================================================================
void Spatializer::prepare (double rate)
{
    sampleRate = rate;

    // Rounded up to a power of two so that a mask can wrap the index, even a negative one. At 48
    // kHz 64 + 3840 = 3904 samples are needed, giving a line of 4096 and a mask of 4095.
    const auto need = (std::int64_t) 64 + (std::int64_t) std::trunc (0.08 * rate);
    std::int64_t size = 1;
    while (size < need)
        size <<= 1;
    erBuffer.assign ((size_t) size, 0.0f);
    erMask = (std::int32_t) size - 1;

    sendBuffer.fill (0.0f);
    reverbInL.fill (0.0f);
    reverbInR.fill (0.0f);
    room.prepare ({ rate, maxBlock, 2 });
    erCoeff = 1.0f - std::exp (-34557.52f / (float) rate);
    shelfCoeff = 1.0f - std::exp (-21991.148f / (float) rate);

    // The reflections' taps and gains depend only on the rate and the room size.
    for (int k = 0; k < 8; ++k)
    {
        const auto& reflection = reflectionTable[k];
        const auto ear = earParams (reflection.azimuth, rate);
        for (int size = 0; size < 3; ++size)
        {
            // At 48 kHz and middle size the first reflection, 6.1 ms, gives 292.8, rounded to 293
            // samples. It comes from -60 degrees, where the right ear hears it 23.4 samples later,
            // so its taps are 293 left and 316 right.
            const auto base =
                (std::int32_t) std::round ((double) reflection.delayMs * reflectionScale[size] * 0.001 * rate);
            // earParams adds 2 samples for the interpolator; these taps read whole samples, so
            // that offset is taken off again. The upper limit keeps a tap inside the line.
            erTapsL[(size_t) size][(size_t) k] =
                std::min ((std::int32_t) std::round (ear.delayL - 2.0f) + base, erMask - 1);
            erTapsR[(size_t) size][(size_t) k] =
                std::min ((std::int32_t) std::round (ear.delayR - 2.0f) + base, erMask - 1);
        }
        // The directional factor runs from 1 facing the ear to 0.35 facing away. For the
        // reflection at -60 degrees the left ear is 30 degrees off, giving 0.956 * 0.55 = 0.526,
        // and the right ear gets 0.394 * 0.55 = 0.216.
        erGainsL[(size_t) k] =
            ((std::cos (earAngle (reflection.azimuth, leftEar) * degreesToRadians) + 1.0f) * 0.325f + 0.35f)
            * reflection.gain;
        erGainsR[(size_t) k] =
            ((std::cos (earAngle (reflection.azimuth, rightEar) * degreesToRadians) + 1.0f) * 0.325f + 0.35f)
            * reflection.gain;
    }
    // Comes last, since delay lines and filter states filled at another rate have no meaning at
    // the new one.
    reset();
}

// Returns to the silent, faded-out state; if the effect is enabled, the next beginBlock starts a
// new fade from 0.
void Spatializer::reset() noexcept
{
    clearRoom();
    erWritePos = 0;
    fade = fadeStart = fadeEnd = 0.0f;
    running = false;
    lastWet = 0.0f;
}

// Erases all sound memory but leaves fade, running and lastWet alone, so beginBlock can call it in
// the middle of starting up. The reflection line keeps its size, and its write position needs no
// reset because every sample is zero.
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
    v.line.fill (0.0f); // the mirrored head too
    v.writePos = 0;
    // Makes steerVoice jump straight to its direction, which is why azimuth needs no value here.
    v.firstRun = true;
    v.delayL = v.delayR = 2.0f;
    v.b0L = v.b0R = 1.0f;
    v.b1L = v.b1R = v.a1L = v.a1R = 0.0f;
    v.xL1 = v.xR1 = v.yL1 = v.yR1 = 0.0f;
    v.shelfLow = 0.0f;
    v.shelfGain = v.gain = 1.0f;
}

// Call once per block: every call moves the fade on, and the later stages ramp from fadeStart to
// fadeEnd. A full fade takes 0.12 s, so at 48 kHz a 480-frame block moves it by 480 / 5760, about
// 0.083.
void Spatializer::beginBlock (int numFrames) noexcept
{
    const int n = std::max (numFrames, 0);
    const bool wanted = enabled.load (relaxed) && ! compareHeld.load (relaxed);
    const float step = (float) ((double) n / (fadeSeconds * sampleRate));

    fadeStart = fade;
    fade = wanted ? std::min (1.0f, fade + step) : std::max (0.0f, fade - step);
    fadeEnd = fade;

    // Both ends must be 0, so the block in which the fade reaches 0 is still rendered and only the
    // next one stops.
    if (fadeStart <= 0.0f && fade <= 0.0f)
    {
        running = false;
        return;
    }
    if (! running)
    {
        running = true;
        // What the lines and reverb held when the effect stopped would otherwise sound again at
        // the restart.
        clearRoom();
    }
    // Channels add to the send, so it has to start each block at zero.
    std::fill_n (sendBuffer.begin(), std::min (n, maxBlock), 0.0f);
}

// Adds to outL and outR, so the caller prepares their contents. The outputs must not overlap the
// inputs, because the dry part is written before the voices read inL and inR. An invalid channel
// or block size adds nothing.
void Spatializer::renderChannel (int channel, const float* inL, const float* inR, int n, float* outL,
                                 float* outR) noexcept
{
    if (channel < 0 || channel > 7 || n < 1 || n > maxBlock)
        return;

    const auto& place = channels[(size_t) channel];
    const float theta = wrapDegrees (place.azimuth.load (relaxed));
    const float d = limited (place.distance.load (relaxed), 0.5f, 4.0f);
    // Half the opening angle: width 0.4 places the two sides 16 degrees left and right of the
    // centre.
    const float spread = limited (place.width.load (relaxed), 0.0f, 1.0f) * 40.0f;

    // The exponential makes the speed independent of block length: two blocks of 240 frames cover
    // as much of the way to a fixed target as one of 480. At 48 kHz, 480 frames cover 1 -
    // exp(-0.2), about 18 percent.
    const float smooth = 1.0f - std::exp (-(float) n / (float) (0.05 * sampleRate));
    const float gain = distanceGain (d);
    // The send grows with distance while the direct gain falls, so far sources sound more of the
    // room. It is 0.9 at distance 1.5 and stays within 0.36..1.44.
    const float sendTarget = limited (d / 1.5f, 0.4f, 1.6f) * 0.9f;

    const float frames = (float) n;
    const float fadeStep = (fadeEnd - fadeStart) / frames;
    if (fadeStart < 1.0f || fadeEnd < 1.0f)
    {
        for (int i = 0; i < n; ++i)
        {
            // Complements the fade applied to the voices in renderVoices, so the two weights sum
            // to 1. Counting from i + 1 makes the last frame land on fadeEnd, where the next block
            // continues.
            const float dry = 1.0f - (fadeStart + (float) (i + 1) * fadeStep);
            outL[i] += dry * inL[i];
            outR[i] += dry * inR[i];
        }
    }

    auto& state = channelRender[(size_t) channel];
    // Steering must precede rendering: on a voice's first run it also fills in the values that
    // renderVoices ramps from.
    const auto target0 = steerVoice (state.voices[0], wrapDegrees (theta - spread), d, gain, smooth);
    const auto target1 = steerVoice (state.voices[1], wrapDegrees (theta + spread), d, gain, smooth);
    renderVoices (state.voices[0], state.voices[1], target0, target1, inL, inR, n, outL, outR);

    const float sendStep = (sendTarget - state.sendLevel) / frames;
    for (int i = 0; i < n; ++i)
    {
        const float k = (float) (i + 1);
        const float s = state.sendLevel + k * sendStep;
        const float f = fadeStart + k * fadeStep;
        // The fade goes into the send itself, so mixInto applies none of its own.
        sendBuffer[(size_t) i] += (inL[i] + inR[i]) * 0.5f * s * f;
    }
    state.sendLevel = sendTarget;
}

// The voice's delays and head filter set to the target's.
[[gnu::always_inline]] inline void Spatializer::takeFilterTargets (Voice& v, const VoiceTarget& t) noexcept
{
    v.delayL = t.delayL;
    v.delayR = t.delayR;
    v.b0L = t.b0L;
    v.b0R = t.b0R;
    v.b1L = t.b1L;
    v.b1R = t.b1R;
    // One value serves both ears, as the pole depends only on the sample rate and not on the
    // direction.
    v.a1L = v.a1R = t.a1;
}

Spatializer::VoiceTarget Spatializer::steerVoice (Voice& v, float target, float d, float gain, float smooth) noexcept
{
    if (v.firstRun)
    {
        v.azimuth = target;
        v.gain = gain;
    }
    else
    {
        // Wrapping the difference picks the shorter way round: from 170 towards -170 it is 20
        // degrees, not -340, so with smooth 0.18 the voice moves to 173.6.
        v.azimuth = wrapDegrees (v.azimuth + wrapDegrees (target - v.azimuth) * smooth);
    }

    const auto ear = earParams (v.azimuth, sampleRate);
    // With these coefficients the filter's gain is 1 at 0 Hz for any alpha, since b0 + b1 = 1 +
    // a1, and equals alpha at half the sample rate. Alpha thus brightens or dulls an ear without
    // changing its bass.
    const float K = (float) (sampleRate / 3920.0);
    const float norm = 1.0f / (1.0f + K);
    VoiceTarget t;
    t.delayL = ear.delayL;
    t.delayR = ear.delayR;
    t.b0L = (1.0f + ear.alphaL * K) * norm;
    t.b1L = (1.0f - ear.alphaL * K) * norm;
    t.b0R = (1.0f + ear.alphaR * K) * norm;
    t.b1R = (1.0f - ear.alphaR * K) * norm;
    t.a1 = (1.0f - K) * norm;

    if (v.firstRun)
    {
        // Start and target become equal, so the first block does not sweep in from the
        // pass-through defaults. The shelf gain is left out and ramps from its reset value of 1.
        takeFilterTargets (v, t);
        v.firstRun = false;
    }

    // Zero anywhere in the front half, rising to 1 directly behind. A source behind at distance 2
    // gets -8 - 1.3 = -9.3 before dbToGain.
    const float behind = std::max (-std::cos (v.azimuth * degreesToRadians), 0.0f);
    const float distanceCut = std::min (1.3f * std::max (d - 1.0f, 0.0f), 4.0f);
    t.shelfGain = dbToGain (-8.0f * behind - distanceCut);
    t.gain = gain;
    return t;
}

namespace
{
// Four lanes: the left and right ear of voice 0, then of voice 1. GCC's and
// Clang's vector types map to SSE here and to plain code where there is none.
using F4 = float __attribute__ ((vector_size (16)));
using I4 = std::int32_t __attribute__ ((vector_size (16)));

inline F4 splat (float x) noexcept
{
    return F4 { x, x, x, x };
}

inline F4 load4 (const float* p) noexcept
{
    F4 r;
    // The read may start at any sample, so a copy is used rather than an aligned vector load.
    std::memcpy (&r, p, sizeof (r));
    return r;
}

// The ramp of every lane from its value of the previous block to its new one.
struct Ramp4
{
    // Evaluated from k instead of by repeated addition, so rounding does not pile up; k runs from
    // 1 to frames and ends on the new value.
    F4 from, step;
    Ramp4 (F4 previous, F4 next, float frames) noexcept : from (previous), step ((next - previous) / splat (frames)) {}
    F4 at (F4 k) const noexcept { return from + k * step; }
};

constexpr std::uint32_t lineMask = Spatializer::Voice::lineSize - 1;

// Both voices' shelf over the block: its coefficient and each voice's gain ramp.
struct ShelfRamps
{
    float coeff, gain0, step0, gain1, step1;
};

// The shelf of both inputs over frames start .. end - 1, written into the lines
// from positions p0 and p1 on; low0 and low1 are the shelves' states.
[[gnu::always_inline]] inline void shelveIntoLines (const float* in0, const float* in1, int start, int end,
                                                    const ShelfRamps& shelf, float& low0, float& low1, float* line0,
                                                    float* line1, std::uint32_t p0, std::uint32_t p1) noexcept
{
    using Voice = Spatializer::Voice;
    for (int i = start; i < end; ++i)
    {
        const float k = (float) (i + 1);
        const float x0 = in0[i], xs1 = in1[i];
        // low follows the low part of the input and x - low is the rest. Only that rest is scaled:
        // a gain of 1 leaves the sample as it was, and 0.5 halves the part above low.
        low0 += shelf.coeff * (x0 - low0);
        low1 += shelf.coeff * (xs1 - low1);
        const float w0 = x0 + (x0 - low0) * (shelf.gain0 + k * shelf.step0 - 1.0f);
        const float w1 = xs1 + (xs1 - low1) * (shelf.gain1 + k * shelf.step1 - 1.0f);
        line0[p0] = w0;
        line1[p1] = w1;
        // Keeps the repeated head in step with positions 0..2. Without it, a four-sample read
        // starting at 511 would pick up old values from 512..514.
        if (p0 < Voice::lineGuard)
            line0[Voice::lineSize + p0] = w0;
        if (p1 < Voice::lineGuard)
            line1[Voice::lineSize + p1] = w1;
        p0 = (p0 + 1) & lineMask;
        p1 = (p1 + 1) & lineMask;
    }
}

} // namespace

// What a voice keeps for the next block: where its line and filters are, and
// the targets it ramped to.
[[gnu::always_inline]] inline void Spatializer::settleVoice (Voice& v, const VoiceTarget& t, std::uint32_t pos,
                                                             float low, float xl, float xr, float yl, float yr) noexcept
{
    // The azimuth is not stored here because steerVoice has already moved it.
    v.writePos = pos;
    v.shelfLow = low;
    v.xL1 = xl;
    v.xR1 = xr;
    v.yL1 = yl;
    v.yR1 = yr;
    takeFilterTargets (v, t);
    v.shelfGain = t.shelfGain;
    v.gain = t.gain;
}

// Expects targets from steerVoice for this same block and adds to the outputs. Lane order
// throughout is voice 0 left, voice 0 right, voice 1 left, voice 1 right.
void Spatializer::renderVoices (Voice& v0, Voice& v1, const VoiceTarget& t0, const VoiceTarget& t1, const float* in0,
                                const float* in1, int n, float* outL, float* outR) noexcept
{
    const float frames = (float) n;
    const Ramp4 delay (F4 { v0.delayL, v0.delayR, v1.delayL, v1.delayR },
                       F4 { t0.delayL, t0.delayR, t1.delayL, t1.delayR }, frames);
    const Ramp4 b0 (F4 { v0.b0L, v0.b0R, v1.b0L, v1.b0R }, F4 { t0.b0L, t0.b0R, t1.b0L, t1.b0R }, frames);
    const Ramp4 b1 (F4 { v0.b1L, v0.b1R, v1.b1L, v1.b1R }, F4 { t0.b1L, t0.b1R, t1.b1L, t1.b1R }, frames);
    const Ramp4 a1 (F4 { v0.a1L, v0.a1R, v1.a1L, v1.a1R }, splat (t0.a1), frames);
    const Ramp4 gain (F4 { v0.gain, v0.gain, v1.gain, v1.gain }, F4 { t0.gain, t0.gain, t1.gain, t1.gain }, frames);
    const ShelfRamps shelf { shelfCoeff, v0.shelfGain, (t0.shelfGain - v0.shelfGain) / frames, v1.shelfGain,
                             (t1.shelfGain - v1.shelfGain) / frames };
    const float fade0 = fadeStart, fadeStep = (fadeEnd - fadeStart) / frames;

    F4 x1 { v0.xL1, v0.xR1, v1.xL1, v1.xR1 };
    F4 y1 { v0.yL1, v0.yR1, v1.yL1, v1.yR1 };
    float low0 = v0.shelfLow, low1 = v1.shelfLow;
    std::uint32_t pos0 = v0.writePos, pos1 = v1.writePos;
    float* line0 = v0.line.data();
    float* line1 = v1.line.data();

    // In segments: the shelf writes a whole segment into the lines before it is
    // read back, so no read waits on the store just made. That reads the same
    // values as sample by sample because a segment plus the longest delay (130
    // samples at 192 kHz) stays well within the line.
    constexpr int segment = 128;
    for (int start = 0; start < n; start += segment)
    {
        const int end = std::min (n, start + segment);
        // Takes the write positions by value; pos0 and pos1 advance in the loop below instead,
        // where they mark the sample each read is measured from.
        shelveIntoLines (in0, in1, start, end, shelf, low0, low1, line0, line1, pos0, pos1);

        for (int i = start; i < end; ++i)
        {
            const float k = (float) (i + 1);
            const F4 k4 = splat (k);
            const F4 dl = delay.at (k4);
            const I4 whole = __builtin_convertvector(dl, I4); // delays are positive: truncation is the floor
            const F4 frac = dl - __builtin_convertvector(whole, F4);
            // The comparison yields -1 for true, which is used as a number below. Delay 2.25 gives
            // t = 0.75 and a first point at written - 4; delay 2.0 gives t = 0 and a first point
            // at written - 3.
            const I4 onSample = frac == splat (0.0f); // -1 where the position falls on a sample
            const F4 t = onSample ? splat (0.0f) : splat (1.0f) - frac;
            const I4 written { (std::int32_t) pos0, (std::int32_t) pos0, (std::int32_t) pos1, (std::int32_t) pos1 };
            // The mask also wraps negative results: -3 becomes 509. With delays of at least 2, the
            // last of the four points is never later than the sample written for this frame.
            const I4 first = (written - whole - 2 - onSample) & (std::int32_t) lineMask; // the point before j

            // Catmull-Rom over the four neighbours y[j-1] .. y[j+2] of each lane
            const F4 r0 = load4 (line0 + first[0]), r1 = load4 (line0 + first[1]);
            const F4 r2 = load4 (line1 + first[2]), r3 = load4 (line1 + first[3]);
            // The shuffles transpose the four loads: each held one lane's neighbours, and each
            // result holds the same neighbour for all lanes, so one cubic serves all four.
            const F4 lo01 = __builtin_shufflevector (r0, r1, 0, 4, 1, 5);
            const F4 lo23 = __builtin_shufflevector (r2, r3, 0, 4, 1, 5);
            const F4 hi01 = __builtin_shufflevector (r0, r1, 2, 6, 3, 7);
            const F4 hi23 = __builtin_shufflevector (r2, r3, 2, 6, 3, 7);
            const F4 ym1 = __builtin_shufflevector (lo01, lo23, 0, 1, 4, 5);
            const F4 y0 = __builtin_shufflevector (lo01, lo23, 2, 3, 6, 7);
            const F4 yp1 = __builtin_shufflevector (hi01, hi23, 0, 1, 4, 5);
            const F4 yp2 = __builtin_shufflevector (hi01, hi23, 2, 3, 6, 7);
            const F4 c1 = splat (0.5f) * (yp1 - ym1);
            const F4 c2 = ym1 - splat (2.5f) * y0 + splat (2.0f) * yp1 - splat (0.5f) * yp2;
            const F4 c3 = splat (0.5f) * (yp2 - ym1) + splat (1.5f) * (y0 - yp1);
            const F4 value = ((c3 * t + c2) * t + c1) * t + y0;

            // head shadow per ear, distance gain and fade
            const F4 y = b0.at (k4) * value + b1.at (k4) * x1 - a1.at (k4) * y1;
            // The filter memory is kept before gain and fade, so level changes do not disturb the
            // filter's response.
            x1 = value;
            y1 = y;
            const F4 out = y * gain.at (k4) * splat (fade0 + k * fadeStep);
            outL[i] += out[0] + out[2];
            outR[i] += out[1] + out[3];

            pos0 = (pos0 + 1) & lineMask;
            pos1 = (pos1 + 1) & lineMask;
        }
    }

    // Only after the last segment, because the ramps were set up from the voices' old values.
    settleVoice (v0, t0, pos0, low0, x1[0], x1[1], y1[0], y1[1]);
    settleVoice (v1, t1, pos1, low1, x1[2], x1[3], y1[2], y1[3]);
}

// Call after the block's last renderChannel, when the send is complete, and with the same frame
// count. It adds to the outputs and does nothing while the effect is off or before prepare.
void Spatializer::mixInto (float* outL, float* outR, int n) noexcept
{
    if (! running || n < 1 || n > maxBlock || erBuffer.empty())
        return;

    const float wet = limited (reflections.load (relaxed) * 0.01f, 0.0f, 1.0f);
    const int r = juce::jlimit (0, 2, (int) roomSize.load (relaxed));

    // Locals: the line's stores could otherwise alias every float member.
    const auto tapL = erTapsL[(size_t) r], tapR = erTapsR[(size_t) r];
    const auto gainL = erGainsL, gainR = erGainsR;
    const float coeff = erCoeff;
    float stateL = erStateL, stateR = erStateR;
    std::int32_t writePos = erWritePos;
    const std::int32_t mask = erMask;

    // The reverb works in place, so it gets copies; the reflection line below still needs the
    // untouched send.
    std::copy_n (sendBuffer.begin(), n, reverbInL.begin());
    std::copy_n (sendBuffer.begin(), n, reverbInR.begin());
    room.setParameters ({ roomReverbSize[r], 0.55f, 1.0f, 1.0f });
    room.process ({ reverbInL.data(), reverbInR.data(), n });

    // A changed level is spread over the block to avoid a step, and it scales reverb and
    // reflections alike.
    const float wetStep = (wet - lastWet) / (float) n;
    const float wet0 = lastWet;
    float* line = erBuffer.data();
    const float* send = sendBuffer.data();
    const float* roomL = reverbInL.data();
    const float* roomR = reverbInR.data();
    for (int i = 0; i < n; ++i)
    {
        line[writePos] = send[i];
        float eL = 0.0f, eR = 0.0f;
        for (size_t k = 0; k < 8; ++k)
        {
            // Older samples may lie behind the start of the line: position 10 with tap 293 gives
            // -283, which the mask 4095 turns into 3813.
            eL += gainL[k] * line[(writePos - tapL[k]) & mask];
            eR += gainR[k] * line[(writePos - tapR[k]) & mask];
        }
        // A one-pole low-pass over the summed reflections of each ear; its state carries over to
        // the next block.
        stateL += coeff * (eL - stateL);
        stateR += coeff * (eR - stateR);
        writePos = (writePos + 1) & mask;

        const float w = wet0 + (float) (i + 1) * wetStep;
        outL[i] += (roomL[i] * 1.5f + stateL * 2.2f) * w;
        outR[i] += (roomR[i] * 1.5f + stateR * 2.2f) * w;
    }
    erStateL = stateL;
    erStateR = stateR;
    erWritePos = writePos;
    lastWet = wet;
}

//==============================================================================
float Spatializer::earAngle (float azimuth, float earAxis) noexcept
{
    // Wrapping before the absolute value keeps the result within 0..180: azimuth 170 seen from the
    // left ear at -90 differs by 260, which is 100 degrees the short way.
    return std::abs (wrapDegrees (azimuth - earAxis));
}

double Spatializer::itdSeconds (float earAngleDegrees) noexcept
{
    const double x = (double) earAngleDegrees * pi / 180.0;
    // In head radii: a straight path up to 90 degrees and an arc around the head beyond. Both
    // forms give 1 at 90 degrees, so there is no jump. At 180 degrees the path is 2.571, about
    // 0.66 ms.
    const double path = x < pi / 2.0 ? 1.0 - std::cos (x) : x - pi / 2.0 + 1.0;
    return path * 0.00025510203;
}

float Spatializer::headShadowAlpha (float earAngleDegrees) noexcept
{
    // Runs from 2 at 0 degrees down to 0.1 at 150, then rises again to about 0.28 at 180, so the
    // darkest direction is not the one exactly opposite the ear.
    return (float) (1.05 + 0.95 * std::cos ((double) earAngleDegrees / 150.0 * pi));
}

Spatializer::EarParams Spatializer::earParams (float azimuth, double rate) noexcept
{
    const float psiL = earAngle (azimuth, leftEar), psiR = earAngle (azimuth, rightEar);
    const double tL = itdSeconds (psiL), tR = itdSeconds (psiR);
    // Only the difference between the ears matters, so the common delay is removed. The 2 samples
    // added below leave the cubic its later neighbours. A source at -90 at 48 kHz gives 2 on the
    // left and about 33.5 on the right.
    const double nearest = std::min (tL, tR);
    return { (float) ((tL - nearest) * rate + 2.0), (float) ((tR - nearest) * rate + 2.0), headShadowAlpha (psiL),
             headShadowAlpha (psiR) };
}

float Spatializer::distanceGain (float d) noexcept
{
    // The two laws meet at d = 1, where both give 1. d must be above 0 to avoid dividing by zero;
    // renderChannel limits it to at least 0.5. At d = 2 the gain is about 0.39.
    const float base = d < 1.0f ? std::sqrt (d) : std::pow (d, 0.85f);
    return 0.7071f / base;
}

} // namespace bramo
