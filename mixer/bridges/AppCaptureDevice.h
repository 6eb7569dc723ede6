#pragma once

#include "bridges/AppCaptureSystem.h"

#include <juce_audio_devices/juce_audio_devices.h>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace bramo
{

// The sound of one program (or of the whole system but the mixer) as a stereo
// input device; a capture thread of its own delivers blocks as they arrive.
class AppCaptureDevice : public juce::AudioIODevice
{
public:
    explicit AppCaptureDevice (const juce::String& name, appcap::CaptureSystem& system = appcap::realSystem());
    ~AppCaptureDevice() override;

    juce::StringArray getOutputChannelNames() override;
    juce::StringArray getInputChannelNames() override;
    juce::Array<double> getAvailableSampleRates() override;
    juce::Array<int> getAvailableBufferSizes() override;
    int getDefaultBufferSize() override;
    juce::String open (const juce::BigInteger& inputChannels, const juce::BigInteger& outputChannels, double rate,
                       int bufferSize) override;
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

    // One start's capture: finds the program, captures it, keeps the status.
    class Worker
    {
    public:
        using DataCallback = std::function<void (const float* left, const float* right, int numFrames)>;

        Worker (std::string targetName, double sampleRate, DataCallback dataCallback, appcap::CaptureSystem& system);
        ~Worker();

        void startThread();
        void stopAndJoin();

        void run(); // the capture thread
        // One run on one process: false after a failure (the caller waits
        // before trying again), true when stopped or when the target exited.
        bool captureProcess (std::uint32_t processId, bool excludeTree);
        void sleepUnlessStopped (int milliseconds);

        void setStatus (const std::string& text);
        std::string getStatus();

        const std::string targetName;
        const double sampleRate;
        DataCallback dataCallback;
        std::thread thread;
        std::atomic<bool> stopRequested { false };
        std::mutex statusLock;
        std::string statusText { "Bekliyor" };
        std::vector<float> scratchLeft, scratchRight;

    private:
        // Waits for the activation in short steps, so a stop is seen at once.
        bool waitForActivation (appcap::CompletionHandler& handler, int milliseconds);
        void deliverSilence (double seconds);

        // What one capture holds open, released in the reverse order.
        struct Session
        {
            std::shared_ptr<appcap::CompletionHandler> handler;
            std::unique_ptr<platform::LoopbackActivation> operation;
            std::unique_ptr<platform::LoopbackObject> object;
            std::unique_ptr<platform::LoopbackClient> client;
            platform::loopback::Format format {};
        };
        enum class Activation
        {
            activated,
            failed,
            stopped
        };
        Activation activate (Session& session, std::uint32_t processId, bool excludeTree);
        // Opens and starts the audio client, in float or else in 16 bits; false on a failure.
        bool startClient (Session& session);
        // Delivers the packets waiting; false when the client broke.
        bool drainPackets (platform::LoopbackClient& client, const platform::loopback::Format& format, bool& gotPacket);
        void convertPacket (const std::uint8_t* data, std::uint32_t frames, std::uint32_t flags, bool isFloat);

        appcap::CaptureSystem& system;

        JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (Worker)
    };

    // The status texts of the capture (UTF-8); code is a result in hexadecimal.
    static std::string codeText (const char* prefix, platform::loopback::Result code);

private:
    void deliver (const float* left, const float* right, int numFrames);

    double sampleRate = 48000.0;
    bool openFlag = false;
    juce::BigInteger activeInputChannels;
    juce::AudioIODeviceCallback* callback = nullptr;
    std::unique_ptr<Worker> worker;
    appcap::CaptureSystem& system;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (AppCaptureDevice)
};

} // namespace bramo
