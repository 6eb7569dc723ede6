#pragma once

#include "app/DeviceChoice.h"
#include "engine/EngineSetup.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <cstdint>
#include <functional>
#include <vector>

namespace bramo
{
class Engine;
}

namespace bramo::ui
{

class AppState;

// What the transport shows, read from the engine at a tick or a paint.
struct TransportView
{
    bool recording = false;          // the engine has a recording writer
    bool playing = false;            // the file player runs
    juce::String lastRecordingPath;  // kept after the recording stops
    std::int64_t recordedFrames = 0; // of the current or last recording
    double playPositionSeconds = 0.0;
    bool retroRunning = false;
    double retroSampleRate = 0.0;
    double retroLengthSeconds = 0.0; // below 1: unlimited disk mode
    std::int64_t retroBufferedFrames = 0;
    int retroPendingSaves = 0;
    bool retroSaving = false;
};

// The transport as the engine's recorder, player and retrospective recorder report it.
TransportView readTransportView (Engine& engine);

// Where the mixer page reaches the engine's recorder and player, the device
// apply and the device menu. Each member defaults to the program's own
// routine; tests replace one to watch what the page asks of it.
struct MixerPageSeams
{
    std::function<bool (Engine&, const juce::File& file, int bus)> startRecording;
    std::function<void (Engine&)> stopRecording;
    std::function<bool (Engine&, const juce::String& path)> playFile;
    std::function<void (Engine&)> stopPlayback;
    std::function<TransportView (Engine&)> transportView;

    // AppState::applyEngineSetup.
    std::function<void (AppState&, const EngineSetup&)> applyEngineSetup;

    // bramo::ui::buildDeviceMenu.
    std::function<void (juce::PopupMenu&, const Engine&, bool wantInputs, bool includeAsio,
                        const juce::String& currentType, const juce::String& currentDevice,
                        std::vector<DeviceChoice>& choices, int firstId)>
        buildDeviceMenu;

    // A warning for the user, titled "Kalvor Tessel".
    std::function<void (const juce::String& text)> showWarning;
};

// The seams the page uses; filled with the defaults on first use.
MixerPageSeams& mixerPageSeams();
MixerPageSeams defaultMixerPageSeams();

} // namespace bramo::ui
