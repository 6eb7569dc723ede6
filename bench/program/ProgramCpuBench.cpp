// The mixer program at rest: each thread's CPU and wakes while the real program
// runs under its own X server on a JACK dummy server, beside a bare JACK
// pass-through client (jack_thru) measured in the same window as the floor of
// the audio side. Figures are of one core, in per cent; run it on a quiet
// machine, or read them against the floor printed beside them.
//
//   program_cpu_bench [--benchmark_filter=…]   (KALVOR_BENCH_SECONDS: window, 20 s by default)

#include "ThreadCpu.h"

#include "support/Environment.h"
#include "support/JackServer.h"
#include "tests/program/OwnXServer.h"
#include "tests/program/XDisplay.h"

#include "bridges/BramoDriverType.h"
#include "engine/DeviceNames.h"
#include "engine/Engine.h"

#include "platform/ChildProcess.h"

#include <benchmark/benchmark.h>
#include <jack/jack.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <initializer_list>
#include <fstream>
#include <map>
#include <memory>
#include <set>
#include <thread>

namespace
{
namespace fs = std::filesystem;
using benchsupport::ThreadFigure;

// KALVOR_BENCH_PROGRAM measures another build's program (an earlier commit's, for a figure before a change).
const std::string programPath = std::getenv ("KALVOR_BENCH_PROGRAM") != nullptr
                                    ? std::string (std::getenv ("KALVOR_BENCH_PROGRAM"))
                                    : std::string (KALVOR_BINARY_DIR) + "/mixer/program/Kalvor Tessel";

double windowSeconds()
{
    if (const char* s = std::getenv ("KALVOR_BENCH_SECONDS"))
        return std::max (2.0, std::atof (s));
    return 20.0;
}

template <typename Predicate>
bool waitFor (Predicate p, int timeoutMs)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds (timeoutMs);
    while (! p())
    {
        if (std::chrono::steady_clock::now() > end)
            return false;
        std::this_thread::sleep_for (std::chrono::milliseconds (50));
    }
    return true;
}

// A client of the bench's own that plays a sine whose level sweeps up and down
// (so every meter keeps moving) into every input port of the program.
class SineClient
{
public:
    explicit SineClient (const std::string& server)
    {
        jack_status_t status {};
        client = jack_client_open ("kalvor-bench-sine", (jack_options_t) (JackNoStartServer | JackServerName), &status,
                                   server.c_str());
        if (client == nullptr)
            return;
        for (int i = 0; i < 2; ++i)
            ports[i] =
                jack_port_register (client, i == 0 ? "out_l" : "out_r", JACK_DEFAULT_AUDIO_TYPE, JackPortIsOutput, 0);
        jack_set_process_callback (client, process, this);
        jack_activate (client);
    }

    ~SineClient()
    {
        if (client != nullptr)
            jack_client_close (client);
    }

    // Feeds every audio input port of clients other than the server's and ours.
    int connectToInputsOf (const std::string& clientPrefix)
    {
        if (client == nullptr)
            return 0;
        int connected = 0;
        const char** names = jack_get_ports (client, nullptr, JACK_DEFAULT_AUDIO_TYPE, JackPortIsInput);
        for (int i = 0; names != nullptr && names[i] != nullptr; ++i)
        {
            const std::string name (names[i]);
            if (name.rfind (clientPrefix, 0) != 0)
                continue;
            for (auto* p : ports)
                if (jack_connect (client, jack_port_name (p), names[i]) == 0)
                    ++connected;
        }
        jack_free (names);
        return connected;
    }

private:
    static int process (jack_nframes_t frames, void* arg)
    {
        auto& self = *static_cast<SineClient*> (arg);
        for (int c = 0; c < 2; ++c)
        {
            auto* out = static_cast<float*> (jack_port_get_buffer (self.ports[c], frames));
            for (jack_nframes_t i = 0; i < frames; ++i)
            {
                const double t = (double) (self.frame + i) / 48000.0;
                const double level = 0.05 + 0.45 * (0.5 + 0.5 * std::sin (2.0 * M_PI * 0.7 * t));
                out[i] = (float) (level * std::sin (2.0 * M_PI * (c == 0 ? 440.0 : 660.0) * t));
            }
        }
        self.frame += frames;
        return 0;
    }

    jack_client_t* client = nullptr;
    jack_port_t* ports[2] {};
    std::uint64_t frame = 0;
};

// Iconifies the program's shown windows as a window manager would.
bool iconify (const std::string& display, int pid)
{
    bramo::test::XDisplay x (display);
    bool done = false;
    for (const auto& w : x.windowsOf (pid))
        if (w.viewable)
        {
            x.iconify (w.id);
            done = true;
        }
    return done;
}

// Clicks a page's item in the sidebar of the program's window: pages 0 … 4
// (mixer, effects, MIDI, settings, 3-D room) stand in slots 0, 1, 2, 4, 3.
bool showPage (const std::string& display, int pid, int page, const platform::ChildProcess::Options& options)
{
    static constexpr int slots[5] = { 0, 1, 2, 4, 3 };
    bramo::test::XDisplay x (display);
    std::optional<bramo::test::XDisplay::WindowInfo> window;
    const bool shown = waitFor (
        [&] {
        window = x.findWindow (pid, "Kalvor Tessel");
        return window && window->viewable;
        },
        20000);
    if (! shown)
        return false;
    const float scale = (float) window->bounds.getWidth() / 1654.0f;
    const auto at = [scale] (int v) { return std::to_string ((int) std::lround ((float) v * scale)); };
    platform::ChildProcess move, click;
    if (! move.start ({ "xdotool", "mousemove", "--window", std::to_string (window->id), at (65),
                        at (114 + 72 * slots[page] + 31) },
                      options)
              .empty()
        || ! move.wait (10000) || ! click.start ({ "xdotool", "click", "1" }, options).empty())
        return false;
    return click.wait (10000) && click.exitCode() == 0;
}

struct Case
{
    const char* name;
    int page;
    bool sound;
    bool minimised;
    bool effects = false; // every effect of channels 1 and 2 on
    bool tray = false;    // started with "--tray" beside a notification area: hidden in the tray
};

const Case cases[] = {
    { "mixer_silent", 0, false, false },
    { "minimised_silent", 0, false, true },
    { "mixer_sound", 0, true, false },
    { "effects_sound", 1, true, false },
    { "midi_sound", 2, true, false },
    { "settings_sound", 3, true, false },
    { "room_sound", 4, true, false },
    { "mixer_sound_effects", 0, true, false, true },
    { "tray_silent", 0, false, false, false, true },
};

// Channels 1 to 5 take the A1 device's first two inputs (the sine arrives there).
std::string stateJson (const Case& c, int period)
{
    std::string sources;
    for (int i = 0; i < 5; ++i)
        sources += std::string (i > 0 ? ", " : "")
                   + "{\"type\": \"JACK\", \"device\": \"@master\", \"channel\": 0, \"stereo\": true}";
    std::string strips;
    if (c.effects)
        for (int i = 0; i < 2; ++i)
            strips += std::string (i > 0 ? ", " : "")
                      + "{\"eqOn\": true, \"gateOn\": true, \"compOn\": true, \"ratio\": 4, \"revOn\": true, "
                        "\"dlyOn\": true, \"limOn\": true}";
    return "{\"version\": 2, \"kurulum\": true, \"engine\": {\"masterType\": \"JACK\", \"masterOutput\": "
           "\"system\", \"masterInput\": \"system\", \"sampleRate\": 48000, \"bufferSize\": "
           + std::to_string (period) + ", \"sources\": [" + sources + "]}, \"mix\": {\"strips\": [" + strips + "]}}";
}

// The server with the case's period (the helper's default is 128).
bool startJack (testsupport::JackServer& jackd, const std::string& server, int period)
{
    jack_set_error_function ([] (const char*) {});
    jack_set_info_function ([] (const char*) {});
    auto error =
        jackd.process.start ({ "jackd", "-n", server, "-d", "dummy", "-r", "48000", "-p", std::to_string (period) });
    return error.empty()
           && waitFor (
               [&] {
        jack_status_t status {};
        auto* probe = jack_client_open ("kalvor-ping", (jack_options_t) (JackNoStartServer | JackServerName), &status,
                                        server.c_str());
        if (probe == nullptr)
            return false;
        jack_client_close (probe);
        return true;
               },
               20000);
}

// The floor's ports on the server's own, as the program's are.
void connectFloor (const platform::ChildProcess::Options& options)
{
    for (const auto& [from, to] :
         { std::pair { "system:capture_1", "jack_thru:input_1" }, std::pair { "system:capture_2", "jack_thru:input_2" },
           std::pair { "jack_thru:output_1", "system:playback_1" },
           std::pair { "jack_thru:output_2", "system:playback_2" } })
    {
        platform::ChildProcess connect;
        if (connect.start ({ "jack_connect", from, to }, options).empty())
            connect.wait (10000);
    }
}

void printFigures (const char* title, const std::vector<ThreadFigure>& figures)
{
    std::printf ("  %s\n", title);
    for (const auto& f : figures)
        if (f.cpuPercent >= 0.02 || f.wakesPerSecond >= 5.0)
            std::printf ("    %-7d %-16s %s %6.3f %%  %7.1f wakes/s\n", f.tid, f.name.c_str(),
                         f.policy != 0 ? "rt" : "  ", f.cpuPercent, f.wakesPerSecond);
}

double total (const std::vector<ThreadFigure>& figures)
{
    double sum = 0;
    for (const auto& f : figures)
        sum += f.cpuPercent;
    return sum;
}

// Both processes' threads over one window of the bench's length; returns the window's seconds.
double measureWindow (int processId, int floorId, std::vector<ThreadFigure>& figures,
                      std::vector<ThreadFigure>& floorFigures)
{
    const auto b0 = benchsupport::sampleThreads (processId);
    const auto f0 = benchsupport::sampleThreads (floorId);
    const auto t0 = std::chrono::steady_clock::now();
    std::this_thread::sleep_for (std::chrono::duration<double> (windowSeconds()));
    const auto b1 = benchsupport::sampleThreads (processId);
    const auto f1 = benchsupport::sampleThreads (floorId);
    const double elapsed = std::chrono::duration<double> (std::chrono::steady_clock::now() - t0).count();
    figures = benchsupport::difference (b0, b1, elapsed);
    floorFigures = benchsupport::difference (f0, f1, elapsed);
    return elapsed;
}

// The CPU of the busiest real-time thread among the figures.
double busiestRealTime (const std::vector<ThreadFigure>& figures)
{
    double most = 0;
    for (const auto& f : figures)
        if (f.policy != 0)
            most = std::max (most, f.cpuPercent);
    return most;
}

// The audio side's figures beside the floor's, as both cases report them.
void audioCounters (benchmark::State& state, double audio, double floorAll, double busiestRt, double floorCallback)
{
    state.counters["audio_pct"] = audio;
    state.counters["floor_pct"] = floorAll;
    state.counters["audio_x_floor"] = floorAll > 0 ? audio / floorAll : 0;
    state.counters["busiest_rt_pct"] = busiestRt;
    state.counters["floor_callback_pct"] = floorCallback;
}

// The JACK server at the case's period, or the case skipped.
bool serverUp (benchmark::State& state, testsupport::JackServer& jackd, const std::string& server, int period)
{
    if (startJack (jackd, server, period))
        return true;
    state.SkipWithError ("jackd did not come up");
    return false;
}

// A folder of this run's own below the temporary folder, emptied, with the sub-folders given.
fs::path freshRoot (const std::string& name, std::initializer_list<const char*> subs)
{
    const fs::path root = fs::temp_directory_path() / (name + "-" + std::to_string (::getpid()));
    fs::remove_all (root);
    for (auto sub : subs)
        fs::create_directories (root / sub);
    return root;
}

void BM_Program (benchmark::State& state)
{
    const auto& c = cases[(size_t) state.range (0)];
    const int period = (int) state.range (1);

    bramo::test::OwnXServer x;
    if (x.name.empty())
    {
        state.SkipWithError ("no X server (Xvfb)");
        return;
    }
    const std::string server = "kalvor-bench-" + std::to_string (::getpid());
    testsupport::JackServer jackd (server);
    if (! serverUp (state, jackd, server, period))
        return;

    const auto root = freshRoot ("kalvor-cpu-bench", { "home", "config", "system", "user", "data" });
    const auto appData = root / "config" / "Kalvor Tessel";
    fs::create_directories (appData);
    std::ofstream (appData / "state.json") << stateJson (c, period);

    auto env = testsupport::currentEnvironment();
    env.erase ("PULSE_SERVER");
    env["HOME"] = (root / "home").string();
    env["XDG_CONFIG_HOME"] = (root / "config").string();
    env["XDG_CACHE_HOME"] = (root / "cache").string();
    env["KALVOR_SYSTEM_DIR"] = (root / "system").string();
    env["KALVOR_USER_DIR"] = (root / "user").string();
    env["KALVOR_DATA_DIR"] = (root / "data").string();
    env["XDG_RUNTIME_DIR"] = (root / "user").string();
    env["JACK_NO_START_SERVER"] = "1";
    env["JACK_DEFAULT_SERVER"] = server;
    env["JACK_NO_AUDIO_RESERVATION"] = "1";
    env["DISPLAY"] = x.name;

    platform::ChildProcess::Options options;
    options.environment = env;
    platform::ChildProcess bare, program, trayHost;
    // The tests' stand-in notification area, for the icon to dock in.
    if (c.tray
        && (! trayHost.start ({ std::string (KALVOR_BINARY_DIR) + "/tests/program/kalvor_tray_host" }, options).empty()
            || ! waitFor ([&] { return trayHost.output().find ("ready") != std::string::npos; }, 20000)))
    {
        state.SkipWithError ("the stand-in tray did not start");
        trayHost.kill();
        return;
    }
    (void) bare.start ({ "jack_thru" }, options);
    std::vector<std::string> arguments { programPath, "--guncelleme-atla" };
    if (c.tray)
        arguments.push_back ("--tray");
    auto error = program.start (arguments, options);
    const auto log = appData / "acilis.log";
    const bool ready = error.empty()
                       && waitFor (
                           [&] {
        return benchsupport::readAll (log.string()).find ("pencere ve motor hazir") != std::string::npos
               || ! program.isRunning();
                           },
                           60000);
    if (! ready || ! program.isRunning() || ! bare.isRunning())
    {
        state.SkipWithError ("the program or jack_thru did not start");
        program.kill();
        bare.kill();
        trayHost.kill();
        return;
    }

    // The page through the sidebar, as a user reaches it.
    if (c.page != 0 && ! showPage (x.name, program.processId(), c.page, options))
    {
        state.SkipWithError ("the page could not be chosen in the sidebar");
        program.kill();
        bare.kill();
        return;
    }

    connectFloor (options);

    std::unique_ptr<SineClient> sine;
    int sineConnections = 0;
    if (c.sound)
    {
        sine = std::make_unique<SineClient> (server);
        // Every input port that is neither the server's, the floor's nor ours.
        const char* skip[] = { "system:", "jack_thru:", "kalvor-bench-sine:" };
        jack_status_t status {};
        auto* lister = jack_client_open ("kalvor-bench-list", (jack_options_t) (JackNoStartServer | JackServerName),
                                         &status, server.c_str());
        std::set<std::string> owners;
        if (lister != nullptr)
        {
            const char** names = jack_get_ports (lister, nullptr, JACK_DEFAULT_AUDIO_TYPE, JackPortIsInput);
            for (int i = 0; names != nullptr && names[i] != nullptr; ++i)
            {
                const std::string n (names[i]);
                if (std::none_of (std::begin (skip), std::end (skip), [&] (auto* s) { return n.rfind (s, 0) == 0; }))
                    owners.insert (n.substr (0, n.find (':') + 1));
            }
            jack_free (names);
            jack_client_close (lister);
        }
        for (const auto& owner : owners)
            sineConnections += sine->connectToInputsOf (owner);
    }
    if (c.minimised && ! iconify (x.name, program.processId()))
        state.SkipWithError ("the window could not be iconified");
    if (c.tray && ! waitFor ([&] { return trayHost.output().find ("docked ") != std::string::npos; }, 20000))
        state.SkipWithError ("the tray icon did not dock");

    // Start-up work settles first.
    std::this_thread::sleep_for (std::chrono::seconds (3));

    std::vector<ThreadFigure> figures, floorFigures;
    for (auto _ : state)
        state.SetIterationTime (measureWindow (program.processId(), bare.processId(), figures, floorFigures));

    double message = 0, audio = 0;
    for (const auto& f : figures)
    {
        if (f.tid == program.processId())
            message += f.cpuPercent;
        else
            audio += f.cpuPercent;
    }
    // The bare client's own callback thread: its busiest real-time thread.
    const double floorCallback = busiestRealTime (floorFigures);
    const double busiestRt = busiestRealTime (figures);
    const double floorAll = total (floorFigures);

    std::printf ("\n== %s, period %d%s: process %.3f %%, message thread %.3f %%, other threads %.3f %% "
                 "(floor: jack_thru %.3f %%, its callback %.3f %%)\n",
                 c.name, period, c.sound ? (", sine into " + std::to_string (sineConnections) + " ports").c_str() : "",
                 message + audio, message, audio, floorAll, floorCallback);
    printFigures ("program threads (tid, name, rt, cpu, wakes)", figures);
    printFigures ("jack_thru threads", floorFigures);
    std::fflush (stdout);

    state.counters["process_pct"] = message + audio;
    state.counters["message_pct"] = message;
    audioCounters (state, audio, floorAll, busiestRt, floorCallback);

    sine.reset();
    // The program ends on a second start with "--kapat".
    platform::ChildProcess quit;
    if (quit.start ({ programPath, "--kapat" }, options).empty())
        quit.wait (30000);
    if (! program.wait (20000))
    {
        program.kill();
        program.wait (5000);
    }
    for (auto* helper : { &bare, &trayHost })
        if (helper->isRunning())
        {
            ::kill (helper->processId(), SIGTERM);
            if (! helper->wait (5000))
                helper->kill();
        }
    jackd.stop();
    fs::remove_all (root);
}

// JUCE's JACK type under the name of the family that runs the engine on its
// software clock: the engine then takes its blocks from the clock and feeds the
// JACK client through a FIFO like any other output.
class ClockFamilyType : public juce::AudioIODeviceType
{
public:
    ClockFamilyType()
        : juce::AudioIODeviceType ("Windows Audio"), jack (juce::AudioIODeviceType::createAudioIODeviceType_JACK())
    {
    }
    void scanForDevices() override { jack->scanForDevices(); }
    juce::StringArray getDeviceNames (bool wantInputNames) const override
    {
        return jack->getDeviceNames (wantInputNames);
    }
    int getDefaultDeviceIndex (bool forInput) const override { return jack->getDefaultDeviceIndex (forInput); }
    int getIndexOfDevice (juce::AudioIODevice* d, bool asInput) const override
    {
        return jack->getIndexOfDevice (d, asInput);
    }
    bool hasSeparateInputsAndOutputs() const override { return jack->hasSeparateInputsAndOutputs(); }
    juce::AudioIODevice* createDevice (const juce::String& out, const juce::String& in) override
    {
        return jack->createDevice (out, in);
    }

private:
    std::unique_ptr<juce::AudioIODeviceType> jack;
};

// The engine in this process on the software clock, with A1 and the first five
// channels on the JACK server's ports, channels 6 to 8 on their virtual inputs
// and B1 and B2 on the virtual outputs, no service running: the threads the
// engine adds, beside jack_thru as the floor. The program itself cannot be
// put on the clock here, where no device family runs on it.
void BM_SoftwareClockEngine (benchmark::State& state)
{
    const int period = (int) state.range (0);
    const std::string server = "kalvor-bench-clock-" + std::to_string (::getpid());
    testsupport::JackServer jackd (server);
    if (! serverUp (state, jackd, server, period))
        return;
    const auto root = freshRoot ("kalvor-clock-bench", { "system", "user", "data" });
    ::setenv ("KALVOR_SYSTEM_DIR", (root / "system").c_str(), 1);
    ::setenv ("KALVOR_USER_DIR", (root / "user").c_str(), 1);
    ::setenv ("KALVOR_DATA_DIR", (root / "data").c_str(), 1);
    ::setenv ("JACK_DEFAULT_SERVER", server.c_str(), 1);
    ::setenv ("JACK_NO_START_SERVER", "1", 1);

    auto env = testsupport::currentEnvironment();
    platform::ChildProcess::Options options;
    options.environment = env;
    platform::ChildProcess bare;
    (void) bare.start ({ "jack_thru" }, options);

    const juce::ScopedJuceInitialiser_GUI juceRunning;
    const auto before = benchsupport::sampleThreads (::getpid());
    juce::String error;
    {
        bramo::Engine::DeviceTypeList types;
        types.add (new ClockFamilyType());
        types.add (bramo::createBramoDriverType().release());
        bramo::Engine engine (std::move (types));
        bramo::EngineSetup setup;
        setup.masterType = "Windows Audio";
        setup.masterOutput = "system";
        setup.masterInput = "system";
        setup.secondaryType = "Windows Audio";
        setup.sampleRate = 48000.0;
        setup.bufferSize = period;
        for (int i = 0; i < 5; ++i)
            setup.sources[(size_t) i] = { {}, bramo::EngineSetup::masterDeviceName, 0, true, -1 };
        const auto& inputs = bramo::virtualInputNames();
        for (int i = 5; i < 8; ++i)
            setup.sources[(size_t) i] = { "Bramo", juce::String::fromUTF8 (inputs[(size_t) i].c_str()), 0, true, -1 };
        const auto& outputs = bramo::virtualOutputNames();
        for (int b = 2; b < 4; ++b)
        {
            setup.busTypes[(size_t) b] = "Bramo";
            setup.busDevices[(size_t) b] = juce::String::fromUTF8 (outputs[(size_t) b - 2].c_str());
        }
        error = engine.openDevices (setup);
        if (error.isEmpty() && bare.isRunning())
        {
            connectFloor (options);
            std::this_thread::sleep_for (std::chrono::seconds (3));

            std::set<int> engineThreads;
            for (const auto& [tid, sample] : benchsupport::sampleThreads (::getpid()))
                if (before.count (tid) == 0)
                    engineThreads.insert (tid);
            std::vector<ThreadFigure> figures, floorFigures;
            for (auto _ : state)
                state.SetIterationTime (measureWindow (::getpid(), bare.processId(), figures, floorFigures));
            std::erase_if (figures, [&] (const ThreadFigure& f) { return engineThreads.count (f.tid) == 0; });
            const double floorCallback = busiestRealTime (floorFigures), busiestRt = busiestRealTime (figures);
            const double audio = total (figures), floorAll = total (floorFigures);
            std::printf ("\n== software_clock_engine, period %d: engine threads %.3f %% (floor: jack_thru %.3f %%, "
                         "its callback %.3f %%)\n",
                         period, audio, floorAll, floorCallback);
            printFigures ("engine threads (tid, name, rt, cpu, wakes)", figures);
            printFigures ("jack_thru threads", floorFigures);
            std::fflush (stdout);
            audioCounters (state, audio, floorAll, busiestRt, floorCallback);
        }
        engine.closeDevices();
    }
    if (error.isNotEmpty())
        state.SkipWithError (("the engine did not open: " + error).toRawUTF8());
    else if (! bare.isRunning())
        state.SkipWithError ("jack_thru did not start");
    ::kill (bare.processId(), SIGTERM);
    if (! bare.wait (5000))
        bare.kill();
    jackd.stop();
    fs::remove_all (root);
}

void programArguments (benchmark::internal::Benchmark* b)
{
    b->ArgNames ({ "case", "period" });
    for (int i = 0; i < (int) std::size (cases); ++i)
        for (int period : { 128, 256 })
            b->Args ({ i, period });
}

} // namespace

BENCHMARK (BM_Program)->Apply (programArguments)->Iterations (1)->UseManualTime()->Unit (benchmark::kSecond);
BENCHMARK (BM_SoftwareClockEngine)
    ->ArgName ("period")
    ->Arg (128)
    ->Arg (256)
    ->Iterations (1)
    ->UseManualTime()
    ->Unit (benchmark::kSecond);
