/*
 * Copies the engine's transport state into one plain struct and builds the table of replaceable
 * functions through which the mixer page reaches the engine, the device menu and warnings.
 * mixerPageSeams keeps one table for the whole program, filled by defaultMixerPageSeams, whose
 * transportView entry is readTransportView.
 */
#include "ui/pages/mixer/MixerPageSeams.h"

#include "app/AppState.h"
#include "app/DeviceMenu.h"
#include "engine/Engine.h"

namespace bramo::ui
{

TransportView readTransportView (Engine& engine)
{
    TransportView v;
    v.recording = engine.isRecording();
    v.playing = engine.isPlaying();
    v.lastRecordingPath = engine.recorder.recordFile;
    v.recordedFrames = engine.recorder.recordedFrames.load();
    // The player is asked for its position only while it plays; otherwise the view reports 0.
    v.playPositionSeconds = v.playing ? engine.getPlaybackSeconds() : 0.0;

    const auto& retro = engine.geriKayit;
    v.retroRunning = retro.active.load();
    v.retroSampleRate = retro.sampleRate;
    v.retroLengthSeconds = (double) retro.seconds;
    v.retroBufferedFrames = retro.availableFrames.load();
    v.retroPendingSaves = retro.exportPending.load() ? 1 : 0;
    v.retroSaving = retro.exportsRunning.load() > 0;
    return v;
}

MixerPageSeams defaultMixerPageSeams()
{
    MixerPageSeams s;
    s.startRecording = [] (Engine& e, const juce::File& file, int bus) { return e.startRecording (file, bus); };
    s.stopRecording = [] (Engine& e) { e.stopRecording(); };
    s.playFile = [] (Engine& e, const juce::String& path) {
        // The path test runs first, so a relative path returns false without reaching the engine.
        return juce::File::isAbsolutePath (path) && e.playFile (juce::File (path));
    };
    s.stopPlayback = [] (Engine& e) { e.stopPlayback(); };
    s.transportView = readTransportView;
    s.applyEngineSetup = [] (AppState& state, const EngineSetup& setup) { state.applyEngineSetup (setup); };
    s.buildDeviceMenu = buildDeviceMenu;
    s.showWarning = [] (const juce::String& text) {
        juce::AlertWindow::showMessageBoxAsync (juce::MessageBoxIconType::WarningIcon, "Kalvor Tessel", text);
    };
    return s;
}

MixerPageSeams& mixerPageSeams()
{
    // Handed out by reference, so a replaced member stays in force for later callers.
    static MixerPageSeams seams = defaultMixerPageSeams();
    return seams;
}

} // namespace bramo::ui
