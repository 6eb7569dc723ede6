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
    // [message thread]
    explicit AppCaptureDevice (const juce::String& name, appcap::CaptureSystem& system = appcap::realSystem());
    // [message thread]
    ~AppCaptureDevice() override;

    // [message thread]
    juce::StringArray getOutputChannelNames() override;
    // [message thread]
    juce::StringArray getInputChannelNames() override;
    // [message thread]
    juce::Array<double> getAvailableSampleRates() override;
    // [message thread]
    juce::Array<int> getAvailableBufferSizes() override;
    // [message thread]
    int getDefaultBufferSize() override;
    // [message thread]
    juce::String open (const juce::BigInteger& inputChannels, const juce::BigInteger& outputChannels, double rate,
                       int bufferSize) override;
    // [message thread]
    void close() override;
    // [message thread]
    bool isOpen() override;
    // [message thread]
    void start (juce::AudioIODeviceCallback* callback) override;
    // [message thread]
    void stop() override;
    // [message thread]
    bool isPlaying() override;
    // [message thread]
    juce::String getLastError() override;
    // [message thread]
    int getCurrentBufferSizeSamples() override;
    // [message thread]
    double getCurrentSampleRate() override;
    // [message thread]
    int getCurrentBitDepth() override;
    // [message thread]
    juce::BigInteger getActiveOutputChannels() const override;
    // [message thread]
    juce::BigInteger getActiveInputChannels() const override;
    // [message thread]
    int getOutputLatencyInSamples() override;
    // [message thread]
    int getInputLatencyInSamples() override;

    // One start's capture: finds the program, captures it, keeps the status.
    class Worker
    {
    public:
        using DataCallback = std::function<void (const float* left, const float* right, int numFrames)>;

        // [message thread]
        Worker (std::string targetName, double sampleRate, DataCallback dataCallback, appcap::CaptureSystem& system);
        // [message thread]
        ~Worker();

        // [message thread]
        void startThread();
        // [message thread]
        void stopAndJoin();

        // [audio thread]
        void run(); // the capture thread
        // [audio thread] One run on one process: false after a failure (the caller waits
        // before trying again), true when stopped or when the target exited.
        bool captureProcess (std::uint32_t processId, bool excludeTree);
        // [audio thread]
        void sleepUnlessStopped (int milliseconds);

        // [audio thread]
        void setStatus (const std::string& text);
        // [any thread]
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
        // [audio thread] Waits for the activation in short steps, so a stop is seen at once.
        bool waitForActivation (appcap::CompletionHandler& handler, int milliseconds);
        // [audio thread]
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

    // [any thread] The status texts of the capture (UTF-8); code is a result in hexadecimal.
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
