/*
 * Stands in for audio hardware in engine tests. A test fills a DeviceLab with specs and hands the
 * engine ScriptedType objects that refer to it; when the engine creates a device, the matching
 * spec is copied into a ScriptedDevice, which registers itself in the lab. The test then looks
 * that device up, calls run() to push a block through the engine's callback, and checks the output
 * and the event log. Types and devices hold plain references to the lab, so it must outlive them:
 * even a device's destructor writes to it.
 */
#pragma once

#include "EngineTestSupport.h"

#include <map>
#include <stdexcept>
#include <memory>
#include <string>
#include <vector>

namespace bramo::test
{

// What one scripted device offers and how it behaves when opened.
struct DeviceSpec
{
    juce::String name;
    int inputs = 2;
    int outputs = 2;
    juce::Array<double> rates { 44100.0, 48000.0 };
    juce::Array<int> bufferSizes { 64, 128, 256, 512 };
    int defaultBuffer = 256;
    juce::String openError {}; // non-empty: open fails with this text
    bool noRate = false;       // opens, but reports a rate of 0
    int inputLatency = 0;
    int outputLatency = 0;
    juce::String ownError {};   // what getLastError answers
    std::string throwOnOpen {}; // non-empty: open throws this
    bool hasPanel = false;
    bool panelChangesSettings = false; // what showing the panel returns
};

class ScriptedDevice;

// Shared between a test and the device types it hands to the engine: the
// specs, the devices alive now and the order of everything done to them.
struct DeviceLab
{
    std::map<std::string, DeviceSpec> specs; // key: type + "/" + name
    std::vector<ScriptedDevice*> alive;
    std::vector<std::string> events;

    void add (const juce::String& type, const DeviceSpec& spec)
    {
        // Adding the same type and name again replaces the spec. Devices already created keep
        // their own copy and don't see the change.
        specs[(type + "/" + spec.name).toStdString()] = spec;
    }

    const DeviceSpec* find (const juce::String& type, const juce::String& name) const
    {
        // The result points into the map, so it stays valid while other specs are added, and a
        // later add() under the same key changes what it points to.
        auto it = specs.find ((type + "/" + name).toStdString());
        return it == specs.end() ? nullptr : &it->second;
    }

    ScriptedDevice* device (const juce::String& type, const juce::String& name) const;

    void log (const juce::String& text) { events.push_back (text.toStdString()); }
};

// A device the test drives block by block: run() calls its callback the way
// a driver thread would, with constant input samples.
class ScriptedDevice : public juce::AudioIODevice
{
public:
    ScriptedDevice (DeviceLab& l, const juce::String& type, const DeviceSpec& s)
        : juce::AudioIODevice (s.name, type), lab (l), spec (s)
    {
        lab.alive.push_back (this);
        // At least one value is kept even for a device without inputs, so a test may set
        // inputValues[0] on any device.
        inputValues.assign ((size_t) std::max (spec.inputs, 1), 0.0f);
    }

    ~ScriptedDevice() override
    {
        lab.log ("delete " + getTypeName() + "/" + getName());
        lab.alive.erase (std::find (lab.alive.begin(), lab.alive.end(), this));
    }

    juce::StringArray getOutputChannelNames() override { return names (spec.outputs); }
    juce::StringArray getInputChannelNames() override { return names (spec.inputs); }
    juce::Array<double> getAvailableSampleRates() override { return spec.rates; }
    juce::Array<int> getAvailableBufferSizes() override { return spec.bufferSizes; }
    int getDefaultBufferSize() override { return spec.defaultBuffer; }

    juce::String open (const juce::BigInteger& ins, const juce::BigInteger& outs, double rate, int buffer) override
    {
        lab.log ("open " + getTypeName() + "/" + getName());
        // The request is stored before either scripted failure, so a test can check what was asked
        // for even when the open fails. The throw is tested first and wins if both failures are
        // set; neither failure touches the opened flag.
        requestedInputs = ins;
        requestedOutputs = outs;
        requestedRate = rate;
        requestedBuffer = buffer;
        if (! spec.throwOnOpen.empty())
            throw std::runtime_error (spec.throwOnOpen);
        if (spec.openError.isNotEmpty())
            return spec.openError;
        opened = true;
        // Unsupported requests fall back instead of failing. With the default spec, asking for
        // 96000 Hz and 100 samples gives 44100 Hz, the first listed rate, and 256 samples, the
        // default buffer.
        currentRate = spec.noRate ? 0.0 : (spec.rates.contains (rate) ? rate : spec.rates.getFirst());
        currentBuffer = spec.bufferSizes.contains (buffer) ? buffer : spec.defaultBuffer;
        return {};
    }

    void close() override
    {
        lab.log ("close " + getTypeName() + "/" + getName());
        opened = false;
    }

    bool isOpen() override { return opened; }

    void start (juce::AudioIODeviceCallback* c) override
    {
        lab.log ("start " + getTypeName() + "/" + getName());
        if (c != nullptr)
            c->audioDeviceAboutToStart (this);
        // Set only after audioDeviceAboutToStart returns, so isPlaying() is still false during
        // that call and stays false if it throws.
        callback = c;
    }

    void stop() override
    {
        if (callback != nullptr)
            lab.log ("stop " + getTypeName() + "/" + getName());
        // The pointer is cleared before audioDeviceStopped runs, so the callback already sees
        // isPlaying() as false, and a repeated stop() neither logs nor notifies again.
        if (auto* c = std::exchange (callback, nullptr))
            c->audioDeviceStopped();
    }

    bool isPlaying() override { return callback != nullptr; }
    bool hasControlPanel() const override { return spec.hasPanel; }
    bool showControlPanel() override
    {
        lab.log ("panel " + getTypeName() + "/" + getName());
        return spec.panelChangesSettings;
    }
    juce::String getLastError() override { return spec.ownError; }
    int getCurrentBufferSizeSamples() override { return opened ? currentBuffer : 0; }
    double getCurrentSampleRate() override { return opened ? currentRate : 0.0; }
    int getCurrentBitDepth() override { return 32; }
    // Both channel masks echo the last open request, unclipped by the spec's channel counts and
    // still set after close().
    juce::BigInteger getActiveOutputChannels() const override { return requestedOutputs; }
    juce::BigInteger getActiveInputChannels() const override { return requestedInputs; }
    int getOutputLatencyInSamples() override { return spec.outputLatency; }
    int getInputLatencyInSamples() override { return spec.inputLatency; }

    // One callback of n frames; the outputs land in `output`.
    void run (int n)
    {
        std::vector<std::vector<float>> in ((size_t) spec.inputs, std::vector<float> ((size_t) n));
        for (size_t ch = 0; ch < in.size(); ++ch)
            std::fill (in[ch].begin(), in[ch].end(), inputValues[ch]);
        // 99 marks samples the callback left alone: silence it wrote reads as 0, untouched samples
        // stay 99. Without a callback the whole block stays 99.
        output.assign ((size_t) spec.outputs, std::vector<float> ((size_t) n, 99.0f));
        std::vector<const float*> ip;
        std::vector<float*> op;
        // Pointers are gathered once the buffers have their final size, since a later resize could
        // move the samples.
        for (auto& v : in)
            ip.push_back (v.data());
        for (auto& v : output)
            op.push_back (v.data());
        if (callback != nullptr)
            callback->audioDeviceIOCallbackWithContext (ip.data(), (int) ip.size(), op.data(), (int) op.size(), n, {});
    }

    DeviceLab& lab;
    DeviceSpec spec;
    juce::BigInteger requestedInputs, requestedOutputs;
    double requestedRate = 0.0;
    int requestedBuffer = -1;
    bool opened = false;
    double currentRate = 0.0;
    int currentBuffer = 0;
    juce::AudioIODeviceCallback* callback = nullptr;
    std::vector<float> inputValues;
    std::vector<std::vector<float>> output;

private:
    static juce::StringArray names (int n)
    {
        juce::StringArray a;
        for (int i = 0; i < n; ++i)
            a.add ("ch" + juce::String (i + 1));
        return a;
    }
};

inline ScriptedDevice* DeviceLab::device (const juce::String& type, const juce::String& name) const
{
    // Devices are kept in creation order, so if two live ones share type and name, the older is
    // returned.
    for (auto* d : alive)
        if (d->getTypeName() == type && d->getName() == name)
            return d;
    return nullptr;
}

// A device type whose devices are the lab's specs of that type name.
class ScriptedType : public juce::AudioIODeviceType
{
public:
    ScriptedType (DeviceLab& l, const juce::String& name, bool separate = true)
        : juce::AudioIODeviceType (name), lab (l), separateInputsAndOutputs (separate)
    {
    }

    void scanForDevices() override { ++scans; }

    juce::StringArray getDeviceNames (bool wantInputNames) const override
    {
        juce::StringArray result;
        for (auto& [key, spec] : lab.specs)
            if (juce::String (key).startsWith (getTypeName() + "/")
                && (wantInputNames ? spec.inputs : spec.outputs) > 0)
                result.add (spec.name);
        return result;
    }

    // Names come out in the map's key order, not the order of add(), so the default is the first
    // in sorted order: of "B" added before "A", "A" is index 0.
    int getDefaultDeviceIndex (bool) const override { return 0; }
    int getIndexOfDevice (juce::AudioIODevice* d, bool asInput) const override
    {
        // A device without channels in the asked direction isn't in that list, so its index is -1.
        return d == nullptr ? -1 : getDeviceNames (asInput).indexOf (d->getName());
    }
    bool hasSeparateInputsAndOutputs() const override { return separateInputsAndOutputs; }

    juce::AudioIODevice* createDevice (const juce::String& outputName, const juce::String& inputName) override
    {
        // One device serves both directions. If both names are given, the output name picks the
        // spec and the input name shows up only in the log.
        const auto& name = outputName.isNotEmpty() ? outputName : inputName;
        // Logged before the lookup, so an attempt to create an unknown device, which returns null,
        // still leaves an event.
        lab.log ("create " + getTypeName() + "/" + name + " out=" + outputName + " in=" + inputName);
        if (auto* spec = lab.find (getTypeName(), name))
            return new ScriptedDevice (lab, getTypeName(), *spec);
        return nullptr;
    }

    DeviceLab& lab;
    bool separateInputsAndOutputs;
    int scans = 0;
};

// The type names the engine treats specially, as a test list.
inline Engine::DeviceTypeList labTypes (DeviceLab& lab, const juce::StringArray& typeNames)
{
    Engine::DeviceTypeList types;
    // A name with no specs in the lab still yields a type, just one with an empty device list.
    for (auto& name : typeNames)
        types.add (new ScriptedType (lab, name));
    return types;
}

inline juce::StringArray windowsLikeTypeNames()
{
    return { "Windows Audio", "Windows Audio (Exclusive Mode)", "DirectSound", "ASIO" };
}

} // namespace bramo::test
