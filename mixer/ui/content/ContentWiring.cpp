// The content's callbacks: what its children, the MIDI targets, the companion
// link and the keyboard hook reach through it.

#include "ui/content/ContentWiring.h"

#include "ui/content/Content.h"
#include "ui/pages/settings/SettingsPage.h"
#include "ui/pages/mixer/TopBar.h"

#include "app/KeyboardHook.h"
#include "engine/Engine.h"
#include "midi/MidiTargets.h"

namespace bramo::ui
{

namespace
{
constexpr auto relaxed = std::memory_order_relaxed;
} // namespace

std::vector<KalvorBaglanti::Serit> linkStrips (Engine& engine, const AppState& state)
{
    return bramo::linkStrips (engine, state.trackNames);
}

void applyVolumeStep (Engine& engine, int step)
{
    auto& a1 = engine.outputs[0];
    auto& a2 = engine.outputs[1];
    if (step == 0)
    {
        const bool bothMuted = a1.mute.load (relaxed) != 0 && a2.mute.load (relaxed) != 0;
        const std::uint8_t mute = bothMuted ? 0 : 1;
        a1.mute.exchange (mute);
        a2.mute.exchange (mute);
        return;
    }
    for (auto* out : { &a1, &a2 })
    {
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
    auto* c = &content;

    content.state.onTrackNamesChanged = [c] { c->refresh(); };

    if (auto* bar = dynamic_cast<TopBar*> (content.topBar.get()))
    {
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
    t.toggleRecording = [c] {
        if (auto* bar = dynamic_cast<TopBar*> (c->topBar.get()))
            bar->startSessionRecording();
    };
    if (auto* engine = content.engine)
    {
        t.play = [engine] { (void) engine->playFile (juce::File (engine->recorder.recordFile)); };
        t.stop = [engine] {
            engine->stopRecording();
            engine->stopPlayback();
        };
        t.isRecording = [engine] { return engine->recorder.isRecording(); };
        t.isPlaying = [engine] { return engine->player.isPlaying(); };
        t.isRetroBufferOn = [c, engine] { return c->state.retroEnabled && engine->geriKayit.active.load(); };
    }
    t.saveRecentMoments = [c] { c->saveRecentMoments (0.0); };
    t.recentMomentsKey = [c] (bool pressed) { c->handleCaptureKey (pressed); };

    if (auto* link = content.link.get(); link != nullptr && content.engine != nullptr)
    {
        wireLink (
            *link, *content.engine, [c] { return c->state.trackNames; }, [c] { c->state.publishTrackNames(); });
    }

    content.applyVolumeKeys();
    content.applyCaptureHotkey();
}

void Content::applyVolumeKeys()
{
    // Without the setting nothing needs the volume keys, and the hook that
    // would see every key typed on the desktop is not kept for nothing.
    const bool wanted = state.volumeKeys && engine != nullptr;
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
    content.volumeKeysHandled = false;
}

} // namespace bramo::ui
