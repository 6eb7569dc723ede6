#pragma once

#include "bridges/KernelDriver.h"

#include "platform/SharedMemory.h"

#include <juce_audio_devices/juce_audio_devices.h>

#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <thread>

namespace bramo
{

// One virtual endpoint as a JUCE device: one direction, stereo, 48000 Hz,
// 240-frame blocks moved by its own I/O thread.
class BramoDriverDevice : public juce::AudioIODevice
{
public:
    static constexpr int blockFrames = 240;
    static constexpr double sampleRate = 48000.0;

    // [message thread] Every juce::AudioIODevice override below: the engine opens,
    // starts, stops and closes the device there. Its I/O thread is its own and
    // calls the callback ([audio thread]).
    BramoDriverDevice (const juce::String& name, bool isInput, int endpointIndex);
    ~BramoDriverDevice() override;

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

    enum class Transport
    {
        none = 0,
        driver = 1,
        cable = 2
    };

    // What the device shows as its state; each value has one fixed text, so
    // the I/O thread publishes it without a lock.
    enum class Status
    {
        empty,
        serviceNotFound,
        driverVersionMismatch,
        serviceNotAnswering,
        inputSilent,
        inputStreaming,
        outputNoListener,
        outputListening,
    };
    static juce::String statusText (Status s);
    // Whether the backend behind the open device is gone or cannot be used: its
    // status text then tells a failure, not a state.
    bool reportsFault();

    // The state of one start: backend, positions, the block being moved.
    class Worker
    {
    public:
        using BlockCallback = std::function<void (const float* inLeft, const float* inRight, float* outLeft,
                                                  float* outRight, int numFrames)>;

        Worker (bool isInput, int endpointIndex, BlockCallback blockCallback);
        ~Worker();

        bool openTransport();
        void closeTransport();
        void readFromCable();
        void writeToCable();
        void readFromDriver (bool driverOpen);
        void writeToDriver (bool driverOpen);
        void runOneBlock();
        void run(); // the I/O thread

        // Frames of 48 kHz in a counter span, exact and without overflow for
        // any span the counter can hold; and the shortest span that holds
        // the frames (the next block's deadline).
        static std::int64_t framesIn (std::int64_t span, std::int64_t frequency) noexcept;
        static std::int64_t spanOfFrames (std::int64_t frames, std::int64_t frequency) noexcept;

        // The start of the block grid that every device's thread keeps: the last
        // multiple of a block's span at or before now, so blocks of devices
        // started at different times fall due together.
        static std::int64_t gridStart (std::int64_t now, std::int64_t frequency) noexcept;

        // Blocks to run now, given the frames due since the start and those done.
        static std::int64_t blocksDue (std::int64_t elapsed, std::int64_t& framesDone) noexcept;

        Status status() const noexcept { return statusValue.load (std::memory_order_acquire); }
        void setStatus (Status s) noexcept { statusValue.store (s, std::memory_order_release); }

        const bool isInput;
        const int endpointIndex;
        BlockCallback blockCallback;
        std::thread thread;
        std::atomic<bool> running { false };
        Transport transport = Transport::none;
        DriverHandle driverHandle;
        std::unique_ptr<platform::SharedMemory> mapping;
        void* view = nullptr;
        std::atomic<Status> statusValue { Status::empty };
        // The re-check looks for each backend's memory before it opens one.
        const platform::SharedMemoryPresence cablePresence;
        const platform::SharedMemoryPresence driverPresence;

        std::uint64_t readPos = 0;
        bool synced = false;
        int targetFill = 0;
        int goodBlocks = 0;
        std::uint64_t cableWritePos = 0;
        std::uint64_t lastUnderrunFrames = 0;
        unsigned char transferBuffer[driverTransferBytes] = {};
        float left[blockFrames] = {};
        float right[blockFrames] = {};

    private:
        bool openCable();
        bool openDriverTransport();
        void writeCableFrames (const float* l, const float* r, int frames);

        JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (Worker)
    };

    // [any thread]
    bool isInputDevice() const noexcept { return isInput; }
    int getEndpointIndex() const noexcept { return endpointIndex; }

private:
    void blockCallback (const float* inLeft, const float* inRight, float* outLeft, float* outRight, int numFrames);

    const bool isInput;
    const int endpointIndex;
    bool openFlag = false;
    juce::BigInteger activeInputChannels, activeOutputChannels;
    juce::AudioIODeviceCallback* callback = nullptr;
    std::unique_ptr<Worker> worker;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (BramoDriverDevice)
};

// The index of name in a list of UTF-8 names (exact, case counts), -1 when absent.
int indexOfName (const std::vector<std::string>& list, const juce::String& name);

// One line on the state of the virtual-device backends (UTF-8).
std::string describeDriverAndService();

// Whether the cable service or the driver answers now.
bool virtualDevicesAnswer();

} // namespace bramo
