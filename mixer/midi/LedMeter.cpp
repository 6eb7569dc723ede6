/*
 * Loads and saves the list of LED meters as juce::var values. Reading goes through small helpers
 * that give a default for a missing field and limit a number before it is narrowed, then brings
 * the dB range into order, so later code can count on the limits. Writing uses the same property
 * names and the same number code for keys, which lets a saved list read back alike. Level and peak
 * are left out and start from zero after loading.
 */
#include "LedMeter.h"

#include <cmath>
#include <limits>

namespace bramo::midi
{

namespace
{
// A key counts as present when the object has it with a plain value: a list or
// an object where a number, a text or a switch belongs reads as missing.
bool isPresent (const juce::var& object, const juce::Identifier& key)
{
    auto* o = object.getDynamicObject();
    if (o == nullptr || ! o->hasProperty (key))
        return false;
    const auto& value = o->getProperty (key);
    return ! value.isMethod() && ! value.isObject() && ! value.isArray();
}

juce::String textOf (const juce::var& object, const juce::Identifier& key)
{
    return isPresent (object, key) ? object[key].toString() : juce::String();
}

// Limited as a double first: a huge or 64-bit number clamps to the range
// instead of overflowing or wrapping into it.
int limitedInt (const juce::var& value, int lo, int hi)
{
    const auto d = static_cast<double> (value);
    // NaN has no place in a range, so it counts as 0 and is then limited: a range of 1 to 16 gives
    // 1.
    if (std::isnan (d))
        return juce::jlimit (lo, hi, 0);
    return (int) std::trunc (juce::jlimit ((double) lo, (double) hi, d));
}

int clampedInt (const juce::var& object, const juce::Identifier& key, int lo, int hi, int whenMissing)
{
    // Only a present value is limited; whenMissing is returned as given and must already lie in
    // the range.
    return isPresent (object, key) ? limitedInt (object[key], lo, hi) : whenMissing;
}

// What is not a number at all (a text "nan", say) reads as missing.
float numberOr (const juce::var& object, const juce::Identifier& key, float whenMissing)
{
    if (! isPresent (object, key))
        return whenMissing;
    const auto d = static_cast<double> (object[key]);
    if (std::isnan (d))
        return whenMissing;
    // Converting a double beyond the float range is undefined in C++, so the number is limited
    // before the cast.
    constexpr auto largest = (double) std::numeric_limits<float>::max();
    return (float) juce::jlimit (-largest, largest, d);
}

bool boolOr (const juce::var& object, const juce::Identifier& key, bool whenMissing)
{
    return isPresent (object, key) ? (bool) object[key] : whenMissing;
}
} // namespace

void normaliseMeterRange (LedMeter& meter)
{
    // The upper end must be settled first, because the lower one is measured from it: ustDb 0 with
    // altDb -5 gives altDb -12. As ustDb is at least -60, there is always room for 12 dB above the
    // floor of -72.
    meter.ustDb = juce::jlimit (-60.0f, 6.0f, meter.ustDb);
    meter.altDb = meter.altDb < -72.0f ? -72.0f : juce::jmin (meter.altDb, meter.ustDb - 12.0f);
}

void readLedMeters (std::vector<LedMeter>& list, const juce::var& value)
{
    list.clear();
    auto* elements = value.getArray();
    if (elements == nullptr)
        return;

    // An element that is not an object still yields a meter, made of defaults, so the list keeps
    // its length and order.
    for (const auto& e : *elements)
    {
        LedMeter m;
        m.ad = textOf (e, "ad");
        m.cihazAdi = textOf (e, "cihazAdi");
        m.acik = boolOr (e, "acik", true);
        // An empty or missing source keeps the struct's own default.
        if (auto source = textOf (e, "kaynak"); source.isNotEmpty())
            m.kaynak = source;

        m.kanal = clampedInt (e, "kanal", 1, 16, 1);
        m.bicim = clampedInt (e, "bicim", 0, 1, 0);

        if (auto* keys = e["noktalar"].getArray())
        {
            for (const auto& k : *keys)
            {
                const auto v = limitedInt (k, std::numeric_limits<int>::min(), std::numeric_limits<int>::max());
                LedMeterKey key;
                key.kind = v < 1000 ? LedMeterKey::note : LedMeterKey::controlChange;
                // A key is saved as one number, with 1000 added for a controller: 60 is note 60
                // and 1007 is controller 7. The remainder is limited too, so 1200 becomes
                // controller 127 and -5 note 0.
                key.number = juce::jlimit (0, 127, v - 1000 * (v / 1000));
                m.noktalar.push_back (key);
            }
        }

        m.yesil = clampedInt (e, "yesil", 0, 127, 21);
        m.sari = clampedInt (e, "sari", 0, 127, 13);
        m.kirmizi = clampedInt (e, "kirmizi", 0, 127, 5);
        m.bos = clampedInt (e, "bos", 0, 127, 0);
        m.altDb = numberOr (e, "altDb", -48.0f);
        m.ustDb = numberOr (e, "ustDb", 0.0f);
        m.dusus = juce::jlimit (0.2f, 6.0f, numberOr (e, "dusus", 1.5f));
        m.tepe = boolOr (e, "tepe", false);
        // Has to wait until both ends are read, since each may come from the file or from its
        // default.
        normaliseMeterRange (m);
        list.push_back (std::move (m));
    }
}

juce::var writeLedMeters (const std::vector<LedMeter>& list)
{
    juce::Array<juce::var> elements;
    for (const auto& m : list)
    {
        auto* o = new juce::DynamicObject();
        o->setProperty ("ad", m.ad);
        o->setProperty ("acik", m.acik);
        o->setProperty ("kaynak", m.kaynak);
        o->setProperty ("cihazAdi", m.cihazAdi);
        o->setProperty ("kanal", m.kanal);
        o->setProperty ("bicim", m.bicim);
        juce::Array<juce::var> keys;
        for (const auto& k : m.noktalar)
            keys.add (k.kind == LedMeterKey::controlChange ? 1000 + k.number : k.number);
        o->setProperty ("noktalar", keys);
        o->setProperty ("yesil", m.yesil);
        o->setProperty ("sari", m.sari);
        o->setProperty ("kirmizi", m.kirmizi);
        o->setProperty ("bos", m.bos);
        o->setProperty ("altDb", (double) m.altDb);
        o->setProperty ("ustDb", (double) m.ustDb);
        o->setProperty ("dusus", (double) m.dusus);
        o->setProperty ("tepe", m.tepe);
        // The var takes a counted reference to the new object, which from here on frees itself
        // with the last one.
        elements.add (juce::var (o));
    }
    return elements;
}

} // namespace bramo::midi
