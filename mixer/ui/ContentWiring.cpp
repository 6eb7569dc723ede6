// The content's callbacks: what its children, the MIDI targets, the companion
// link and the keyboard hook reach through it.

#include "ContentWiring.h"

#include "Content.h"
#include "SettingsPage.h"
#include "TopBar.h"

#include "app/KeyboardHook.h"
#include "engine/Engine.h"
#include "engine/StripParam.h"
#include "midi/MidiTargets.h"

#include <cmath>

namespace bramo::ui
{

namespace
{
constexpr auto relaxed = std::memory_order_relaxed;

// Bools and strings are not numbers here, so a true sent for a numeric parameter is refused
// instead of becoming 1.
bool isNumber (const juce::var& v)
{
    return v.isInt() || v.isInt64() || v.isDouble();
}
} // namespace

// Builds one entry for each of the eight strips, with ids "s1" to "s8". The values are loaded one
// by one with relaxed order, so an entry is not a single snapshot of a strip that is changing
// meanwhile.
std::vector<KalvorBaglanti::Serit> linkStrips (Engine& engine, const AppState& state)
{
    std::vector<KalvorBaglanti::Serit> entries;
    const auto& params = getStripParams();
    for (int i = 0; i < 8; ++i)
    {
        const auto& s = engine.strips[(size_t) i];
        KalvorBaglanti::Serit e;
        e.kimlik = "s" + juce::String (i + 1);
        e.ad = state.trackNames[(size_t) i];
        e.kanal = engine.setup.sources[(size_t) i].stereo ? 2 : 1;
        e.kalvor = s.sendToLink.load (relaxed) != 0;
        e.sessiz = s.mute.load (relaxed) != 0;
        // Bit 0 routes to A1 and bit 1 to A2: a mask of 2 gives a1 false and a2 true.
        const auto mask = s.busMask.load (relaxed);
        e.a1 = (mask & 1u) != 0;
        e.a2 = (mask & 2u) != 0;
        e.dinle = s.listen.load (relaxed) != 0;
        e.giris_kipi = s.inputMode.load (relaxed);
        e.denge = s.balance.load (relaxed);
        e.seviye_db = s.levelDb.load (relaxed);
        // The effect values carry no keys; their position is their index in getStripParams(), so
        // reordering that table changes what a reader of the list gets at each place.
        for (const auto& p : params)
            e.fx.push_back (p.read (s));
        entries.push_back (std::move (e));
    }
    return entries;
}

// An unknown key changes nothing, and a channel outside 0 to 7 is moved to the nearest end, so 9
// acts on the last strip.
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
        // Just the chosen bit changes: switching a1 off in a mask of 3 leaves 2, so the A2 routing
        // stays.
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

// Finds the parameter by key and writes through the member pointer its table entry holds, a flag
// field or a value field. False means that the key or the value was refused and the strip is
// untouched.
bool setLinkEffectParam (Engine& engine, int channel, const juce::String& key, const juce::var& value)
{
    const int index = fxParameterIndex (key);
    const auto& params = getStripParams();
    if (index < 0 || index >= (int) params.size())
        return false;
    const auto& p = params[(size_t) index];
    auto& s = engine.strips[(size_t) juce::jlimit (0, 7, channel)];
    if (p.isFlag())
    {
        // A flag takes a real bool and nothing else; 0 or 1 sent as a number is refused.
        if (! value.isBool())
            return false;
        (s.*p.flagField).exchange ((bool) value ? 1 : 0);
        return true;
    }
    // Finiteness is checked before the clamp because NaN compares false with both limits and would
    // pass through jlimit into the strip.
    if (! isNumber (value) || ! std::isfinite ((double) value))
        return false;
    (s.*p.valueField).exchange (juce::jlimit (p.minimum, p.maximum, (float) (double) value));
    return true;
}

// The stored number is 2 for "A2" and 3 for "ikisi"; anything else reads as "A1".
// setLinkListenOutput is the inverse and turns unknown text into 1.
juce::String linkListenOutput (const Engine& engine)
{
    const auto outputs = engine.listenOutputs.load (relaxed);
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
        if (name.startsWithIgnoreCase (device) && device.length() > bestLength)
        {
            best = i;
            bestLength = device.length();
        }
    }
    return best;
}

void applyVolumeStep (Engine& engine, int step)
{
    auto& a1 = engine.outputs[0];
    auto& a2 = engine.outputs[1];
    if (step == 0)
    {
        // The outputs are brought into step rather than flipped one by one: if just A1 is muted,
        // the first press mutes both and the next unmutes both.
        const bool bothMuted = a1.mute.load (relaxed) != 0 && a2.mute.load (relaxed) != 0;
        const std::uint8_t mute = bothMuted ? 0 : 1;
        a1.mute.exchange (mute);
        a2.mute.exchange (mute);
        return;
    }
    for (auto* out : { &a1, &a2 })
    {
        // A step is 2 dB, kept within -60 to 12: -10 goes up to -8, and 11 stops at 12. At -59.5
        // or below, a step up jumps to -40.
        const float level = out->levelDb.load (relaxed);
        // From silence a step up lands where it can be heard.
        const float next = level <= -59.5f && step > 0 ? -40.0f
                                                       : juce::jlimit (-60.0f, 12.0f, level + 2.0f * (float) step);
        out->levelDb.exchange (next);
    }
}

//==============================================================================
void wireContent (Content& content)
{
    // The callbacks below capture this plain pointer, so none of them may run once the content is
    // gone. unwireContent clears the global ones; the rest sit in the content's own members.
    auto* c = &content;

    content.state.onTrackNamesChanged = [c] { c->refresh(); };

    // The cast gives null when the top bar is another component, such as the plain one that stands
    // in for an empty factory; the capture callbacks are then left unset.
    if (auto* bar = dynamic_cast<TopBar*> (content.topBar.get()))
    {
        // With the retro buffer switched off there is nothing to save, so the button offers the
        // menu instead.
        bar->onCapture = [c] {
            if (c->state.retroEnabled)
                c->saveRecentMoments (0.0);
            else
                c->showBufferMenu();
        };
        bar->onCaptureMenu = [c] { c->showBufferMenu(); };
    }

    // The settings page's hot-key button arms the hook's capture.
    if (! keyCaptureSeam())
        keyCaptureSeam() = [] (KeyCaptured callback) { captureNextKey (std::move (callback)); };

    auto& t = content.targetContext;
    t.selectScene = [c] (int n) { c->state.selectScene (n); };
    t.currentScene = [c] { return c->state.currentScene; };
    // The bar is looked up at each call, so nothing here holds a pointer to a child that may have
    // been replaced.
    t.toggleRecording = [c] {
        if (auto* bar = dynamic_cast<TopBar*> (c->topBar.get()))
            bar->startSessionRecording();
    };
    // Without an engine these five targets are left as they were, so whoever calls them has to
    // allow for an empty function.
    if (auto* engine = content.engine)
    {
        t.play = [engine] { (void) engine->playFile (juce::File (engine->recorder.recordFile)); };
        t.stop = [engine] {
            engine->stopRecording();
            engine->stopPlayback();
        };
        t.isRecording = [engine] { return engine->recorder.isRecording(); };
        t.isPlaying = [engine] { return engine->player.isPlaying(); };
        // The setting alone is not enough: the engine's buffer must also be active.
        t.isRetroBufferOn = [c, engine] { return c->state.retroEnabled && engine->geriKayit.active.load(); };
    }
    t.saveRecentMoments = [c] { c->saveRecentMoments (0.0); };
    t.recentMomentsKey = [c] (bool pressed) { c->handleCaptureKey (pressed); };

    // The link's callbacks dereference the engine, so they are set only when both exist.
    if (auto* link = content.link.get(); link != nullptr && content.engine != nullptr)
    {
        auto* engine = content.engine;
        // Runs after a change the link made, so that the state publishes it; each setter below
        // holds its own copy.
        auto notify = [c] { c->state.publishTrackNames(); };
        link->getStrips = [engine, c] { return linkStrips (*engine, c->state); };
        link->setStripFlag = [engine, notify] (int i, const juce::String& key, bool on) {
            setLinkStripFlag (*engine, i, key, on);
            notify();
        };
        link->setStripValue = [engine, notify] (int i, const juce::String& key, const juce::var& v) {
            setLinkStripValue (*engine, i, key, v);
            notify();
        };
        link->setEffectParam = [engine, notify] (int i, const juce::String& key, const juce::var& v) {
            // A refused value returns before notify, so nothing is published when nothing changed.
            if (! setLinkEffectParam (*engine, i, key, v))
                return false;
            notify();
            return true;
        };
        link->getListenOutput = [engine] { return linkListenOutput (*engine); };
        link->setListenOutput = [engine, notify] (const juce::String& text) {
            setLinkListenOutput (*engine, text);
            notify();
        };
        link->setReturnDevice = [engine] (const juce::String& name) {
            const int source = returnSourceFor (*engine, name);
            // Without a matching source the previous return channel stays in place.
            if (source < 0)
                return false;
            engine->linkReturn.targetChannel.exchange (source);
            return true;
        };
    }

    // Both read the content's current settings, and setting the hooks comes last, when the
    // callbacks above are in place.
    content.applyVolumeKeys();
    content.applyCaptureHotkey();
}

void Content::applyVolumeKeys()
{
    // Without the setting nothing needs the volume keys, and the hook that
    // would see every key typed on the desktop is not kept for nothing.
    const bool wanted = state.volumeKeys && engine != nullptr;
    // Compares the wish with what is already installed, so calling this after any settings change
    // neither reinstalls nor clears the handler needlessly.
    if (wanted == volumeKeysHandled)
        return;
    volumeKeysHandled = wanted;
    if (! wanted)
    {
        setVolumeKeyHandler ({});
        return;
    }
    // The hook asks on its own thread: read the setting, post the work.
    setVolumeKeyHandler ([weak = juce::Component::SafePointer<Content> (this)] (int step) {
        auto* live = weak.getComponent();
        if (live == nullptr || ! live->state.volumeKeys || live->engine == nullptr)
            return false;
        juce::MessageManager::callAsync ([weak, step] {
            // The content can be deleted between posting and running, so the pointer is checked
            // again on the message thread.
            if (auto* alive = weak.getComponent())
            {
                applyVolumeStep (*alive->engine, step);
                alive->state.publishTrackNames();
            }
        });
        return true;
    });
}

void unwireContent (Content& content)
{
    setGlobalHotkey (0, 0, {});
    setVolumeKeyHandler ({});
    // Without this reset a later applyVolumeKeys would take the handler for installed and return
    // early.
    content.volumeKeysHandled = false;
}

} // namespace bramo::ui
