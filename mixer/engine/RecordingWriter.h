#pragma once

#include <juce_audio_formats/juce_audio_formats.h>
#include <juce_core/juce_core.h>

#include <atomic>
#include <cstdint>
#include <memory>

namespace bramo
{

// Records one bus as a 24-bit stereo WAV file. The audio thread hands each
// block to a single-producer single-consumer FIFO; the disk thread drains it
// into the file on its own schedule, so the audio thread never wakes, waits
// for or shares a lock with the disk thread.
class RecordingWriter
{
public:
    explicit RecordingWriter (juce::TimeSliceThread& diskThread);
    ~RecordingWriter();

    // Message thread. Stops the running recording, then records bus 0 .. 3
    // (clamped) into the file at the rate given; false when the file or its
    // writer cannot be made.
    bool start (const juce::File& file, int bus, double rate);
    // Message thread. Writes what is still buffered and closes the file.
    void stop();

    bool isRecording() const noexcept { return activeWriter.load() != nullptr; }
    // Frames recorded over the rate of the recording (the fallback before any).
    double getRecordingSeconds (double fallbackRate) const noexcept;

    // Audio thread: hands the recorded bus's two channels of the engine's
    // eight bus channels to the writer; a full FIFO drops the block.
    void write (const float* const* busChannels, int n) noexcept;

    static constexpr int bufferSamples = 131072;

    class Stream;

    std::unique_ptr<Stream> recordingWriter;
    juce::SpinLock writerLock;
    std::atomic<Stream*> activeWriter { nullptr };
    std::atomic<std::int32_t> recordBus { 2 };
    std::atomic<std::int64_t> recordedFrames { 0 };
    juce::String recordFile; // the last file recorded (or saved moments to play)
    double recordRate = 0.0;

private:
    juce::TimeSliceThread& diskThread;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (RecordingWriter)
};

} // namespace bramo
