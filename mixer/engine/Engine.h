#pragma once

#include "ChannelState.h"
#include "ClockEstimator.h"
#include "DeviceFifo.h"
#include "DeviceId.h"
#include "DriftResampler.h"
#include "EngineSetup.h"
#include "EngineStatus.h"
#include "FilePlayer.h"
#include "GeriKayit.h"
#include "JackLinks.h"
#include "OutputControl.h"
#include "OutputState.h"
#include "RecordingWriter.h"
#include "Spatializer.h"
#include "Strip.h"
#include "bridges/AsioBridge.h"
#include "bridges/LinkReturnMemory.h"
#include "bridges/LinkSendMemory.h"

#include <juce_audio_devices/juce_audio_devices.h>
#include <juce_audio_formats/juce_audio_formats.h>
#include <juce_core/juce_core.h>

#include <array>
#include <atomic>
#include <optional>
#include <functional>
#include <memory>

namespace bramo
{

// The mixing engine: the channel and output records, the processing state of
// every channel and bus, and the devices it plays through. Its master device's
// callback runs the mix on the master thread (the [audio thread]); everything
// else below is for the [message thread] unless it says otherwise. The public
// records (strips, outputs, the atomics) are the UI's way in: atomics from
// [any thread], the rest only while the devices are closed.
class Engine : private juce::AudioIODeviceCallback
{
public:
    using DeviceTypeList = juce::OwnedArray<juce::AudioIODeviceType>;

    // [message thread] Builds the engine with the platform's device types and its own.
    Engine();
    // [message thread] Builds the engine with exactly these device types (tests give their own).
    explicit Engine (DeviceTypeList types);
    ~Engine() override;

    static constexpr int numStrips = 8;
    static constexpr int numOutputs = 4;
    static constexpr int chunkFrames = 1024;
    static constexpr int spectrumSize = 8192;

    // What an extra input and an extra output device share: the device, its FIFO
    // and resampler, its clock estimate and its last error.
    struct alignas (64) SecondaryDevice : public juce::AudioIODeviceCallback
    {
        void audioDeviceAboutToStart (juce::AudioIODevice*) override {}
        void audioDeviceStopped() override {}
        void audioDeviceError (const juce::String& errorMessage) override;

        juce::String deviceName;
        juce::String typeName;
        juce::String lastError;
        std::unique_ptr<juce::AudioIODevice> device;
        // What the master thread looks at in every block sits here, away from
        // the lines the device's thread writes in every callback.
        std::int32_t offsetUpdates = 0;
        std::atomic<bool> resyncRequested { false };
        std::atomic<bool> estimatorResetPending { false };
        // [audio thread] Leading frames of workBuffer known to hold +0.
        std::int32_t workZeroFrames = 0;
        DeviceFifo fifo;
        DriftResampler resampler;
        juce::AudioBuffer<float> workBuffer { 2, chunkFrames };
        double deviceRate = 48000.0;
        std::function<double()>* clock = nullptr;
        std::atomic<double> lastCallbackTime { -1.0 };
        ClockEstimator clockEstimate;
        juce::CriticalSection errorLock;

    protected:
        // Sizes the FIFO, the resampler (fromRate to toRate) and the work buffer.
        void prepareTransfer (int channels, double fromRate, double toRate, double engineRate, int engineBlock,
                              int deviceBuffer);
        // The device thread's bookkeeping at the start of each of its callbacks.
        void noteCallback (int numSamples);
    };

    // One extra input device: its thread writes the FIFO, the master thread
    // pulls it through the resampler.
    struct SecondaryIn : public SecondaryDevice
    {
        // Sizes the FIFO, the resampler and the work buffer once the device is
        // open (before any callback runs).
        void prepare (int channels, double rateOfDevice, double engineRate, int engineBlock, int deviceBuffer);

        void audioDeviceIOCallbackWithContext (const float* const* inputChannelData, int numInputChannels,
                                               float* const* outputChannelData, int numOutputChannels, int numSamples,
                                               const juce::AudioIODeviceCallbackContext&) override;

        std::int32_t numChannels = 2;
    };

    // One extra output device (always two channels): the master thread pushes
    // through the resampler, the device thread reads the FIFO.
    struct SecondaryOut : public SecondaryDevice
    {
        void prepare (double rateOfDevice, double engineRate, int engineBlock, int deviceBuffer);

        void audioDeviceIOCallbackWithContext (const float* const* inputChannelData, int numInputChannels,
                                               float* const* outputChannelData, int numOutputChannels, int numSamples,
                                               const juce::AudioIODeviceCallbackContext&) override;
    };

    std::array<Strip, numStrips> strips;
    std::array<OutputControl, numOutputs> outputs; // A1, A2, B1, B2
    LinkSendMemory linkSend;
    LinkReturnMemory linkReturn;
    GeriKayit geriKayit;
    std::atomic<std::int32_t> geriKayitBus { 2 };
    Spatializer spatializer;
    std::atomic<std::int32_t> listenOutputs { 1 };
    std::atomic<std::int32_t> meteredStrip { -1 };
    std::array<float, spectrumSize> spectrumRing {};
    std::atomic<std::int32_t> spectrumWritePos { 0 };
    std::function<double()> clock;
    double lastBlockTime = 0.0;
    ClockEstimator clockEstimate;
    DeviceTypeList deviceTypes;
    EngineSetup setup;
    std::unique_ptr<juce::AudioIODevice> master;
    // Makes the software clock that clock mode runs on; tests give their own.
    std::function<std::unique_ptr<juce::AudioIODevice>()> makeSoftwareClock;
    bool clockMode = false;
    juce::StringArray masterInputNames;
    juce::String openError;
    juce::OwnedArray<SecondaryIn> secondaryIns;
    juce::OwnedArray<SecondaryOut> secondaryOuts;
    std::unique_ptr<AsioBridge> asioBridge;
    juce::AudioBuffer<float> dawOutBuffer;
    juce::AudioBuffer<float> bridgeInBuffer;
    std::array<ChannelState, numStrips> channelStates;
    std::array<OutputState, numOutputs> outputStates;
    juce::AudioBuffer<float> stripBuffer;
    juce::AudioBuffer<float> busBuffer;
    juce::AudioBuffer<float> playerBuffer;
    juce::AudioBuffer<float> linkSendBuffer;
    juce::AudioBuffer<float> linkReturnBuffer;
    double sampleRate = 48000.0;
    std::atomic<float> dspLoad { 0.0f };
    juce::String deviceError;
    juce::CriticalSection errorLock;

    // The file player and the recording writer; both stay idle until started.
    juce::TimeSliceThread diskThread { "Bramo disk I/O" };
    RecordingWriter recorder { diskThread };
    FilePlayer player { diskThread };

    // Plays the file from its start into A1; false when no master device is
    // open or the file cannot be read.
    bool playFile (const juce::File& file);
    void stopPlayback();
    bool isPlaying() const noexcept { return player.isPlaying(); }
    double getPlaybackSeconds() const noexcept { return player.getPlaybackSeconds(); }
    // Records bus 0 .. 3 (clamped) as a 24-bit stereo WAV file at the engine's
    // rate; false when no master device is open or the file cannot be made.
    bool startRecording (const juce::File& file, int bus);
    void stopRecording();
    bool isRecording() const noexcept { return recorder.isRecording(); }
    double getRecordingSeconds() const noexcept { return recorder.getRecordingSeconds (sampleRate); }

    // [message thread] Closes everything and opens the devices of the setup;
    // returns the error text, empty on success. A secondary device that fails
    // keeps its text in its record and does not fail the call.
    [[nodiscard]] juce::String openDevices (EngineSetup newSetup);
    // [message thread] Stops the master before any secondary device, then deletes the records.
    void closeDevices();
    // [message thread]
    void stopAll();
    // [message thread]
    void showMasterControlPanel();

    // [message thread] What the open devices offer and which secondary devices failed.
    juce::StringArray getMasterInputChannelNames();
    juce::Array<double> getAvailableSampleRates();
    juce::Array<int> getAvailableBufferSizes();
    juce::Array<DeviceId> getClosedSecondaryDevices (bool inputs) const;
    // [any thread] 0 .. n-1 address secondaryIns, n .. n+m-1 secondaryOuts; the
    // master thread carries it out on its next block.
    void requestResync (int combinedIndex);
    // [message thread]
    bool isAsioBridgeOpen() const;
    void setAsioTrackNames (const juce::StringArray& names);
    // [message thread] A snapshot for the UI tick.
    EngineStatus getStatus();
    // [message thread] The master device's rate while it runs, as getStatus gives
    // it, without the rest of the snapshot.
    std::optional<double> runningMasterRate();

    // [message thread] Device types and what they offer.
    juce::String getDefaultDeviceTypeName() const;
    juce::StringArray getDeviceTypeNames() const;
    juce::AudioIODeviceType* findDeviceType (const juce::String& typeName) const;
    bool hasSeparateInputsAndOutputs (const juce::String& typeName) const;
    juce::StringArray getDeviceNames (const juce::String& typeName, bool wantInputNames) const;
    void scanAllDeviceTypes();

    // [message thread, devices stopped] Clears and prepares every channel and bus
    // state and the spatial renderer for sampleRate and clears the master's clock
    // estimate. Device opening calls it after the devices are open and before they start.
    void prepareProcessingState();

    // [any thread] The callback the engine hands to its master device; its
    // callbacks run on the [audio thread].
    juce::AudioIODeviceCallback& deviceCallback() noexcept { return *this; }

    // [any thread]
    static EngineSetup readSetupJson (const juce::var& value);
    static juce::var writeSetupJson (const EngineSetup& setup);

private:
    Engine (DeviceTypeList types, bool addPlatformTypes);
    void addPlatformDeviceTypes();
    void addOwnDeviceTypes();
    juce::String openDevicesUnchecked();
    juce::String failOpen (const juce::String& text);
    // The JACK connections of the open devices' ports, to put back after a reopen.
    std::vector<jacklinks::Link> jackLinksOfOpenDevices() const;
    // The steps of openDevicesUnchecked; the texts are the open's error, empty on success.
    void openSoftwareClock (juce::AudioIODeviceType& masterType);
    [[nodiscard]] juce::String openMasterDevice (juce::AudioIODeviceType& masterType);
    void openSecondaryInputs (int blockSize);
    void openSecondaryOutputs (int blockSize);
    [[nodiscard]] juce::String startDevices();
    int openSecondaryIn (const juce::String& typeName, const juce::String& name, int requestedBuffer, int blockSize);
    int openSecondaryOut (const juce::String& typeName, const juce::String& name, int requestedBuffer, int blockSize);

    void audioDeviceIOCallbackWithContext (const float* const* inputChannelData, int numInputChannels,
                                           float* const* outputChannelData, int numOutputChannels, int numSamples,
                                           const juce::AudioIODeviceCallbackContext& context) override;
    void audioDeviceAboutToStart (juce::AudioIODevice* device) override;
    void audioDeviceStopped() override;
    void audioDeviceError (const juce::String& errorMessage) override;

    void processBlock (const float* const* inputChannelData, int numInputChannels, float* const* outputChannelData,
                       int numOutputChannels, int firstFrame, int numFrames) noexcept;
    void applyDriftOffsets() noexcept;
    void processChannel (int i, const float* const* inputChannelData, int numInputChannels, int firstFrame, int n,
                         bool anySolo, bool spatialActive, int spatialBus, int returnTarget, float rampStep) noexcept;
    void processBus (int b, float* const* outputChannelData, int numOutputChannels, int firstFrame, int n,
                     float rampStep) noexcept;

    // The steps of processBlock and processChannel that reach the engine's
    // records; the pure signal steps are local to Engine.cpp.
    struct ChannelSource
    {
        const float* left = nullptr;
        const float* right = nullptr;
        // Both hold +0 over the chunk, as the block path knows without reading them.
        bool knownZeros = false;
    };
    // The buses something was added into in this chunk (bit b: bus b); the others hold +0.
    std::uint32_t busesFed = 0;
    // The source buffers this chunk already looked at for +0: channels on one
    // input read the same buffer, which nothing writes while the channels run.
    struct ZeroLook
    {
        const float* data = nullptr;
        bool zeros = false;
    };
    std::array<ZeroLook, 2 * numStrips> zeroLooks {};
    int zeroLookCount = 0;
    bool sourceHoldsZeros (const float* x, int n) noexcept;
    // Leading frames of a buffer the block path knows to hold +0, so that
    // clearing or copying zeros into it again can be left out: the buses' pairs,
    // the channels' ASIO tracks, the buses' copies for the bridge and the DAW's
    // returns. 0: nothing known.
    std::array<std::int32_t, numOutputs> busZeroFrames {};
    std::array<std::int32_t, numStrips> trackZeroFrames {};
    std::array<std::int32_t, numOutputs> bridgeBusZeroFrames {};
    std::int32_t dawOutZeroFrames = 0;
    // The channels' device names as the devices were prepared, and whether each
    // is the master's: a name that still shares that text needs no comparing.
    struct PreparedSource
    {
        juce::String device;
        bool onMaster = false;
    };
    std::array<PreparedSource, numStrips> preparedSources;
    bool sourceOnMaster (int i) const noexcept;
    void clearTracks (int i, float* trackL, float* trackR, int n) noexcept;
    void readDawReturns (int n) noexcept;
    bool passQuietChannel (int i, const ChannelSource& source, bool anySolo, bool spatialActive, int spatialBus,
                           int n) noexcept;
    void pullSecondaryInputs (double blockTime, int n) noexcept;
    void mixFilePlayer (int n) noexcept;
    void pushSecondaryOutputs (double blockTime, int n) noexcept;
    void writeBridgeInputs (int n) noexcept;
    void writeRecording (int n) noexcept;
    ChannelSource channelSource (int i, const float* const* inputChannelData, int numInputChannels, int firstFrame,
                                 int n) const noexcept;
    void silenceChannel (int i, float* trackL, float* trackR, int n) noexcept;
    void addDawMix (int dawPair, float* L, float* R, int n) const noexcept;
    void tapSpectrum (const float* L, const float* R, int n) noexcept;
    void sendToLink (int i, bool on, const float* L, const float* R, int n) noexcept;
    void sendToBuses (int i, const float* L, const float* R, int n, bool spatialActive, int spatialBus) noexcept;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (Engine)
};

// Device frames since a device's last callback; -1 before its first.
double framesSinceCallback (double now, double lastCallbackTime, double deviceRate) noexcept;

// The virtual input name of index 0..7; empty for any other index.
juce::String virtualInputName (int index);

// The wanted rate when the device offers it exactly, else its first rate; the
// wanted rate when it lists none.
double chooseSampleRate (juce::AudioIODevice& device, double wantedRate);

// Bits 0 .. n-1 set; empty for n < 1.
juce::BigInteger channelMask (int n);

} // namespace bramo
