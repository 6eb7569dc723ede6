#pragma once

#include "ControllerProfile.h"
#include "MidiPortSystem.h"

#include <juce_audio_devices/juce_audio_devices.h>

#include <functional>
#include <map>
#include <memory>
#include <vector>

namespace bramo::midi
{

// One open output with the LED values it shows and its logo show.
struct MidiOutputPort
{
    std::unique_ptr<MidiOutputDevice> output;
    juce::String identifier;
    juce::String name;
    ControllerProfile profile;
    std::map<int, int> lit; // message key → last value sent
    bool temporary = false; // opened only for a logo on a device that is not enabled
    double logoStartMs = -1.0;
    int logoKind = 0;
    int queuedLogoKind = -1;

    // The same kind restarts; another kind waits for the running show.
    void startOrQueueLogo (double nowMs, int kind);

    // Key and value of a message in the map of shown values.
    static int messageKey (const juce::MidiMessage& message);
    static int messageValue (const juce::MidiMessage& message);
};

// One row of the MIDI page's output list.
struct OutputChoice
{
    juce::String identifier;
    juce::String name;
    bool enabled = false;
    bool open = false;
};

// The MIDI outputs: the ones the user switched on, their open ports with the
// programmer mode of grid controllers, LED messages without repeats, and the
// logo shows. Message thread only.
class MidiCikislari
{
public:
    // [message thread]
    MidiCikislari();
    // [message thread]
    explicit MidiCikislari (std::unique_ptr<MidiPortSystem> ports);
    // [message thread]
    ~MidiCikislari();

    // [message thread] Replaces the port system; every port of the old one is closed first.
    void setPortSystem (std::unique_ptr<MidiPortSystem> ports);

    // [message thread] Replaces the enabled list from a saved "cikislar" value; anything but an
    // array leaves it empty.
    void readJson (const juce::var& value);
    // [message thread]
    juce::var writeJson() const;

    // [message thread]
    juce::Array<juce::MidiDeviceInfo> availableOutputs();
    // [message thread]
    void rescan();
    // [message thread]
    MidiOutputPort* openPort (const juce::MidiDeviceInfo& device);
    // [message thread]
    void send (MidiOutputPort& port, const juce::MidiMessage& message);
    // [message thread]
    void sendFeedback (const juce::String& deviceName, const juce::MidiMessage& message);
    // [message thread]
    bool hasOutputFor (const juce::String& deviceName) const;

    // [message thread] Lights off, then the exit message: for a port that closes next.
    void releasePort (MidiOutputPort& port);
    // [message thread] releasePort on every port, for the shut-down.
    void releaseAll();
    // [message thread] Lights off on every port and every shown value forgotten, so the next
    // feedback sends every LED again; the controllers stay in programmer mode.
    void darkenAll();
    // [message thread]
    void forgetShownValues();

    // [message thread]
    std::vector<OutputChoice> listOutputs() const;
    // [message thread]
    bool isOutputEnabled (const juce::MidiDeviceInfo& device) const;
    // [message thread]
    void setOutputEnabled (const juce::MidiDeviceInfo& device, bool on);

    // [message thread] Logo shows.
    void startLogo (const juce::MidiDeviceInfo& device, double nowMs, int kind);
    // [message thread]
    void playLogoOnAll (double nowMs, int kind);
    // [message thread]
    void onCompanionLinked (double nowMs);
    // [message thread]
    void updateLogoAnimations (double nowMs);
    // [message thread]
    void drawLogoFrame (MidiOutputPort& port, double t);

    // [any thread] A port matches an empty name, its own name, or a name of the same device.
    static bool portMatches (const MidiOutputPort& port, const juce::String& deviceName);

    // [any thread] The system's built-in synthesiser is no controller: never offered, never kept.
    static bool isIgnoredOutput (const juce::String& name);

    juce::Array<juce::MidiDeviceInfo> enabled;
    bool logoEnabled = true;
    juce::StringArray seenIdentifiers;
    double firstRescanMs = -1.0;
    double lastCompanionLogoMs = -1e12;
    juce::Array<juce::MidiDeviceInfo> available;
    std::vector<std::unique_ptr<MidiOutputPort>> ports;

    // The millisecond clock of the rescan; tests give their own.
    std::function<double()> clock;

private:
    void lightsOff (MidiOutputPort& port);
    void sendSysEx (MidiOutputPort& port, const juce::MemoryBlock& body, bool now);
    MidiOutputPort* lastPortWithIdentifier (const juce::String& identifier) const;

    std::unique_ptr<MidiPortSystem> portSystem;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MidiCikislari)
};

} // namespace bramo::midi
