/*
 * Passes one bus's audio through a two-channel ring to a WAV writer that runs on a time-slice
 * thread. start() finishes building a Stream before publishing it in activeWriter, where write()
 * finds it and counts the frames it accepts. stop() withdraws that pointer under writerLock before
 * destroying the Stream, whose destructor drains the rest. write() only tries the lock, so a block
 * that meets start() or stop() holding it is skipped.
 */
#include "RecordingWriter.h"

#include <algorithm>

namespace bramo
{

namespace
{
constexpr int fileBufferBytes = 32768;
constexpr int drainChunk = 16384; // per time slice, so the player's read-ahead gets its turn
} // namespace

// The FIFO between the audio thread and the disk thread, and the file writer.
class RecordingWriter::Stream : public juce::TimeSliceClient
{
public:
    Stream (juce::TimeSliceThread& t, std::unique_ptr<juce::AudioFormatWriter> w) : thread (t), writer (std::move (w))
    {
        // AbstractFifo keeps one slot empty, so the extra frame makes all bufferSamples usable;
        // fifo and buffer must stay the same size.
        buffer.setSize (2, bufferSamples + 1);
        thread.addTimeSliceClient (this);
    }

    // Writes what is still buffered; deleting the writer completes the file.
    ~Stream() override
    {
        // Returns only once a running time slice has ended, so the drain below is the FIFO's sole
        // reader.
        thread.removeTimeSliceClient (this);
        while (drain() > 0)
        {
        }
    }

    // Audio thread: the whole block or nothing.
    bool write (const float* left, const float* right, int n) noexcept
    {
        if (n <= 0)
            return true;
        if (fifo.getFreeSpace() < n)
            return false;
        const auto scope = fifo.write (n);
        const float* sides[2] = { left, right };
        for (int ch = 0; ch < 2; ++ch)
        {
            if (scope.blockSize1 > 0)
                buffer.copyFrom (ch, scope.startIndex1, sides[ch], scope.blockSize1);
            // The part past the ring's end: 128 frames from index 131000 of 131073 split into 73
            // there and 55 at the start.
            if (scope.blockSize2 > 0)
                buffer.copyFrom (ch, scope.startIndex2, sides[ch] + scope.blockSize1, scope.blockSize2);
        }
        return true;
    }

    // 0 asks for another slice at once while data flows; an empty FIFO is looked at again after 5
    // ms.
    int useTimeSlice() override { return drain() > 0 ? 0 : 5; }

private:
    int drain()
    {
        const auto scope = fifo.read (std::min (fifo.getNumReady(), drainChunk));
        if (scope.blockSize1 > 0)
            writer->writeFromAudioSampleBuffer (buffer, scope.startIndex1, scope.blockSize1);
        if (scope.blockSize2 > 0)
            writer->writeFromAudioSampleBuffer (buffer, scope.startIndex2, scope.blockSize2);
        return scope.blockSize1 + scope.blockSize2;
    }

    juce::TimeSliceThread& thread;
    std::unique_ptr<juce::AudioFormatWriter> writer;
    juce::AbstractFifo fifo { bufferSamples + 1 };
    juce::AudioBuffer<float> buffer;
};

RecordingWriter::RecordingWriter (juce::TimeSliceThread& thread) : diskThread (thread) {}

RecordingWriter::~RecordingWriter()
{
    stop();
}

bool RecordingWriter::start (const juce::File& file, int bus, double rate)
{
    stop();

    if (file.getFullPathName().isEmpty() || file.isDirectory())
        return false;
    const auto folder = file.getParentDirectory();
    if (! folder.isDirectory() && ! folder.createDirectory())
        return false;
    // FileOutputStream appends to an existing file, so the old one has to go first.
    if (file.existsAsFile() && ! file.deleteFile())
        return false;

    auto stream = std::make_unique<juce::FileOutputStream> (file, fileBufferBytes);
    if (! stream->openedOk())
        return false;
    juce::WavAudioFormat wav;
    std::unique_ptr<juce::AudioFormatWriter> writer (wav.createWriterFor (stream.get(), rate, 2, 24, {}, 0));
    if (writer == nullptr)
        return false; // the stream is still ours and closes here
    // The writer now owns the stream and will delete it.
    stream.release();

    recordBus.store (juce::jlimit (0, 3, bus));
    recordedFrames.store (0);
    recordRate = rate;
    recordingWriter = std::make_unique<Stream> (diskThread, std::move (writer));
    recordFile = file.getFullPathName();

    const juce::SpinLock::ScopedLockType sl (writerLock);
    activeWriter.store (recordingWriter.get());
    return true;
}

void RecordingWriter::stop()
{
    {
        const juce::SpinLock::ScopedLockType sl (writerLock);
        activeWriter.store (nullptr);
    }
    // Outside the lock, because draining and closing the file can take long.
    recordingWriter.reset();
}

double RecordingWriter::getRecordingSeconds (double fallbackRate) const noexcept
{
    // The file keeps the rate it was started with, also across a device reopen.
    const double rate = recordRate > 0.0 ? recordRate : fallbackRate;
    return (double) recordedFrames.load() / std::max (rate, 1.0);
}

void RecordingWriter::write (const float* const* busChannels, int n) noexcept
{
    if (activeWriter.load() == nullptr || ! writerLock.tryEnter())
        return;
    // Loaded again under the lock, since stop() may have cleared it after the first check.
    if (auto* writer = activeWriter.load())
    {
        const int rb = juce::jlimit (0, 3, (int) recordBus.load (std::memory_order_relaxed));
        // Channels lie in pairs: bus 2 uses 4 and 5. Dropped blocks don't count towards the
        // recorded time.
        if (writer->write (busChannels[2 * rb], busChannels[2 * rb + 1], n))
            recordedFrames.fetch_add (n);
    }
    writerLock.exit();
}

} // namespace bramo
