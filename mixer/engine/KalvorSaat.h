#pragma once

#include <juce_audio_devices/juce_audio_devices.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <thread>

namespace bramo
{

// A device without hardware: its own thread calls the callback with two
// channels of silence whenever a block has become due on the counter. The
// engine runs on it when the A1 device is one that must not clock the mix.
class KalvorSaat : public juce::AudioIODevice
{
public:
    // The time base: a monotonic counter and its ticks per second.
    struct Counter
    {
        std::function<std::int64_t()> now;
        std::int64_t frequency = 1;
    };

    // [message thread] Every juce::AudioIODevice override below; the clock's own
    // thread calls the callback ([audio thread]).
    KalvorSaat();
    explicit KalvorSaat (Counter counterToUse);
    ~KalvorSaat() override;

    juce::StringArray getOutputChannelNames() override;
    juce::StringArray getInputChannelNames() override;
    juce::Array<double> getAvailableSampleRates() override;
    juce::Array<int> getAvailableBufferSizes() override;
    int getDefaultBufferSize() override;
    juce::String open (const juce::BigInteger& inputChannels, const juce::BigInteger& outputChannels, double sampleRate,
                       int bufferSizeSamples) override;
    void close() override;
    bool isOpen() override;
    void start (juce::AudioIODeviceCallback* callback) override;
    void stop() override;
    bool isPlaying() override;
    juce::String getLastError() override;
    int getCurrentBufferSizeSamples() override;
    double getCurrentSampleRate() override;
    int getCurrentBitDepth() override;
    juce::BigInteger getActiveOutputChannels() const override;
    juce::BigInteger getActiveInputChannels() const override;
    int getOutputLatencyInSamples() override;
    int getInputLatencyInSamples() override;
    bool hasControlPanel() const override;
    bool showControlPanel() override;
    bool setAudioPreprocessingEnabled (bool) override;
    int getXRunCount() const noexcept override;

    double sampleRate = 48000.0;
    std::int32_t bufferSize = 128;
    bool opened = false;
    juce::BigInteger activeOutputs;
    juce::AudioIODeviceCallback* callback = nullptr;
    std::atomic<bool> running { false };
    std::thread clockThread;

protected:
    // Starts the clock thread; throws what std::thread throws when the system
    // cannot create one.
    virtual void launchThread();

private:
    void run();
    void renderBlock (float* const* channels) noexcept;

    Counter counter;
    std::int64_t startCount = 0;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (KalvorSaat)
};

} // namespace bramo
