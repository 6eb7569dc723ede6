#pragma once

#include "InputChoice.h"
#include "MidiEvent.h"
#include "MidiPortSystem.h"

#include <juce_audio_devices/juce_audio_devices.h>

#include <deque>
#include <map>
#include <memory>
#include <vector>

namespace bramo::midi
{

// The MIDI inputs the user switched on. Opens those that are present and
// carries their messages from the driver's threads to the message thread
// through a bounded queue. Everything but the incoming-message calls runs on
// the message thread.
class MidiGirisleri : public juce::MidiInputCallback
{
public:
    static constexpr size_t maxQueuedEvents = 4096;

    // [message thread] With the platform's ports, or with the given ones (tests).
    MidiGirisleri();
    explicit MidiGirisleri (std::unique_ptr<MidiPortSystem> ports);
    // [message thread] Closes every input.
    ~MidiGirisleri() override;

    // [message thread] Replaces the port system; every input of the old one is closed first.
    void setPortSystem (std::unique_ptr<MidiPortSystem> ports);

    // [any thread] A driver's thread.
    void handleIncomingMidiMessage (juce::MidiInput* source, const juce::MidiMessage& message) override;

    // [any thread] A driver's thread: the filter, then queueEvent. Ports that are not JUCE
    // inputs deliver through here.
    void handleIncomingMessage (const juce::String& identifier, const juce::String& name,
                                const juce::MidiMessage& message);

    // [any thread] Queues and stamps the device's activity without the filter.
    void queueEvent (const juce::String& identifier, const juce::String& name, const juce::MidiMessage& message);

    // [message thread] The queued events, oldest first; the queue is then empty.
    std::vector<MidiEvent> takePendingEvents();
    // [message thread] The inputs present, with their switches.
    std::vector<InputChoice> listInputs() const;
    // [message thread] Opens the switched-on inputs that are present, closes the others.
    void updateOpenInputs();
    // [message thread]
    bool isInputEnabled (const juce::MidiDeviceInfo& device) const;
    // [message thread]
    void setInputEnabled (const juce::MidiDeviceInfo& device, bool on);
    // [message thread]
    void closeAll();

    // [message thread] The switched-on inputs, as state.json keeps them.
    void readJson (const juce::var& value);
    juce::var writeJson() const;

    // [message thread]
    const juce::Array<juce::MidiDeviceInfo>& getEnabledDevices() const noexcept { return enabled; }
    // [message thread]
    const juce::Array<juce::MidiDeviceInfo>& getAvailableDevices() const noexcept { return available; }
    // [message thread]
    bool isOpen (const juce::String& identifier) const;

private:
    bool standsFor (const juce::MidiDeviceInfo& entry, const juce::MidiDeviceInfo& device) const;

    std::unique_ptr<MidiPortSystem> portSystem;
    juce::Array<juce::MidiDeviceInfo> enabled;
    juce::Array<juce::MidiDeviceInfo> available;
    std::vector<std::unique_ptr<MidiInputPort>> openInputs;
    juce::CriticalSection lock;
    std::deque<MidiEvent> queue;
    std::map<juce::String, double> lastActivity;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MidiGirisleri)
};

} // namespace bramo::midi
