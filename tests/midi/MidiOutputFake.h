/*
 * Lets tests drive the output code without MIDI hardware and check the bytes it sent. The system
 * and the devices it opens share one record through a shared_ptr, so a test can change the device
 * list while ports are open and can still read the traffic after a device object is gone. Messages
 * are taken out of that record and turned into text by a Python process outside the test binary.
 */
#pragma once

#include "midi/MidiPortSystem.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace bramo::midi::test
{

// A stand-in for the system's MIDI outputs: a device list that the test edits,
// devices that refuse to open, and every byte each opened output was sent.
struct FakeOutputs
{
    juce::Array<juce::MidiDeviceInfo> devices;
    std::set<juce::String> failing;
    std::map<juce::String, std::vector<juce::MidiMessage>> sent; // by identifier
    std::vector<juce::String> closed;

    void add (const juce::String& name, const juce::String& id) { devices.add (juce::MidiDeviceInfo (name, id)); }
    void unplug (const juce::String& id)
    {
        // Goes backwards, so removing an entry does not shift one that is still to be checked.
        for (int i = devices.size(); --i >= 0;)
            if (devices[i].identifier == id)
                devices.remove (i);
    }
    std::vector<juce::MidiMessage> take (const juce::String& id)
    {
        // The clear leaves a defined, empty list behind the move, so the next take returns just
        // what was sent after this one.
        auto out = std::move (sent[id]);
        sent[id].clear();
        return out;
    }
};

class FakeOutputDevice : public MidiOutputDevice
{
public:
    FakeOutputDevice (std::shared_ptr<FakeOutputs> o, juce::String id) : outputs (std::move (o)), identifier (id) {}
    // Records the close on destruction, so the list holds identifiers in the order their device
    // objects died.
    ~FakeOutputDevice() override { outputs->closed.push_back (identifier); }
    void sendMessageNow (const juce::MidiMessage& m) override { outputs->sent[identifier].push_back (m); }

private:
    std::shared_ptr<FakeOutputs> outputs;
    juce::String identifier;
};

class FakeOutputSystem : public MidiPortSystem
{
public:
    explicit FakeOutputSystem (std::shared_ptr<FakeOutputs> o) : outputs (std::move (o)) {}

    juce::Array<juce::MidiDeviceInfo> getAvailableInputs() override { return {}; }
    std::unique_ptr<MidiInputPort> openInput (const juce::String&, MidiGirisleri&) override { return nullptr; }
    juce::Array<juce::MidiDeviceInfo> getAvailableOutputs() override { return outputs->devices; }

    std::unique_ptr<MidiOutputDevice> openOutput (const juce::String& id) override
    {
        // Checked before the device list, so a device can be listed and still refuse to open.
        if (outputs->failing.count (id) != 0)
            return nullptr;
        for (const auto& d : outputs->devices)
            if (d.identifier == id)
                return std::make_unique<FakeOutputDevice> (outputs, id);
        return nullptr;
    }

private:
    std::shared_ptr<FakeOutputs> outputs;
};

// The messages decoded by python3-mido, one text each ("note_on channel=0
// note=60 velocity=21", "sysex data=(0,32,41,2,12,14,1)").
inline std::vector<std::string> decodeWithMido (const std::vector<juce::MidiMessage>& messages)
{
    std::vector<std::string> lines;
    if (messages.empty())
        return lines;

    // Joined without separators, as on a MIDI cable; the raw data of a sysex message carries its
    // own F0 and F7.
    juce::MemoryBlock bytes;
    for (const auto& m : messages)
        bytes.append (m.getRawData(), (size_t) m.getRawDataSize());

    const auto file = juce::File::createTempFile ("midi-bytes");
    file.replaceWithData (bytes.getData(), bytes.getSize());

    juce::ChildProcess python;
    const juce::StringArray command { "/usr/bin/python3", KALVOR_SOURCE_DIR "/tests/midi/decode_midi.py",
                                      file.getFullPathName() };
    if (! python.start (command))
    {
        ADD_FAILURE() << "python3 did not start";
        return lines;
    }
    // Read before the wait: output left unread could fill the pipe and keep the child from ending.
    const auto output = python.readAllProcessOutput();
    python.waitForProcessToFinish (30000);
    file.deleteFile();
    EXPECT_EQ (python.getExitCode(), 0u) << output;

    for (const auto& line : juce::StringArray::fromLines (output.trim()))
        if (line.isNotEmpty())
            lines.push_back (line.toStdString());
    return lines;
}

} // namespace bramo::midi::test
