/*
 * Lets engine tests run without audio hardware and without touching the user's folders. Including
 * it points two environment variables at temporary folders, PresentDevice stands in wherever a
 * device merely has to exist, and EngineDriver calls the master callback directly with buffers it
 * owns and a clock it advances itself. A typical test builds an engine, wraps it in a driver,
 * routes the sources to the master inputs, fills the input buffers and calls run block by block.
 */
#pragma once

#include "support/TempDir.h"
#include "engine/Engine.h"

#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>
#include <unistd.h>
#include <vector>

namespace bramo::test
{

// Each test process keeps the engine's named memories in folders of its own.
struct TemporaryFolders
{
    // Must stay declared before root, which is initialised from its path.
    testsupport::TempDir folder;
    std::filesystem::path root = folder.path();

    TemporaryFolders()
    {
        // Without a temporary folder the environment is left as it was.
        if (root.empty())
            return;
        for (const char* name : { "KALVOR_USER_DIR", "KALVOR_SYSTEM_DIR" })
        {
            const auto sub = root / name;
            std::filesystem::create_directories (sub);
            // setenv copies the text, so the path may go out of scope afterwards.
            setenv (name, sub.c_str(), 1);
        }
    }
};

// Being inline, this is one object per program however many test files include the header, so the
// variables are set once.
inline TemporaryFolders temporaryFolders;

// A device that is only there: the engine counts a secondary record as open
// while its device is set.
class PresentDevice : public juce::AudioIODevice
{
public:
    PresentDevice (int inputs, int outputs, double rate)
        : juce::AudioIODevice ("present", "Test"), numIn (inputs), numOut (outputs), sampleRate (rate)
    {
    }

    juce::StringArray getOutputChannelNames() override { return names (numOut); }
    juce::StringArray getInputChannelNames() override { return names (numIn); }
    juce::Array<double> getAvailableSampleRates() override { return { sampleRate }; }
    juce::Array<int> getAvailableBufferSizes() override { return { 256 }; }
    int getDefaultBufferSize() override { return 256; }
    // An empty string is how JUCE reports a successful open.
    juce::String open (const juce::BigInteger&, const juce::BigInteger&, double, int) override { return {}; }
    void close() override {}
    bool isOpen() override { return true; }
    // The callback is dropped, so no audio ever flows through this device.
    void start (juce::AudioIODeviceCallback*) override {}
    void stop() override {}
    bool isPlaying() override { return false; }
    juce::String getLastError() override { return {}; }
    int getCurrentBufferSizeSamples() override { return 256; }
    double getCurrentSampleRate() override { return sampleRate; }
    int getCurrentBitDepth() override { return 32; }
    juce::BigInteger getActiveOutputChannels() const override { return {}; }
    juce::BigInteger getActiveInputChannels() const override { return {}; }
    int getOutputLatencyInSamples() override { return 0; }
    int getInputLatencyInSamples() override { return 0; }

private:
    static juce::StringArray names (int n)
    {
        juce::StringArray a;
        for (int i = 0; i < n; ++i)
            a.add ("ch" + juce::String (i + 1));
        return a;
    }
    int numIn, numOut;
    double sampleRate;
};

// Drives an engine's master callback with fixed source buffers.
struct EngineDriver
{
    explicit EngineDriver (Engine& e, int inputs = 2, int outputsCount = 2) : engine (e)
    {
        setChannels (inputs, outputsCount);
        // The lambda keeps a pointer to this driver, so the driver must not be copied or moved,
        // and must outlive the last use of the engine's clock.
        engine.clock = [this] { return now; };
    }

    void setChannels (int inputs, int outputsCount)
    {
        // Each buffer holds 4096 frames, which is the largest block run can be given.
        in.assign ((size_t) inputs, std::vector<float> (4096, 0.0f));
        out.assign ((size_t) outputsCount, std::vector<float> (4096, 0.0f));
        // The new buffers may lie elsewhere, so the old pointers are dropped and collected again.
        inPointers.clear();
        outPointers.clear();
        for (auto& v : in)
            inPointers.push_back (v.data());
        for (auto& v : out)
            outPointers.push_back (v.data());
    }

    void fillInput (int ch, float value) { std::fill (in[(size_t) ch].begin(), in[(size_t) ch].end(), value); }

    // One master callback of n frames; the clock advances by the block.
    void run (int n)
    {
        const juce::AudioIODeviceCallbackContext context {};
        engine.deviceCallback().audioDeviceIOCallbackWithContext (
            inPointers.data(), (int) inPointers.size(), outPointers.data(), (int) outPointers.size(), n, context);
        // Added after the callback, so the engine sees the time at which the block starts; 480
        // frames at 48000 Hz move it by 10 ms.
        now += n / engine.sampleRate;
    }

    // busBuffer holds two channels per bus: bus 3, side 1 is channel 7.
    float busSample (int bus, int side, int frame) const { return engine.busBuffer.getSample (2 * bus + side, frame); }

    Engine& engine;
    std::vector<std::vector<float>> in, out; // fill in place: the pointers are kept
    std::vector<const float*> inPointers;
    std::vector<float*> outPointers;
    double now = 100.0;
};

// Every source of the setup on the master's inputs 0/1, stereo.
inline void routeAllToMaster (Engine& engine)
{
    for (auto& s : engine.setup.sources)
    {
        // Only the setup is changed; nothing is opened here.
        s.device = EngineSetup::masterDeviceName;
        s.channel = 0;
        s.stereo = true;
        s.dawMix = -1;
    }
}

} // namespace bramo::test
