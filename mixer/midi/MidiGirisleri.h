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

    MidiGirisleri();
    explicit MidiGirisleri (std::unique_ptr<MidiPortSystem> ports);
    ~MidiGirisleri() override;

    // Replaces the port system; every input of the old one is closed first.
    void setPortSystem (std::unique_ptr<MidiPortSystem> ports);

    // Driver thread.
    void handleIncomingMidiMessage (juce::MidiInput* source, const juce::MidiMessage& message) override;

    // Driver thread: the filter, then queueEvent. Ports that are not JUCE
    // inputs deliver through here.
    void handleIncomingMessage (const juce::String& identifier, const juce::String& name,
                                const juce::MidiMessage& message);

    // Queues and stamps the device's activity without the filter.
    void queueEvent (const juce::String& identifier, const juce::String& name, const juce::MidiMessage& message);

    std::vector<MidiEvent> takePendingEvents();
    std::vector<InputChoice> listInputs() const;
    void updateOpenInputs();
    bool isInputEnabled (const juce::MidiDeviceInfo& device) const;
    void setInputEnabled (const juce::MidiDeviceInfo& device, bool on);
    void closeAll();

    void readJson (const juce::var& value);
    juce::var writeJson() const;

    const juce::Array<juce::MidiDeviceInfo>& getEnabledDevices() const noexcept { return enabled; }
    const juce::Array<juce::MidiDeviceInfo>& getAvailableDevices() const noexcept { return available; }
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
