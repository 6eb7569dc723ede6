#pragma once

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_audio_formats/juce_audio_formats.h>
#include <juce_core/juce_core.h>

#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <thread>

namespace bramo
{

// The retrospective recorder: keeps the recent past of one bus, either the
// last N seconds in memory as packed 24-bit frames, or, without a limit, on
// disk as one-minute FLAC parts, and saves it as a 24-bit stereo WAV file on
// request. The audio thread pushes into a lock-free FIFO; the worker thread
// "Kalvor geri kayit" moves it into the history and carries out the saves.
class GeriKayit : public juce::Thread
{
public:
    struct PartFile
    {
        juce::File file;
        std::int64_t frames = 0;
    };

    // How a save ended: whole; failed (nothing held, the file could not be
    // made or written); stopped (the recorder was stopped or reconfigured
    // during the save); partMissing (a part of the disk history could not be
    // read and is left out).
    enum class ExportEnd
    {
        whole,
        failed,
        stopped,
        partMissing
    };

    // ok: the whole span asked for is in the file. seconds: what the file
    // holds; above 0 with ok false the file is partial, and end says why.
    using Completion = std::function<void (bool ok, juce::File file, double seconds, ExportEnd end)>;

    struct ExportOutcome
    {
        bool ok = false;
        double seconds = 0.0;
        ExportEnd end = ExportEnd::failed;
    };

    // [message thread]
    GeriKayit();
    // [message thread] Stops the recorder first.
    ~GeriKayit() override;

    // [message thread] Restarts the recorder with an empty history: memory mode
    // for seconds above 0, disk mode (parts in the folder) otherwise.
    void configure (double rate, int seconds, const juce::File& folder);
    // [message thread] Stops the recorder and discards its history; returns
    // once no thread of the recorder reads the history any more. A save under
    // way ends at its next chunk with what it has written.
    void stop();
    // [audio thread] Never blocks, never allocates.
    void push (const float* left, const float* right, int numFrames) noexcept;
    // [message thread] Deletes the part files ("parca_*.flac") directly in the part folder.
    void deleteParts();
    // [message thread] The seconds the history holds (at the rate configure set).
    double getBufferedSeconds() const noexcept;
    // [any thread] Frames pushed that the worker has not taken yet.
    int getQueuedFrames() const noexcept { return fifo.getNumReady(); }

    // [message thread] Files a save of the last `seconds` (0 or less: all held)
    // into the file; false (the completion dropped uncalled) when the recorder
    // is off or a save is pending or running. The completion is posted to the
    // message thread.
    bool requestExport (const juce::File& target, double seconds, Completion completion);

    // [any thread] A sample as a 24-bit integer (clamped; NaN is 0) and back.
    static std::int32_t encodeSample24 (float x) noexcept;
    // [any thread]
    static float decodeSample24 (std::int32_t value) noexcept;
    // [any thread] "parca_" and the six-digit number, ".flac".
    static juce::String partFileName (std::int32_t number);

    static constexpr int bytesPerFrame = 6;

    double partSeconds = 60.0;
    std::int64_t minFreeBytes = -1; // free space to keep on the parts' volume; -1 automatic
    double sampleRate = 48000.0;
    std::int32_t seconds = 0;
    juce::File partFolder;
    std::atomic<bool> active { false };
    std::atomic<std::int64_t> droppedFrames { 0 };
    std::atomic<std::int64_t> availableFrames { 0 };
    std::atomic<std::int64_t> bytesUsed { 0 };
    std::atomic<bool> exportPending { false };
    std::atomic<std::int32_t> exportsRunning { 0 };
    // Set by stop while it waits for a disk-mode save to end.
    std::atomic<bool> exportStopRequested { false };
    // Tests: runs after each chunk written to the file, on the recorder thread
    // (memory mode) or the export thread (disk mode).
    std::function<void()> onExportChunk;

private:
    struct ExportJob
    {
        std::vector<PartFile> parts;
        double rate = 48000.0;
        juce::File file;
        double seconds = 0.0;
        Completion completion;
    };

    void run() override;
    void drainFifo();
    void writeMemoryBlock (const float* left, const float* right, int p);
    void writeDiskBlock (const float* left, const float* right, int p);
    bool openNextPart();
    void finishPart();
    void trimDiskParts();
    std::int64_t getReserveBytes() const;
    std::int64_t framesInParts() const;
    void processExportRequest();
    ExportOutcome exportFromMemory (const juce::File& file, double s);
    ExportOutcome exportParts (const ExportJob& job) const;
    static std::unique_ptr<juce::AudioFormatWriter> createExportWriter (const juce::File& file, double rate);
    static void postExportResult (const Completion& completion, const ExportOutcome& outcome, const juce::File& file);

    void lockSpin() noexcept;
    void unlockSpin() noexcept { spinLock.store (0, std::memory_order_release); }

    juce::AbstractFifo fifo { 1 };
    juce::AudioBuffer<float> fifoBuffer { 2, 0 };
    juce::HeapBlock<std::uint8_t> history;
    std::int64_t historyFrames = 0;
    std::int64_t framesWritten = 0;
    std::deque<PartFile> parts;
    std::unique_ptr<juce::AudioFormatWriter> partWriter;
    juce::File partFile;
    std::int64_t partFrames = 0;
    std::int32_t partCounter = 0;
    juce::CriticalSection requestLock;
    juce::File requestFile;
    double requestSeconds = 0.0;
    Completion requestCallback;
    std::thread exportThread;
    std::atomic<std::int32_t> spinLock { 0 };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (GeriKayit)
};

} // namespace bramo
