#pragma once

#include "support/TempDir.h"
#include "support/Wait.h"

#include <cstdlib>

#include <juce_audio_formats/juce_audio_formats.h>
#include <juce_core/juce_core.h>

#include <chrono>
#include <functional>
#include <thread>
#include <vector>

namespace bramo::test
{

// A fresh folder of the test's own, removed with everything in it.
struct ScratchFolder
{
    testsupport::TempDir temp;
    juce::File root { temp.path() };

    juce::File operator/ (const char* name) const { return root.getChildFile (name); }
};

// What a command-line tool printed and how it ended; run without a shell.
struct ToolRun
{
    juce::String output;
    int exitCode = -1;
};

inline ToolRun runTool (const juce::StringArray& arguments)
{
    juce::ChildProcess process;
    if (! process.start (arguments, juce::ChildProcess::wantStdOut | juce::ChildProcess::wantStdErr))
        return {};
    ToolRun run;
    run.output = process.readAllProcessOutput();
    process.waitForProcessToFinish (120000);
    run.exitCode = (int) process.getExitCode();
    return run;
}

// soxi's answer for one query ("-b", "-c", "-r", "-s"), trimmed.
inline juce::String soxi (const char* query, const juce::File& file)
{
    return runTool ({ "soxi", query, file.getFullPathName() }).output.trim();
}

// A file's channels as floats, by JUCE's own reader.
struct Samples
{
    double rate = 0.0;
    int bits = 0;
    std::vector<std::vector<float>> channels;

    std::size_t frames() const { return channels.empty() ? 0 : channels[0].size(); }
};

inline Samples readAudio (const juce::File& file)
{
    juce::AudioFormatManager formats;
    formats.registerBasicFormats();
    Samples s;
    std::unique_ptr<juce::AudioFormatReader> reader (formats.createReaderFor (file));
    if (reader == nullptr)
        return s;
    s.rate = reader->sampleRate;
    s.bits = (int) reader->bitsPerSample;
    const int n = (int) reader->lengthInSamples;
    juce::AudioBuffer<float> buffer ((int) reader->numChannels, n);
    reader->read (&buffer, 0, n, 0, true, true);
    for (int ch = 0; ch < buffer.getNumChannels(); ++ch)
        s.channels.emplace_back (buffer.getReadPointer (ch), buffer.getReadPointer (ch) + n);
    return s;
}

// Writes float channels as a 32-bit float WAV file (what sox compares against).
inline bool writeFloatWav (const juce::File& file, const std::vector<std::vector<float>>& channels, double rate)
{
    file.deleteFile();
    auto stream = std::make_unique<juce::FileOutputStream> (file);
    if (! stream->openedOk())
        return false;
    juce::WavAudioFormat wav;
    std::unique_ptr<juce::AudioFormatWriter> writer (
        wav.createWriterFor (stream.get(), rate, (unsigned int) channels.size(), 32, {}, 0));
    if (writer == nullptr)
        return false;
    stream.release();
    std::vector<const float*> pointers;
    for (auto& c : channels)
        pointers.push_back (c.data());
    return writer->writeFromFloatArrays (pointers.data(), (int) pointers.size(), (int) channels[0].size());
}

// The largest absolute sample of a minus b, as sox measures it (the files need
// the same rate and channel count); -1 when sox could not compare them. sox
// prints six decimals, so a small difference is measured amplified by `gain`
// (a difference that then clips still reads as at least 1 / gain).
inline double soxDeviation (const juce::File& a, const juce::File& b, double gain = 1.0)
{
    const auto run = runTool ({ "sox", "-m", "-v", "1", a.getFullPathName(), "-v", "-1", b.getFullPathName(), "-n",
                                "vol", juce::String (gain), "stat" });
    double deviation = -1.0;
    for (auto line : juce::StringArray::fromLines (run.output))
        if (line.startsWith ("Maximum amplitude:") || line.startsWith ("Minimum amplitude:"))
            deviation =
                std::max (deviation, std::abs (line.fromFirstOccurrenceOf (":", false, false).trim().getDoubleValue()));
    return run.exitCode == 0 && deviation >= 0.0 ? deviation / gain : -1.0;
}

// Waits until the condition holds (true) or the time is up (false).
inline bool waitFor (const std::function<bool()>& condition, int timeoutMs = 60000)
{
    return testsupport::eventually (condition, timeoutMs, 1);
}

} // namespace bramo::test
