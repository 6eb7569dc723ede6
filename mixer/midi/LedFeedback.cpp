/*
 * Turns the state of the mixer into MIDI light messages. On each tick updateFeedback first handles
 * the macros: the first target's state becomes a value, the value a message. It then drains the
 * engine's peak words and runs the meters, where a level becomes a position between 0 and 1 and
 * the position a colour for each key. The meters keep their level and peak between ticks, so the
 * fall depends on a truthful dt in seconds, while nowMs drives blinking and peak hold.
 */
#include "LedFeedback.h"

#include "MidiCikislari.h"
#include "MidiTargets.h"

#include "engine/DeviceNames.h"
#include "engine/Engine.h"

#include <array>
#include <cmath>

namespace bramo::midi
{

namespace
{
int channelNibble (int channel)
{
    // Channel 0 or below falls back to the first channel and anything above 16 to the last, so the
    // status byte keeps its message type: 0 and 1 give 0, 10 gives 9, 20 gives 15.
    return juce::jmin ((channel <= 0 ? 1 : channel) - 1, 15);
}

int roundHalfEven (double v)
{
    // Relies on the default rounding mode, where ties go to the even number: 62.5 gives 62 and
    // 63.5 gives 64.
    return (int) std::nearbyint (v);
}

juce::MidiMessage keyMessage (int kind, int nibble, int number, int velocity)
{
    if (kind == LedMeterKey::controlChange)
        return juce::MidiMessage (0xB0 + nibble, number & 0x7F, velocity & 0x7F);
    // An unlit key is also sent as a note-on; with velocity 0, MIDI receivers read it as a
    // note-off.
    return juce::MidiMessage (0x90 + nibble, number & 0x7F, juce::jmin (velocity, 127));
}
} // namespace

float macroFeedbackValue (const Macro& macro, MidiTargetContext& context)
{
    if (macro.hedefler.empty())
        return 0.0f;
    const auto& target = macro.hedefler.front();
    const auto info = describeTarget (target.id);
    if (! info.isValid())
        return 0.0f;

    float v = getTargetValue (info, context);
    if (info.kind == TargetKind::continuous)
    {
        const float lo = target.alt, hi = target.ust;
        // The division also works for a range that runs downwards: lo 1, hi 0 and v 0.25 give
        // -0.75 / -1 = 0.75. A range with almost no width would divide by about zero, so it acts
        // as a threshold at lo instead.
        if (std::abs (hi - lo) > 0.0001f)
            v = juce::jlimit (0.0f, 1.0f, (v - lo) / (hi - lo));
        else
            v = v >= lo ? 1.0f : 0.0f;
        if (target.ters)
            v = 1.0f - v;
    }
    return v;
}

std::optional<juce::MidiMessage> macroFeedbackMessage (const Macro& macro, float v, bool blinkOn,
                                                       const ControllerProfile& profile)
{
    const int kind = macro.source.tur;
    if (kind == MidiControl::none || macro.hedefler.empty() || macro.isik.kip == 0)
        return std::nullopt;

    const bool onOff = describeTarget (macro.hedefler.front().id).kind != TargetKind::continuous;

    int mode = macro.isik.kip;
    // Mode 1 chooses for itself: a continuous target on a controller or pitch-bend source shows
    // its value (3), unless the profile is rgb; everything else is simply lit or unlit (2).
    if (mode == 1)
        mode = (kind == MidiControl::controlChange || kind == MidiControl::pitchBend) && ! onOff && ! profile.rgb ? 3
                                                                                                                  : 2;
    const int n = channelNibble (macro.source.kanal);

    int velocity;
    if (mode == 3)
    {
        velocity = juce::jlimit (0, 127, roundHalfEven (v * 127.0));
    }
    else
    {
        // A switch counts as on from 0.5, a continuous target as soon as it is just above its
        // bottom. A blinking light shows its off value during the dark half of the period.
        const bool lit = (onOff ? v >= 0.5f : v > 0.02f) && (! macro.isik.yanip || blinkOn);
        // A negative acik stands for the profile's default velocity; kapali is used as it is.
        velocity = lit ? (macro.isik.acik < 0 ? profile.defaultVelocity : macro.isik.acik) : macro.isik.kapali;
    }

    switch (kind)
    {
        case MidiControl::controlChange:
            return juce::MidiMessage (0xB0 + n, macro.source.numara & 0x7F, velocity & 0x7F);
        case MidiControl::note:
            return juce::MidiMessage (0x90 + n, macro.source.numara & 0x7F, juce::jmin (velocity, 127));
        case MidiControl::pitchBend:
        {
            if (mode != 3)
                return std::nullopt;
            // Pitch bend carries 14 bits, the low seven first: v = 0.5 gives 8191.5, rounded to
            // 8192, sent as the bytes 0 and 64.
            const int w = juce::jlimit (0, 16383, roundHalfEven (v * 16383.0));
            return juce::MidiMessage (0xE0 + n, w & 0x7F, w / 128);
        }
        default: return std::nullopt;
    }
}

int meterSourceIndex (const juce::String& kaynak)
{
    if (kaynak.startsWith ("s"))
    {
        int k = 0;
        for (auto p = kaynak.getCharPointer() + 1; *p >= '0' && *p <= '9'; ++p)
            k = juce::jmin (k * 10 + (int) (*p - '0'), 1000); // long runs of digits stay out of range
        // "s3" gives 2, while "s12" reads as 12 and a lone "s" as 0, both out of range and so -1.
        return k >= 1 && k <= 8 ? k - 1 : -1;
    }
    static const char* buses[] = { "A1", "A2", "B1", "B2" };
    for (int i = 0; i < 4; ++i)
        if (kaynak == buses[i])
            return 8 + i;
    return -1;
}

juce::String meterSourceName (const juce::String& kaynak, const juce::String* trackNames,
                              const juce::String* outputNames)
{
    const int index = meterSourceIndex (kaynak);
    if (index < 0)
        return "?";
    if (index < 8)
    {
        if (trackNames != nullptr && trackNames[index].isNotEmpty())
            return trackNames[index];
        return "TRACK " + juce::String (index + 1);
    }
    static const char* buses[] = { "A1", "A2", "B1", "B2" };
    const juce::String word (buses[index - 8]);
    if (outputNames != nullptr && outputNames[index - 8].isNotEmpty())
        return word + fromUtf8 (" · ") + outputNames[index - 8];
    return word;
}

float levelToMeterPosition (float level, float altDb, float ustDb)
{
    // Keeps log10 away from zero; the limit equals -120 dB.
    if (level <= 0.000001f)
        return 0.0f;
    const float db = 20.0f * std::log10 (level);
    // With a range of -48 to 0 dB, a level of 0.1 is -20 dB and lands at 28 / 48, about 0.58. The
    // divisor is at least 1 dB, so an empty range cannot divide by zero.
    return juce::jlimit (0.0f, 1.0f, (db - altDb) / juce::jmax (ustDb - altDb, 1.0f));
}

int meterKeyColour (const LedMeter& m, int i)
{
    const float pos = levelToMeterPosition (m.level, m.altDb, m.ustDb);
    // In value form the position itself is sent, the same for every key of the meter.
    if (m.bicim == 1)
        return juce::jlimit (0, 127, roundHalfEven (pos * 127.0));

    const int n = (int) m.noktalar.size();
    if (n == 0)
        return m.bos;
    // t is the middle of key i, so a key lights once the level reaches its centre. With eight
    // keys, keys 0 to 4 are yesil, 5 and 6 sari (0.6875 and 0.8125) and 7 kirmizi (0.9375). A peak
    // of 0.7 marks key floor(5.6 - 0.5) = 5; a peak of 0 gives -1 and marks none.
    const float t = ((float) i + 0.5f) / (float) n;
    const bool lit = pos >= t || (m.tepe && i == (int) std::floor ((float) n * m.peak - 0.5f));
    if (! lit)
        return m.bos;
    return t >= 0.875f ? m.kirmizi : t >= 0.625f ? m.sari : m.yesil;
}

std::vector<LedMeter> makeColumnMeters (const juce::String& deviceName, int rows)
{
    rows = juce::jlimit (1, 8, rows);
    std::vector<LedMeter> meters;
    for (int c = 1; c <= 8; ++c)
    {
        LedMeter m;
        m.ad = fromUtf8 ("Sütun ") + juce::String (c);
        m.kaynak = "s" + juce::String (c);
        m.cihazAdi = deviceName;
        // Keys go in from the bottom row up, the order meterKeyColour counts in. The number is row
        // times ten plus column: 11 at the bottom left, 88 at the top right of eight rows.
        for (int r = 1; r <= rows; ++r)
            m.noktalar.push_back ({ LedMeterKey::note, 10 * r + c });
        meters.push_back (std::move (m));
    }
    return meters;
}

void updateFeedback (std::vector<Macro>& macros, std::vector<LedMeter>& meters, MidiTargetContext& context,
                     MidiCikislari& outputs, double nowMs, double dt)
{
    const bool blinkOn = std::fmod (nowMs, 700.0) < 350.0;

    for (const auto& macro : macros)
    {
        if (macro.isik.kip == 0 || macro.source.tur == MidiControl::none || macro.hedefler.empty()
            || ! outputs.hasOutputFor (macro.source.cihazAdi))
            continue;
        // A macro that is switched off still sends, with the value 0, so its light does not stay
        // at the last state.
        const float v = macro.acik ? macroFeedbackValue (macro, context) : 0.0f;
        const auto profile = detectControllerProfile (macro.source.cihazAdi);
        if (auto message = macroFeedbackMessage (macro, v, blinkOn, profile))
            outputs.sendFeedback (macro.source.cihazAdi, *message);
    }

    // Taken on every tick: left standing, the words would hand a new meter
    // the running maximum since start-up.
    std::array<float, 12> peaks {};
    if (auto* engine = context.engine)
    {
        // The exchange reads the peak and resets it in one step, so no peak written in between is
        // lost. The slots follow meterSourceIndex: tracks 0 to 7, buses 8 to 11.
        for (size_t i = 0; i < 8; ++i)
            peaks[i] = engine->strips[i].ledPeak.exchange (0.0f);
        for (size_t k = 0; k < 4; ++k)
            peaks[8 + k] = engine->outputs[k].ledPeak.exchange (0.0f);
    }
    if (meters.empty())
        return;

    for (auto& m : meters)
    {
        const int src = meterSourceIndex (m.kaynak);
        if (src < 0)
            continue;

        // The level rises at once and falls by 60 dB in dusus seconds: with 1.5 s and a tick of
        // 0.05 s that is 2 dB a tick.
        const float decay = std::pow (0.001f, (float) dt / juce::jmax (m.dusus, 0.05f));
        const float level = peaks[(size_t) src];
        m.level = level >= m.level ? level : m.level * decay;

        const float pos = levelToMeterPosition (m.level, m.altDb, m.ustDb);
        if (pos >= m.peak)
        {
            m.peak = pos;
            m.peakTimeMs = nowMs;
        }
        else if (nowMs - m.peakTimeMs > 1500.0)
        {
            // After 1.5 s without a new high the peak falls by two full lengths a second, 0.1 in a
            // 0.05 s tick, but never below the current position.
            m.peak = juce::jmax (m.peak - 2.0f * (float) dt, pos);
        }

        // Checked only after level and peak have moved on, so a meter switched on again, or whose
        // port returns, shows current values.
        if (! m.acik || m.noktalar.empty() || ! outputs.hasOutputFor (m.cihazAdi))
            continue;
        const int nibble = juce::jlimit (0, 15, m.kanal - 1);
        for (size_t i = 0; i < m.noktalar.size(); ++i)
            outputs.sendFeedback (
                m.cihazAdi, keyMessage (m.noktalar[i].kind, nibble, m.noktalar[i].number, meterKeyColour (m, (int) i)));
    }
}

} // namespace bramo::midi
