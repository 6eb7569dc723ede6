/*
 * Keeps a rolling past of stereo audio and writes stretches of it to WAV files on request. push
 * copies blocks into the FIFO; the worker in run drains it into a ring of packed 24-bit frames
 * when seconds is above 0, or into FLAC parts otherwise. requestExport leaves one request for the
 * worker, which saves from memory itself but hands a disk save to exportThread with a copy of the
 * part list. The worker owns the history while it runs, so configure and stop end both threads
 * before changing it.
 */
#include "GeriKayit.h"

#include "ThreadContract.h"

#include <juce_events/juce_events.h>

#include <algorithm>
#include <cmath>
#include <utility>

namespace bramo
{

namespace
{
constexpr int fileBufferBytes = 32768;
constexpr int memoryExportChunk = 8192;
constexpr int partExportChunk = 16384;
// A save from memory runs on the worker, which drains nothing until it ends; the FIFO has to hold
// the audio that arrives meanwhile, about 1.44 million frames at 48000 Hz.
constexpr int fifoSeconds = 30;
constexpr int flacQuality = 0; // the FLAC library's default settings
constexpr std::int64_t minimumReserveBytes = 5368709120LL;

// Frames of s seconds at the rate, or `limit` when that is fewer (s above 0).
std::int64_t framesOf (double s, double rate, std::int64_t limit) noexcept
{
    // The comparison is made in floating point before the cast, because a very large s would not
    // fit the integer type. At 44100 Hz, 2.5 s gives 110250 frames.
    const double wanted = std::floor (s * rate);
    return wanted < (double) limit ? (std::int64_t) wanted : limit;
}
} // namespace

GeriKayit::GeriKayit() : juce::Thread ("Kalvor geri kayit") {}

GeriKayit::~GeriKayit()
{
    stop();
}

//==============================================================================
std::int32_t GeriKayit::encodeSample24 (float x) noexcept
{
    // Full scale maps to 8388607 on both sides, so -1.0 becomes -8388607 and -8388608 is reached
    // only by input below -1.0. NaN needs its own test, since clamp would let it through to the
    // integer cast.
    const double v = (double) x * 8388607.0;
    if (std::isnan (v))
        return 0;
    return (std::int32_t) std::nearbyint (std::clamp (v, -8388608.0, 8388607.0));
}

float GeriKayit::decodeSample24 (std::int32_t value) noexcept
{
    return (float) ((double) value / 8388607.0);
}

juce::String GeriKayit::partFileName (std::int32_t number)
{
    return "parca_" + juce::String (number).paddedLeft ('0', 6) + ".flac";
}

double GeriKayit::getBufferedSeconds() const noexcept
{
    return (double) availableFrames.load() / std::max (sampleRate, 1.0);
}

void GeriKayit::lockSpin() noexcept
{
    for (int attempt = 0;; ++attempt)
    {
        // A failed exchange overwrites expected with the value it found, so it is set to 0 again
        // for each attempt.
        std::int32_t expected = 0;
        if (spinLock.compare_exchange_weak (expected, 1, std::memory_order_acquire))
            return;
        if (attempt >= 20)
            std::this_thread::yield();
    }
}

//==============================================================================
void GeriKayit::configure (double rate, int secondsToKeep, const juce::File& folder)
{
    BRAMO_ASSERT_MESSAGE_THREAD;
    stop();

    // Written so that a NaN rate also fails the comparison and ends up at 8000.
    sampleRate = rate >= 8000.0 ? rate : 8000.0;
    seconds = std::max (secondsToKeep, 0);
    partFolder = folder;

    // Resizing also resets the FIFO and may move its buffer, so push must be kept out until both
    // agree on the new size.
    lockSpin();
    const int n = (int) (sampleRate * fifoSeconds);
    fifo.setTotalSize (n);
    if (fifoBuffer.getNumChannels() != 2 || fifoBuffer.getNumSamples() != n)
        fifoBuffer.setSize (2, n);
    unlockSpin();

    if (seconds > 0)
    {
        // 60 seconds at 48000 Hz are 2,880,000 frames, or 17,280,000 bytes at 6 bytes each.
        historyFrames = (std::int64_t) ((double) seconds * sampleRate);
        history.free();
        history.malloc ((size_t) historyFrames * bytesPerFrame);
        // Without memory the recorder stays off: active is still false and the worker has not been
        // started.
        if (history == nullptr)
        {
            historyFrames = 0;
            return;
        }
        framesWritten = 0;
        bytesUsed.store (historyFrames * bytesPerFrame);
    }
    else
    {
        partFolder.createDirectory();
        deleteParts(); // an unlimited history always starts empty
        bytesUsed.store (0);
    }

    availableFrames.store (0);
    droppedFrames.store (0);
    // Set only once the FIFO and the history are ready; what push delivers before the worker
    // starts simply waits in the FIFO.
    active.store (true);
    startThread();
}

void GeriKayit::stop()
{
    BRAMO_ASSERT_MESSAGE_THREAD;
    lockSpin();
    // push holds the spin lock for its whole copy, so once the lock has been taken and released
    // here, no push is still writing and later ones see active as false.
    active.store (false);
    unlockSpin();

    // Nothing below may be freed while a save reads it, so both threads are
    // waited for; each save sees the request at its next chunk and ends with
    // what it has written, so the wait is short.
    exportStopRequested.store (true);
    signalThreadShouldExit();
    notify();
    // The worker goes first because it is the one that starts exportThread; joined the other way
    // round, a new save could begin after the join. The -1 waits without a time limit, so the
    // thread is never killed halfway through a write.
    stopThread (-1);
    if (exportThread.joinable())
        exportThread.join();
    exportStopRequested.store (false);

    exportPending.store (false);
    {
        const juce::ScopedLock sl (requestLock);
        requestCallback = nullptr;
        requestFile = juce::File();
    }

    // With the worker gone, this thread may close the open part itself; that also puts it on
    // record before the cleanup below.
    if (partWriter != nullptr)
        finishPart();
    // seconds is also 0 before the first configure, but then the folder is unset and nothing is
    // searched or deleted.
    if (seconds == 0 && partFolder != juce::File())
        deleteParts();

    parts.clear();
    history.free();
    historyFrames = 0;
    framesWritten = 0;
    partFrames = 0;
    availableFrames.store (0);
    bytesUsed.store (0);
}

void GeriKayit::push (const float* left, const float* right, int numFrames) noexcept
{
    std::int32_t expected = 0;
    if (! spinLock.compare_exchange_strong (expected, 1, std::memory_order_acquire))
        return; // configure or stop is changing the FIFO: this block is lost

    if (active.load (std::memory_order_relaxed) && numFrames >= 1)
    {
        // When the FIFO is nearly full, the start of the block is kept and its tail dropped: with
        // 100 free frames and a block of 128, 100 are stored and 28 counted as dropped.
        const int m = std::min (fifo.getFreeSpace(), numFrames);
        if (m > 0)
        {
            const auto scope = fifo.write (m);
            const float* sides[2] = { left, right };
            for (int ch = 0; ch < 2; ++ch)
            {
                if (scope.blockSize1 > 0)
                    juce::FloatVectorOperations::copy (fifoBuffer.getWritePointer (ch, scope.startIndex1), sides[ch],
                                                       scope.blockSize1);
                if (scope.blockSize2 > 0)
                    juce::FloatVectorOperations::copy (fifoBuffer.getWritePointer (ch, scope.startIndex2),
                                                       sides[ch] + scope.blockSize1, scope.blockSize2);
            }
        }
        if (m < numFrames)
            droppedFrames.fetch_add (numFrames - m);
    }

    unlockSpin();
}

void GeriKayit::deleteParts()
{
    BRAMO_ASSERT_MESSAGE_THREAD;
    if (! partFolder.isDirectory())
        return;
    for (const auto& f : partFolder.findChildFiles (juce::File::findFiles, false, "parca_*.flac"))
        f.deleteFile();
}

//==============================================================================
void GeriKayit::run()
{
    while (! threadShouldExit())
    {
        drainFifo();
        if (exportPending.load())
            processExportRequest();
        // Polls every 20 ms because push does not wake the worker; the notify in requestExport and
        // stop ends the wait early.
        wait (20);
    }
    drainFifo();
}

void GeriKayit::drainFifo()
{
    for (;;)
    {
        const int ready = fifo.getNumReady();
        if (ready <= 0)
            return;
        int start1, size1, start2, size2;
        // The ready frames may run past the end of the buffer, so they come as up to two pieces,
        // and the older one must be stored first.
        fifo.prepareToRead (ready, start1, size1, start2, size2);
        const std::pair<int, int> pieces[2] = { { start1, size1 }, { start2, size2 } };
        for (const auto& [start, size] : pieces)
        {
            if (size <= 0)
                continue;
            const float* l = fifoBuffer.getReadPointer (0, start);
            const float* r = fifoBuffer.getReadPointer (1, start);
            if (historyFrames > 0)
                writeMemoryBlock (l, r, size);
            else
                writeDiskBlock (l, r, size);
        }
        // The slots are freed only after both pieces have been stored, since push may overwrite
        // them from here on.
        fifo.finishedRead (size1 + size2);
    }
}

void GeriKayit::writeMemoryBlock (const float* left, const float* right, int p)
{
    // framesWritten counts on without wrapping, and its remainder is the slot of the oldest frame
    // once the ring is full. With 480000 slots and 500000 frames written, the next one goes to
    // slot 20000.
    auto position = framesWritten % historyFrames;
    for (int i = 0; i < p; ++i)
    {
        auto* d = history.get() + position * bytesPerFrame;
        const std::int32_t l = encodeSample24 (left[i]);
        const std::int32_t r = encodeSample24 (right[i]);
        // Each sample is stored as its low three bytes, lowest first, so -1 becomes ff ff ff;
        // exportFromMemory reads the same layout back.
        d[0] = (std::uint8_t) (l & 0xff);
        d[1] = (std::uint8_t) ((l >> 8) & 0xff);
        d[2] = (std::uint8_t) ((l >> 16) & 0xff);
        d[3] = (std::uint8_t) (r & 0xff);
        d[4] = (std::uint8_t) ((r >> 8) & 0xff);
        d[5] = (std::uint8_t) ((r >> 16) & 0xff);
        if (++position == historyFrames)
            position = 0;
    }
    framesWritten += p;
    availableFrames.store (std::min (framesWritten, historyFrames));
}

bool GeriKayit::openNextPart()
{
    // The number moves on even when opening fails, so the next attempt uses a different file name.
    partFile = partFolder.getChildFile (partFileName (partCounter++));
    partFile.deleteFile();
    auto stream = std::make_unique<juce::FileOutputStream> (partFile, fileBufferBytes);
    if (! stream->openedOk())
        return false;
    juce::FlacAudioFormat flac;
    std::unique_ptr<juce::AudioFormatWriter> writer (
        flac.createWriterFor (stream.get(), sampleRate, 2, 24, {}, flacQuality));
    if (writer == nullptr)
    {
        // The stream is closed before the deletion because an open file cannot be deleted on every
        // platform.
        stream.reset();
        partFile.deleteFile();
        return false;
    }
    // A writer that was created owns the stream from here on and deletes it; keeping it in the
    // unique_ptr as well would free it twice.
    stream.release();
    partWriter = std::move (writer);
    partFrames = 0;
    return true;
}

void GeriKayit::writeDiskBlock (const float* left, const float* right, int p)
{
    // At 48000 Hz and 60 seconds a part has 2,880,000 frames. The minimum of 1 keeps the loop
    // below moving when partSeconds is tiny or 0.
    const auto partLength = std::max<std::int64_t> ((std::int64_t) (sampleRate * partSeconds), 1);
    int done = 0;
    while (done < p)
    {
        if (partWriter == nullptr && ! openNextPart())
            return; // the rest of this piece is lost; the next one tries the next number
        // A piece can straddle two parts: with 1000 frames left in this part and 3000 to write,
        // 1000 fill and close it and the next round puts 2000 into a new one.
        const int k = (int) std::min<std::int64_t> (p - done, partLength - partFrames);
        const float* channels[2] = { left + done, right + done };
        if (! partWriter->writeFromFloatArrays (channels, 2, k))
        {
            // A part that no longer takes audio (a full disk) is closed with what
            // it holds; these frames are lost like a part that cannot be made.
            finishPart();
            return;
        }
        partFrames += k;
        done += k;
        availableFrames.store (partFrames + framesInParts());
        if (partFrames >= partLength)
            finishPart();
    }
}

std::int64_t GeriKayit::framesInParts() const
{
    std::int64_t sum = 0;
    for (const auto& part : parts)
        sum += part.frames;
    return sum;
}

void GeriKayit::finishPart()
{
    if (partWriter != nullptr)
    {
        partWriter.reset(); // completes and closes the FLAC file
        if (partFrames == 0)
            partFile.deleteFile();
        else
            parts.push_back ({ partFile, partFrames });
    }
    partFrames = 0;

    // Trimming waits while a save runs, because the save opens the part files one after another
    // from its own list. The next part to be finished after it makes up for the delay.
    if (exportsRunning.load() == 0) // exports read the parts
        trimDiskParts();

    std::int64_t bytes = 0;
    for (const auto& part : parts)
        bytes += part.file.getSize();
    // Only closed parts are measured, so in disk mode this figure moves when a part ends, while
    // availableFrames also includes the part being filled.
    bytesUsed.store (bytes);
    availableFrames.store (partFrames + framesInParts());
}

std::int64_t GeriKayit::getReserveBytes() const
{
    // A tenth of the volume, but at least 5 GiB: a volume of 1000 GiB keeps 100 GiB free, one of
    // 20 GiB keeps 5.
    return std::max<std::int64_t> (minimumReserveBytes, partFolder.getVolumeTotalSize() / 10);
}

void GeriKayit::trimDiskParts()
{
    const auto reserve = minFreeBytes >= 0 ? minFreeBytes : getReserveBytes();
    // Deletes the oldest parts first and measures the volume again each time, so no more goes than
    // needed. The newest part stays even if space is still short.
    while (parts.size() > 1 && partFolder.getBytesFreeOnVolume() < reserve)
    {
        parts.front().file.deleteFile();
        parts.pop_front();
    }
}

//==============================================================================
bool GeriKayit::requestExport (const juce::File& target, double secondsWanted, Completion completion)
{
    BRAMO_ASSERT_MESSAGE_THREAD;
    if (! active.load() || exportsRunning.load() >= 1 || exportPending.load())
        return false;
    {
        const juce::ScopedLock sl (requestLock);
        requestFile = target;
        requestSeconds = secondsWanted;
        requestCallback = std::move (completion);
    }
    // Set after the request fields are filled, since the worker reads them as soon as it sees the
    // flag.
    exportPending.store (true);
    notify();
    return true;
}

void GeriKayit::processExportRequest()
{
    juce::File file;
    double s = 0.0;
    Completion completion;
    {
        const juce::ScopedLock sl (requestLock);
        // Taking the values out under the lock leaves the fields empty, so the recorder does not
        // hold on to what the callback captured.
        file = std::exchange (requestFile, juce::File());
        s = requestSeconds;
        completion = std::exchange (requestCallback, nullptr);
    }

    // Takes in what was pushed since the last drain, so the save reaches up to the moment it
    // starts.
    drainFifo();

    if (seconds > 0)
    {
        // Raised before exportPending is cleared, so throughout the handover at least one of the
        // two marks the recorder as busy. It is lowered before the result is posted, which lets
        // the completion request another save.
        exportsRunning.fetch_add (1);
        exportPending.store (false);
        const auto outcome = exportFromMemory (file, s);
        exportsRunning.fetch_sub (1);
        postExportResult (completion, outcome, file);
        return;
    }

    finishPart(); // the part being filled joins the list, so the save reaches up to now
    ExportJob job;
    // The save gets its own list because the worker goes on adding parts to the deque while
    // exportThread reads.
    job.parts.assign (parts.begin(), parts.end());
    job.rate = sampleRate;
    job.file = file;
    job.seconds = s;
    job.completion = std::move (completion);
    // A thread that has finished its work still counts as joinable, and assigning a new one over
    // it would terminate the program.
    if (exportThread.joinable())
        exportThread.join();

    exportsRunning.fetch_add (1);
    exportPending.store (false);
    try
    {
        exportThread = std::thread ([this, job = std::move (job)] {
            const auto outcome = exportParts (job);
            exportsRunning.fetch_sub (1);
            postExportResult (job.completion, outcome, job.file);
        });
    }
    catch (const std::system_error&)
    {
        exportsRunning.fetch_sub (1);
        postExportResult (job.completion, {}, job.file);
    }
}

GeriKayit::ExportOutcome GeriKayit::exportFromMemory (const juce::File& file, double s)
{
    auto frames = std::min (historyFrames, framesWritten);
    if (s > 0.0)
        frames = framesOf (s, sampleRate, frames);
    if (frames < 1)
        return {};

    auto writer = createExportWriter (file, sampleRate);
    if (writer == nullptr)
        return {};

    juce::AudioBuffer<float> buffer (2, memoryExportChunk);
    // The start lies frames behind the write position: with 480000 slots, 500000 frames written
    // and 48000 wanted, it is slot 452000. frames never exceeds framesWritten, so the difference
    // cannot be negative.
    auto position = (framesWritten - frames) % historyFrames;
    std::int64_t done = 0;
    while (done < frames)
    {
        if (threadShouldExit())
        {
            // Stopped: the history is about to go. What is written stays as a
            // complete but shorter file.
            writer.reset();
            return { false, (double) done / sampleRate, ExportEnd::stopped };
        }
        const int n = (int) std::min<std::int64_t> (memoryExportChunk, frames - done);
        float* l = buffer.getWritePointer (0);
        float* r = buffer.getWritePointer (1);
        for (int i = 0; i < n; ++i)
        {
            const auto* d = history.get() + position * bytesPerFrame;
            auto sample = [] (const std::uint8_t* b) {
                auto v =
                    (std::int32_t) ((std::uint32_t) b[0] | ((std::uint32_t) b[1] << 8) | ((std::uint32_t) b[2] << 16));
                // Bit 23 is the sign of the 24-bit value, so ff ff ff, read as 16777215, becomes
                // -1 after subtracting 16777216.
                if ((v & 0x800000) != 0)
                    v -= 0x1000000;
                return decodeSample24 (v);
            };
            l[i] = sample (d);
            r[i] = sample (d + 3);
            if (++position == historyFrames)
                position = 0;
        }
        if (! writer->writeFromAudioSampleBuffer (buffer, 0, n))
        {
            writer.reset();
            return {};
        }
        done += n;
        if (onExportChunk)
            onExportChunk();
    }
    writer.reset(); // completes the WAV header
    return { true, (double) frames / sampleRate, ExportEnd::whole };
}

GeriKayit::ExportOutcome GeriKayit::exportParts (const ExportJob& job) const
{
    std::int64_t total = 0;
    for (const auto& part : job.parts)
        total += part.frames;
    std::int64_t skip = 0;
    // skip is the number of the oldest frames to leave out. With parts of 60, 60 and 10 seconds
    // and 90 wanted, it covers 40 seconds, so the save starts 40 seconds into the first part.
    if (job.seconds > 0.0)
        skip = total - framesOf (job.seconds, job.rate, total);
    if (total - skip <= 0)
        return {};

    auto writer = createExportWriter (job.file, job.rate);
    if (writer == nullptr)
        return {};

    juce::AudioBuffer<float> buffer (2, partExportChunk);
    juce::FlacAudioFormat flac;
    std::int64_t written = 0;
    std::int64_t missing = 0;
    for (const auto& part : job.parts)
    {
        // This part lies wholly before the wanted span. For 50 seconds out of the same 130, the
        // skip of 80 passes over the first part and leaves 20 for the second.
        if (skip >= part.frames)
        {
            skip -= part.frames;
            continue;
        }

        std::unique_ptr<juce::AudioFormatReader> reader;
        if (auto in = part.file.createInputStream())
            reader.reset (flac.createReaderFor (in.release(), true));
        if (reader == nullptr)
        {
            // The wanted span of this part is missing; the skip it would have
            // consumed must not eat into the next part.
            missing += part.frames - skip;
            skip = 0;
            continue;
        }

        const auto end = std::min<std::int64_t> (reader->lengthInSamples, part.frames);
        // The file may hold fewer frames than were recorded for it, and only the loss inside the
        // wanted span counts. For a part of 100 frames with skip 30, 80 readable frames leave 20
        // missing, and 10 readable ones leave 70.
        if (end < part.frames)
            missing += part.frames - std::max (end, skip);
        for (auto position = skip; position < end;)
        {
            if (exportStopRequested.load())
            {
                // Stopped: the parts are about to go. What is written stays as
                // a complete but shorter file.
                writer.reset();
                return { false, (double) written / job.rate, ExportEnd::stopped };
            }
            const int n = (int) std::min<std::int64_t> (partExportChunk, end - position);
            reader->read (&buffer, 0, n, position, true, true);
            if (! writer->writeFromAudioSampleBuffer (buffer, 0, n))
                return {};
            written += n;
            position += n;
            if (onExportChunk)
                onExportChunk();
        }
        skip = 0;
    }
    writer.reset();
    // The readable parts are joined without a gap, so the file is shorter than the span asked for
    // and is reported as partial.
    if (missing > 0)
        return { false, (double) written / job.rate, ExportEnd::partMissing };
    return { written > 0, (double) written / job.rate, written > 0 ? ExportEnd::whole : ExportEnd::failed };
}

std::unique_ptr<juce::AudioFormatWriter> GeriKayit::createExportWriter (const juce::File& file, double rate)
{
    if (file.getFullPathName().isEmpty())
        return nullptr;
    const auto folder = file.getParentDirectory();
    if (! folder.isDirectory() && ! folder.createDirectory())
        return nullptr;
    // FileOutputStream appends to an existing file, so an old recording of that name has to go
    // first.
    if (file.existsAsFile())
        file.deleteFile();
    auto stream = std::make_unique<juce::FileOutputStream> (file, fileBufferBytes);
    if (! stream->openedOk())
        return nullptr;
    juce::WavAudioFormat wav;
    std::unique_ptr<juce::AudioFormatWriter> writer (wav.createWriterFor (stream.get(), rate, 2, 24, {}, 0));
    // Ownership passes to the writer only if one was made; otherwise the stream is closed and
    // freed here on return.
    if (writer != nullptr)
        stream.release();
    return writer;
}

void GeriKayit::postExportResult (const Completion& completion, const ExportOutcome& outcome, const juce::File& file)
{
    // Everything is captured by value because the job is usually gone when the message thread gets
    // to the call. The recorder itself is not captured, so the call does not depend on its
    // lifetime.
    if (completion)
        juce::MessageManager::callAsync (
            [completion, outcome, file] { completion (outcome.ok, file, outcome.seconds, outcome.end); });
}

} // namespace bramo
