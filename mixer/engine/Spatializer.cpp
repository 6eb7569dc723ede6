#include "Spatializer.h"

#include <cmath>
#include <limits>

namespace bramo
{

namespace
{
constexpr auto relaxed = std::memory_order_relaxed;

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
    applyPreset (0);
    layout.store (0, relaxed);
}

void Spatializer::prepare (double) noexcept { running = false; }
void Spatializer::beginBlock (int) noexcept { running = false; }
void Spatializer::renderChannel (int, const float*, const float*, int, float*, float*) noexcept {}
void Spatializer::mixInto (float*, float*, int) noexcept {}

float Spatializer::wrapDegrees (float degrees) noexcept
{
    if (! std::isfinite (degrees))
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
            customLayout[(size_t) i] = { wrapDegrees (number (p, "aci")),
                                         juce::jlimit (0.5f, 4.0f, number (p, "mesafe")),
                                         juce::jlimit (0.0f, 1.0f, number (p, "genislik")) };
        }
        hasCustomLayout = ! custom->isEmpty();
    }

    if (chosen == customLayoutIndex && ! hasCustomLayout)
        chosen = 0;
    layout.store (chosen, relaxed);
}

} // namespace bramo
