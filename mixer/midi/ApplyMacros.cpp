#include "ApplyMacros.h"

#include "MidiTargets.h"

namespace bramo::midi
{

namespace
{
struct RawMessage
{
    int status = 0, data1 = 0, data2 = 0;
};

RawMessage rawOf (const juce::MidiMessage& message)
{
    RawMessage r;
    const auto* data = message.getRawData();
    const int size = message.getRawDataSize();
    if (data == nullptr || size <= 0)
        return r;
    r.status = data[0];
    r.data1 = size > 1 ? data[1] : 0;
    r.data2 = size > 2 ? data[2] : 0;
    return r;
}

// One message as a macro sees it.
struct Reading
{
    float value = 0.0f;
    bool hasValue = false;
    bool pressed = false;
    int step = 0;
};

bool readMessage (const RawMessage& m, Reading& r)
{
    switch (m.status & 0xF0)
    {
        case 0xB0:
            r.value = (float) m.data2 / 127.0f;
            r.hasValue = true;
            r.pressed = m.data2 >= 64;
            r.step = (m.data2 == 0 || m.data2 == 64) ? 0 : (m.data2 < 64 ? m.data2 : m.data2 - 128);
            return true;
        case 0x90:
            if (m.data2 > 0)
            {
                r.value = (float) m.data2 / 127.0f;
                r.hasValue = true;
                r.pressed = true;
                return true;
            }
            return true; // velocity 0 is a note off
        case 0x80: return true;
        case 0xE0:
            r.value = (float) (m.data2 * 128 + m.data1) / 16383.0f;
            r.hasValue = true;
            r.pressed = r.value >= 0.5f;
            return true;
        case 0xC0:
            r.value = 1.0f;
            r.hasValue = true;
            r.pressed = true;
            return true;
        default: return false;
    }
}

int resolveMode (int kip, TargetKind kind, int sourceKind)
{
    if (kip != automatic)
        return kip;
    if (kind != TargetKind::continuous)
        return toggle;
    return (sourceKind == MidiControl::controlChange || sourceKind == MidiControl::pitchBend) ? absolute : toggle;
}
} // namespace

bool sourceMatches (const MidiControl& source, const juce::String& deviceId, const juce::String& deviceName,
                    const juce::MidiMessage& message)
{
    if (source.tur == MidiControl::none)
        return false;

    if (source.cihaz.isNotEmpty() && deviceId != source.cihaz
        && ! (source.cihazAdi.isNotEmpty() && source.cihazAdi == deviceName))
        return false;

    const auto m = rawOf (message);
    if (source.kanal != 0 && (m.status >= 0xF0 || (m.status & 0x0F) + 1 != source.kanal))
        return false;

    const int type = m.status & 0xF0;
    switch (source.tur)
    {
        case MidiControl::controlChange: return type == 0xB0 && m.data1 == source.numara;
        case MidiControl::note: return (type == 0x80 || type == 0x90) && m.data1 == source.numara;
        case MidiControl::pitchBend: return type == 0xE0;
        case MidiControl::programChange: return type == 0xC0 && m.data1 == source.numara;
        default: return false;
    }
}

bool applyToMacros (std::vector<Macro>& macros, const juce::String& deviceId, const juce::String& deviceName,
                    const juce::MidiMessage& message, MidiTargetContext& context, double nowMs)
{
    bool changed = false;
    for (auto& macro : macros)
    {
        if (! macro.acik || ! sourceMatches (macro.source, deviceId, deviceName, message))
            continue;
        macro.lastActivityMs = nowMs;
        changed = applyMessageToMacro (macro, message, context) || changed;
    }
    return changed;
}

bool applyMessageToMacro (Macro& macro, const juce::MidiMessage& message, MidiTargetContext& context)
{
    const auto raw = rawOf (message);
    Reading r;
    if (! readMessage (raw, r))
        return false;

    const bool isProgramChange = (raw.status & 0xF0) == 0xC0;
    const bool wasPressed = macro.pressed;
    const bool pressEdge = r.pressed && ! wasPressed;
    const bool pressChanged = r.pressed != wasPressed;
    // Every program change is a new press: it has no release of its own.
    macro.pressed = isProgramChange ? false : r.pressed;
    if (r.hasValue)
        macro.lastValue = r.value;

    bool changed = false;
    for (auto& target : macro.hedefler)
    {
        const auto info = describeTarget (target.id);
        if (! info.isValid())
            continue;

        const int mode = resolveMode (macro.kip, info.kind, macro.source.tur);
        const float lo = target.ters ? target.ust : target.alt;
        const float hi = target.ters ? target.alt : target.ust;

        if (info.kind == TargetKind::action)
        {
            if (parseTargetId (target.id).word == "anlar" && context.recentMomentsKey)
            {
                if (isProgramChange)
                {
                    context.recentMomentsKey (true);
                    context.recentMomentsKey (false);
                    changed = true;
                }
                else if (pressChanged)
                {
                    context.recentMomentsKey (r.pressed);
                    changed = true;
                }
            }
            else if (pressEdge)
            {
                applySceneTarget (target.id, context);
                changed = true;
            }
            continue;
        }

        bool write = false;
        float next = 0.0f;
        if (info.kind == TargetKind::onOff)
        {
            switch (mode)
            {
                case toggle:
                    // flips what the engine holds now, so a change made elsewhere is respected
                    write = pressEdge;
                    if (write)
                        next = getTargetValue (info, context) < 0.5f ? 1.0f : 0.0f;
                    break;
                case momentary:
                    write = pressChanged;
                    next = (r.pressed != target.ters) ? 1.0f : 0.0f;
                    break;
                case absolute:
                case relative:
                    write = r.hasValue;
                    next = ((r.value >= 0.5f) != target.ters) ? 1.0f : 0.0f;
                    break;
                default: break;
            }
        }
        else
        {
            switch (mode)
            {
                case absolute:
                    write = r.hasValue;
                    next = lo + (hi - lo) * r.value;
                    break;
                case relative:
                    if (r.step != 0)
                    {
                        write = true;
                        const float step = (float) (target.ters ? -r.step : r.step) / 127.0f;
                        next = juce::jlimit (std::min (target.alt, target.ust), std::max (target.alt, target.ust),
                                             getTargetValue (info, context) + step);
                    }
                    break;
                case momentary:
                    write = pressChanged;
                    next = r.pressed ? hi : lo;
                    break;
                case toggle:
                    if (pressEdge)
                    {
                        write = true;
                        next = target.toggleState ? lo : hi;
                        target.toggleState = ! target.toggleState;
                    }
                    break;
                default: break;
            }
        }

        if (write && setTargetValue (info, context, next, mode != relative))
            changed = true;
    }
    return changed;
}

void applySceneTarget (const juce::String& targetId, MidiTargetContext& context)
{
    const auto p = parseTargetId (targetId);
    if (p.word == "oynat")
    {
        if (context.play)
            context.play();
    }
    else if (p.word == "durdur")
    {
        if (context.stop)
            context.stop();
    }
    else if (p.word == "anlar")
    {
        if (context.saveRecentMoments)
            context.saveRecentMoments();
    }
    else if (p.word == "sahne" && context.selectScene)
    {
        const int current = context.currentScene ? context.currentScene() : 0;
        if (p.param == "sonraki")
            context.selectScene ((current + 1) % 4);
        else if (p.param == "onceki")
            context.selectScene ((current + 3) % 4);
        else if (p.scene >= 0)
            context.selectScene (p.scene);
    }
}

} // namespace bramo::midi
