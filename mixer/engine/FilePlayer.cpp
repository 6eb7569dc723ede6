/*
 * Streams one audio file from disk to the audio callback as two channels at the engine's rate.
 * play wraps the file in a ReadAhead and registers it with the disk thread, whose time slices fill
 * the FIFO; readNextBlock empties it on the audio thread. playerLock covers the swap of the
 * readAhead pointer on one side and the copying of a block on the other, while playerActive tells
 * the audio thread whether to look at all. A source must leave the disk thread before it is
 * destroyed; stop sees to that, and play and the destructor rely on it.
 */
#include "FilePlayer.h"

#include <algorithm>
#include <cmath>

namespace bramo
{

namespace
{
constexpr int readChunk = 4096;
}

// The disk thread's side: reader, rate conversion and the FIFO it fills.
class FilePlayer::ReadAhead : public juce::TimeSliceClient
{
public:
    ReadAhead (std::unique_ptr<juce::AudioFormatReader> reader, double engineRate) : fileSource (reader.release(), true)
    {
        const double fileRate = fileSource.getAudioFormatReader()->sampleRate;
        const auto length = std::max<juce::int64> (fileSource.getTotalLength(), 0);
        if (fileRate > 0.0 && engineRate > 0.0 && fileRate != engineRate)
        {
            resampler = std::make_unique<juce::ResamplingAudioSource> (&fileSource, false, 2);
            // The ratio is file frames per engine frame: a 44100 Hz file at 48000 gives 0.91875,
            // so 441000 file frames become 480000. The total is rounded up so that a last fraction
            // of a frame is not cut off.
            resampler->setResamplingRatio (fileRate / engineRate);
            resampler->prepareToPlay (readChunk, engineRate);
            totalFrames = (std::int64_t) std::ceil ((double) length * engineRate / fileRate);
        }
        else
        {
            fileSource.prepareToPlay (readChunk, engineRate);
            totalFrames = length;
        }
        scratch.setSize (2, readChunk);
        // An AbstractFifo keeps one slot free to tell full from empty, so the extra frame makes
        // all readAheadSamples usable.
        fifoBuffer.setSize (2, readAheadSamples + 1);
        // An empty file never produces a chunk that would set the flag, so it counts as finished
        // from the start.
        finished.store (totalFrames == 0);
    }

    // The return value is the pause in milliseconds before the next call; 0 asks for another chunk
    // at once, so the FIFO fills quickly after a start.
    int useTimeSlice() override
    {
        const auto remaining = totalFrames - producedFrames;
        if (remaining <= 0)
            return 100;
        const int room = fifo.getFreeSpace();
        // Waits for room for a whole chunk, unless the rest of the file is shorter: with 1000
        // frames remaining, 1000 free ones are enough.
        if (room < readChunk && (std::int64_t) room < remaining)
            return 5;

        const int k = (int) std::min<std::int64_t> ({ (std::int64_t) room, (std::int64_t) readChunk, remaining });
        const juce::AudioSourceChannelInfo info (&scratch, 0, k);
        if (resampler != nullptr)
            resampler->getNextAudioBlock (info);
        else
            fileSource.getNextAudioBlock (info);

        {
            const auto scope = fifo.write (k);
            for (int ch = 0; ch < 2; ++ch)
            {
                if (scope.blockSize1 > 0)
                    fifoBuffer.copyFrom (ch, scope.startIndex1, scratch, ch, 0, scope.blockSize1);
                if (scope.blockSize2 > 0)
                    fifoBuffer.copyFrom (ch, scope.startIndex2, scratch, ch, scope.blockSize1, scope.blockSize2);
            }
        } // the frames are published here, before the end is
        producedFrames += k;
        // The release pairs with the acquire in hasEnded: a thread that sees the flag also sees
        // the last frames, so an empty FIFO then really means the end.
        if (producedFrames >= totalFrames)
            finished.store (true, std::memory_order_release);
        return 0;
    }

    // Audio thread.
    int read (juce::AudioBuffer<float>& out, int n) noexcept
    {
        int got = 0;
        {
            const auto scope = fifo.read (n);
            for (int ch = 0; ch < 2; ++ch)
            {
                if (scope.blockSize1 > 0)
                    out.copyFrom (ch, 0, fifoBuffer, ch, scope.startIndex1, scope.blockSize1);
                if (scope.blockSize2 > 0)
                    out.copyFrom (ch, scope.blockSize1, fifoBuffer, ch, scope.startIndex2, scope.blockSize2);
            }
            got = scope.blockSize1 + scope.blockSize2;
        }
        if (got < n)
            for (int ch = 0; ch < 2; ++ch)
                out.clear (ch, got, n - got);
        return got;
    }

    // Audio thread: everything of the file has been produced and played.
    bool hasEnded() const noexcept { return finished.load (std::memory_order_acquire) && fifo.getNumReady() == 0; }

    int getReadyFrames() const noexcept { return fifo.getNumReady(); }
    bool hasReadAll() const noexcept { return finished.load (std::memory_order_acquire); }

private:
    juce::AudioFormatReaderSource fileSource;
    std::unique_ptr<juce::ResamplingAudioSource> resampler;
    juce::AudioBuffer<float> scratch;
    juce::AbstractFifo fifo { readAheadSamples + 1 };
    juce::AudioBuffer<float> fifoBuffer;
    std::int64_t totalFrames = 0;
    std::int64_t producedFrames = 0;
    std::atomic<bool> finished { false };
};

FilePlayer::FilePlayer (juce::TimeSliceThread& thread) : diskThread (thread)
{
    formatManager.registerBasicFormats();
}

FilePlayer::~FilePlayer()
{
    stop();
}

bool FilePlayer::play (const juce::File& file, double engineRate)
{
    stop();

    if (file.getFullPathName().isEmpty() || file.isDirectory() || ! file.existsAsFile())
        return false;
    std::unique_ptr<juce::AudioFormatReader> reader (formatManager.createReaderFor (file));
    if (reader == nullptr)
        return false;

    auto next = std::make_unique<ReadAhead> (std::move (reader), engineRate);
    // Registered before the swap below, so reading ahead can begin while the audio thread does not
    // see the source yet.
    diskThread.addTimeSliceClient (next.get());
    {
        const juce::SpinLock::ScopedLockType sl (playerLock);
        readAhead = std::move (next);
        playedFrames.store (0);
        playRate.store (engineRate);
    }
    playerActive.store (true);
    return true;
}

void FilePlayer::stop()
{
    // Cleared first so the audio thread stops reading at once; the lock then
    // only waits out a block that is reading right now.
    playerActive.store (false);
    std::unique_ptr<ReadAhead> old;
    {
        const juce::SpinLock::ScopedLockType sl (playerLock);
        old = std::move (readAhead);
    }
    // The disk thread may still call the client, so it is taken off that thread before old is
    // destroyed on return.
    if (old != nullptr)
        diskThread.removeTimeSliceClient (old.get());
}

double FilePlayer::getPlaybackSeconds() const noexcept
{
    const double rate = playRate.load();
    if (! playerActive.load() || rate <= 0.0)
        return 0.0;
    return (double) playedFrames.load() / rate;
}

int FilePlayer::getReadAheadFrames() const noexcept
{
    return readAhead != nullptr ? readAhead->getReadyFrames() : 0;
}

bool FilePlayer::hasReadWholeFile() const noexcept
{
    return readAhead != nullptr && readAhead->hasReadAll();
}

bool FilePlayer::readNextBlock (juce::AudioBuffer<float>& buffer, int n) noexcept
{
    if (! playerActive.load() || ! playerLock.tryEnter())
        return false;
    bool filled = false;
    if (readAhead != nullptr)
    {
        // Only frames from the file count; silence padded in after a late disk read does not move
        // the playback time on.
        playedFrames.fetch_add (readAhead->read (buffer, n));
        if (readAhead->hasEnded())
            playerActive.store (false);
        filled = true;
    }
    playerLock.exit();
    return filled;
}

} // namespace bramo
