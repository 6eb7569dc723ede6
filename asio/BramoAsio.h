#pragma once

#include "protocol/AsioBridgeLayout.h"
#include "asio/AsioInterface.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <thread>
#include <vector>

namespace platform
{
class SharedMemory;
class NamedEvent;
} // namespace platform

namespace bramo
{

// The ASIO driver a DAW loads: no hardware of its own, it attaches to the
// mixer's bridge memory and offers the mixer's tracks and bus mixes as inputs
// and four stereo returns as outputs.
class BramoAsio final : public asio::IASIO
{
public:
    BramoAsio();
    ~BramoAsio() override;

    com::HRESULT QueryInterface (const com::IID& iid, void** object) override;
    com::ULONG AddRef() override;
    com::ULONG Release() override;

    asio::ASIOBool init (void* sysHandle) override;
    void getDriverName (char* name) override;
    int32_t getDriverVersion() override;
    void getErrorMessage (char* string) override;
    asio::ASIOError start() override;
    asio::ASIOError stop() override;
    asio::ASIOError getChannels (int32_t* numInputChannels, int32_t* numOutputChannels) override;
    asio::ASIOError getLatencies (int32_t* inputLatency, int32_t* outputLatency) override;
    asio::ASIOError getBufferSize (int32_t* minSize, int32_t* maxSize, int32_t* preferredSize,
                                   int32_t* granularity) override;
    asio::ASIOError canSampleRate (asio::ASIOSampleRate sampleRate) override;
    asio::ASIOError getSampleRate (asio::ASIOSampleRate* sampleRate) override;
    asio::ASIOError setSampleRate (asio::ASIOSampleRate sampleRate) override;
    asio::ASIOError getClockSources (asio::ASIOClockSource* clocks, int32_t* numSources) override;
    asio::ASIOError setClockSource (int32_t reference) override;
    asio::ASIOError getSamplePosition (asio::ASIOSamples* sPos, asio::ASIOTimeStamp* tStamp) override;
    asio::ASIOError getChannelInfo (asio::ASIOChannelInfo* info) override;
    asio::ASIOError createBuffers (asio::ASIOBufferInfo* bufferInfos, int32_t numChannels, int32_t bufferSize,
                                   asio::ASIOCallbacks* callbacks) override;
    asio::ASIOError disposeBuffers() override;
    asio::ASIOError controlPanel() override;
    asio::ASIOError future (int32_t selector, void* opt) override;
    asio::ASIOError outputReady() override;

    static constexpr int32_t numInputs = 24;
    static constexpr int32_t numOutputs = 8;
    static constexpr int32_t minBlockSize = 32;
    static constexpr int32_t maxBlockSize = 2048;
    static constexpr int32_t preferredBlockSize = 256;
    // After a long stall of the host or the machine, free running makes up at
    // most this many periods and then goes on from now.
    static constexpr int maxCatchUpBlocks = 3;

    static uint64_t nowNanoseconds() noexcept;
    static bool isProcessAlive (uint32_t pid);

private:
    struct ChannelBuffer
    {
        bool isInput = false;
        int32_t channel = 0;
        std::vector<float> samples;
    };

    asio::ASIOBool fail (const char* text);
    void closeBridge();
    double bridgeRate() const noexcept;
    void bufferThread();
    void runBlocks();
    void processBlock (bool real) noexcept;
    // True on the buffer thread, that is inside one of the host's callbacks.
    bool isInsideCallback() const noexcept;

    std::atomic<int32_t> refCount { 1 };
    AsioBridgeMemory* bridge = nullptr;
    std::unique_ptr<platform::SharedMemory> mappingHandle;
    std::unique_ptr<platform::NamedEvent> tickEvent;
    char errorText[128] = {};
    int32_t blockSize = preferredBlockSize;
    asio::ASIOCallbacks* callbacks = nullptr;
    bool timeInfoSupported = false;
    std::vector<ChannelBuffer> channelBuffers;
    int32_t bufferIndex = 0;
    uint64_t inputReadPos = 0;
    uint64_t samplePosition = 0;
    std::atomic<uint64_t> publishedSamplePosition { 0 };
    std::atomic<uint64_t> publishedSystemTime { 0 };
    std::atomic<bool> running { false };
    std::thread bufferThreadHandle;
    // Asked for from inside a host callback and done by the buffer thread once
    // the callback has returned: the block still uses the buffers and the object.
    bool disposeWhenBlockEnds = false;
    bool deleteWhenBlockEnds = false;

    BramoAsio (const BramoAsio&) = delete;
    BramoAsio& operator= (const BramoAsio&) = delete;
};

} // namespace bramo
