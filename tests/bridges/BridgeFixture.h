/*
 * Lets bridge tests play both neighbours of a virtual device inside one process. LocalCable and
 * LocalDriver create the named shared memories a device looks for and fill in their headers, while
 * Recorder takes the engine's place behind the device callback. The fixture redirects the service
 * folders before a test body runs, so the memories have to be created inside the body. Each memory
 * lasts as long as the struct that owns it.
 */
#pragma once

#include "bridges/BramoDriverDevice.h"
#include "bridges/BramoDriverType.h"
#include "bridges/CableMemory.h"
#include "engine/DeviceNames.h"

#include "platform/BramoAudioDevice.h"
#include "platform/PerformanceCounter.h"
#include "platform/SharedMemory.h"
#include "protocol/CableMemoryLayout.h"
#include "support/Child.h"
#include "support/ServiceFolders.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

namespace bridgetest
{

namespace fs = std::filesystem;

// Every test gets its own object folders, so parallel runs never meet.
class BridgeTest : public ::testing::Test
{
protected:
    void SetUp() override { testsupport::pointServiceFolders (temp.path()); }

    testsupport::TempDir temp;
};

// A cable memory made in this process, standing in for the service's.
struct LocalCable
{
    LocalCable()
    {
        auto created = platform::SharedMemory::create (ortak::cableMemoryName, ortak::cableMemorySize, 0600);
        memory = std::move (created.memory);
        // On failure the memory stays null and the accessors below must not be used, hence the
        // null checks in tests.
        if (memory == nullptr)
            return;
        auto& h = header();
        h.version = ortak::cableVersion;
        h.sampleRate = ortak::cableSampleRate;
        h.channels = ortak::cableChannels;
        h.ringFrames = ortak::ringFrames;
        h.ringCount = ortak::ringCount;
        h.qpcFrequency = platform::performanceFrequency();
        h.serviceState = 2;
        // Rings from 8 up carry output: output device 0 uses ring 8, input device 0 uses ring 0.
        for (std::uint32_t i = 0; i < ortak::ringCount; ++i)
            control (i).direction = i >= 8 ? 1 : 0;
        // Nothing renews this heartbeat by itself; after three seconds the device reports the
        // service as not answering, so longer tests call beat again.
        beat();
        // Written last, once the fields it vouches for are filled in.
        h.magic = ortak::cableMagic;
    }

    void* base() const { return memory->data(); }
    ortak::CableMemoryHeader& header() const { return *ortak::header_of (base()); }
    ortak::RingControl& control (std::uint32_t i) const { return *ortak::control_of (base(), i); }
    float* ring (std::uint32_t i) const { return ortak::ring_of (base(), i); }
    void beat() const { ortak::store (header().heartbeatQpc, platform::performanceCounter()); }

    std::unique_ptr<platform::SharedMemory> memory;
};

// What the engine would be: counts blocks, keeps the peak of what arrives and
// plays a 1 kHz tone of amplitude 0.25 into an output device.
class Recorder : public juce::AudioIODeviceCallback
{
public:
    void audioDeviceIOCallbackWithContext (const float* const* inputs, int numInputs, float* const* outputs,
                                           int numOutputs, int numSamples,
                                           const juce::AudioIODeviceCallbackContext&) override
    {
        float p = 0.0f;
        for (int ch = 0; ch < numInputs; ++ch)
            for (int i = 0; i < numSamples; ++i)
                p = std::max (p, std::abs (inputs[ch][i]));
        // The phase runs on across blocks, so the tone has no jump at a block edge; one period is
        // 48 frames.
        for (int i = 0; i < numSamples; ++i, ++phase)
        {
            const auto v =
                (float) (0.25 * std::sin (2.0 * juce::MathConstants<double>::pi * 1000.0 * (double) phase / 48000.0));
            for (int ch = 0; ch < numOutputs; ++ch)
                outputs[ch][i] = v;
        }
        lastInputs = numInputs;
        lastOutputs = numOutputs;
        float old = peak.load();
        // A failed exchange reloads old, so a takePeak in between is noticed: with p 0.3 and old
        // 0.5 nothing is stored, but after a reset to 0 the next block's 0.3 is.
        while (p > old && ! peak.compare_exchange_weak (old, p))
        {
        }
        // Counted after the peak is stored, so a test that sees the new count also sees that
        // block's peak.
        blocks.fetch_add (1);
    }
    void audioDeviceAboutToStart (juce::AudioIODevice*) override { started.store (true); }
    void audioDeviceStopped() override { stopped.store (true); }

    // Reading also resets, so each result covers only the blocks since the previous call.
    float takePeak() { return peak.exchange (0.0f); }

    std::atomic<float> peak { 0.0f };
    std::atomic<int> blocks { 0 };
    std::atomic<bool> started { false }, stopped { false };
    std::atomic<int> lastInputs { -1 }, lastOutputs { -1 };
    std::uint64_t phase = 0;
};

inline std::unique_ptr<juce::AudioIODevice> makeDevice (const char* input, const char* output)
{
    auto type = bramo::createBramoDriverType();
    // createDevice takes the output name first, the reverse of this helper's order.
    return std::unique_ptr<juce::AudioIODevice> (
        type->createDevice (bramo::fromUtf8 (output), bramo::fromUtf8 (input)));
}

inline std::string utf8 (const juce::String& s)
{
    return s.toStdString();
}

// The stand-in driver's mapping made in this process.
struct LocalDriver
{
    // The defaults describe a driver the device accepts; version 2 makes it report a version
    // mismatch.
    LocalDriver (std::uint32_t version = 1, std::uint32_t replyBytes = 136)
    {
        auto created = platform::SharedMemory::create (platform::bramoaudio::mappingName,
                                                       sizeof (platform::bramoaudio::Memory), 0600);
        memory = std::move (created.memory);
        if (memory == nullptr)
            return;
        auto& m = state();
        m.interfaceVersion = version;
        m.queryReplyBytes = replyBytes;
        m.magic = platform::bramoaudio::magic;
    }
    platform::bramoaudio::Memory& state() const { return *static_cast<platform::bramoaudio::Memory*> (memory->data()); }
    std::unique_ptr<platform::SharedMemory> memory;
};

} // namespace bridgetest
