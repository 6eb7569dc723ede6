/*
 * Connects an ASIO host to a mixer in another process through shared memory, with a thread in
 * place of an audio device. init maps and claims the bridge, createBuffers allocates the double
 * buffers and keeps the host's callbacks, and start launches the buffer thread. For each block
 * that thread copies the input rings into the buffers, calls the host and writes the host's output
 * back to the rings; when the mixer goes quiet it paces the host by the clock with silent inputs.
 * Buffers, callbacks and bridge carry no lock, so stop joins the thread before they are released,
 * and work asked for inside a callback waits until the thread's last block is over.
 */
#include "asio/BramoAsio.h"

#include "asio/DriverModule.h"
#include "platform/NamedEvent.h"
#include "platform/Process.h"
#include "platform/Realtime.h"
#include "platform/SharedMemory.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <time.h>
#include <unistd.h>

namespace bramo
{

using namespace asio;
using namespace asiobridge;

namespace
{
constexpr const char* textMixerNotRunning = "Kalvor Tessel calismiyor. Once Kalvor Tessel'i acin.";
constexpr const char* textMemoryFailed = "Kalvor Tessel paylasilan bellegi acilamadi.";
constexpr const char* textVersionMismatch = "Kalvor Tessel ve Kalvor Tessel ASIO surumleri uyumsuz.";
constexpr const char* textClaimedElsewhere = "Kalvor Tessel ASIO su anda baska bir programda acik.";
constexpr const char* textNoError = "Hata yok";
constexpr const char* textInsideCallback = "Kalvor Tessel ASIO kendi geri cagrisinin icinden yeniden acilamaz.";

constexpr uint64_t nanosPerSecond = 1000000000ull;
// Upper bound on one wait for a tick, so that a stop request and a silent mixer are noticed even
// when no tick arrives.
constexpr int eventWaitMs = 5;
constexpr uint64_t stallGraceNanos = 100000000ull;

void copyText (char* dest, std::size_t size, const char* text)
{
    std::snprintf (dest, size, "%s", text);
}

// Splits for the hi and lo fields of the ASIO structs: 0x100000005 becomes hi 1 and lo 5.
void split64 (uint64_t value, uint32_t& hi, uint32_t& lo)
{
    hi = (uint32_t) (value >> 32);
    lo = (uint32_t) (value & 0xFFFFFFFFu);
}

// The object whose buffer thread this is; null on every other thread.
thread_local const BramoAsio* callbackOwner = nullptr;

// Joins both parts with a space and cuts the result to 31 characters plus terminator; field must
// therefore have room for 32 bytes.
void setName (char* field, const char* first, const char* second)
{
    char work[64];
    std::snprintf (work, sizeof (work), "%s %s", first, second);
    std::snprintf (field, 32, "%.31s", work);
}
} // namespace

BramoAsio::BramoAsio()
{
    copyText (errorText, sizeof (errorText), driver::driverName);
    driver::objectCount.fetch_add (1);
}

// The thread has to be finished before the buffers and the bridge go, because it uses both without
// a lock. Only then is the claim on the bridge given back.
BramoAsio::~BramoAsio()
{
    stop();
    if (bufferThreadHandle.joinable())
    {
        if (bufferThreadHandle.get_id() == std::this_thread::get_id())
            bufferThreadHandle.detach();
        else
            bufferThreadHandle.join();
    }
    channelBuffers.clear();
    callbacks = nullptr;
    closeBridge();
    driver::objectCount.fetch_sub (1);
}

com::HRESULT BramoAsio::QueryInterface (const com::IID& iid, void** object)
{
    if (object == nullptr)
        return com::E_POINTER;
    // ASIO hosts pass the driver's class id as the interface id as well, so both ids lead to the
    // same IASIO pointer.
    if (iid == com::IID_IUnknown || iid == driver::driverClassId)
    {
        *object = static_cast<IASIO*> (this);
        AddRef();
        return com::S_OK;
    }
    *object = nullptr;
    return com::E_NOINTERFACE;
}

com::ULONG BramoAsio::AddRef()
{
    return (com::ULONG) (refCount.fetch_add (1) + 1);
}

com::ULONG BramoAsio::Release()
{
    const auto count = refCount.fetch_sub (1) - 1;
    if (count == 0)
    {
        // The last release from inside a callback: the block in progress still
        // runs on this object, so the buffer thread deletes it when it ends.
        if (isInsideCallback())
        {
            // On this thread stop() only clears the running flag and does not join; bufferThread
            // sees deleteWhenBlockEnds once the loop has ended.
            stop();
            deleteWhenBlockEnds = true;
        }
        else
        {
            delete this;
        }
    }
    return (com::ULONG) count;
}

bool BramoAsio::isInsideCallback() const noexcept
{
    return callbackOwner == this;
}

uint64_t BramoAsio::nowNanoseconds() noexcept
{
    // The monotonic clock does not jump when the wall clock is set, which the pacing in runBlocks
    // relies on when it subtracts two readings.
    timespec ts {};
    clock_gettime (CLOCK_MONOTONIC, &ts);
    return (uint64_t) ts.tv_sec * nanosPerSecond + (uint64_t) ts.tv_nsec;
}

bool BramoAsio::isProcessAlive (uint32_t pid)
{
    // Zero stands for no process. A value above INT32_MAX would turn negative in the cast to int,
    // so it is rejected first.
    return pid != 0 && pid <= (uint32_t) INT32_MAX && platform::Process::isAlive ((int) pid);
}

ASIOBool BramoAsio::fail (const char* text)
{
    copyText (errorText, sizeof (errorText), text);
    return ASIOFalse;
}

double BramoAsio::bridgeRate() const noexcept
{
    if (bridge == nullptr)
        return defaultSampleRate;
    // A rate of zero is replaced by the default, because runBlocks divides by the result.
    const auto rate = word (bridge->sampleRate).load (std::memory_order_relaxed);
    return rate == 0 ? (double) defaultSampleRate : (double) rate;
}

// Attaches to the mixer in order: map, check size, check magic and version, check that the mixer
// lives, then claim. The members are set only after the claim has succeeded, so after a failure
// past closeBridge the bridge stays null and calls that need it answer ASE_NotPresent. The failure
// text is kept for getErrorMessage.
ASIOBool BramoAsio::init (void*)
{
    // The block in progress still reads the bridge that a new init would close.
    if (isInsideCallback())
        return fail (textInsideCallback);

    // The buffer thread reads the bridge: it must end before the bridge goes.
    stop();
    closeBridge();

    auto [mapping, error] = platform::SharedMemory::open (memoryName, platform::SharedMemory::Access::readWrite);
    if (mapping == nullptr)
        return fail (error.rfind (platform::SharedMemory::notFoundText, 0) == 0 ? textMixerNotRunning
                                                                                : textMemoryFailed);
    // The size is checked before any field is read, since a shorter mapping would be read past its
    // end.
    if (mapping->data() == nullptr || mapping->size() < memorySize)
        return fail (textMemoryFailed);

    auto* mem = static_cast<AsioBridgeMemory*> (mapping->data());
    if (std::memcmp (mem->magic, asiobridge::magic, sizeof (mem->magic)) != 0
        || word (mem->version).load() != asiobridge::version)
        return fail (textVersionMismatch);

    // The memory being there does not prove that its mixer still runs, so the stored process id is
    // checked too.
    if (! isProcessAlive (word (mem->mixerPid).load()))
        return fail (textMixerNotRunning);

    // Claim from the value looked at: when another host changed the claim in
    // between, look again instead of overwriting it.
    const auto own = (uint32_t) getpid();
    auto claim = word (mem->clientPid);
    auto observed = claim.load();
    for (;;)
    {
        // A claim left by a dead process, or held by this one, may be taken over. Example:
        // observed is 4200 and dead, but host 5100 claims first; the exchange fails and loads 5100
        // into observed, and the next round finds it alive and gives up.
        if (observed != 0 && observed != own && isProcessAlive (observed))
            return fail (textClaimedElsewhere);
        if (claim.compare_exchange_strong (observed, own))
            break;
    }
    // A previous client that died while streaming may have left this flag set.
    word (mem->clientRunning).exchange (0);

    // bridge points into this mapping, so the handle must live as long as bridge is used.
    mappingHandle = std::move (mapping);
    bridge = mem;
    // May stay null: runBlocks then polls every millisecond instead of waiting for ticks.
    tickEvent = platform::NamedEvent::open (tickEventName).event;

    errorText[0] = 0;
    return ASIOTrue;
}

// Does nothing to the shared words when another process holds the claim. The running flag is
// cleared before the claim is released; the other way round, it could wipe the flag of a client
// that had just claimed the bridge. Calling it with no bridge open is harmless.
void BramoAsio::closeBridge()
{
    if (bridge != nullptr)
    {
        auto own = (uint32_t) getpid();
        if (word (bridge->clientPid).load() == own)
        {
            word (bridge->clientRunning).exchange (0);
            word (bridge->clientPid).compare_exchange_strong (own, 0);
        }
    }
    bridge = nullptr;
    tickEvent.reset();
    mappingHandle.reset();
}

void BramoAsio::getDriverName (char* name)
{
    if (name != nullptr)
        std::strcpy (name, driver::driverName);
}

int32_t BramoAsio::getDriverVersion()
{
    return 1;
}

void BramoAsio::getErrorMessage (char* string)
{
    if (string != nullptr)
        std::strcpy (string, errorText[0] != 0 ? errorText : textNoError);
}

ASIOError BramoAsio::start()
{
    // A buffer thread stopped from inside a callback cannot wait for itself.
    if (isInsideCallback())
        return running.load() ? ASE_OK : ASE_InvalidMode;
    if (running.load())
        return ASE_OK;

    // Left over from a stop inside a host callback: joined first, so that what
    // the host asked for in that callback is done before the checks below.
    if (bufferThreadHandle.joinable())
        bufferThreadHandle.join();

    if (bridge == nullptr || channelBuffers.empty() || callbacks == nullptr)
        return ASE_NotPresent;

    // The plain members are set before the thread exists, which is what lets the thread read them
    // without a lock. Reading begins at the mixer's present write position, so audio from before
    // the start is not delivered.
    bufferIndex = 0;
    samplePosition = 0;
    inputReadPos = word (bridge->inputWritePos).load (std::memory_order_acquire);
    // The block size is published before the running flag, so whoever sees the flag set can
    // already read the size that goes with it.
    word (bridge->clientBlockSize).exchange ((uint32_t) blockSize);
    word (bridge->clientRunning).exchange (1);
    // Must be true before the thread is created, or its loop could end at once.
    running.exchange (true);

    try
    {
        bufferThreadHandle = std::thread ([this] { bufferThread(); });
    }
    catch (...)
    {
        // std::thread throws when the system cannot create a thread; both flags are taken back so
        // that a later start can try again.
        running.exchange (false);
        word (bridge->clientRunning).exchange (0);
        return ASE_HWMalfunction;
    }
    return ASE_OK;
}

ASIOError BramoAsio::stop()
{
    // The exchange lets just one caller see the change from running to stopped, and only that
    // caller clears the shared flag below. A second stop still joins a leftover thread.
    const bool wasRunning = running.exchange (false);

    // Called from a host callback on the buffer thread, the loop ends by itself
    // after this block and is joined by the next stop from another thread, so
    // that no later call frees the buffers under a block still in progress.
    if (bufferThreadHandle.joinable() && bufferThreadHandle.get_id() != std::this_thread::get_id())
        bufferThreadHandle.join();

    if (wasRunning && bridge != nullptr)
        word (bridge->clientRunning).exchange (0);
    return ASE_OK;
}

ASIOError BramoAsio::getChannels (int32_t* numInputChannels, int32_t* numOutputChannels)
{
    if (bridge == nullptr)
        return ASE_NotPresent;
    if (numInputChannels != nullptr)
        *numInputChannels = numInputs;
    if (numOutputChannels != nullptr)
        *numOutputChannels = numOutputs;
    return ASE_OK;
}

ASIOError BramoAsio::getLatencies (int32_t* inputLatency, int32_t* outputLatency)
{
    if (bridge == nullptr)
        return ASE_NotPresent;
    if (inputLatency != nullptr)
        *inputLatency = blockSize;
    // With an extra latency of 512 and blocks of 256 the host is told 768. Before createBuffers
    // the preferred block size is used.
    if (outputLatency != nullptr)
        *outputLatency = (int32_t) word (bridge->extraOutputLatency).load() + blockSize;
    return ASE_OK;
}

ASIOError BramoAsio::getBufferSize (int32_t* minSize, int32_t* maxSize, int32_t* preferredSize, int32_t* granularity)
{
    if (minSize != nullptr)
        *minSize = minBlockSize;
    if (maxSize != nullptr)
        *maxSize = maxBlockSize;
    if (preferredSize != nullptr)
        *preferredSize = preferredBlockSize;
    if (granularity != nullptr)
        *granularity = -1;
    return ASE_OK;
}

ASIOError BramoAsio::canSampleRate (ASIOSampleRate sampleRate)
{
    if (bridge == nullptr)
        return ASE_NotPresent;
    // The mixer decides the rate, so the host can only confirm it. At 48000, a request for 48000.2
    // passes and 44100 gets ASE_NoClock.
    return std::fabs (sampleRate - bridgeRate()) < 0.5 ? ASE_OK : ASE_NoClock;
}

ASIOError BramoAsio::getSampleRate (ASIOSampleRate* sampleRate)
{
    if (bridge == nullptr)
        return ASE_NotPresent;
    if (sampleRate != nullptr)
        *sampleRate = bridgeRate();
    return ASE_OK;
}

// Changes nothing in the bridge: zero is accepted as it is, and any other rate has to match the
// current one.
ASIOError BramoAsio::setSampleRate (ASIOSampleRate sampleRate)
{
    if (bridge == nullptr)
        return ASE_NotPresent;
    if (sampleRate == 0.0)
        return ASE_OK;
    return canSampleRate (sampleRate);
}

ASIOError BramoAsio::getClockSources (ASIOClockSource* clocks, int32_t* numSources)
{
    if (numSources == nullptr)
        return ASE_OK;
    // On entry numSources is the room in the host's array, on return the number of sources. With
    // no room nothing is written to clocks, but the count of 1 is still reported.
    if (clocks != nullptr && *numSources >= 1)
    {
        clocks[0].index = 0;
        clocks[0].associatedChannel = -1;
        clocks[0].associatedGroup = -1;
        clocks[0].isCurrentSource = ASIOTrue;
        std::memset (clocks[0].name, 0, sizeof (clocks[0].name));
        copyText (clocks[0].name, sizeof (clocks[0].name), "Kalvor Tessel (A1)");
    }
    *numSources = 1;
    return ASE_OK;
}

ASIOError BramoAsio::setClockSource (int32_t reference)
{
    return reference == 0 ? ASE_OK : ASE_InvalidParameter;
}

ASIOError BramoAsio::getSamplePosition (ASIOSamples* sPos, ASIOTimeStamp* tStamp)
{
    if (sPos != nullptr)
        split64 (publishedSamplePosition.load (std::memory_order_relaxed), sPos->hi, sPos->lo);
    if (tStamp != nullptr)
        split64 (publishedSystemTime.load (std::memory_order_relaxed), tStamp->hi, tStamp->lo);
    return ASE_OK;
}

// Inputs 0 to 15 are the left and right sides of eight tracks, 16 to 23 those of four buses. Input
// 5 is slot 2, right side, so without a stored name it reads "Track 3 R"; input 21 gives (21 - 16)
// / 2 = 2, "B1 R"; output 7 is "DAW 4 R".
ASIOError BramoAsio::getChannelInfo (ASIOChannelInfo* info)
{
    if (info == nullptr || bridge == nullptr)
        return ASE_InvalidParameter;

    const bool isInput = info->isInput != 0;
    const int32_t ch = info->channel;
    if (ch < 0 || ch >= (isInput ? numInputs : numOutputs))
        return ASE_InvalidParameter;

    info->type = ASIOSTFloat32LSB;
    info->channelGroup = 0;
    info->isActive = ASIOFalse;
    for (const auto& entry : channelBuffers)
        if (entry.isInput == isInput && entry.channel == ch)
            info->isActive = ASIOTrue;

    const char* side = (ch % 2 == 0) ? "L" : "R";
    std::memset (info->name, 0, sizeof (info->name));
    if (! isInput)
    {
        char work[64];
        std::snprintf (work, sizeof (work), "DAW %ld %s", (long) (ch / 2 + 1), side);
        std::snprintf (info->name, sizeof (info->name), "%.31s", work);
    }
    else if (ch < 16)
    {
        char slot[trackNameSize];
        // The name lies in memory shared with another process, so it is copied once and terminated
        // by force; the test for an empty name and the formatting then work on the same text.
        std::memcpy (slot, bridge->trackNames[ch / 2], sizeof (slot));
        slot[trackNameSize - 1] = 0;
        char fallback[16];
        if (slot[0] == 0)
        {
            std::snprintf (fallback, sizeof (fallback), "Track %d", (int) (ch / 2 + 1));
            setName (info->name, fallback, side);
        }
        else
        {
            setName (info->name, slot, side);
        }
    }
    else
    {
        static constexpr const char* busNames[] = { "A1", "A2", "B1", "B2" };
        setName (info->name, busNames[(ch - 16) / 2], side);
    }
    return ASE_OK;
}

// Arguments refused before disposeBuffers leave an existing set of buffers alone. A bad channel
// number or lack of memory after it leaves no buffers at all, and the host has to call again
// before start can succeed.
ASIOError BramoAsio::createBuffers (ASIOBufferInfo* bufferInfos, int32_t numChannels, int32_t bufferSize,
                                    ASIOCallbacks* newCallbacks)
{
    if (bridge == nullptr)
        return ASE_NotPresent;
    // Every block calls bufferSwitch unless the host takes time info.
    if (bufferInfos == nullptr || newCallbacks == nullptr || newCallbacks->bufferSwitch == nullptr || numChannels <= 0)
        return ASE_InvalidParameter;
    if (bufferSize < minBlockSize || bufferSize > maxBlockSize)
        return ASE_InvalidMode;
    // New buffers cannot replace those the block in progress uses.
    if (isInsideCallback())
        return ASE_InvalidMode;

    disposeBuffers();
    blockSize = bufferSize;
    channelBuffers.clear();

    try
    {
        channelBuffers.reserve ((std::size_t) numChannels);
        for (int32_t i = 0; i < numChannels; ++i)
        {
            // Any non-zero value is an input, as getChannelInfo reads it.
            const bool isInput = bufferInfos[i].isInput != 0;
            const int32_t ch = bufferInfos[i].channelNum;
            if (ch < 0 || ch >= (isInput ? numInputs : numOutputs))
            {
                disposeBuffers();
                return ASE_InvalidParameter;
            }
            channelBuffers.push_back ({ isInput, ch, std::vector<float> ((std::size_t) (2 * bufferSize), 0.0f) });
        }
    }
    catch (const std::bad_alloc&)
    {
        disposeBuffers();
        return ASE_NoMemory;
    }

    for (int32_t i = 0; i < numChannels; ++i)
    {
        // Both halves share one allocation: for 256 samples it holds 512 floats, with half 0 at
        // offset 0 and half 1 at 256. The pointers are handed out only after every channel was
        // accepted, so a failed call leaves the host's pointers untouched.
        float* start = channelBuffers[(std::size_t) i].samples.data();
        bufferInfos[i].buffers[0] = start;
        bufferInfos[i].buffers[1] = start + bufferSize;
    }

    callbacks = newCallbacks;
    // The host is asked once here and the answer kept; only an answer of 1 turns on the time info
    // callback.
    timeInfoSupported = callbacks->asioMessage != nullptr
                        && callbacks->asioMessage (kAsioSupportsTimeInfo, 0, nullptr, nullptr) == 1;

    word (bridge->clientBlockSize).exchange ((uint32_t) bufferSize);
    return ASE_OK;
}

ASIOError BramoAsio::disposeBuffers()
{
    // Ends the thread before the buffers are freed. Inside a callback it can only ask the loop to
    // end, hence the deferred path below.
    stop();
    if (isInsideCallback())
    {
        // The block in progress still reads and writes these buffers.
        disposeWhenBlockEnds = true;
        return ASE_OK;
    }
    channelBuffers.clear();
    callbacks = nullptr;
    return ASE_OK;
}

ASIOError BramoAsio::controlPanel()
{
    // No desktop message box in a driver library here: the same text goes to
    // the host's standard error.
    const unsigned rate = bridge != nullptr ? word (bridge->sampleRate).load() : 0u;
    char text[2048];
    std::snprintf (text, sizeof (text),
                   "Kalvor Tessel ASIO\n"
                   "\n"
                   "Örnekleme hızı: %u Hz (Kalvor Tessel'in A1 ayarından gelir)\n"
                   "Blok boyu: DAW'ın ASIO ayarından seçilir (%d - %d)\n"
                   "\n"
                   "DAW girişleri: Track 1-8, sonra A1 A2 B1 B2 karışımları.\n"
                   "DAW çıkışları: 4 stereo çift (DAW 1 L/R ... DAW 4 L/R). Kalvor Tessel'te bir kanalın\n"
                   "kaynak menüsünden \"DAW EKLE\" ile aynı adla seçilir.",
                   rate, (int) minBlockSize, (int) maxBlockSize);
    std::fprintf (stderr, "[%s] %s\n", driver::driverName, text);
    return ASE_OK;
}

ASIOError BramoAsio::future (int32_t selector, void*)
{
    // Time info is the only feature announced; time code and every other selector are refused.
    return selector == kAsioCanTimeInfo ? ASE_SUCCESS : ASE_InvalidParameter;
}

ASIOError BramoAsio::outputReady()
{
    // Tells the host that this driver has no use for an early signal that output is ready; output
    // is taken when the callback returns.
    return ASE_NotPresent;
}

void BramoAsio::bufferThread()
{
    // Set for the whole run, so that driver calls the host makes from its callback are recognised
    // by isInsideCallback.
    callbackOwner = this;
    runBlocks();
    callbackOwner = nullptr;

    // What the host asked for from inside its callback, now that no block runs.
    if (disposeWhenBlockEnds)
    {
        disposeWhenBlockEnds = false;
        channelBuffers.clear();
        callbacks = nullptr;
    }
    if (deleteWhenBlockEnds)
    {
        // Nobody can join this thread any more; it touches nothing after the delete.
        bufferThreadHandle.detach();
        delete this;
    }
}

// Runs blocks in two modes: driven by the mixer's write position while it delivers, and by the
// clock with silence when no mixer is registered or it has stalled.
void BramoAsio::runBlocks()
{
    platform::promoteToRealtime ("Pro Audio", 80);

    const auto rate = (uint64_t) bridgeRate();
    // Integer nanoseconds: 256 samples at 48000 Hz give 5333333, and the stall limit becomes 4 *
    // 5333333 + 100000000, about 121 ms.
    const uint64_t period = (uint64_t) blockSize * nanosPerSecond / rate;
    const uint64_t stallLimit = 4 * period + stallGraceNanos;
    uint64_t lastReal = nowNanoseconds();
    uint64_t nextFree = 0;
    bool haveNextFree = false;

    while (running.load())
    {
        if (tickEvent != nullptr)
            tickEvent->wait (eventWaitMs);
        else
            std::this_thread::sleep_for (std::chrono::milliseconds (1));

        // stop may have been called during the wait; without this second look one more block could
        // begin.
        if (! running.load())
            break;

        const auto mixerPid = word (bridge->mixerPid).load();
        auto writePos = word (bridge->inputWritePos).load (std::memory_order_acquire);
        auto available = (int64_t) (writePos - inputReadPos);
        // The signed difference shows a write position that went backwards: reading at 10000 with
        // the mixer at 300 gives -9700. That, or a backlog beyond the window, moves reading to the
        // mixer's position and drops what lies between.
        if (available < 0 || available > resyncWindow)
        {
            inputReadPos = writePos;
            available = 0;
        }

        const auto now = nowNanoseconds();

        if (mixerPid != 0)
        {
            if (available >= blockSize)
            {
                // Works off all whole blocks at hand: 600 waiting samples at block size 256 make
                // two blocks and leave 88 for later, unless the mixer adds more meanwhile.
                while (running.load() && available >= blockSize)
                {
                    processBlock (true);
                    writePos = word (bridge->inputWritePos).load (std::memory_order_acquire);
                    available = (int64_t) (writePos - inputReadPos);
                }
                // Forgets the free running deadline, so that the next stall starts its clock
                // afresh and not from an old time.
                haveNextFree = false;
                lastReal = now;
                continue;
            }
            // A short gap brings no block at all; the host simply waits for the mixer until the
            // stall limit has passed.
            if (now - lastReal <= stallLimit)
                continue;
        }

        if (! haveNextFree)
        {
            nextFree = now;
            haveNextFree = true;
        }

        // After a stall longer than a few periods the host gets those few and
        // then the clock restarts from now, instead of one call per missed period.
        if (now > nextFree && now - nextFree >= (uint64_t) maxCatchUpBlocks * period)
            nextFree = now - (uint64_t) (maxCatchUpBlocks - 1) * period;

        while (running.load() && now >= nextFree)
        {
            processBlock (false);
            nextFree += period;
        }
    }
}

// Runs one block on half h: fill the inputs, publish the position, call the host, send its output,
// switch halves. When real is false the inputs are silent and the rings are neither read nor
// written. Being noexcept, it ends the process if an exception comes out of a callback.
void BramoAsio::processBlock (bool real) noexcept
{
    const int n = blockSize;
    const int h = bufferIndex;

    for (auto& entry : channelBuffers)
    {
        if (! entry.isInput)
            continue;
        float* half = entry.samples.data() + (std::size_t) h * (std::size_t) n;
        if (real)
        {
            // Track channels are offset by firstTrackRing, while bus channels 16 to 23 use rings 0
            // to 7: channel 18 reads ring 2.
            const int ring = entry.channel < 16 ? entry.channel + firstTrackRing : entry.channel - 16;
            readRing (bridge->rings[ring], inputReadPos, half, n);
        }
        else
        {
            std::memset (half, 0, (std::size_t) n * sizeof (float));
        }
    }

    // Moved only after all inputs were read, so every channel of the block comes from the same
    // position. Silent blocks consume nothing.
    if (real)
        inputReadPos += (uint64_t) n;

    const auto t = nowNanoseconds();
    // Published before the callback, so a host that calls getSamplePosition from inside it gets
    // the values of this very block.
    publishedSamplePosition.exchange (samplePosition);
    publishedSystemTime.exchange (t);

    if (timeInfoSupported && callbacks->bufferSwitchTimeInfo != nullptr)
    {
        ASIOTime time {};
        split64 (t, time.timeInfo.systemTime.hi, time.timeInfo.systemTime.lo);
        split64 (samplePosition, time.timeInfo.samplePosition.hi, time.timeInfo.samplePosition.lo);
        time.timeInfo.sampleRate = bridgeRate();
        time.timeInfo.flags = kSystemTimeValid | kSamplePositionValid | kSampleRateValid;
        // The time struct lives on this stack frame and is valid only during the call; the
        // returned pointer is ignored. ASIOTrue lets the host process right here, which it must,
        // since its output is read as soon as the call returns.
        callbacks->bufferSwitchTimeInfo (&time, h, ASIOTrue);
    }
    else
    {
        callbacks->bufferSwitch (h, ASIOTrue);
    }

    // Counts silent blocks too, so the host's timeline goes on while the mixer is away.
    samplePosition += (uint64_t) n;

    if (real)
    {
        auto outputPos = word (bridge->outputWritePos);
        // All output rings are written from this one position, which moves only after the last of
        // them.
        const auto w = outputPos.load (std::memory_order_relaxed);
        bool written[numOutputs] = {};
        for (const auto& entry : channelBuffers)
        {
            if (entry.isInput)
                continue;
            writeRing (bridge->rings[firstOutputRing + entry.channel], w,
                       entry.samples.data() + (std::size_t) h * (std::size_t) n, n);
            written[entry.channel] = true;
        }
        // Outputs the host did not open get a null source in place of samples. Skipping them would
        // leave old ring contents under the new write position.
        for (int k = 0; k < numOutputs; ++k)
            if (! written[k])
                writeRing (bridge->rings[firstOutputRing + k], w, nullptr, n);

        // The release store comes after the ring writes, so a reader that loads the position with
        // acquire also sees the samples before it.
        outputPos.store (w + (uint64_t) n, std::memory_order_release);
        word (bridge->outputBlockCount).fetch_add (1);
    }

    // Switches between 0 and 1 after real and silent blocks alike, so the host sees the halves
    // strictly in turn.
    bufferIndex ^= 1;
}

} // namespace bramo
