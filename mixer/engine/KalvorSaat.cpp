/*
 * Drives an audio callback from a timed thread instead of a sound card. open settles rate and
 * block size, start prepares the callback and launches the thread, and run turns elapsed counter
 * ticks into frames due, handing out one block for each bufferSize of them. What the callback
 * writes is discarded. The running flag ends the thread, and stop joins it before letting go of
 * the callback, which the thread uses without a null check.
 */
#include "KalvorSaat.h"

#include "platform/Realtime.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <ctime>
#include <vector>

namespace bramo
{

namespace
{
const juce::Array<double> clockRates { 44100.0, 48000.0, 96000.0 };
const juce::Array<int> clockBufferSizes { 64, 128, 256, 512 };

KalvorSaat::Counter performanceCounter()
{
    return { [] { return juce::Time::getHighResolutionTicks(); }, juce::Time::getHighResolutionTicksPerSecond() };
}
} // namespace

KalvorSaat::KalvorSaat() : KalvorSaat (performanceCounter()) {}

KalvorSaat::KalvorSaat (Counter counterToUse)
    : juce::AudioIODevice ("Kalvor saati", "KalvorSaat"), counter (std::move (counterToUse))
{
    // start calls now and run divides by frequency, so a counter lacking either is replaced whole.
    if (counter.now == nullptr || counter.frequency <= 0)
        counter = performanceCounter();
}

KalvorSaat::~KalvorSaat()
{
    stop();
    opened = false;
}

juce::StringArray KalvorSaat::getOutputChannelNames()
{
    return { "L", "R" };
}
juce::StringArray KalvorSaat::getInputChannelNames()
{
    return {};
}
juce::Array<double> KalvorSaat::getAvailableSampleRates()
{
    return clockRates;
}
juce::Array<int> KalvorSaat::getAvailableBufferSizes()
{
    return clockBufferSizes;
}
int KalvorSaat::getDefaultBufferSize()
{
    return 128;
}

juce::String KalvorSaat::open (const juce::BigInteger&, const juce::BigInteger& outputChannels, double rate, int buffer)
{
    // An unlisted rate or size does not fail the open: 88200 becomes 48000, and callers learn the
    // real values from the getters.
    sampleRate = clockRates.contains (rate) ? rate : 48000.0;
    bufferSize = clockBufferSizes.contains (buffer) ? buffer : 128;
    activeOutputs = outputChannels;
    // Only bits 0 and 1 can stay set. With no bits set getHighestBit is -1, so the range is empty.
    activeOutputs.setRange (2, activeOutputs.getHighestBit() + 1, false);
    opened = true;
    return {};
}

void KalvorSaat::close()
{
    stop();
    opened = false;
}

bool KalvorSaat::isOpen()
{
    return opened;
}

void KalvorSaat::start (juce::AudioIODeviceCallback* newCallback)
{
    if (newCallback == nullptr || running.load())
        return;
    callback = newCallback;
    // The callback prepares itself before the thread exists, so no block can reach it earlier.
    callback->audioDeviceAboutToStart (this);
    // The start count is taken here rather than on the new thread, so that
    // blocks are due from the moment start returns.
    startCount = counter.now();
    // Set before the launch, since run leaves its loop at once when it finds this false.
    running.store (true);
    try
    {
        launchThread();
    }
    catch (...)
    {
        // Leave the device as a stopped one, then let the caller see why.
        running.store (false);
        callback = nullptr;
        throw;
    }
}

void KalvorSaat::launchThread()
{
    clockThread = std::thread ([this] { run(); });
}

// The join comes before the callback is cleared, as a block may still be rendering. A second call
// finds a null callback and notifies nobody. Not to be called from the clock thread, which cannot
// join itself.
void KalvorSaat::stop()
{
    running.store (false);
    if (clockThread.joinable())
        clockThread.join();
    if (auto* c = std::exchange (callback, nullptr))
        c->audioDeviceStopped();
}

bool KalvorSaat::isPlaying()
{
    return callback != nullptr;
}
juce::String KalvorSaat::getLastError()
{
    return {};
}
int KalvorSaat::getCurrentBufferSizeSamples()
{
    return bufferSize;
}
double KalvorSaat::getCurrentSampleRate()
{
    return sampleRate;
}
int KalvorSaat::getCurrentBitDepth()
{
    return 32;
}
juce::BigInteger KalvorSaat::getActiveOutputChannels() const
{
    return activeOutputs;
}
juce::BigInteger KalvorSaat::getActiveInputChannels() const
{
    return {};
}
int KalvorSaat::getOutputLatencyInSamples()
{
    return 0;
}
int KalvorSaat::getInputLatencyInSamples()
{
    return 0;
}
bool KalvorSaat::hasControlPanel() const
{
    return false;
}
bool KalvorSaat::showControlPanel()
{
    return false;
}
bool KalvorSaat::setAudioPreprocessingEnabled (bool)
{
    return false;
}
int KalvorSaat::getXRunCount() const noexcept
{
    return -1;
}

void KalvorSaat::renderBlock (float* const* channels) noexcept
{
    // The same two buffers serve each block, so the callback's last output is wiped first.
    juce::FloatVectorOperations::clear (channels[0], bufferSize);
    juce::FloatVectorOperations::clear (channels[1], bufferSize);
    const juce::AudioIODeviceCallbackContext context {};
    callback->audioDeviceIOCallbackWithContext (nullptr, 0, channels, 2, bufferSize, context);
}

void KalvorSaat::run()
{
    // Sized once per run, while renderBlock reads bufferSize each time: it must not change while
    // the thread runs.
    std::vector<float> left ((size_t) bufferSize), right ((size_t) bufferSize);
    float* channels[2] = { left.data(), right.data() };

    platform::promoteToRealtime ("Pro Audio", 15);

    const std::int64_t start = startCount;
    std::int64_t delivered = 0;
    const auto maxBehind = (std::int64_t) (sampleRate / 10.0);
    const auto frequency = (double) counter.frequency;

    while (running.load())
    {
        // Asleep until the next block is due on the counter, never longer than
        // 20 ms; blocks are due on the counter, so a late wake-up is made up by
        // back-to-back blocks.
        const auto nextDue = (double) (delivered + bufferSize) * frequency / sampleRate;
        // With 128 frames at 48000 and a counter of 1e9 ticks per second, the first block is due
        // at tick 2666666.7; rounding up avoids waking a fraction early.
        const auto ahead = std::ceil (nextDue - (double) (counter.now() - start));
        if (ahead > 0.0)
        {
            const auto waitNs = (std::int64_t) std::min (20.0e6, ahead * 1.0e9 / frequency);
            timespec deadline {};
            clock_gettime (CLOCK_MONOTONIC, &deadline);
            // tv_nsec must stay below one second: 999000000 + 2666667 carries 1 into tv_sec and
            // leaves 1666667.
            const auto ns = (std::int64_t) deadline.tv_nsec + waitNs;
            deadline.tv_sec += (time_t) (ns / 1000000000LL);
            deadline.tv_nsec = (long) (ns % 1000000000LL);
            // The deadline is absolute, so sleeping again after a signal does not lengthen the
            // wait.
            while (running.load() && clock_nanosleep (CLOCK_MONOTONIC, TIMER_ABSTIME, &deadline, nullptr) == EINTR)
            {
            }
        }

        const auto due = (std::int64_t) ((double) (counter.now() - start) * sampleRate / (double) counter.frequency);
        // More than a tenth of a second behind, the backlog is dropped except for one block. At
        // 48000 the limit is 4800 frames: with 10000 due and 1280 delivered, delivered jumps to
        // 9872 and a single block of 128 follows.
        if (due - delivered > maxBehind)
            delivered = due - bufferSize;
        // running is checked between blocks too, so stop need not wait for a whole catch-up.
        while (running.load() && delivered + bufferSize <= due)
        {
            renderBlock (channels);
            delivered += bufferSize;
        }
    }
}

} // namespace bramo
