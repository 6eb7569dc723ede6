/*
 * Runs a private PulseAudio server, plays known tones into it and measures which of them a capture
 * delivered. PulseServer's constructor sets environment variables for the whole test process, and
 * clients find the server through them, so it must come before the players and captures. Program
 * plays a file made by makeTone from outside the test's process tree, while OwnPlayer plays from
 * within it. playsSound tells when a stream has reached the server; Listener then keeps what a
 * device delivers, for amplitudeAt and peakOf to judge.
 */
#pragma once

// A PulseAudio server of the test's own (own runtime folder, a null sink) and
// programs that play tones into it, started so that they are not children of
// the test process: the mixer's own process tree is left out of the
// whole-system capture, and real programs are not the mixer's children.

#include "platform/Process.h"
#include "platform/ProcessLoopback.h"
#include "support/Child.h"

#include <juce_audio_devices/juce_audio_devices.h>
#include <pulse/simple.h>

#include <atomic>
#include <cmath>
#include <complex>
#include <csignal>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace appcaptest
{

namespace fs = std::filesystem;

// Judged by whether the listing succeeds, not by its ids: a server with no streams has answered
// too.
inline bool serverAnswers()
{
    std::vector<std::uint32_t> ids;
    return platform::ProcessLoopback::listSessionProcessIds (ids, 500);
}

// Owns at most one server process, with pid -1 meaning none. start() may follow stop(), and the
// new server uses the same socket path, so clients find it again.
class PulseServer
{
public:
    explicit PulseServer (std::string dir) : folder (std::move (dir))
    {
        fs::create_directories (folder + "/runtime");
        fs::create_directories (folder + "/state");
        // Replaces the mode, dropping the group and other bits that the umask may have left.
        fs::permissions (folder + "/runtime", fs::perms::owner_all, fs::perm_options::replace);
        // With autospawn on, a client that finds no server could start one itself, which would
        // spoil the tests that stop the server.
        std::ofstream (folder + "/client.conf") << "autospawn = no\n";
        ::setenv ("HOME", folder.c_str(), 1);
        ::setenv ("XDG_RUNTIME_DIR", folder.c_str(), 1);
        ::setenv ("PULSE_RUNTIME_PATH", (folder + "/runtime").c_str(), 1);
        ::setenv ("PULSE_STATE_PATH", (folder + "/state").c_str(), 1);
        ::setenv ("PULSE_CLIENTCONFIG", (folder + "/client.conf").c_str(), 1);
        ::setenv ("PULSE_SERVER", ("unix:" + folder + "/native").c_str(), 1);
    }

    ~PulseServer() { stop (SIGKILL); }

    // Starts the server and waits until it answers.
    bool start()
    {
        // -n skips the default startup script, so the modules asked for are the two given with -L.
        // Without daemonizing, the spawned pid stays the server's own, which the signals and
        // waitpid depend on. An idle time of -1 keeps it running with no clients.
        std::vector<std::string> args { "/usr/bin/pulseaudio",
                                        "-n",
                                        "--daemonize=no",
                                        "--exit-idle-time=-1",
                                        "--use-pid-file=no",
                                        "--realtime=no",
                                        "--high-priority=no",
                                        "--log-target=stderr",
                                        "-L",
                                        "module-null-sink sink_name=kalvor_prova rate=48000",
                                        "-L",
                                        "module-native-protocol-unix socket=" + folder + "/native" };
        // Holds pointers into args, so args must stay unchanged until the spawn is done.
        std::vector<char*> argv;
        for (auto& a : args)
            argv.push_back (a.data());
        argv.push_back (nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init (&actions);
        // Opened for appending, so a restart within one test keeps the first run's log.
        posix_spawn_file_actions_addopen (&actions, STDOUT_FILENO, (folder + "/server.log").c_str(),
                                          O_WRONLY | O_CREAT | O_APPEND, 0600);
        posix_spawn_file_actions_adddup2 (&actions, STDOUT_FILENO, STDERR_FILENO);
        if (posix_spawn (&pid, argv[0], &actions, nullptr, argv.data(), environ) != 0)
            pid = -1;
        posix_spawn_file_actions_destroy (&actions);
        // A successful spawn says just that the process exists; the socket appears later, so the
        // server is polled.
        return pid > 0 && testsupport::eventually (serverAnswers, 20000);
    }

    // Continues the process before signalling it, since a paused one would not act on SIGTERM. If
    // it is still there after ten seconds it is killed and reaped.
    void stop (int sig = SIGTERM)
    {
        // Also guards the signals: kill with pid -1 would reach every process the user may signal,
        // and with 0 the test's own group.
        if (pid <= 0)
            return;
        ::kill (pid, SIGCONT);
        ::kill (pid, sig);
        int status = 0;
        if (! waitFor (10000))
        {
            ::kill (pid, SIGKILL);
            ::waitpid (pid, &status, 0);
        }
        // Makes a second stop(), such as the destructor's, do nothing.
        pid = -1;
    }

    void pause() { ::kill (pid, SIGSTOP); }
    void resume() { ::kill (pid, SIGCONT); }

    const std::string folder;

private:
    bool waitFor (int ms)
    {
        int status = 0;
        // WNOHANG gives 0 while the server runs, its pid once reaped and -1 on error, so an error
        // ends the wait as well.
        return testsupport::eventually ([&] { return ::waitpid (pid, &status, WNOHANG) != 0; }, ms, 10);
    }

    pid_t pid = -1;
};

// A stereo 16-bit WAV file of a sine made by sox.
inline std::string makeTone (const std::string& folder, double hz, double seconds = 60.0)
{
    // Named by the whole hertz: 523.0 gives ton-523.wav, and 523.5 would give the same file.
    const auto file = folder + "/ton-" + std::to_string ((int) hz) + ".wav";
    // The volume sets the peak at 0.3, which the hearing thresholds of the tests build on.
    testsupport::Child sox ({ "/usr/bin/sox", "-n", "-r", "48000", "-c", "2", "-b", "16", file, "synth",
                              std::to_string (seconds), "sine", std::to_string (hz), "vol", "0.3" });
    sox.wait (30000);
    return file;
}

// A player program under a file name of its own, detached from the test
// process (its parent is whoever adopts orphans).
class Program
{
public:
    Program (const std::string& folder, const std::string& fileName, const std::string& wavFile)
    {
        const auto exe = folder + "/" + fileName;
        // copy_file throws if the target exists, so a second program of the same name reuses the
        // copy.
        if (! fs::exists (exe))
        {
            fs::copy_file ("/usr/bin/pacat", exe);
            fs::permissions (exe, fs::perms::owner_all);
        }
        launch ({ exe, "--playback", "--file-format=wav", "--latency-msec=20", wavFile });
    }

    // A program that plays through a child process of another name.
    Program (const std::string& folder, const std::string& fileName, const std::string& wavFile, bool)
    {
        const auto shell = folder + "/" + fileName;
        if (! fs::exists (shell))
        {
            fs::copy_file ("/bin/dash", shell);
            fs::permissions (shell, fs::perms::owner_all);
        }
        // The closing "true" keeps the shell alive as parent: a shell may exec its last command in
        // its own place, and then there would be no child process to find.
        launch ({ shell, "-c", "/usr/bin/pacat --playback --file-format=wav " + wavFile + "; true" });
    }

    ~Program() { stop(); }

    // For a shell program this is the shell's id, not that of the child that plays.
    std::uint32_t processId() const { return (std::uint32_t) pid; }

    void stop()
    {
        if (pid <= 0)
            return;
        // The child of a shell program goes with it.
        for (const auto& p : std::filesystem::directory_iterator ("/proc"))
        {
            const auto name = p.path().filename().string();
            // Folders in /proc with purely numeric names are processes; the rest is skipped.
            if (name.find_first_not_of ("0123456789") != std::string::npos)
                continue;
            std::ifstream stat (p.path() / "stat");
            std::string line;
            std::getline (stat, line);
            // The name in parentheses may itself contain ')', so the last one counts. In "123
            // (a.exe) S 77" the parent id starts four characters after it, past the state letter.
            const auto close = line.rfind (')');
            if (close != std::string::npos && std::atoi (line.c_str() + close + 4) == pid)
                ::kill (std::stoi (name), SIGKILL);
        }
        ::kill (pid, SIGKILL);
        // The program is not a child of the test, so waitpid can't be used and its end is polled
        // instead.
        testsupport::eventually ([this] { return ! platform::Process::isAlive (pid); }, 10000);
        pid = -1;
    }

private:
    // Forks twice: the middle process exits at once, so the program is orphaned and adopted
    // elsewhere. Its id is known to the middle process alone and comes back through the pipe.
    void launch (std::vector<std::string> args)
    {
        // Built before the fork, as the forked child of a threaded process should keep to
        // async-signal-safe calls.
        std::vector<char*> argv;
        for (auto& a : args)
            argv.push_back (a.data());
        argv.push_back (nullptr);
        int p[2];
        // Close-on-exec keeps the pipe out of the started program. On failure pid stays -1 and
        // stop() has nothing to do.
        if (::pipe2 (p, O_CLOEXEC) != 0)
            return;
        const int devNull = ::open ("/dev/null", O_RDWR | O_CLOEXEC);
        const pid_t middle = ::fork();
        if (middle == 0)
        {
            const pid_t child = ::fork();
            if (child == 0)
            {
                ::dup2 (devNull, STDIN_FILENO);
                ::dup2 (devNull, STDOUT_FILENO);
                ::dup2 (devNull, STDERR_FILENO);
                ::execv (argv[0], argv.data());
                ::_exit (127);
            }
            // If the second fork failed this sends -1, which the test's side then holds as "no
            // program".
            [[maybe_unused]] auto n = ::write (p[1], &child, sizeof (child));
            ::_exit (0);
        }
        ::close (p[1]);
        if (middle > 0)
        {
            // Blocks until the id arrives. The test's own write end is closed by now, so a middle
            // process that dies early gives end of file instead of a hang.
            if (::read (p[0], &pid, sizeof (pid)) != (ssize_t) sizeof (pid))
                pid = -1;
            int status = 0;
            ::waitpid (middle, &status, 0);
        }
        ::close (p[0]);
        ::close (devNull);
    }

    pid_t pid = -1;
};

// Whether the server has a playback stream of this process.
inline bool playsSound (std::uint32_t processId)
{
    std::vector<std::uint32_t> ids;
    platform::ProcessLoopback::listSessionProcessIds (ids, 1000);
    return std::find (ids.begin(), ids.end(), processId) != ids.end();
}

// The test process itself playing a tone, as the mixer's own output would.
class OwnPlayer
{
public:
    explicit OwnPlayer (double hz)
    {
        thread = std::thread ([this, hz] {
            const pa_sample_spec spec { PA_SAMPLE_FLOAT32LE, 48000, 2 };
            int error = 0;
            // A null server name makes the library use its default, here the one from
            // PULSE_SERVER.
            auto* s = pa_simple_new (nullptr, "Kalvor Tessel", PA_STREAM_PLAYBACK, nullptr, "kendi", &spec, nullptr,
                                     nullptr, &error);
            // playing stays false, so a test that waits for it times out and fails there.
            if (s == nullptr)
                return;
            std::vector<float> block (960);
            std::uint64_t phase = 0;
            while (! done.load())
            {
                // 480 stereo frames fill the 960 floats, 10 ms at 48000 Hz. phase runs on across
                // blocks, so the sine has no jump at their edges.
                for (size_t i = 0; i < 480; ++i, ++phase)
                    block[2 * i] = block[2 * i + 1] =
                        (float) (0.3 * std::sin (2.0 * M_PI * hz * (double) phase / 48000.0));
                // The write blocks while the server's buffer is full, and that paces the loop.
                if (pa_simple_write (s, block.data(), block.size() * sizeof (float), &error) < 0)
                    break;
                playing.store (true);
            }
            pa_simple_free (s);
        });
    }
    ~OwnPlayer()
    {
        // The join waits for a write in progress, so the player should go while the server still
        // answers.
        done.store (true);
        thread.join();
    }
    std::atomic<bool> playing { false };

private:
    std::atomic<bool> done { false };
    std::thread thread;
};

// The amplitude of one frequency in a stretch of sound (Goertzel).
inline double amplitudeAt (const std::vector<float>& x, double hz, double rate = 48000.0)
{
    if (x.empty())
        return 0.0;
    std::complex<double> sum = 0.0;
    for (size_t i = 0; i < x.size(); ++i)
        sum += (double) x[i] * std::polar (1.0, -2.0 * M_PI * hz * (double) i / rate);
    // The factor 2 / N turns the sum into the sine's peak: a 0.3 tone filling the stretch gives
    // about 0.3, and one filling half of it about 0.15.
    return 2.0 * std::abs (sum) / (double) x.size();
}

// An empty stretch gives 0, the same as silence.
inline float peakOf (const std::vector<float>& x)
{
    float p = 0.0f;
    for (auto v : x)
        p = std::max (p, std::abs (v));
    return p;
}

// What a device delivers, its last quarter second kept.
class Listener : public juce::AudioIODeviceCallback
{
public:
    void audioDeviceIOCallbackWithContext (const float* const* inputs, int numInputs, float* const*, int,
                                           int numSamples, const juce::AudioIODeviceCallbackContext&) override
    {
        // The device calls this from its own thread while the test reads through last() and
        // delivered().
        const std::lock_guard<std::mutex> guard (lock);
        if (numInputs > 0)
            kept.insert (kept.end(), inputs[0], inputs[0] + numSamples);
        // Trimmed in large steps, not on each call: past 48000 samples it is cut back to the
        // newest 12000, the most that last() returns.
        if (kept.size() > 48000)
            kept.erase (kept.begin(), kept.end() - 12000);
        // Counted even when there are no inputs, and not lowered by the trimming.
        frames += numSamples;
    }
    void audioDeviceAboutToStart (juce::AudioIODevice*) override {}
    void audioDeviceStopped() override {}

    std::vector<float> last()
    {
        const std::lock_guard<std::mutex> guard (lock);
        // Gives fewer than 12000 samples until that many have arrived, and an empty vector before
        // the first block.
        return std::vector<float> (kept.end() - (long) std::min<size_t> (12000, kept.size()), kept.end());
    }

    std::int64_t delivered()
    {
        const std::lock_guard<std::mutex> guard (lock);
        return frames;
    }

private:
    std::mutex lock;
    std::vector<float> kept;
    std::int64_t frames = 0;
};

} // namespace appcaptest
