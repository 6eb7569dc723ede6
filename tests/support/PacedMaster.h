/*
 * PacedMasterType creates the device by name, and PacedMaster plays the driver without a thread of
 * its own. The engine's callback runs synchronously inside runBlock, on whichever thread calls it,
 * either directly or through play, which matches blocks to the clock. Each block builds the input
 * sine, calls the callback if one is set and appends the result to output. The callback pointer
 * and the buffers have no lock, so start, stop, runBlock and reads of output must not overlap.
 */
#pragma once

// The master card (A1) of engine tests: a device the engine opens like a real
// one, whose blocks the test thread runs at a card's pace. Its inputs carry a
// sine when it has any; its outputs are kept for the test to judge.
// Test-only helper.

#include <juce_audio_devices/juce_audio_devices.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <functional>
#include <thread>
#include <utility>
#include <vector>

namespace testsupport
{

class PacedMaster : public juce::AudioIODevice
{
public:
    static constexpr int windowFrames = 12000; // what last() hands back; 4 times that is kept

    PacedMaster (double sampleRate, int frames, int inputChannels)
        : juce::AudioIODevice ("Kart", "Prova"), rate (sampleRate), blockFrames (frames), inputs (inputChannels)
    {
    }

    juce::StringArray getOutputChannelNames() override { return { "1", "2" }; }
    juce::StringArray getInputChannelNames() override
    {
        juce::StringArray names;
        for (int ch = 1; ch <= inputs; ++ch)
            names.add (juce::String (ch));
        return names;
    }
    juce::Array<double> getAvailableSampleRates() override { return { rate }; }
    juce::Array<int> getAvailableBufferSizes() override { return { blockFrames }; }
    int getDefaultBufferSize() override { return blockFrames; }
    // The requested rate and block size are ignored: the constructor's values hold, and the
    // getters report those.
    juce::String open (const juce::BigInteger& ins, const juce::BigInteger& outs, double, int) override
    {
        inputMask = ins;
        outputMask = outs;
        opened = true;
        return {};
    }
    void close() override { opened = false; }
    bool isOpen() override { return opened; }
    void start (juce::AudioIODeviceCallback* c) override
    {
        // The callback prepares itself before it is stored, so no block can reach it unprepared.
        if (c != nullptr)
            c->audioDeviceAboutToStart (this);
        callback = c;
    }
    void stop() override
    {
        // The pointer is cleared before the callback is told, so isPlaying is already false inside
        // audioDeviceStopped and a second stop does nothing.
        if (auto* c = std::exchange (callback, nullptr))
            c->audioDeviceStopped();
    }
    bool isPlaying() override { return callback != nullptr; }
    juce::String getLastError() override { return {}; }
    int getCurrentBufferSizeSamples() override { return blockFrames; }
    double getCurrentSampleRate() override { return opened ? rate : 0.0; }
    int getCurrentBitDepth() override { return 32; }
    juce::BigInteger getActiveOutputChannels() const override { return outputMask; }
    juce::BigInteger getActiveInputChannels() const override { return inputMask; }
    int getOutputLatencyInSamples() override { return 0; }
    int getInputLatencyInSamples() override { return 0; }

    void runBlock()
    {
        std::vector<float> in[2], out[2];
        for (int ch = 0; ch < 2; ++ch)
        {
            in[ch].resize ((size_t) blockFrames);
            // 99 is far outside the normal sample range, so frames the callback leaves unwritten
            // stand out in the kept output. With no callback set, the whole block stays at 99.
            out[ch].assign ((size_t) blockFrames, 99.0f);
        }
        // phase counts frames across blocks, so the sine runs on without a jump at block borders.
        // At 750 Hz and a rate of 48000 one cycle takes 64 frames.
        for (int i = 0; i < blockFrames; ++i, ++phase)
        {
            const auto s = std::sin (2.0 * juce::MathConstants<double>::pi * inputHz * (double) phase / rate);
            in[0][(size_t) i] = (float) (inputLeft * s);
            in[1][(size_t) i] = (float) (inputRight * s);
        }
        const float* ip[] = { in[0].data(), in[1].data() };
        float* op[] = { out[0].data(), out[1].data() };
        // Only two input buffers exist, so a device with more inputs still passes two; one with
        // none passes a null pointer and a count of 0.
        if (callback != nullptr)
            callback->audioDeviceIOCallbackWithContext (inputs > 0 ? ip : nullptr, std::min (inputs, 2), op, 2,
                                                        blockFrames, {});
        for (int ch = 0; ch < 2; ++ch)
        {
            auto& kept = output[ch];
            kept.insert (kept.end(), out[ch].begin(), out[ch].end());
            // Output grows to 48000 frames and is then cut to the newest 12000, which spares an
            // erase on every block and still leaves last() a full window. Positions in output
            // shift at each cut.
            if (kept.size() > (size_t) (4 * windowFrames))
                kept.erase (kept.begin(), kept.end() - windowFrames);
        }
        ++blocks;
    }

    // Runs blocks in real time for a while, or until the condition holds,
    // catching up after short stalls the way a card's driver would. False
    // when the time ran out with the condition still false.
    bool play (double seconds, const std::function<bool()>& until = {})
    {
        using Clock = std::chrono::steady_clock;
        const auto start = Clock::now();
        const auto total = (std::int64_t) (seconds * rate);
        std::int64_t done = 0;
        while (done < total)
        {
            const auto due = (std::int64_t) (std::chrono::duration<double> (Clock::now() - start).count() * rate);
            // A lag above 4800 frames is dropped rather than replayed. With blocks of 128, done at
            // 1000 and due at 10000, done jumps to 9872 and one block runs; a lag of 1000 instead
            // runs 7 blocks and leaves 104 frames for later.
            if (due - done > 4800)
                done = due - blockFrames;
            for (; done + blockFrames <= due && done < total; done += blockFrames)
                runBlock();
            // Tested after the due blocks have run, so several blocks may pass between two checks,
            // and it is tested even when no block was due.
            if (until && until())
                return true;
            std::this_thread::sleep_for (std::chrono::milliseconds (1));
        }
        // Without a condition, running out the time is the expected end and counts as success.
        return ! until;
    }

    // The last window of the left output.
    std::vector<float> last() const
    {
        const auto& left = output[0];
        // Shorter than the window while fewer than 12000 frames have been kept.
        return std::vector<float> (left.end() - (long) std::min<size_t> (windowFrames, left.size()), left.end());
    }

    const double rate;
    const int blockFrames;
    double inputHz = 750.0;
    // Both inputs are silent until the test sets a level.
    double inputLeft = 0.0, inputRight = 0.0;
    std::vector<float> output[2];
    std::int64_t blocks = 0;

private:
    const int inputs;
    juce::BigInteger inputMask, outputMask;
    bool opened = false;
    juce::AudioIODeviceCallback* callback = nullptr;
    std::uint64_t phase = 0;
};

// The device type the engine finds the master through.
class PacedMasterType : public juce::AudioIODeviceType
{
public:
    PacedMasterType (double sampleRate, int frames, int inputChannels)
        : juce::AudioIODeviceType ("Prova"), rate (sampleRate), blockFrames (frames), inputs (inputChannels)
    {
    }
    void scanForDevices() override {}
    juce::StringArray getDeviceNames (bool) const override { return { "Kart" }; }
    int getDefaultDeviceIndex (bool) const override { return 0; }
    int getIndexOfDevice (juce::AudioIODevice* d, bool) const override
    {
        // Devices are matched by name, so any device called "Kart" gets index 0; null or another
        // name gets -1.
        return d != nullptr && d->getName() == "Kart" ? 0 : -1;
    }
    bool hasSeparateInputsAndOutputs() const override { return false; }
    juce::AudioIODevice* createDevice (const juce::String& output, const juce::String&) override
    {
        // The caller owns the new device. Only the output name decides; an unknown one gives null.
        return output == "Kart" ? new PacedMaster (rate, blockFrames, inputs) : nullptr;
    }

private:
    const double rate;
    const int blockFrames, inputs;
};

} // namespace testsupport
