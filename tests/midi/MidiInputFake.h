#pragma once

#include "midi/MidiGirisleri.h"
#include "midi/MidiPortSystem.h"

#include <map>
#include <memory>

namespace bramo::midi::test
{

// A stand-in for the system's MIDI inputs: a device list that the test edits,
// and opened ports that deliver messages to their receiver the way a driver
// thread does (through the input filter).
struct FakeInputs
{
    juce::Array<juce::MidiDeviceInfo> devices;
    std::map<juce::String, std::function<void (const juce::MidiMessage&)>> senders; // started ports by identifier

    void add (const juce::String& name, const juce::String& id) { devices.add (juce::MidiDeviceInfo (name, id)); }
    // False when no started port has that identifier.
    bool send (const juce::String& id, const juce::MidiMessage& m)
    {
        auto it = senders.find (id);
        if (it == senders.end())
            return false;
        it->second (m);
        return true;
    }
};

class FakeInputPort : public MidiInputPort
{
public:
    FakeInputPort (std::shared_ptr<FakeInputs> i, juce::MidiDeviceInfo info, MidiGirisleri& r)
        : inputs (std::move (i)), device (std::move (info)), receiver (r)
    {
    }
    ~FakeInputPort() override { inputs->senders.erase (device.identifier); }

    juce::String getIdentifier() const override { return device.identifier; }
    void start() override
    {
        inputs->senders[device.identifier] = [this] (const juce::MidiMessage& m) {
            receiver.handleIncomingMessage (device.identifier, device.name, m);
        };
    }
    void stop() override { inputs->senders.erase (device.identifier); }

private:
    std::shared_ptr<FakeInputs> inputs;
    juce::MidiDeviceInfo device;
    MidiGirisleri& receiver;
};

class FakeInputSystem : public MidiPortSystem
{
public:
    explicit FakeInputSystem (std::shared_ptr<FakeInputs> i) : inputs (std::move (i)) {}

    juce::Array<juce::MidiDeviceInfo> getAvailableInputs() override { return inputs->devices; }
    std::unique_ptr<MidiInputPort> openInput (const juce::String& id, MidiGirisleri& receiver) override
    {
        for (const auto& d : inputs->devices)
            if (d.identifier == id)
                return std::make_unique<FakeInputPort> (inputs, d, receiver);
        return nullptr;
    }

private:
    std::shared_ptr<FakeInputs> inputs;
};

} // namespace bramo::midi::test
