/*
 * Puts JUCE's MIDI devices behind the MidiInputPort and MidiOutputDevice interfaces. Opening a
 * device wraps it in an object that owns it and forwards calls, and the caller owns that wrapper.
 * Incoming messages bypass the wrapper: JUCE delivers them straight to the receiver given to
 * openInput, which must therefore outlive the port. An opened input delivers nothing until start
 * is called.
 */
#include "JuceMidiPortSystem.h"

#include "MidiGirisleri.h"

namespace bramo::midi
{

namespace
{
class JuceMidiInputPort : public MidiInputPort
{
public:
    // Needs a non-null input, since the methods use it unchecked; openInput ensures this.
    explicit JuceMidiInputPort (std::unique_ptr<juce::MidiInput> in) : input (std::move (in)) {}

    juce::String getIdentifier() const override { return input->getIdentifier(); }
    void start() override { input->start(); }
    void stop() override { input->stop(); }

private:
    // Destroying the wrapper closes the device.
    std::unique_ptr<juce::MidiInput> input;
};

class JuceMidiOutputDevice : public MidiOutputDevice
{
public:
    explicit JuceMidiOutputDevice (std::unique_ptr<juce::MidiOutput> out) : output (std::move (out)) {}

    void sendMessageNow (const juce::MidiMessage& message) override { output->sendMessageNow (message); }

private:
    std::unique_ptr<juce::MidiOutput> output;
};
} // namespace

juce::Array<juce::MidiDeviceInfo> JuceMidiPortSystem::getAvailableInputs()
{
    return juce::MidiInput::getAvailableDevices();
}

std::unique_ptr<MidiInputPort> JuceMidiPortSystem::openInput (const juce::String& identifier, MidiGirisleri& receiver)
{
    // The input calls the receiver's handleIncomingMidiMessage on the driver's thread.
    auto input = juce::MidiInput::openDevice (identifier, &receiver);
    // A failed open is passed on as null, so callers must test the result.
    if (input == nullptr)
        return nullptr;
    return std::make_unique<JuceMidiInputPort> (std::move (input));
}

juce::Array<juce::MidiDeviceInfo> JuceMidiPortSystem::getAvailableOutputs()
{
    return juce::MidiOutput::getAvailableDevices();
}

std::unique_ptr<MidiOutputDevice> JuceMidiPortSystem::openOutput (const juce::String& identifier)
{
    auto output = juce::MidiOutput::openDevice (identifier);
    // Returned before wrapping, because sendMessageNow does not check its device.
    if (output == nullptr)
        return nullptr;
    return std::make_unique<JuceMidiOutputDevice> (std::move (output));
}

} // namespace bramo::midi
