/*
 * Runs a virtual endpoint as an audio device whose own thread moves blocks between the JUCE
 * callback and one of two backends, the cable service or the driver. start() creates a Worker and
 * its thread; the thread sleeps until a block is due, works out how many blocks the clock asks for
 * and runs each through the current backend. The cable is preferred, and a thread on the driver
 * changes over when the cable service answers. The callback pointer is shared with that thread, so
 * it is set before the thread starts and cleared only after it is joined.
 */
#include "BramoDriverDevice.h"

#include "bridges/CableMemory.h"
#include "engine/DeviceNames.h"

#include "platform/PerformanceCounter.h"
#include "platform/Realtime.h"
#include "protocol/CableMemoryLayout.h"

#include <cerrno>
#include <cstring>
#include <pthread.h>
#include <sched.h>
#include <time.h>

namespace bramo
{

namespace
{
// One pass per block: the backend re-check comes about once a second.
constexpr int recheckPasses = 200;
// 100 ms, or 20 blocks; a longer lag is dropped by blocksDue rather than made up.
constexpr std::int64_t maxBehindFrames = 4800;

// The processor every virtual device's thread runs on, once the first took one.
std::atomic<int> sharedProcessor { -1 };

// The devices' threads wake together on one grid; on one processor that wake
// leaves idle once for all of them rather than once for each, and on a virtual
// machine the leaving is most of what a wake costs. A thread that may not run
// there stays where it is.
void joinSharedProcessor() noexcept
{
    int cpu = sharedProcessor.load();
    if (cpu < 0)
    {
        const int mine = sched_getcpu();
        if (mine < 0)
            return;
        // Only the first thread's exchange succeeds. For a thread that loses the race, the failed
        // exchange loads the winner's processor into cpu, so both end up with the same one.
        cpu = sharedProcessor.compare_exchange_strong (cpu, mine) ? mine : cpu;
    }
    cpu_set_t set;
    CPU_ZERO (&set);
    CPU_SET ((std::size_t) cpu, &set);
    (void) pthread_setaffinity_np (pthread_self(), sizeof (set), &set);
}

// A counter value as a CLOCK_MONOTONIC time (the counter is that clock).
timespec countToMonotonic (std::int64_t count, std::int64_t frequency) noexcept
{
    // Whole seconds are split off first, so only the remainder is multiplied by 1000000000 and the
    // product fits 64 bits at a frequency of 1 GHz. tv_nsec also stays below one second this way.
    timespec t {};
    t.tv_sec = (time_t) (count / frequency);
    t.tv_nsec = (long) (((count % frequency) * 1000000000LL) / frequency);
    return t;
}
} // namespace

juce::String BramoDriverDevice::statusText (Status s)
{
    switch (s)
    {
        case Status::empty: return {};
        case Status::serviceNotFound: return fromUtf8 ("Kalvor hizmeti bulunamadı");
        case Status::driverVersionMismatch: return fromUtf8 ("Kalvor sürücüsü sürümü uyumsuz");
        case Status::serviceNotAnswering: return fromUtf8 ("Kalvor hizmeti yanıt vermiyor");
        case Status::inputSilent: return fromUtf8 ("Bağlı · bu aygıta ses gelmiyor");
        case Status::inputStreaming: return fromUtf8 ("Bağlı · ses geliyor");
        case Status::outputNoListener: return fromUtf8 ("Bağlı · dinleyen uygulama yok");
        case Status::outputListening: return fromUtf8 ("Bağlı · bir uygulama dinliyor");
    }
    return {};
}

BramoDriverDevice::BramoDriverDevice (const juce::String& deviceName, bool input, int index)
    : juce::AudioIODevice (deviceName, "Bramo"), isInput (input), endpointIndex (index)
{
}

BramoDriverDevice::~BramoDriverDevice()
{
    stop();
    openFlag = false;
    worker.reset();
}

juce::StringArray BramoDriverDevice::getOutputChannelNames()
{
    return isInput ? juce::StringArray() : juce::StringArray { "L", "R" };
}

juce::StringArray BramoDriverDevice::getInputChannelNames()
{
    return isInput ? juce::StringArray { "L", "R" } : juce::StringArray();
}

juce::Array<double> BramoDriverDevice::getAvailableSampleRates()
{
    return { sampleRate };
}
juce::Array<int> BramoDriverDevice::getAvailableBufferSizes()
{
    return { blockFrames };
}
int BramoDriverDevice::getDefaultBufferSize()
{
    return blockFrames;
}

// Ignores the rate and buffer size asked for, as both are fixed, and drops the channels of the
// direction this device lacks. It always succeeds, because the backend is first looked for in
// start().
juce::String BramoDriverDevice::open (const juce::BigInteger& inputChannels, const juce::BigInteger& outputChannels,
                                      double, int)
{
    activeInputChannels = isInput ? inputChannels : juce::BigInteger();
    activeOutputChannels = isInput ? juce::BigInteger() : outputChannels;
    openFlag = true;
    return {};
}

void BramoDriverDevice::close()
{
    stop();
    openFlag = false;
}

bool BramoDriverDevice::isOpen()
{
    return openFlag;
}

// A second start without a stop is ignored. The callback hears audioDeviceAboutToStart before the
// thread exists, so no block can come ahead of its preparation.
void BramoDriverDevice::start (juce::AudioIODeviceCallback* newCallback)
{
    if (newCallback == nullptr || worker != nullptr)
        return;
    callback = newCallback;
    callback->audioDeviceAboutToStart (this);

    worker = std::make_unique<Worker> (isInput, endpointIndex,
                                       [this] (const float* il, const float* ir, float* ol, float* orr, int n) {
        blockCallback (il, ir, ol, orr, n);
    });
    // There are 8 input and 2 output endpoints. With an index outside them the worker is made but
    // gets no thread, so no block is ever delivered.
    const bool valid = endpointIndex >= 0 && endpointIndex < (isInput ? 8 : 2);
    if (valid)
    {
        // Opened here while no thread exists yet, since transport and its handles have no lock.
        // The result is not needed: run() tries again as long as there is no backend.
        worker->openTransport();
        worker->running.store (true);
        // The thread holds a bare pointer, so the Worker has to outlive it; stop() and the
        // Worker's destructor both join first.
        auto* w = worker.get();
        worker->thread = std::thread ([w] { w->run(); });
    }
}

// Must not be called from the audio callback, because the thread would then join itself.
void BramoDriverDevice::stop()
{
    if (auto w = std::move (worker))
    {
        w->running.store (false);
        // The thread sees the flag at its next wake-up, normally within one 5 ms block. After the
        // join no block can reach the callback, so it can be told to stop and then forgotten.
        if (w->thread.joinable())
            w->thread.join();
    }
    if (callback != nullptr)
    {
        callback->audioDeviceStopped();
        callback = nullptr;
    }
}

bool BramoDriverDevice::isPlaying()
{
    return callback != nullptr;
}

// Returns a state text even when nothing is wrong; reportsFault() tells whether it means a
// failure. Without a worker the backends are asked on each call.
juce::String BramoDriverDevice::getLastError()
{
    if (worker != nullptr)
        return statusText (worker->status());
    return fromUtf8 (describeDriverAndService().c_str());
}

bool BramoDriverDevice::reportsFault()
{
    if (worker == nullptr)
        return ! virtualDevicesAnswer();
    // The empty status of a worker that has not reported yet does not count as a fault.
    const auto s = worker->status();
    return s == Status::serviceNotFound || s == Status::driverVersionMismatch || s == Status::serviceNotAnswering;
}

int BramoDriverDevice::getCurrentBufferSizeSamples()
{
    return blockFrames;
}
double BramoDriverDevice::getCurrentSampleRate()
{
    return sampleRate;
}
int BramoDriverDevice::getCurrentBitDepth()
{
    return 32;
}
juce::BigInteger BramoDriverDevice::getActiveOutputChannels() const
{
    return activeOutputChannels;
}
juce::BigInteger BramoDriverDevice::getActiveInputChannels() const
{
    return activeInputChannels;
}
int BramoDriverDevice::getOutputLatencyInSamples()
{
    // A fixed figure, 4 ms at 48000 Hz, given whichever backend is in use; the input side reports
    // 8 ms.
    return 192;
}
int BramoDriverDevice::getInputLatencyInSamples()
{
    return 384;
}

// Called on the I/O thread for each block. The missing direction is passed as null with a count of
// 0.
void BramoDriverDevice::blockCallback (const float* inLeft, const float* inRight, float* outLeft, float* outRight,
                                       int numFrames)
{
    if (callback == nullptr)
        return;
    juce::AudioIODeviceCallbackContext context {};
    if (isInput)
    {
        const float* inputs[2] = { inLeft, inRight };
        callback->audioDeviceIOCallbackWithContext (inputs, 2, nullptr, 0, numFrames, context);
    }
    else
    {
        float* outputs[2] = { outLeft, outRight };
        callback->audioDeviceIOCallbackWithContext (nullptr, 0, outputs, 2, numFrames, context);
    }
}

//==============================================================================
BramoDriverDevice::Worker::Worker (bool input, int index, BlockCallback cb)
    : isInput (input), endpointIndex (index), blockCallback (std::move (cb)), cablePresence (ortak::cableMemoryName),
      driverPresence (platform::bramoaudio::mappingName)
{
}

// Joins before closing, so the transport is not taken away from a thread still using it. After a
// normal run the transport is already closed and the second close changes nothing.
BramoDriverDevice::Worker::~Worker()
{
    running.store (false);
    if (thread.joinable())
        thread.join();
    closeTransport();
}

// Tries the cable first and the driver second, and does nothing when a transport is already open.
// Calling it again after a failure is fine, which the re-check in run() relies on.
bool BramoDriverDevice::Worker::openTransport()
{
    if (transport != Transport::none)
        return true;
    if (cablePresence.mayBeThere() && openCable())
        return true;
    if (isInput && endpointIndex >= driverInputCount)
    {
        // The last three inputs exist only on the cable service.
        setStatus (Status::serviceNotFound);
        return false;
    }
    return openDriverTransport();
}

void BramoDriverDevice::Worker::closeTransport()
{
    if (transport == Transport::cable && view != nullptr)
    {
        // Rings are numbered with the 8 inputs first, so output 1 is ring 9. The attached mark
        // lies in the mapping and has to be cleared before that is released.
        const auto ring = static_cast<std::uint32_t> (isInput ? endpointIndex : 8 + endpointIndex);
        ortak::exchange (ortak::control_of (view, ring)->mixerAttached, 0u);
    }
    driverHandle.reset();
    mapping.reset();
    view = nullptr;
    transport = Transport::none;
    synced = false;
}

void BramoDriverDevice::Worker::runOneBlock()
{
    if (transport == Transport::cable)
    {
        if (isInput)
            readFromCable();
        else
            writeToCable();
        return;
    }
    // Without any backend the driver methods still run, told by the flag that nothing is open.
    const bool driverOpen = transport == Transport::driver;
    if (isInput)
        readFromDriver (driverOpen);
    else
        writeToDriver (driverOpen);
}

std::int64_t BramoDriverDevice::Worker::framesIn (std::int64_t span, std::int64_t frequency) noexcept
{
    // Seconds and remainder are converted apart to keep the products small. At 1 GHz a span of
    // 5000000 gives 0 + 5000000 * 48000 / 1000000000 = 240 frames.
    return (span / frequency) * 48000 + ((span % frequency) * 48000) / frequency;
}

std::int64_t BramoDriverDevice::Worker::spanOfFrames (std::int64_t frames, std::int64_t frequency) noexcept
{
    // Adding 47999 rounds up. At 1 GHz one frame needs 20834 counts, as framesIn(20833) is still
    // 0; rounding down could wake the thread just before its block is due.
    return (frames / 48000) * frequency + ((frames % 48000) * frequency + 47999) / 48000;
}

std::int64_t BramoDriverDevice::Worker::gridStart (std::int64_t now, std::int64_t frequency) noexcept
{
    const auto block = spanOfFrames (blockFrames, frequency);
    // With 5000000 counts to a block, now = 12345678 has offset 2345678 and gives 10000000. The
    // remainder of a negative count is negative in C++, so a block is added to keep the result at
    // or before now.
    const auto offset = now % block;
    return now - (offset < 0 ? offset + block : offset);
}

// May change framesDone: with elapsed = 10000 and none done, the lag exceeds 4800, framesDone
// becomes 9760 and one block is due. With 1000 elapsed and 240 done it stays, and 760 / 240 gives
// 3. A clock behind framesDone gives 0, never a negative count.
std::int64_t BramoDriverDevice::Worker::blocksDue (std::int64_t elapsed, std::int64_t& framesDone) noexcept
{
    // After a long stall only one late block is run; shorter ones are made up in full.
    if (elapsed - framesDone > maxBehindFrames)
        framesDone = elapsed - blockFrames;
    return elapsed >= framesDone ? (elapsed - framesDone) / blockFrames : 0;
}

void BramoDriverDevice::Worker::run()
{
    platform::promoteToRealtime ("Pro Audio", 15);
    joinSharedProcessor();
    std::memset (transferBuffer, 0, sizeof (transferBuffer));
    const auto frequency = platform::performanceFrequency();
    // The start is rounded back to the grid, so the first block falls due at the next grid line,
    // less than a full block away if no time is lost.
    const auto startTime = gridStart (platform::performanceCounter(), frequency);
    std::int64_t framesDone = 0;
    int countdown = 0;

    while (running.load())
    {
        // Asleep until the next block is due, on the counter's own clock; a
        // deadline already past returns at once, so a late wake-up is made up
        // by the catch-up below.
        const auto deadline =
            countToMonotonic (startTime + spanOfFrames (framesDone + blockFrames, frequency), frequency);
        // The call returns its error directly instead of through errno. The deadline is absolute,
        // so sleeping again after a signal does not lengthen the wait.
        while (clock_nanosleep (CLOCK_MONOTONIC, TIMER_ABSTIME, &deadline, nullptr) == EINTR)
        {
        }

        if (transport != Transport::cable)
        {
            // countdown starts at 0, so the first pass checks at once and later checks come 200
            // passes apart.
            if (--countdown < 1)
            {
                countdown = recheckPasses;
                // Closing the driver sets transport to none, so the next test reopens in the same
                // pass, with the cable tried first.
                if (transport == Transport::driver && cablePresence.mayBeThere() && readCableServiceStatus (nullptr))
                    closeTransport();
                if (transport == Transport::none)
                    openTransport();
            }
        }

        // Read after the sleep and the re-check, so time lost in either is counted.
        const auto elapsed = framesIn (platform::performanceCounter() - startTime, frequency);
        const auto due = blocksDue (elapsed, framesDone);
        // The flag is tested before each block, so stop() need not wait for a long catch-up to
        // finish.
        for (std::int64_t i = 0; i < due && running.load(); ++i)
        {
            runOneBlock();
            framesDone += blockFrames;
        }
    }
    // Closed on the thread that used it, so the cable's attached mark is cleared before the join
    // in stop() returns.
    closeTransport();
}

} // namespace bramo
