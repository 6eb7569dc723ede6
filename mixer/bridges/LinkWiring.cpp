/*
 * Connects the link's callbacks to the engine's channel records, in both directions. Requests
 * arrive as text keys with loosely typed values, are matched to a strip field and stored there
 * atomically; linkStrips and linkListenOutput read the same fields back for the link. wireLink
 * ties these functions to the link's callbacks and adds the change notice to most of the setters.
 */
#include "LinkWiring.h"

#include "engine/Engine.h"
#include "engine/StripParam.h"

#include <cmath>

namespace bramo
{

namespace
{
constexpr auto relaxed = std::memory_order_relaxed;

// A juce::var also converts bools and text to double without complaint, so the kind is checked
// before the conversion.
bool isNumber (const juce::var& v)
{
    return v.isInt() || v.isInt64() || v.isDouble();
}
} // namespace

// Builds eight entries in strip order, with the fields loaded one by one rather than as a single
// snapshot.
std::vector<KalvorBaglanti::Serit> linkStrips (Engine& engine, const std::array<juce::String, 8>& names)
{
    std::vector<KalvorBaglanti::Serit> entries;
    const auto& params = getStripParams();
    for (int i = 0; i < 8; ++i)
    {
        const auto& s = engine.strips[(size_t) i];
        KalvorBaglanti::Serit e;
        e.kimlik = "s" + juce::String (i + 1);
        e.ad = names[(size_t) i];
        e.kanal = engine.setup.sources[(size_t) i].stereo ? 2 : 1;
        e.kalvor = s.sendToLink.load (relaxed) != 0;
        e.sessiz = s.mute.load (relaxed) != 0;
        // Loaded once, so that a1 and a2 come from the same mask.
        const auto mask = s.busMask.load (relaxed);
        e.a1 = (mask & 1u) != 0;
        e.a2 = (mask & 2u) != 0;
        e.dinle = s.listen.load (relaxed) != 0;
        e.giris_kipi = s.inputMode.load (relaxed);
        e.denge = s.balance.load (relaxed);
        e.seviye_db = s.levelDb.load (relaxed);
        // The values carry no keys: their position follows the order of getStripParams.
        for (const auto& p : params)
            e.fx.push_back (p.read (s));
        entries.push_back (std::move (e));
    }
    return entries;
}

// A channel out of range is clamped, so -1 reaches strip 0 and 12 reaches strip 7; an unknown key
// changes nothing.
void setLinkStripFlag (Engine& engine, int channel, const juce::String& key, bool on)
{
    auto& s = engine.strips[(size_t) juce::jlimit (0, 7, channel)];
    const std::uint8_t flag = on ? 1 : 0;
    if (key == "kalvor")
        s.sendToLink.exchange (flag);
    else if (key == "sessiz")
        s.mute.exchange (flag);
    else if (key == "dinle")
        s.listen.exchange (flag);
    else if (key == "a1" || key == "a2")
    {
        // The other bits of the mask stay: with mask 3, turning a1 off leaves 2.
        const std::uint32_t bit = key == "a1" ? 1u : 2u;
        const auto mask = s.busMask.load (relaxed);
        s.busMask.exchange (on ? (mask | bit) : (mask & ~bit));
    }
}

void setLinkStripValue (Engine& engine, int channel, const juce::String& key, const juce::var& value)
{
    auto& s = engine.strips[(size_t) juce::jlimit (0, 7, channel)];
    if (key == "seviye_db")
        s.levelDb.exchange ((float) (double) value);
    else if (key == "denge")
        s.balance.exchange ((float) (double) value);
    else if (key == "giris_kipi")
        s.inputMode.exchange ((int) value);
}

// False means that nothing was stored: the key is unknown or the value has the wrong kind.
bool setLinkEffectParam (Engine& engine, int channel, const juce::String& key, const juce::var& value)
{
    const int index = findStripParam (key.toRawUTF8());
    if (index < 0)
        return false;
    const auto& p = getStripParams()[(size_t) index];
    auto& s = engine.strips[(size_t) juce::jlimit (0, 7, channel)];
    if (p.isFlag())
    {
        // Strict on purpose of type: a number such as 1 is refused for a flag, as a bool is
        // refused for a value below.
        if (! value.isBool())
            return false;
        (s.*p.flagField).exchange ((bool) value ? 1 : 0);
        return true;
    }
    // NaN and infinities are turned away here because limiting cannot bring a NaN into range.
    if (! isNumber (value) || ! std::isfinite ((double) value))
        return false;
    (s.*p.valueField).exchange (juce::jlimit (p.minimum, p.maximum, (float) (double) value));
    return true;
}

juce::String linkListenOutput (const Engine& engine)
{
    const auto outputs = engine.listenOutputs.load (relaxed);
    // Any value other than 2 and 3 reads as "A1", matching the setter, which stores 1 for any
    // unknown text.
    return outputs == 2 ? "A2" : outputs == 3 ? "ikisi" : "A1";
}

void setLinkListenOutput (Engine& engine, const juce::String& text)
{
    engine.listenOutputs.exchange (text == "A2" ? 2 : text == "ikisi" ? 3 : 1);
}

int returnSourceFor (const Engine& engine, const juce::String& name)
{
    int best = -1, bestLength = 0;
    for (int i = 0; i < 8; ++i)
    {
        const auto& device = engine.setup.sources[(size_t) i].device;
        if (device.isEmpty() || device == "@master")
            continue;
        // With devices "Mic" and "Mic Pro", the name "mic pro 2" matches both and the longer one
        // wins, 7 over 3. The strict comparison leaves equal lengths to the lower channel.
        if (name.startsWithIgnoreCase (device) && device.length() > bestLength)
        {
            best = i;
            bestLength = device.length();
        }
    }
    return best;
}

bool setLinkReturnDevice (Engine& engine, const juce::String& name)
{
    const int source = returnSourceFor (engine, name);
    // With no match the return stays on the channel it had.
    if (source < 0)
        return false;
    engine.linkReturn.targetChannel.exchange (source);
    return true;
}

void wireLink (KalvorBaglanti& link, Engine& engine, std::function<std::array<juce::String, 8>()> names,
               std::function<void()> changed)
{
    // The callbacks copy this plain pointer, so the engine has to outlive every call the link may
    // make; names and changed are copied into them.
    auto* e = &engine;
    link.getStrips = [e, names] { return linkStrips (*e, names()); };
    link.setStripFlag = [e, changed] (int i, const juce::String& key, bool on) {
        setLinkStripFlag (*e, i, key, on);
        changed();
    };
    link.setStripValue = [e, changed] (int i, const juce::String& key, const juce::var& v) {
        setLinkStripValue (*e, i, key, v);
        changed();
    };
    link.setEffectParam = [e, changed] (int i, const juce::String& key, const juce::var& v) {
        // A refused value leaves the record as it was, so changed does not run.
        if (! setLinkEffectParam (*e, i, key, v))
            return false;
        changed();
        return true;
    };
    link.getListenOutput = [e] { return linkListenOutput (*e); };
    link.setListenOutput = [e, changed] (const juce::String& text) {
        setLinkListenOutput (*e, text);
        changed();
    };
    link.setReturnDevice = [e] (const juce::String& name) { return setLinkReturnDevice (*e, name); };
}

} // namespace bramo
