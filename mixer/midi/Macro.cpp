/*
 * Loads and saves macros as juce::var values and finds the macro that drives a given target.
 * Reading builds each macro from its source, its targets and its light, giving defaults for
 * missing fields and limiting numbers, and it drops targets whose id describeTarget does not
 * accept. Writing mirrors the same keys, with targets and light as nested objects. A change to a
 * property name must therefore be made on both sides, or saved settings fall back to defaults.
 */
#include "Macro.h"

#include "MidiTargets.h"

#include <cmath>

namespace bramo::midi
{

namespace
{
// A key counts as present when the object has it with a plain value: a list or
// an object where a number, a text or a switch belongs reads as missing.
bool isPresent (const juce::DynamicObject& obj, const juce::Identifier& key)
{
    if (! obj.hasProperty (key))
        return false;
    const auto& value = obj.getProperty (key);
    return ! value.isMethod() && ! value.isObject() && ! value.isArray();
}

// Numbers are limited as doubles before they become ints: a saved 1e30 or a
// 64-bit integer must clamp to the range, not wrap around into it.
double numberOf (const juce::var& v, double fallback)
{
    const double d = (double) v;
    // NaN would pass through the limits that follow, so it is replaced before them.
    return std::isnan (d) ? fallback : d;
}

int limitedInt (const juce::DynamicObject& obj, const char* key, int lo, int hi, int whenMissing)
{
    if (! isPresent (obj, key))
        return whenMissing;
    const double d = juce::jlimit ((double) lo, (double) hi, numberOf (obj.getProperty (key), whenMissing));
    // Cuts towards zero once the value is in range: 2.9 gives 2, and 1e30 with a top of 127 gives
    // 127.
    return (int) std::trunc (d);
}

float limitedUnit (const juce::DynamicObject& obj, const char* key, float whenMissing)
{
    if (! isPresent (obj, key))
        return whenMissing;
    return (float) juce::jlimit (0.0, 1.0, numberOf (obj.getProperty (key), whenMissing));
}

juce::String textOf (const juce::DynamicObject& obj, const char* key)
{
    return isPresent (obj, key) ? obj.getProperty (key).toString() : juce::String();
}

bool boolOf (const juce::DynamicObject& obj, const char* key, bool whenMissing)
{
    return isPresent (obj, key) ? (bool) obj.getProperty (key) : whenMissing;
}

MacroTarget readTarget (const juce::var& value)
{
    // Anything but an object leaves the default target, which readMacro then judges by its id like
    // any other.
    MacroTarget t;
    if (auto* obj = value.getDynamicObject())
    {
        t.id = textOf (*obj, "id");
        // The two ends are limited separately and not put in order, so alt may lie above ust;
        // macroFeedbackValue copes with such a downward range.
        t.alt = limitedUnit (*obj, "alt", 0.0f);
        t.ust = limitedUnit (*obj, "ust", 1.0f);
        t.ters = boolOf (*obj, "ters", false);
    }
    return t;
}

MacroLight readLight (const juce::DynamicObject& obj)
{
    MacroLight light;
    // These are the modes macroFeedbackMessage tells apart: 0 sends nothing, 1 chooses by source
    // and target, 2 is lit or unlit, 3 sends the value.
    light.kip = limitedInt (obj, "kip", 0, 3, 0);
    // -1 is a real setting here, not an error: it selects the velocity of the controller's
    // profile.
    light.acik = limitedInt (obj, "acik", -1, 127, -1);
    light.kapali = limitedInt (obj, "kapali", 0, 127, 0);
    light.yanip = boolOf (obj, "yanip", false);
    return light;
}

Macro readMacro (const juce::var& value)
{
    Macro m;
    auto* obj = value.getDynamicObject();
    // An unreadable element becomes a default macro without targets, so the macros after it keep
    // their index.
    if (obj == nullptr)
        return m;

    m.ad = textOf (*obj, "ad");
    m.acik = boolOf (*obj, "acik", true);
    m.kip = limitedInt (*obj, "kip", 0, 4, 0);
    m.source.cihaz = textOf (*obj, "cihaz");
    m.source.cihazAdi = textOf (*obj, "cihazAdi");
    m.source.tur = limitedInt (*obj, "tur", 0, 4, 0);
    // Channel 0 is kept as saved; the light output treats it as the first channel.
    m.source.kanal = limitedInt (*obj, "kanal", 0, 16, 0);
    m.source.numara = limitedInt (*obj, "numara", 0, 127, 0);

    if (auto* targets = obj->getProperty ("hedefler").getArray())
    {
        for (const auto& element : *targets)
        {
            auto t = readTarget (element);
            // Because rejected ids are dropped here, the front of hedefler, which decides the
            // light, is the first accepted target. The next save writes the list without the
            // dropped ones.
            if (describeTarget (t.id).isValid())
                m.hedefler.push_back (std::move (t));
        }
    }

    // This copy of the var holds a reference to the light object, so the raw pointer below stays
    // valid while it is read.
    const auto light = obj->getProperty ("isik");
    if (auto* lightObj = light.getDynamicObject())
        m.isik = readLight (*lightObj);
    return m;
}

juce::var writeMacro (const Macro& m)
{
    auto* obj = new juce::DynamicObject();
    // Wrapped at once, so the var owns the object while the properties are filled in and frees it
    // if anything throws.
    juce::var result (obj);
    obj->setProperty ("ad", m.ad);
    obj->setProperty ("acik", m.acik);
    obj->setProperty ("kip", m.kip);
    obj->setProperty ("cihaz", m.source.cihaz);
    obj->setProperty ("cihazAdi", m.source.cihazAdi);
    obj->setProperty ("tur", m.source.tur);
    obj->setProperty ("kanal", m.source.kanal);
    obj->setProperty ("numara", m.source.numara);

    juce::Array<juce::var> targets;
    for (const auto& t : m.hedefler)
    {
        auto* target = new juce::DynamicObject();
        target->setProperty ("id", t.id);
        // The limits are stored as doubles, the floating-point type a var holds.
        target->setProperty ("alt", (double) t.alt);
        target->setProperty ("ust", (double) t.ust);
        target->setProperty ("ters", t.ters);
        targets.add (juce::var (target));
    }
    obj->setProperty ("hedefler", targets);

    auto* light = new juce::DynamicObject();
    light->setProperty ("kip", m.isik.kip);
    light->setProperty ("acik", m.isik.acik);
    light->setProperty ("kapali", m.isik.kapali);
    light->setProperty ("yanip", m.isik.yanip);
    obj->setProperty ("isik", juce::var (light));
    return result;
}
} // namespace

void readMacros (std::vector<Macro>& list, const juce::var& value)
{
    // Cleared before the type is checked, so a value that is not an array leaves an empty list,
    // not the old macros.
    list.clear();
    if (auto* elements = value.getArray())
    {
        list.reserve ((size_t) elements->size());
        for (const auto& element : *elements)
            list.push_back (readMacro (element));
    }
}

juce::var writeMacros (const std::vector<Macro>& list)
{
    juce::Array<juce::var> elements;
    for (const auto& m : list)
        elements.add (writeMacro (m));
    return elements;
}

Macro* findMacroForTarget (std::vector<Macro>& list, const juce::String& targetId)
{
    // The first macro in list order wins when several share the target, and one that is switched
    // off is found too. The pointer leads into the vector, so adding or removing macros can make
    // it invalid.
    for (auto& m : list)
        for (const auto& t : m.hedefler)
            if (t.id == targetId)
                return &m;
    return nullptr;
}

} // namespace bramo::midi
