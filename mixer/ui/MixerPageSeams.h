#pragma once

#include "engine/DeviceId.h"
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

// The mixer page's ties to parts of the program that live elsewhere: the
// recorder and player, the device apply and the device menus, the companion
// link. Every member has a working default (see MixerPageSeams.cpp); the
// program replaces one when its real part is there.
struct MixerPageSeams
{
    // Recording of one bus into a WAV file; true when the writer runs.
    std::function<bool (Engine&, const juce::File& file, int bus)> startRecording;
    std::function<void (Engine&)> stopRecording;
    // Plays a file; true when it plays.
    std::function<bool (Engine&, const juce::String& path)> playFile;
    std::function<void (Engine&)> stopPlayback;
    std::function<TransportView (Engine&)> transportView;

    // Stores and opens a changed device setup, reports its error, then
    // publishes the track names.
    std::function<void (AppState&, const EngineSetup&)> applyEngineSetup;

    // Appends the devices of every type to a menu, grouped by type; item
    // firstId + i is choices[i].
    std::function<void (juce::PopupMenu&, Engine&, bool wantInputs, bool includeAsio, const juce::String& currentType,
                        const juce::String& currentDevice, std::vector<DeviceId>& choices, int firstId)>
        buildDeviceMenu;

    // The strip's input box: the text and the icon id of a channel's source.
    std::function<juce::String (AppState&, int channel)> describeSource;
    std::function<int (AppState&, int channel)> sourceKind;

    // Whether the companion program is linked (the strips then show their send button).
    std::function<bool()> companionLinked;

    // A warning for the user, titled "Kalvor Tessel"; tests catch it here.
    std::function<void (const juce::String& text)> showWarning;
};

// The seams the page uses; filled with the defaults on first use.
MixerPageSeams& mixerPageSeams();
MixerPageSeams defaultMixerPageSeams();

// Source texts from a setup, as the strip shows them.
juce::String describeSourceOf (const EngineSetup& setup, int channel);
int sourceKindOf (const EngineSetup& setup, int channel);

// Small text and paint routines the page shares.
juce::String toUpperTurkishText (const juce::String& text);
juce::String hotkeyText (int keyCode, int modifiers);
void drawPanelBackground (juce::Graphics& g, juce::Rectangle<float> area, float cornerRadius);
void drawHeadingWithRules (juce::Graphics& g, juce::Rectangle<float> area, const juce::String& text);

} // namespace bramo::ui
