// Latency from a program's click to its arrival at the capture device's
// callback (where the channel's input record takes it), against parec
// recording the same sink input's monitor in the same run. A PulseAudio
// server of the benchmark's own runs for it.

#include "appcap/PulseFixture.h"

#include "bridges/AppCaptureDevice.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <mutex>

namespace
{
using Clock = std::chrono::steady_clock;

// Nanoseconds of the steady clock. The click times printed by the player are subtracted from these
// in latenciesMs, so both must count from the same origin.
double nowNs()
{
    return (double) std::chrono::duration_cast<std::chrono::nanoseconds> (Clock::now().time_since_epoch()).count();
}

// Times at which clicks show up in a stream of samples.
class ClickDetector
{
public:
    // One time stands for the whole block: a click is dated by when its block was handed over, not
    // by its place inside it. The quiet count carries over between calls, so a click split across
    // two blocks is recorded once.
    void feed (const float* x, int n, double atNs)
    {
        for (int i = 0; i < n; ++i)
        {
            // A click counts after more than 4800 quiet samples, 100 ms at 48 kHz, so the later
            // peaks of the same click add nothing. Since quiet starts at 0, a click within the
            // first 4800 samples of a stream is passed over.
            if (std::abs (x[i]) > 0.4f && quiet > 4800)
            {
                // Guards arrivals alone; quiet is touched only by the thread that feeds.
                const std::lock_guard<std::mutex> g (lock);
                arrivals.push_back (atNs);
            }
            quiet = std::abs (x[i]) > 0.4f ? 0 : quiet + 1;
        }
    }
    // Returns a copy under the lock, because parec's reader thread may still be adding arrivals
    // when the results are collected.
    std::vector<double> times()
    {
        const std::lock_guard<std::mutex> g (lock);
        return arrivals;
    }

private:
    std::mutex lock;
    std::vector<double> arrivals;
    int quiet = 0;
};

struct DeviceListener : juce::AudioIODeviceCallback
{
    void audioDeviceIOCallbackWithContext (const float* const* in, int numIn, float* const*, int, int n,
                                           const juce::AudioIODeviceCallbackContext&) override
    {
        // The first channel is enough to see a click, and the clock is read before the samples are
        // scanned.
        if (numIn > 0)
            clicks.feed (in[0], n, nowNs());
    }
    void audioDeviceAboutToStart (juce::AudioIODevice*) override {}
    void audioDeviceStopped() override {}
    ClickDetector clicks;
};

// parec on the monitor of one sink input, its raw float output read as it comes.
class Parec
{
public:
    Parec (std::uint32_t sinkInput, const std::string& latencyOption)
    {
        std::vector<std::string> args { "/usr/bin/parec", "--monitor-stream=" + std::to_string (sinkInput),
                                        "--raw",          "--format=float32le",
                                        "--rate=48000",   "--channels=1" };
        if (! latencyOption.empty())
            args.push_back (latencyOption);
        std::vector<char*> argv;
        for (auto& a : args)
            argv.push_back (a.data());
        // posix_spawn needs a null-terminated list. The pointers lead into the strings of args,
        // which must not change before the spawn.
        argv.push_back (nullptr);
        int out[2];
        // Close-on-exec keeps both pipe ends out of the child, except for the copy that adddup2
        // makes as its standard output. On failure pid and fd stay -1 and no reader starts.
        if (::pipe2 (out, O_CLOEXEC) != 0)
            return;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init (&actions);
        posix_spawn_file_actions_adddup2 (&actions, out[1], STDOUT_FILENO);
        if (posix_spawn (&pid, argv[0], &actions, nullptr, argv.data(), environ) != 0)
            pid = -1;
        posix_spawn_file_actions_destroy (&actions);
        ::close (out[1]);
        // The parent's write end is closed by now; were it open, read would never report the end
        // of the stream and the join in the destructor would hang.
        fd = out[0];
        reader = std::thread ([this] {
            float buffer[1024];
            ssize_t n;
            while ((n = ::read (fd, buffer, sizeof (buffer))) > 0)
                clicks.feed (buffer, (int) (n / 4), nowNs());
        });
    }
    ~Parec()
    {
        // The check matters: kill with a pid of -1 would signal every process the user may signal.
        // Ending parec closes the last write end, so the reader leaves its loop; only after the
        // join is fd closed.
        if (pid > 0)
        {
            ::kill (pid, SIGTERM);
            int status = 0;
            ::waitpid (pid, &status, 0);
        }
        if (reader.joinable())
            reader.join();
        ::close (fd);
    }
    ClickDetector clicks;

private:
    pid_t pid = -1;
    int fd = -1;
    std::thread reader;
};

// The sink input of a process, from pactl.
std::uint32_t sinkInputOf (std::uint32_t pid)
{
    testsupport::Child pactl ({ "/usr/bin/pactl", "list", "sink-inputs" });
    pactl.wait (10000);
    std::uint32_t current = 0;
    // The process id comes below the header of its sink input, so the last header seen is
    // remembered: after "Sink Input #42", a matching id line returns 42.
    for (const auto& line : pactl.allLines())
    {
        if (line.rfind ("Sink Input #", 0) == 0)
            current = (std::uint32_t) std::stoul (line.substr (12));
        // The closing quote is part of the search, so process 12 does not match 123.
        if (line.find ("application.process.id = \"" + std::to_string (pid) + "\"") != std::string::npos)
            return current;
    }
    return UINT32_MAX;
}

// The latency of each click: its arrival minus the latest write before it.
std::vector<double> latenciesMs (const std::vector<double>& written, const std::vector<double>& arrived)
{
    std::vector<double> result;
    for (auto a : arrived)
    {
        double best = -1.0;
        // The writes are in ascending order, so the last one that fits is the nearest. With writes
        // at 1000 and 1500 ms, an arrival at 1530 gives 30 ms; one at 1950 is 450 ms late, beyond
        // the 400 ms limit, and is dropped.
        for (auto w : written)
            if (w <= a && a - w < 400e6)
                best = w;
        if (best > 0.0)
            result.push_back ((a - best) / 1e6);
    }
    return result;
}

double median (std::vector<double> v)
{
    if (v.empty())
        return 0.0;
    std::sort (v.begin(), v.end());
    // With an even count this is the upper of the two middle values: the third of four.
    return v[v.size() / 2];
}

void ClickToChannelAgainstParec (benchmark::State& state, const char* parecLatency)
{
    testsupport::TempDir temp;
    appcaptest::PulseServer server (temp.path() + "/pulse");
    if (! server.start())
    {
        state.SkipWithError ("pulseaudio did not start");
        return;
    }
    testsupport::Child player ({ KALVOR_BINARY_DIR "/tools/pulse_click_player/pulse_click_player" });
    // The player must have announced itself and be heard by the server before its sink input can
    // be looked up.
    if (player.waitForText ("hazir", 10000).empty()
        || ! testsupport::eventually ([&] { return appcaptest::playsSound ((std::uint32_t) player.processId()); },
                                      10000))
    {
        state.SkipWithError ("click player did not start");
        return;
    }
    const auto sinkInput = sinkInputOf ((std::uint32_t) player.processId());

    for (auto _ : state)
    {
        DeviceListener ours;
        bramo::AppCaptureDevice device ("pulse_click_player");
        // The 3 is a bit mask of input channels: bits 0 and 1, a stereo pair, with no outputs.
        device.open (3, {}, 48000.0, 0);
        Parec parec (sinkInput, parecLatency);
        device.start (&ours);
        std::this_thread::sleep_for (std::chrono::seconds (12));
        device.stop();

        std::vector<double> written;
        // The lines go back to the player's start. Clicks from before the recording do no harm, as
        // the time limit in latenciesMs keeps them from matching.
        for (const auto& line : player.allLines())
            if (line.rfind ("tik ", 0) == 0)
                written.push_back (std::stod (line.substr (4)));
        const auto oursMs = latenciesMs (written, ours.clicks.times());
        const auto parecMs = latenciesMs (written, parec.clicks.times());
        const auto a = median (oursMs), b = median (parecMs);
        // Manual time, in seconds: the benchmark reports the median latency instead of the 12
        // seconds of recording.
        state.SetIterationTime (a / 1000.0);
        state.counters["kanal_ms"] = a;
        state.counters["parec_ms"] = b;
        state.counters["oran"] = b > 0.0 ? a / b : 0.0;
        // How many clicks each median rests on. A median of 0 can mean that nothing matched, so
        // these counts belong beside it.
        state.counters["tik_kanal"] = (double) oursMs.size();
        state.counters["tik_parec"] = (double) parecMs.size();
    }
}

// The empty option leaves parec at its own default latency; the second case asks it for 20 ms.
BENCHMARK_CAPTURE (ClickToChannelAgainstParec, parec_varsayilan, "")
    ->Iterations (1)
    ->UseManualTime()
    ->Unit (benchmark::kMillisecond);
BENCHMARK_CAPTURE (ClickToChannelAgainstParec, parec_20ms, "--latency-msec=20")
    ->Iterations (1)
    ->UseManualTime()
    ->Unit (benchmark::kMillisecond);
} // namespace
