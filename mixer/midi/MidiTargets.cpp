/*
 * Maps dotted text ids such as "s1.gain" or "A1.mute" to fields of the engine, and converts
 * between a normalised 0..1 position and the unit of each field. parseTargetId splits an id, and
 * describeTarget decides from the pieces whether it is valid and which range and scale it has.
 * Writes and reads take that TargetInfo, parse its id again to find the field, and run the value
 * through valueFromNormalized or its inverse. Engine values are atomics shared with the rest of
 * the program; a write reports whether it changed anything. Recording, playback and scene state is
 * reached through the callbacks of the context.
 */
#include "MidiTargets.h"

#include "engine/DeviceNames.h"
#include "engine/Engine.h"
#include "engine/StripParam.h"

#include <cmath>

namespace bramo
{

// The result indexes getStripParams() directly, so callers must test for -1 before they cast it to
// size_t.
int fxParameterIndex (const juce::String& key)
{
    const auto& table = getStripParams();
    for (size_t i = 0; i < table.size(); ++i)
        if (key == table[i].key)
            return (int) i;
    return -1;
}

} // namespace bramo

namespace bramo::midi
{

namespace
{
// Levels in dB from the top of the fader to the bottom. Each of the five segments between
// neighbours takes a fifth of the travel, so 0 dB sits at position 0.2 and -24 dB at 0.6.
constexpr float faderBreakpoints[6] = { 12.0f, 0.0f, -12.0f, -24.0f, -36.0f, -60.0f };
// The order matters: an index in this array is also the index into the engine's outputs and the
// bit number in a strip's busMask.
const char* const busNames[4] = { "A1", "A2", "B1", "B2" };
const char* const channelWords[10] = { "gain", "pan", "mute", "solo", "mono", "A1", "A2", "B1", "B2", "kalvor" };

// Gives at least one token, even for an id without dots, so tokens[0] can be read unchecked.
// Neighbouring or trailing dots produce empty tokens instead of being skipped.
juce::StringArray splitAtDots (const juce::String& id)
{
    juce::StringArray tokens;
    int start = 0;
    for (;;)
    {
        const int dot = id.indexOfChar (start, '.');
        if (dot < 0)
        {
            tokens.add (id.substring (start));
            return tokens;
        }
        tokens.add (id.substring (start, dot));
        start = dot + 1;
    }
}

// Decimal digits to a number that saturates instead of wrapping, so a long
// run of digits never lands back inside a valid range.
int saturatingDigits (juce::String::CharPointerType p, bool negative)
{
    long long value = 0;
    while (p.isDigit())
    {
        // The cap is applied after each digit, so the product stays near ten million at most and
        // cannot overflow however long the text is.
        value = std::min (value * 10 + (long long) (p.getAndAdvance() - '0'), 1000000LL);
    }
    return (int) (negative ? -value : value);
}

// The integer value of a text's leading digits (0 when it has none).
int leadingInteger (const juce::String& text)
{
    auto p = text.getCharPointer();
    while (p.isWhitespace())
        ++p;
    bool negative = false;
    // One sign is consumed here, and a plus leaves negative false. Reading stops at the first
    // character that is not a digit, so "-2x" gives -2.
    if (*p == '-' || *p == '+')
        negative = (p.getAndAdvance() == '-');
    return saturatingDigits (p, negative);
}

float roundToTenth (float v)
{
    return (float) (std::round ((double) v * 10.0) / 10.0);
}

juce::String u8 (const char* text)
{
    return fromUtf8 (text);
}

// A given array must reach index strip, as no length is known here. Without one, strip 0 is shown
// as "TRACK 1".
juce::String channelName (int strip, const juce::String* trackNames)
{
    if (trackNames != nullptr)
        return trackNames[strip];
    return "TRACK " + juce::String (strip + 1);
}

// Leaves group empty; buildTargetCatalogue fills it in. The defaults suit switches and actions,
// which use the plain 0..1 range.
TargetInfo makeInfo (const juce::String& id, const juce::String& label, TargetKind kind, float lo = 0.0f,
                     float hi = 1.0f, TargetScale scale = TargetScale::linear)
{
    TargetInfo info;
    info.id = id;
    info.label = label;
    info.kind = kind;
    info.min = lo;
    info.max = hi;
    info.scale = scale;
    return info;
}

TargetScale scaleOfKey (const juce::String& key)
{
    // Must come before the suffix test below, which would also match this key and give it a scale
    // without an off position.
    if (key == "lowcut_hz")
        return TargetScale::frequencyWithOff;
    if (key.endsWith ("_hz") || key.endsWith ("_ms") || key == "komp_oran" || key == "eq_orta_q")
        return TargetScale::logarithmic;
    return TargetScale::linear;
}

// Stores a flag only when it differs; any non-zero byte counts as set.
bool storeFlag (std::atomic<std::uint8_t>& field, bool on)
{
    if ((field.load() != 0) == on)
        return false;
    field.exchange (on ? 1 : 0);
    return true;
}

bool storeLevel (std::atomic<float>& field, float value)
{
    // Differences below a millionth count as no change, so a control that repeats its value does
    // not report a write.
    if (std::abs (field.load() - value) < 0.000001f)
        return false;
    field.exchange (value);
    return true;
}

float flagValue (const std::atomic<std::uint8_t>& field)
{
    return field.load() != 0 ? 1.0f : 0.0f;
}
} // namespace

// Compares exactly, including case. It serves both the leading token of an output id and the send
// word of a strip id, as in "A1.gain" and "s1.A1".
int busIndexOf (const juce::String& text)
{
    for (int i = 0; i < 4; ++i)
        if (text == busNames[i])
            return i;
    return -1;
}

juce::String fxLabelOf (const juce::String& key)
{
    struct Row
    {
        const char* key;
        const char* label;
    };
    static constexpr Row rows[] = {
        { "eq_acik", "EQ · aç / kapa" },
        { "eq_bas_db", "EQ · bas kazanç" },
        { "eq_bas_hz", "EQ · bas frekans" },
        { "eq_orta_db", "EQ · orta kazanç" },
        { "eq_orta_hz", "EQ · orta frekans" },
        { "eq_orta_q", "EQ · orta genişlik" },
        { "eq_tiz_db", "EQ · tiz kazanç" },
        { "eq_tiz_hz", "EQ · tiz frekans" },
        { "lowcut_hz", "Low cut" },
        { "gate_acik", "Gate · aç / kapa" },
        { "gate_esik_db", "Gate · eşik" },
        { "komp_acik", "Kompresör · aç / kapa" },
        { "komp_esik_db", "Kompresör · eşik" },
        { "komp_oran", "Kompresör · oran" },
        { "komp_kazanc_db", "Kompresör · kazanç" },
        { "komp_atak_ms", "Kompresör · atak" },
        { "komp_birakma_ms", "Kompresör · bırakma" },
        { "lim_acik", "Limiter · aç / kapa" },
        { "lim_tavan_db", "Limiter · tavan" },
        { "lim_birakma_ms", "Limiter · bırakma" },
        { "dly_acik", "Delay · aç / kapa" },
        { "dly_ms", "Delay · zaman" },
        { "dly_geri_besleme", "Delay · geri besleme" },
        { "dly_ton_hz", "Delay · ton" },
        { "dly_mix", "Delay · miks" },
        { "rev_acik", "Reverb · aç / kapa" },
        { "rev_boyut", "Reverb · boyut" },
        { "rev_sonum", "Reverb · sönüm" },
        { "rev_genislik", "Reverb · genişlik" },
        { "rev_mix", "Reverb · miks" },
    };
    for (const auto& r : rows)
        if (key == r.key)
            return u8 (r.label);
    // A key without a row is shown as it is, so a parameter added to the strip table still gets a
    // label.
    return key;
}

// Splits an id without judging whether the whole makes sense: "s1.xyz" yields strip 0 with word
// "xyz", and describeTarget has to refuse it. Strip numbers count from 1 in the id and from 0 in
// the result.
ParsedTarget parseTargetId (const juce::String& id)
{
    ParsedTarget result;
    if (id.isEmpty())
        return result;

    const auto tokens = splitAtDots (id);
    const auto& first = tokens[0];

    // The rest of the token must be digits, which lets "sahne" pass on to its own branch although
    // it also starts with s.
    if (first.startsWithChar ('s') && first.length() >= 2 && first.substring (1).containsOnly ("0123456789"))
    {
        const int n = saturatingDigits (first.substring (1).getCharPointer(), false);
        // An id such as "s9.gain" returns with all fields at their defaults, so strip can index
        // the 8 strips without another range check.
        if (n >= 1 && n <= 8 && tokens.size() >= 2)
        {
            result.strip = n - 1;
            result.word = tokens[1];
            if (result.word == "fx" && tokens.size() >= 3)
                result.param = tokens[2];
        }
        return result;
    }

    if (busIndexOf (first) >= 0 && tokens.size() >= 2)
    {
        result.bus = busIndexOf (first);
        result.word = tokens[1];
        return result;
    }

    if (first == "sahne" && tokens.size() >= 2)
    {
        result.word = "sahne";
        // Other text is read as a scene number counted from 1: "sahne.3" gives 2. Zero or text
        // without digits gives -1, which describeTarget refuses, while "sahne.9" is limited to 3,
        // the last scene.
        if (tokens[1] == "sonraki" || tokens[1] == "onceki")
            result.param = tokens[1];
        else
            result.scene = juce::jlimit (-1, 3, leadingInteger (tokens[1]) - 1);
        return result;
    }

    if (first == "kayit" || first == "oynat" || first == "durdur" || first == "anlar")
        result.word = first;
    return result;
}

// Decides which ids exist: an empty TargetInfo means the id is unknown. The range and scale chosen
// here steer the later conversions, so changing them also changes what a stored 0..1 position
// means.
TargetInfo describeTarget (const juce::String& id)
{
    const auto p = parseTargetId (id);

    if (p.strip >= 0)
    {
        if (p.word == "gain")
            return makeInfo (id, "Fader", TargetKind::continuous, -60.0f, 12.0f, TargetScale::faderLaw);
        if (p.word == "pan")
            return makeInfo (id, "Pan", TargetKind::continuous, -1.0f, 1.0f);
        if (p.word == "mute")
            return makeInfo (id, u8 ("M · sessiz"), TargetKind::onOff);
        if (p.word == "solo")
            return makeInfo (id, u8 ("S · solo"), TargetKind::onOff);
        if (p.word == "mono")
            return makeInfo (id, "MONO", TargetKind::onOff);
        if (p.word == "kalvor")
            return makeInfo (id, u8 ("KALVOR'ya gönder"), TargetKind::onOff);
        if (busIndexOf (p.word) >= 0)
            return makeInfo (id, p.word + u8 (" gönder"), TargetKind::onOff);
        if (p.word == "fx")
        {
            const int row = fxParameterIndex (p.param);
            if (row < 0)
                return {};
            const auto& param = getStripParams()[(size_t) row];
            if (param.isFlag())
                return makeInfo (id, fxLabelOf (p.param), TargetKind::onOff);
            const auto scale = scaleOfKey (p.param);
            // The range starts at 19 instead of the table's minimum, leaving a small stretch at
            // the low end that valueFromNormalized turns into 0, the off value.
            const float lo = scale == TargetScale::frequencyWithOff ? 19.0f : param.minimum;
            return makeInfo (id, fxLabelOf (p.param), TargetKind::continuous, lo, param.maximum, scale);
        }
        return {};
    }

    if (p.bus >= 0)
    {
        if (p.word == "gain")
            return makeInfo (id, "Seviye", TargetKind::continuous, -60.0f, 12.0f, TargetScale::centredLevel);
        if (p.word == "mute")
            return makeInfo (id, "Sessiz", TargetKind::onOff);
        return {};
    }

    if (p.word == "sahne")
    {
        if (p.param == "sonraki")
            return makeInfo (id, "Sonraki sahne", TargetKind::action);
        if (p.param == "onceki")
            return makeInfo (id, u8 ("Önceki sahne"), TargetKind::action);
        if (p.scene >= 0)
            return makeInfo (id, "Sahne " + juce::String (p.scene + 1), TargetKind::action);
        return {};
    }

    // Recording is a switch with a state that can be set and read, unlike the three one-shot
    // actions after it.
    if (p.word == "kayit")
        return makeInfo (id, u8 ("Kayıt (başlat / durdur)"), TargetKind::onOff);
    if (p.word == "oynat")
        return makeInfo (id, u8 ("Son kaydı oynat"), TargetKind::action);
    if (p.word == "durdur")
        return makeInfo (id, "Durdur", TargetKind::action);
    if (p.word == "anlar")
        return makeInfo (id, u8 ("Son anları kaydet"), TargetKind::action);
    return {};
}

juce::String targetDisplayName (const juce::String& id, const juce::String* trackNames, const juce::String* outputNames,
                                const juce::String* sceneNames)
{
    const auto info = describeTarget (id);
    // An id that no longer resolves keeps its text in the name, so a binding to it can still be
    // recognised in a list.
    if (! info.isValid())
        return id + " (bilinmiyor)";

    const auto p = parseTargetId (id);
    const auto dot = u8 (" · ");
    if (p.strip >= 0)
        return channelName (p.strip, trackNames) + dot + info.label;
    if (p.bus >= 0)
    {
        juce::String name (busNames[p.bus]);
        if (outputNames != nullptr)
            name << " " << outputNames[p.bus];
        return name + dot + info.label;
    }
    if (p.word == "sahne" && p.scene >= 0 && sceneNames != nullptr)
        return "Sahne " + juce::String (p.scene + 1) + dot + sceneNames[p.scene];
    return info.label;
}

std::vector<TargetInfo> buildTargetCatalogue (const juce::String* trackNames, const juce::String* outputNames,
                                              const juce::String* sceneNames)
{
    std::vector<TargetInfo> catalogue;
    auto add = [&] (const juce::String& id, const juce::String& group) {
        auto info = describeTarget (id);
        // The catalogue is filtered by describeTarget, so an id it does not know is left out
        // rather than listed as invalid.
        if (! info.isValid())
            return;
        info.group = group;
        info.label = targetDisplayName (id, trackNames, outputNames, sceneNames);
        catalogue.push_back (std::move (info));
    };

    for (int s = 0; s < 8; ++s)
    {
        const auto prefix = "s" + juce::String (s + 1) + ".";
        const auto group = channelName (s, trackNames);
        for (const auto* word : channelWords)
            add (prefix + word, group);
        // Effect targets come from the strip table itself, so a new row there appears for each of
        // the 8 strips without a change here.
        for (const auto& param : getStripParams())
            add (prefix + "fx." + param.key, group);
    }
    for (int b = 0; b < 4; ++b)
    {
        auto group = u8 ("ÇIKIŞ ") + busNames[b];
        if (outputNames != nullptr)
            group << u8 (" · ") << outputNames[b];
        add (juce::String (busNames[b]) + ".gain", group);
        add (juce::String (busNames[b]) + ".mute", group);
    }
    for (const auto* id : { "sahne.1", "sahne.2", "sahne.3", "sahne.4", "sahne.onceki", "sahne.sonraki" })
        add (id, "SAHNE");
    for (const auto* id : { "kayit", "oynat", "durdur", "anlar" })
        add (id, "KAYIT");
    return catalogue;
}

// A position that is not a number would pick no segment of the table: it
// counts as the bottom of the fader.
float faderPosToDb (float position)
{
    const float q = 5.0f * (std::isnan (position) ? 1.0f : juce::jlimit (0.0f, 1.0f, position));
    // Position 1 gives q = 5, which would read past the last breakpoint; the limit keeps it in
    // segment 4. Position 0.5 gives q = 2.5, halfway from -12 to -24, so -18 dB.
    const int i = std::min ((int) q, 4);
    const auto* b = faderBreakpoints;
    return b[i] - (b[i] - b[i + 1]) * (q - (float) i);
}

// Inverse of faderPosToDb, with 0 at the top. For -18 dB, k is 2 and the result is (2 + 6 / 12) /
// 5 = 0.5.
float dbToFaderPos (float db)
{
    if (std::isnan (db))
        return 1.0f;
    const float d = juce::jlimit (-60.0f, 12.0f, db);
    const int k = d >= 0.0f ? 0 : d >= -12.0f ? 1 : d >= -24.0f ? 2 : d >= -36.0f ? 3 : 4;
    const auto* b = faderBreakpoints;
    return ((float) k + (b[k] - d) / (b[k] - b[k + 1])) / 5.0f;
}

float valueFromNormalized (const TargetInfo& info, float normalized)
{
    // Not a number reads as the low end, for the same reason.
    const float n = std::isnan (normalized) ? 0.0f : juce::jlimit (0.0f, 1.0f, normalized);
    const float lo = info.min, hi = info.max;
    switch (info.scale)
    {
        // Equal steps multiply the value by equal factors: from 20 to 2000, the middle gives 200.
        // Both ends must be above zero for the ratio and its logarithm to exist.
        case TargetScale::logarithmic: return (float) ((double) lo * std::pow ((double) hi / (double) lo, (double) n));
        case TargetScale::faderLaw:
        {
            // Fader positions run from the top down while normalised values run upwards, hence the
            // inversion: 1 gives 12 dB and 0 gives -60 dB.
            const float p = 5.0f * (1.0f - n);
            const int i = std::min ((int) p, 4);
            const auto* b = faderBreakpoints;
            return roundToTenth (b[i] - (b[i] - b[i + 1]) * (p - (float) i));
        }
        case TargetScale::centredLevel:
            // The middle is exactly 0 dB. The upper half is linear, so 0.75 gives 6 dB; the lower
            // half follows the fader from position 0.2, its 0 dB point, down to 1, so 0.25 lands
            // on position 0.6, which is -24 dB.
            if (n >= 0.5f)
                return roundToTenth ((n - 0.5f) * 2.0f * hi);
            return roundToTenth (faderPosToDb ((1.0f - 2.0f * n) * 0.8f + 0.2f));
        case TargetScale::frequencyWithOff:
        {
            const double x = 19.0 * std::pow ((double) hi / 19.0, (double) n);
            // Results below 20.5 become 0, meaning off; the others are rounded to whole hertz. The
            // smallest frequency that can be set this way is therefore 21.
            return x < 20.5 ? 0.0f : (float) std::round (x);
        }
        case TargetScale::linear:
        default: return lo + (hi - lo) * n;
    }
}

// Has to mirror valueFromNormalized case by case, or a control would show a different position
// from the one that was set. Rounding and the off zone make the round trip approximate.
float normalizedFromValue (const TargetInfo& info, float value)
{
    const float lo = info.min, hi = info.max;
    switch (info.scale)
    {
        case TargetScale::logarithmic:
            return (float) (std::log ((double) juce::jlimit (lo, hi, value) / (double) lo)
                            / std::log ((double) hi / (double) lo));
        case TargetScale::faderLaw: return 1.0f - dbToFaderPos (value);
        case TargetScale::centredLevel:
            if (value >= 0.0f)
                return 0.5f + 0.5f * value / hi;
            return 0.5f * (1.0f - (dbToFaderPos (value) - 0.2f) / 0.8f);
        case TargetScale::frequencyWithOff:
            // Written as a negation so that a value that is not a number also reads as off, as
            // does the stored 0.
            if (! (value >= 19.5f))
                return 0.0f;
            return (float) (std::log ((double) juce::jlimit (19.0f, hi, value) / 19.0) / std::log ((double) hi / 19.0));
        case TargetScale::linear:
        default:
            // Guards the division against a range with no width.
            if (hi > lo)
                return (juce::jlimit (lo, hi, value) - lo) / (hi - lo);
            return 0.0f;
    }
}

// Null for an unknown key and for a row that holds a value instead of a switch. The pointer leads
// into the strip passed in and lives no longer than it does.
std::atomic<std::uint8_t>* stripSwitchField (Strip& strip, const juce::String& key)
{
    const int row = fxParameterIndex (key);
    if (row < 0)
        return nullptr;
    const auto field = getStripParams()[(size_t) row].flagField;
    return field != nullptr ? &(strip.*field) : nullptr;
}

std::atomic<float>* stripValueField (Strip& strip, const juce::String& key)
{
    const int row = fxParameterIndex (key);
    if (row < 0)
        return nullptr;
    const auto field = getStripParams()[(size_t) row].valueField;
    return field != nullptr ? &(strip.*field) : nullptr;
}

void enableEffectSection (Strip& strip, const juce::String& key, float newValue)
{
    // The key's prefix picks the section. "lowcut_hz" matches none of the branches, so moving it
    // switches nothing on.
    if (key.startsWith ("rev_"))
        strip.rev_acik.exchange (1);
    else if (key.startsWith ("dly_"))
        strip.dly_acik.exchange (1);
    else if (key.startsWith ("lim_"))
        strip.lim_acik.exchange (1);
    else if (key == "gate_esik_db")
    {
        // The bottom of the threshold range means "gate off"; moving there must not switch it on.
        if (newValue > -79.5f)
            strip.gate_acik.exchange (1);
    }
    else if (key.startsWith ("komp_"))
    {
        // The ratio is touched just at the moment the compressor goes from off to on. A moved
        // "komp_oran" is left alone, because 3 would overwrite the ratio that was just chosen.
        if (strip.komp_acik.load() == 0)
        {
            strip.komp_acik.exchange (1);
            // A compressor at ratio 1 would do nothing audible once it is switched on.
            if (strip.komp_oran.load() <= 1.01f && key != "komp_oran")
                strip.komp_oran.exchange (3.0f);
        }
    }
    else if (key.startsWith ("eq_"))
        strip.eq_acik.exchange (1);
}

bool setTargetValue (const TargetInfo& info, MidiTargetContext& context, float normalized, bool absolute)
{
    const auto p = parseTargetId (info.id);
    // Switches turn on from the middle upwards, so a controller value of 64 out of 127 is on and
    // 63 is off.
    const bool on = normalized >= 0.5f;

    if (p.strip >= 0 || p.bus >= 0)
    {
        if (context.engine == nullptr)
            return false;

        if (p.bus >= 0)
        {
            auto& out = context.engine->outputs[(size_t) p.bus];
            if (p.word == "gain")
                return storeLevel (out.levelDb, valueFromNormalized (info, normalized));
            if (p.word == "mute")
                return storeFlag (out.mute, on);
            return false;
        }

        auto& strip = context.engine->strips[(size_t) p.strip];
        if (p.word == "gain")
            return storeLevel (strip.levelDb, valueFromNormalized (info, normalized));
        if (p.word == "pan")
        {
            // With 127 steps, 63 gives about -0.008 and 64 about 0.008, so neither is a true
            // centre. The snap applies to absolute positions; relative steps could otherwise be
            // held at the centre.
            float v = valueFromNormalized (info, normalized);
            // A knob's middle position lands on one of two steps; snap it to the centre.
            if (absolute && std::abs (v) < 0.02f)
                v = 0.0f;
            return storeLevel (strip.balance, v);
        }
        if (p.word == "mute")
            return storeFlag (strip.mute, on);
        if (p.word == "solo")
            return storeFlag (strip.solo, on);
        if (p.word == "mono")
            return storeFlag (strip.mono, on);
        if (p.word == "kalvor")
            return storeFlag (strip.sendToLink, on);
        if (const int bit = busIndexOf (p.word); bit >= 0)
        {
            // Changes one bit and carries the others over, so sends to the other outputs stay as
            // they were. With mask 1, switching on A2, bit 1, gives 3.
            const auto mask = strip.busMask.load();
            const bool isSet = (mask & (1u << bit)) != 0;
            if (isSet == on)
                return false;
            strip.busMask.exchange (on ? (mask | (1u << bit)) : (mask & ~(1u << bit)));
            return true;
        }
        if (p.word == "fx")
        {
            // A row is tried as a switch first and then as a value. Both lookups return null for
            // an unknown key, which falls through to false.
            if (auto* flag = stripSwitchField (strip, p.param))
                return storeFlag (*flag, on);
            if (auto* field = stripValueField (strip, p.param))
            {
                const float v = valueFromNormalized (info, normalized);
                // An unchanged value returns before the section is enabled, so a repeated message
                // does not bring back an effect that was switched off by hand.
                if (! storeLevel (*field, v))
                    return false;
                enableEffectSection (strip, p.param, v);
                return true;
            }
        }
        return false;
    }

    if (p.word == "kayit")
    {
        // The callback can only toggle, so the present state is compared with the wanted one
        // first; otherwise a second "on" would stop the recording. Without isRecording the state
        // counts as stopped.
        const bool recording = context.isRecording ? context.isRecording() : false;
        if (recording == on || ! context.toggleRecording)
            return false;
        context.toggleRecording();
        return true;
    }
    // Scene changes, playback, stop and saving moments end here with false: this function does not
    // run them.
    return false;
}

// Reads back on the 0..1 scale that setTargetValue accepts. Switches give exactly 0 or 1.
float getTargetValue (const TargetInfo& info, MidiTargetContext& context)
{
    const auto p = parseTargetId (info.id);

    if (p.strip >= 0 || p.bus >= 0)
    {
        if (context.engine == nullptr)
            return 0.0f;

        if (p.bus >= 0)
        {
            auto& out = context.engine->outputs[(size_t) p.bus];
            if (p.word == "gain")
                return normalizedFromValue (info, out.levelDb.load());
            if (p.word == "mute")
                return flagValue (out.mute);
            return 0.0f;
        }

        auto& strip = context.engine->strips[(size_t) p.strip];
        if (p.word == "gain")
            return normalizedFromValue (info, strip.levelDb.load());
        if (p.word == "pan")
            return normalizedFromValue (info, strip.balance.load());
        if (p.word == "mute")
            return flagValue (strip.mute);
        if (p.word == "solo")
            return flagValue (strip.solo);
        if (p.word == "mono")
            return flagValue (strip.mono);
        if (p.word == "kalvor")
            return flagValue (strip.sendToLink);
        if (const int bit = busIndexOf (p.word); bit >= 0)
            return (strip.busMask.load() & (1u << bit)) != 0 ? 1.0f : 0.0f;
        if (p.word == "fx")
        {
            if (auto* flag = stripSwitchField (strip, p.param))
                return flagValue (*flag);
            if (auto* field = stripValueField (strip, p.param))
                return normalizedFromValue (info, field->load());
        }
        return 0.0f;
    }

    // An empty callback counts as false. It is tested before the call because calling an empty
    // std::function throws.
    auto answer = [] (const std::function<bool()>& f) { return f && f() ? 1.0f : 0.0f; };
    if (p.word == "kayit")
        return answer (context.isRecording);
    if (p.word == "oynat")
        return answer (context.isPlaying);
    if (p.word == "anlar")
        return answer (context.isRetroBufferOn);
    // Numbered scenes report whether they are the current one. The next and previous steps have
    // scene -1 and fall through to 0, as does "durdur".
    if (p.word == "sahne" && p.scene >= 0)
        return context.currentScene && context.currentScene() == p.scene ? 1.0f : 0.0f;
    return 0.0f;
}

} // namespace bramo::midi
