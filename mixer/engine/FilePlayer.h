#pragma once

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_audio_formats/juce_audio_formats.h>
#include <juce_core/juce_core.h>

#include <atomic>
#include <cstdint>
#include <memory>

namespace bramo
{

// Plays one audio file into A1. The disk thread reads the file ahead, converts
// it to the engine's rate and fills a single-producer single-consumer FIFO; the
// audio thread only copies out of that FIFO, so it never waits for the disk
// thread nor takes a lock the disk thread holds.
class FilePlayer
{
public:
    // [message thread] Reads on the given disk thread.
    explicit FilePlayer (juce::TimeSliceThread& diskThread);
    // [message thread]
    ~FilePlayer();

    // [message thread] Stops what plays, then plays the file from its start at
    // the engine's rate; false when the path names no readable audio file.
    bool play (const juce::File& file, double engineRate);
    // [message thread] Stops the player and drops its source; returns at once
    // (the audio thread is never waited for).
    void stop();

    // [any thread]
    bool isPlaying() const noexcept { return playerActive.load(); }
    // [any thread] Seconds played of the current file; 0 when nothing plays.
    double getPlaybackSeconds() const noexcept;
    // [message thread] Frames read ahead and not yet played.
    int getReadAheadFrames() const noexcept;
    // [message thread] Whether the read-ahead has reached the end of the file.
    bool hasReadWholeFile() const noexcept;

    // [audio thread] Fills the first n frames of the two channels of `buffer`
    // with the next frames of the file (silence where the read-ahead has none)
    // and returns true; false when nothing plays or the player is being changed
    // (the block is skipped). Clears playerActive once the file has ended.
    bool readNextBlock (juce::AudioBuffer<float>& buffer, int n) noexcept;

    static constexpr int readAheadSamples = 32768;

    juce::AudioFormatManager formatManager;
    juce::SpinLock playerLock;
    std::atomic<bool> playerActive { false };

private:
    class ReadAhead;

    juce::TimeSliceThread& diskThread;
    std::unique_ptr<ReadAhead> readAhead; // guarded by playerLock
    std::atomic<std::int64_t> playedFrames { 0 };
    std::atomic<double> playRate { 0.0 };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (FilePlayer)
};

} // namespace bramo
