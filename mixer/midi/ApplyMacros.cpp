/*
 * Turns incoming MIDI messages into changes of mixer targets. applyToMacros picks the enabled
 * macros whose source matches, and applyMessageToMacro decodes the message once and compares it
 * with the macro's remembered pressed state. Each valid target then goes by its kind to the
 * action, on/off or range helper, and the two value helpers' results are written through
 * setTargetValue. Because presses are found by comparison with the previous message, messages must
 * be applied in arrival order, and without two threads in one macro, since nothing here locks.
 */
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
    // An empty message keeps status 0, which readMessage rejects and which matches no source type.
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
    // Runs from 0 to 1. It means something only while hasValue is true: a note's release has none.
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
            // The same byte read as a relative encoder's seven-bit two's complement step: 3 is +3,
            // 127 is 127 - 128 = -1. Both 0 and 64 count as no movement.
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
        // Returns true with the reading untouched, so the release is processed as not pressed
        // without supplying a value.
        case 0x80: return true;
        case 0xE0:
            // The second data byte holds the upper seven bits. 127 and 127 give 16383, hence 1.0;
            // 8192 is the lowest position that counts as pressed.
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
    // An explicit mode wins. Under automatic, a control change moves a continuous target along its
    // range, while a note toggles it between its ends.
    if (kip != automatic)
        return kip;
    if (kind != TargetKind::continuous)
        return toggle;
    return (sourceKind == MidiControl::controlChange || sourceKind == MidiControl::pitchBend) ? absolute : toggle;
}

// A message as one press of the macro's control.
struct Press
{
    Reading r;
    bool isProgramChange = false;
    bool edge = false;    // pressed now, not before
    bool changed = false; // pressed or released now
};

// An action target: the recent-moments key follows the press and its release,
// every other action fires on the press. True when something was done.
bool applyToAction (const MacroTarget& target, const Press& p, MidiTargetContext& context)
{
    // Without a recentMomentsKey callback this target falls through to the ordinary press path,
    // where applySceneTarget uses saveRecentMoments instead.
    if (parseTargetId (target.id).word == "anlar" && context.recentMomentsKey)
    {
        // A program change has no release, so both halves are sent at once; otherwise the key
        // would stay held.
        if (p.isProgramChange)
        {
            context.recentMomentsKey (true);
            context.recentMomentsKey (false);
            return true;
        }
        if (p.changed)
        {
            context.recentMomentsKey (p.r.pressed);
            return true;
        }
        return false;
    }
    if (p.edge)
    {
        applySceneTarget (target.id, context);
        return true;
    }
    return false;
}

// What an on/off target is to become; false when the message leaves it as it is.
bool nextOnOffValue (int mode, const MacroTarget& target, const TargetInfo& info, const Press& p,
                     MidiTargetContext& context, float& next)
{
    switch (mode)
    {
        case toggle:
            // flips what the engine holds now, so a change made elsewhere is respected
            if (p.edge)
                next = getTargetValue (info, context) < 0.5f ? 1.0f : 0.0f;
            return p.edge;
        // With ters set the press turns the target off and the release turns it on.
        case momentary: next = (p.r.pressed != target.ters) ? 1.0f : 0.0f; return p.changed;
        // Relative steps have no meaning for a switch, so both modes use the position: a control
        // value of 63 is off and 64 is on, or the reverse with ters.
        case absolute:
        case relative: next = ((p.r.value >= 0.5f) != target.ters) ? 1.0f : 0.0f; return p.r.hasValue;
        default: return false;
    }
}

// What a continuous target is to become, between its two ends; false when the
// message leaves it as it is.
bool nextRangeValue (int mode, MacroTarget& target, const TargetInfo& info, const Press& p, MidiTargetContext& context,
                     float& next)
{
    // lo is the end for value 0 and hi the end for value 1, so lo may be the larger. With alt 0.2,
    // ust 0.8 and ters set, a value of 0.25 gives 0.8 - 0.6 * 0.25 = 0.65.
    const float lo = target.ters ? target.ust : target.alt;
    const float hi = target.ters ? target.alt : target.ust;
    switch (mode)
    {
        case absolute: next = lo + (hi - lo) * p.r.value; return p.r.hasValue;
        case relative:
        {
            if (p.r.step == 0)
                return false;
            const float step = (float) (target.ters ? -p.r.step : p.r.step) / 127.0f;
            // Steps start from the engine's current value, so changes made elsewhere are kept. The
            // bounds are sorted because jlimit needs them in order and alt may exceed ust; a value
            // already outside them is pulled back in.
            next = juce::jlimit (std::min (target.alt, target.ust), std::max (target.alt, target.ust),
                                 getTargetValue (info, context) + step);
            return true;
        }
        case momentary: next = p.r.pressed ? hi : lo; return p.changed;
        case toggle:
            if (! p.edge)
                return false;
            // The side is remembered in the target, not read from the engine, since a continuous
            // value may lie between the two ends. A false state goes to hi first.
            next = target.toggleState ? lo : hi;
            target.toggleState = ! target.toggleState;
            return true;
        default: return false;
    }
}
} // namespace

bool sourceMatches (const MidiControl& source, const juce::String& deviceId, const juce::String& deviceName,
                    const juce::MidiMessage& message)
{
    if (source.tur == MidiControl::none)
        return false;

    // An empty cihaz accepts every device. Otherwise the identifier must match or, failing that,
    // the saved name, so a device that returns under another identifier is still recognised.
    if (source.cihaz.isNotEmpty() && deviceId != source.cihaz
        && ! (source.cihazAdi.isNotEmpty() && source.cihazAdi == deviceName))
        return false;

    const auto m = rawOf (message);
    // Channel 0 accepts all channels. The low status bits count from 0, so 0x92 is channel 3; from
    // 0xF0 up they are not a channel, hence the separate test.
    if (source.kanal != 0 && (m.status >= 0xF0 || (m.status & 0x0F) + 1 != source.kanal))
        return false;

    const int type = m.status & 0xF0;
    switch (source.tur)
    {
        case MidiControl::controlChange: return type == 0xB0 && m.data1 == source.numara;
        // Note offs must match too, or the macro would never see the release and would stay
        // pressed.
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
        // Recorded for a match even when no target changes.
        macro.lastActivityMs = nowMs;
        // The call stands left of the || so that it runs even after an earlier macro has reported
        // a change.
        changed = applyMessageToMacro (macro, message, context) || changed;
    }
    return changed;
}

// Does not check the source or acik; the caller does. A message type that readMessage rejects
// leaves the macro's state untouched.
bool applyMessageToMacro (Macro& macro, const juce::MidiMessage& message, MidiTargetContext& context)
{
    const auto raw = rawOf (message);
    Press p;
    if (! readMessage (raw, p.r))
        return false;

    p.isProgramChange = (raw.status & 0xF0) == 0xC0;
    const bool wasPressed = macro.pressed;
    // Computed before macro.pressed is overwritten. From released, control values 70, 90, 10 give
    // an edge at 70, nothing at 90 and a change at 10.
    p.edge = p.r.pressed && ! wasPressed;
    p.changed = p.r.pressed != wasPressed;
    // Every program change is a new press: it has no release of its own.
    macro.pressed = p.isProgramChange ? false : p.r.pressed;
    // A note's release leaves the last value standing instead of resetting it to 0.
    if (p.r.hasValue)
        macro.lastValue = p.r.value;

    bool changed = false;
    for (auto& target : macro.hedefler)
    {
        const auto info = describeTarget (target.id);
        // An unknown target is skipped alone; the macro's other targets still get the message.
        if (! info.isValid())
            continue;

        if (info.kind == TargetKind::action)
        {
            changed = applyToAction (target, p, context) || changed;
            continue;
        }

        // Resolved for each target, because under automatic one macro may toggle a switch and move
        // a continuous target with the same control.
        const int mode = resolveMode (macro.kip, info.kind, macro.source.tur);
        float next = 0.0f;
        const bool write = info.kind == TargetKind::onOff ? nextOnOffValue (mode, target, info, p, context, next)
                                                          : nextRangeValue (mode, target, info, p, context, next);
        // write is tested first because next has no valid meaning after a helper returns false; it
        // may still be the initial 0.
        if (write && setTargetValue (info, context, next, mode != relative))
            changed = true;
    }
    return changed;
}

// An unrecognised word or an unset callback does nothing.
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
        // Scenes run from 0 to 3 and wrap: next from 3 gives 4 % 4 = 0. Adding 3 steps back
        // without going negative, so previous from 0 gives 3.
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
