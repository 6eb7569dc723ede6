#pragma once

#include "engine/EngineSetup.h"

#include <juce_core/juce_core.h>

#include <array>
#include <cstdint>
#include <vector>

namespace bramo
{
class Engine;
}

namespace bramo::ui
{

// One row of the setup guide's device list (steps 1 to 3).
struct GuideChoice
{
    juce::String type;  // device-type name; empty for "@master" rows and "Hoparlörüm yok"
    juce::String name;  // device name; "@master" for an input channel of the A1 device
    juce::String label; // the row's text
    int channel = -1;   // -1 for a device, else the A1 input channel (0-based)
    bool none = false;  // only the "Hoparlörüm yok" row of step 2

    bool operator== (const GuideChoice&) const = default;
};

// What the device lists are built from, read from the engine at each build.
struct GuideDeviceLists
{
    juce::String deviceType; // the type whose devices are offered
    juce::StringArray outputs, inputs;
    juce::StringArray masterInputChannels;
    juce::String masterOutput;
    bool hasAsio = false;
    juce::StringArray asioDrivers;
};

// The lists of the engine's device types as they were last scanned.
GuideDeviceLists readGuideDeviceLists (Engine& engine);

// Whether a device name of the offered type may be a choice: the program's own
// and other products' virtual and loop-back devices are not.
bool isOfferedGuideDevice (const juce::String& name);

// The rows of a step (1 A1, 2 A2, 3 microphone); none on other steps.
std::vector<GuideChoice> buildGuideChoices (int step, const GuideDeviceLists& lists);

// Whether the setup names the row's device for the step.
bool isCurrentGuideChoice (int step, const GuideChoice& choice, const EngineSetup& setup);

// The setup with the row chosen on the step. separateInputsAndOutputs: the
// row's device type exists and has them.
EngineSetup withGuideChoice (EngineSetup setup, int step, const GuideChoice& choice, bool separateInputsAndOutputs);

// The list shows this many rows.
constexpr int guideVisibleRows = 7;

// The first visible row that brings the current row on screen (the last row
// when the list is long); 0 without a current row (index -1).
int guideScrollOffsetFor (int currentIndex, int count);
int clampGuideScroll (int offset, int count);
// "Daha fazlası … (4-10 / 12)"; empty for 7 rows or fewer.
juce::String guideScrollHint (int offset, int count);

// The microphone meter: one 33 ms tick with the peak taken since the last.
constexpr float micLevelDecay = 0.86f;
float nextMicLevel (float level, float peak);
float micLevelDb (float level);
float micBarFraction (float db);

enum class MicStatus
{
    chooseMicrophone,
    tryTalking,
    tooLoud,
    signalOk
};
MicStatus micStatus (bool hasSource, float db);

// "KURULUM  ·  ADIM 3 / 7".
juce::String guideStepCounter (int step);

// The suggested track names; empty where a channel keeps its name.
const std::array<juce::String, 8>& suggestedTrackNames();
// Renames the channels that have a suggestion.
void applySuggestedTrackNames (std::array<juce::String, 8>& names);

// The Windows device that feeds a channel, empty when it has none of its own.
juce::String windowsDeviceForChannel (const EngineSetup& setup, int channel);
// The guide's example of a program taken straight into a channel: "MÜZİK kanalı: cihaz kutusundan Spotify".
juce::String exampleSourceForChannel (const juce::String& program, const juce::String& trackName);

// "giden kanallar: …" for the channels routed to the bus (0 A1 … 3 B2).
juce::String describeRoutedChannels (int bus, const std::array<juce::String, 8>& names,
                                     const std::array<std::uint32_t, 8>& busMasks, const EngineSetup& setup);

} // namespace bramo::ui
