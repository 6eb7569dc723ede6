// The retrospective recorder: the audio thread's push, and the worker's
// disk-mode FLAC encoding measured against Debian's flac command on the same
// audio in the same run.

#include "engine/GeriKayit.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <ctime>
#include <fcntl.h>
#include <pthread.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <thread>
#include <vector>

extern char** environ;

using namespace bramo;

namespace
{
constexpr double rate = 48000.0;
constexpr int minuteFrames = 2880000;

struct Folder
{
    juce::File root =
        juce::File::getSpecialLocation (juce::File::tempDirectory).getNonexistentChildFile ("kalvor-bench", "", false);
    Folder() { root.createDirectory(); }
    ~Folder() { root.deleteRecursively(); }
};

// 60 s of stereo white noise, written as a 24-bit WAV file and read back, so
// that the recorder and the flac command get the very same samples.
struct Noise
{
    Folder folder;
    juce::File wav = folder.root.getChildFile ("noise.wav");
    juce::AudioBuffer<float> audio { 2, minuteFrames };

    Noise()
    {
        juce::Random random (17);
        for (int ch = 0; ch < 2; ++ch)
            for (int k = 0; k < minuteFrames; ++k)
                audio.setSample (ch, k, 0.5f * (2.0f * random.nextFloat() - 1.0f));
        {
            auto stream = std::make_unique<juce::FileOutputStream> (wav);
            juce::WavAudioFormat format;
            std::unique_ptr<juce::AudioFormatWriter> writer (format.createWriterFor (stream.get(), rate, 2, 24, {}, 0));
            stream.release();
            writer->writeFromAudioSampleBuffer (audio, 0, minuteFrames);
        }
        juce::WavAudioFormat format;
        std::unique_ptr<juce::AudioFormatReader> reader (
            format.createReaderFor (wav.createInputStream().release(), true));
        reader->read (&audio, 0, minuteFrames, 0, true, true);
    }
};

Noise& noise()
{
    static Noise n;
    return n;
}

double threadCpuSeconds (pthread_t thread)
{
    clockid_t clock;
    timespec t {};
    if (pthread_getcpuclockid (thread, &clock) != 0 || clock_gettime (clock, &t) != 0)
        return 0.0;
    return (double) t.tv_sec + (double) t.tv_nsec * 1e-9;
}
} // namespace

// One engine block of 128 stereo frames into a memory-mode recorder. Each
// iteration times a batch of blocks that fits the FIFO, then lets the worker
// drain it untimed, so every push really copies; "perBlock" is the figure.
static void GeriKayitPush128 (benchmark::State& state)
{
    constexpr int blocksPerBatch = 2000;
    Folder folder;
    GeriKayit rec;
    rec.configure (rate, 60, folder.root.getChildFile ("parts"));
    std::vector<float> l (128), r (128);
    for (int k = 0; k < 128; ++k)
    {
        l[(size_t) k] = 0.3f * std::sin (0.05f * (float) k);
        r[(size_t) k] = -l[(size_t) k];
    }
    for (auto _ : state)
    {
        const auto start = std::chrono::steady_clock::now();
        for (int b = 0; b < blocksPerBatch; ++b)
        {
            rec.push (l.data(), r.data(), 128);
            benchmark::ClobberMemory();
        }
        const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
        state.SetIterationTime (took.count());
        while (rec.getQueuedFrames() > 0)
            std::this_thread::yield();
    }
    state.counters["perBlock"] = benchmark::Counter (blocksPerBatch, benchmark::Counter::kIsIterationInvariantRate
                                                                         | benchmark::Counter::kInvert);
    state.counters["droppedFrames"] = (double) rec.droppedFrames.load();
    rec.stop();
}
BENCHMARK (GeriKayitPush128)->UseManualTime()->Unit (benchmark::kMicrosecond);

// The worker encoding one minute of noise into its first FLAC part: wall time
// from the first push until the part is closed; the worker's own CPU time as a
// counter.
static void GeriKayitDiskMinute (benchmark::State& state)
{
    auto& n = noise();
    for (auto _ : state)
    {
        Folder folder;
        GeriKayit rec;
        rec.minFreeBytes = 0;
        rec.configure (rate, 0, folder.root.getChildFile ("parts"));
        const auto worker = (pthread_t) rec.getThreadId();
        const double cpuBefore = threadCpuSeconds (worker);
        const auto start = std::chrono::steady_clock::now();
        const int room = (int) (rate * 30) - 4096;
        for (int at = 0; at < minuteFrames; at += 1024)
        {
            while (rec.getQueuedFrames() > room)
                std::this_thread::yield();
            rec.push (n.audio.getReadPointer (0, at), n.audio.getReadPointer (1, at),
                      std::min (1024, minuteFrames - at));
        }
        while (rec.bytesUsed.load() == 0) // set once the part is closed
            std::this_thread::sleep_for (std::chrono::microseconds (200));
        const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
        state.SetIterationTime (took.count());
        state.counters["workerCpuSeconds"] = threadCpuSeconds (worker) - cpuBefore;
        state.counters["flacBytes"] = (double) rec.bytesUsed.load();
        rec.stop();
    }
}
BENCHMARK (GeriKayitDiskMinute)->UseManualTime()->Iterations (3)->Unit (benchmark::kMillisecond);

// Debian's flac -5 on the same minute (as a 24-bit WAV file): wall time, and
// the child's CPU time as a counter.
static void FlacCommandMinute (benchmark::State& state)
{
    auto& n = noise();
    const auto out = n.folder.root.getChildFile ("flac-5.flac").getFullPathName().toStdString();
    const auto in = n.wav.getFullPathName().toStdString();
    for (auto _ : state)
    {
        const char* argv[] = { "flac", "-5", "-f", "-s", "-o", out.c_str(), in.c_str(), nullptr };
        const auto start = std::chrono::steady_clock::now();
        pid_t pid = 0;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init (&actions);
        posix_spawn_file_actions_addopen (&actions, 2, "/dev/null", O_WRONLY, 0); // its notes on the WAV header
        const int spawned = posix_spawnp (&pid, "flac", &actions, nullptr, const_cast<char**> (argv), environ);
        posix_spawn_file_actions_destroy (&actions);
        if (spawned != 0)
        {
            state.SkipWithError ("flac could not be started");
            return;
        }
        int status = 0;
        rusage usage {};
        wait4 (pid, &status, 0, &usage);
        const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
        if (! WIFEXITED (status) || WEXITSTATUS (status) != 0)
        {
            state.SkipWithError ("flac failed");
            return;
        }
        state.SetIterationTime (took.count());
        state.counters["cpuSeconds"] = (double) usage.ru_utime.tv_sec + usage.ru_utime.tv_usec * 1e-6
                                       + (double) usage.ru_stime.tv_sec + usage.ru_stime.tv_usec * 1e-6;
        state.counters["flacBytes"] = (double) juce::File (out).getSize();
    }
}
BENCHMARK (FlacCommandMinute)->UseManualTime()->Iterations (3)->Unit (benchmark::kMillisecond);
