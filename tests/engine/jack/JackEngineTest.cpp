// The engine on a real JACK server: A1 and a secondary output are JACK
// devices of JUCE's JACK type, fed by a tone that another JACK client plays.

#include "engine/EngineTestSupport.h"
#include "platform/ChildProcess.h"
#include "support/JackServer.h"
#include "support/Wait.h"

#include <gtest/gtest.h>
#include <jack/jack.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <sstream>
#include <pthread.h>
#include <signal.h>
#include <thread>
#include <unistd.h>

using namespace bramo;

namespace
{
constexpr float toneAmplitude = 0.5f;
constexpr double toneHz = 1000.0;

bool waitFor (const std::function<bool()>& p, int seconds = 15)
{
    return testsupport::eventually (p, seconds * 1000, 5);
}

using testsupport::JackServer;

// A client of the test's own: plays the tone on its outputs and measures
// what arrives at its inputs.
class Probe
{
public:
    Probe (const std::string& server, const char* clientName, int numInputs, int numOutputs)
    {
        jack_status_t status {};
        for (int attempt = 0; attempt < 20 && client == nullptr; ++attempt)
        {
            if (attempt > 0)
                std::this_thread::sleep_for (std::chrono::milliseconds (50));
            client = jack_client_open (clientName, (jack_options_t) (JackNoStartServer | JackServerName), &status,
                                       server.c_str());
        }
        openStatus = (int) status;
        if (client == nullptr)
            return;
        for (int i = 0; i < numInputs; ++i)
            ins.push_back (jack_port_register (client, ("in_" + std::to_string (i + 1)).c_str(),
                                               JACK_DEFAULT_AUDIO_TYPE, JackPortIsInput, 0));
        for (int i = 0; i < numOutputs; ++i)
            outs.push_back (jack_port_register (client, ("out_" + std::to_string (i + 1)).c_str(),
                                                JACK_DEFAULT_AUDIO_TYPE, JackPortIsOutput, 0));
        jack_set_process_callback (client, &Probe::process, this);
        jack_activate (client);
    }

    ~Probe()
    {
        if (client != nullptr)
        {
            jack_deactivate (client);
            jack_client_close (client);
        }
    }

    bool ok() const { return client != nullptr; }

    // Ports connected to the first input, for diagnostics.
    std::string connections() const
    {
        if (ins.empty())
            return {};
        std::string text;
        if (const char** ports = jack_port_get_connections (ins[0]))
        {
            for (auto** p = ports; *p != nullptr; ++p)
                text += std::string (*p) + " ";
            jack_free (ports);
        }
        return text;
    }
    int openStatus = 0;

    // Starts a fresh measurement of the first input.
    void resetMeasurement() { resetRequested.store (true); }
    float peak() const { return peakValue.load(); }
    double rms() const
    {
        const auto n = frames.load();
        return n > 0 ? std::sqrt (sumSquares.load() / (double) n) : 0.0;
    }
    double frequency() const
    {
        const auto n = frames.load();
        return n > 0 ? crossings.load() * 48000.0 / (double) n : 0.0;
    }

private:
    static int process (jack_nframes_t n, void* arg)
    {
        auto& p = *static_cast<Probe*> (arg);
        for (auto* port : p.outs)
        {
            auto* out = static_cast<float*> (jack_port_get_buffer (port, n));
            double ph = p.phase;
            for (jack_nframes_t k = 0; k < n; ++k)
            {
                out[k] = toneAmplitude * (float) std::sin (ph);
                ph += 2.0 * M_PI * toneHz / 48000.0;
            }
        }
        p.phase = std::fmod (p.phase + 2.0 * M_PI * toneHz / 48000.0 * n, 2.0 * M_PI);

        if (p.ins.empty())
            return 0;
        if (p.resetRequested.exchange (false))
        {
            p.peakValue = 0.0f;
            p.sumSquares = 0.0;
            p.frames = 0;
            p.crossings = 0;
        }
        const auto* in = static_cast<const float*> (jack_port_get_buffer (p.ins[0], n));
        float peak = p.peakValue.load();
        double sum = p.sumSquares.load();
        int crossings = p.crossings.load();
        for (jack_nframes_t k = 0; k < n; ++k)
        {
            peak = std::max (peak, std::abs (in[k]));
            sum += (double) in[k] * in[k];
            if (p.last <= 0.0f && in[k] > 0.0f)
                ++crossings;
            p.last = in[k];
        }
        p.peakValue = peak;
        p.sumSquares = sum;
        p.crossings = crossings;
        p.frames += (std::int64_t) n;
        return 0;
    }

    jack_client_t* client = nullptr;
    std::vector<jack_port_t*> ins, outs;
    double phase = 0.0;
    float last = 0.0f;
    std::atomic<bool> resetRequested { true };
    std::atomic<float> peakValue { 0.0f };
    std::atomic<double> sumSquares { 0.0 };
    std::atomic<std::int64_t> frames { 0 };
    std::atomic<int> crossings { 0 };
};

// Remembers which threads call the engine's time source, without locking.
struct ThreadLog
{
    static constexpr int slots = 16;
    std::atomic<pthread_t> ids[slots] {};
    std::atomic<int> used { 0 };

    void note() noexcept
    {
        const auto self = pthread_self();
        const int n = std::min (used.load(), slots);
        for (int i = 0; i < n; ++i)
            if (pthread_equal (ids[i].load(), self))
                return;
        const int slot = used.fetch_add (1);
        if (slot < slots)
            ids[slot].store (self);
    }

    bool contains (pthread_t t) const
    {
        for (int i = 0; i < std::min (used.load(), slots); ++i)
            if (pthread_equal (ids[i].load(), t))
                return true;
        return false;
    }
};
} // namespace

TEST (EngineOnJack, ToneReachesA1AndTheSecondaryOutputHoldsItsFill)
{
    // As in the program, this thread is the message thread; without one, JUCE's
    // JACK device would make its own callback thread the message thread.
    juce::MessageManager::getInstance();
    const std::string server = "kalvor-engine-" + std::to_string (::getpid());
    ::setenv ("JACK_DEFAULT_SERVER", server.c_str(), 1);
    ::setenv ("JACK_NO_START_SERVER", "1", 1);
    ::setenv ("JACK_NO_AUDIO_RESERVATION", "1", 1);

    JackServer jackd (server);
    if (const auto why = jackd.start(); ! why.empty())
        GTEST_SKIP() << "jackd cannot start here, so the JACK test is skipped: " << why;

    Probe tone (server, "tone", 0, 2);
    Probe a1 (server, "a1probe", 2, 0);
    Probe a2 (server, "a2probe", 2, 0);
    ASSERT_TRUE (tone.ok() && a1.ok() && a2.ok())
        << "client status " << tone.openStatus << " " << a1.openStatus << " " << a2.openStatus << "\n"
        << jackd.process.output();

    auto engine = std::make_unique<Engine>();
    ASSERT_NE (engine->findDeviceType ("JACK"), nullptr);
    // Several JACK servers of one user on a busy machine (other test runs)
    // sometimes refuse a client for a moment; such a refusal is retried a few
    // times, as a user would press retry. The engine's own failure paths are
    // tested with device types of the tests' own.
    for (int attempt = 0; attempt < 5 && ! engine->getDeviceNames ("JACK", false).contains ("a1probe"); ++attempt)
    {
        std::this_thread::sleep_for (std::chrono::milliseconds (200));
        engine->scanAllDeviceTypes();
    }
    EXPECT_TRUE (engine->getDeviceNames ("JACK", false).contains ("a1probe"));
    EXPECT_TRUE (engine->getDeviceNames ("JACK", false).contains ("a2probe"));
    EXPECT_TRUE (engine->getDeviceNames ("JACK", true).contains ("tone"));

    ThreadLog threads;
    engine->clock = [&threads] {
        threads.note();
        return (double) juce::Time::getHighResolutionTicks() / (double) juce::Time::getHighResolutionTicksPerSecond();
    };

    EngineSetup setup;
    setup.masterType = "JACK";
    setup.masterOutput = "a1probe";
    setup.masterInput = "tone";
    setup.sampleRate = 48000.0;
    setup.bufferSize = 128;
    setup.sources[0].device = EngineSetup::masterDeviceName;
    setup.sources[0].channel = 0;
    setup.sources[0].stereo = true;
    setup.busDevices[1] = "a2probe";
    setup.busTypes[1] = "JACK";
    engine->strips[0].busMask = 1 | 2;
    const juce::String refusal = "No JACK client running";
    auto opened = engine->openDevices (setup);
    for (int attempt = 0; attempt < 5; ++attempt)
    {
        const bool refused = opened.contains (refusal)
                             || (engine->secondaryOuts.size() == 1 && engine->secondaryOuts[0]->lastError == refusal);
        if (! refused)
            break;
        std::this_thread::sleep_for (std::chrono::milliseconds (200));
        opened = engine->openDevices (setup);
    }
    ASSERT_EQ (opened, juce::String());

    EXPECT_FALSE (engine->clockMode);
    ASSERT_EQ (engine->secondaryOuts.size(), 1);
    auto* secondary = engine->secondaryOuts[0];
    ASSERT_NE (secondary->device, nullptr) << secondary->lastError;
    EXPECT_EQ (engine->outputStates[1].secondaryOutIndex, 0);

    auto status = engine->getStatus();
    EXPECT_TRUE (status.masterRunning);
    EXPECT_EQ (status.masterName, "a1probe");
    EXPECT_EQ (status.sampleRate, 48000.0);
    EXPECT_EQ (status.bufferSize, 128);
    EXPECT_EQ (status.activeInputs, 2);
    EXPECT_EQ (status.activeOutputs, 2);

    // The tone arrives at both outputs.
    ASSERT_TRUE (waitFor ([&] { return a1.peak() > 0.4f && a2.peak() > 0.4f; }))
        << "A1 peak " << a1.peak() << ", secondary peak " << a2.peak() << ", status error '"
        << engine->getStatus().errorText << "', secondary error '" << secondary->lastError << "', fill "
        << secondary->fifo.getFill() << ", underruns " << secondary->resampler.underruns.load() << ", connections "
        << a1.connections() << " / " << a2.connections() << "\n"
        << jackd.process.output();
    // Meanwhile the secondary's FIFO stays about its target fill and never
    // runs dry. A loaded machine may glitch a window, so the test measures in
    // windows of 300 ms until one is clean; a real fault spoils every window.
    bool clean = false;
    std::ostringstream last;
    for (int attempt = 0; attempt < 10 && ! clean; ++attempt)
    {
        a1.resetMeasurement();
        a2.resetMeasurement();
        const int underrunsBefore = secondary->resampler.underruns.load();
        int lowest = 1 << 30, highest = 0;
        for (int i = 0; i < 300; ++i)
        {
            const int fill = secondary->fifo.getFill();
            lowest = std::min (lowest, fill);
            highest = std::max (highest, fill);
            std::this_thread::sleep_for (std::chrono::milliseconds (1));
        }
        const int target = secondary->resampler.targetFill;
        const int underruns = secondary->resampler.underruns.load() - underrunsBefore;

        last.str ({});
        last << "fill " << lowest << ".." << highest << " for target " << target << ", underruns " << underruns;
        clean = underruns == 0 && lowest > 0 && highest < target + 4 * 128;
        for (auto* probe : { &a1, &a2 })
        {
            last << "; peak " << probe->peak() << " rms " << probe->rms() << " frequency " << probe->frequency();
            clean = clean && std::abs (probe->peak() - toneAmplitude) < 0.02f
                    && std::abs (probe->rms() - toneAmplitude / std::sqrt (2.0)) < 0.02
                    && std::abs (probe->frequency() - toneHz) < 20.0;
        }
        RecordProperty ("window" + std::to_string (attempt), last.str());
    }
    EXPECT_TRUE (clean) << last.str();

    // The master runs on JACK's threads, not on ours. (The dummy backend
    // falls behind the wall clock on a loaded machine, so its pace is not checked.)
    EXPECT_FALSE (threads.contains (pthread_self()));
    EXPECT_GE (threads.used.load(), 2); // the master's client and the secondary's
    EXPECT_GT (engine->clockEstimate.measuredRate.load(), 0.0);

    status = engine->getStatus();
    ASSERT_EQ (status.devices.size(), engine->secondaryIns.size() + 1);
    const auto& out = status.devices.getReference (status.devices.size() - 1);
    EXPECT_TRUE (out.ok) << out.errorText;
    EXPECT_EQ (out.label, "JACK: a2probe");
    EXPECT_EQ (out.sampleRate, 48000.0);

    engine->closeDevices();
    EXPECT_FALSE (engine->getStatus().masterRunning);
    engine.reset();
}

// A first start on a machine with a JACK server: the engine's default type is
// JACK while the server answers, its client carries the program's name, and
// without the server ALSA is the default again.
TEST (EngineOnJack, AnsweringServerIsTheDefaultTypeAndItsClientIsNamedAfterTheProgram)
{
    // As in the program, this thread is the message thread; without one, JUCE's
    // JACK device would make its own callback thread the message thread.
    juce::MessageManager::getInstance();
    const std::string server = "kalvor-default-" + std::to_string (::getpid());
    ::setenv ("JACK_DEFAULT_SERVER", server.c_str(), 1);
    ::setenv ("JACK_NO_START_SERVER", "1", 1);
    ::setenv ("JACK_NO_AUDIO_RESERVATION", "1", 1);

    JackServer jackd (server);
    if (const auto why = jackd.start(); ! why.empty())
        GTEST_SKIP() << "jackd cannot start here, so the JACK test is skipped: " << why;

    auto engine = std::make_unique<Engine>();
    for (int attempt = 0; attempt < 5 && engine->getDefaultDeviceTypeName() != "JACK"; ++attempt)
    {
        std::this_thread::sleep_for (std::chrono::milliseconds (200));
        engine->scanAllDeviceTypes();
    }
    ASSERT_EQ (engine->getDefaultDeviceTypeName(), "JACK")
        << engine->getDeviceNames ("JACK", false).joinIntoString (", ");
    ASSERT_TRUE (engine->getDeviceNames ("JACK", false).contains ("system"));

    EngineSetup setup;
    setup.masterType = engine->getDefaultDeviceTypeName();
    setup.masterOutput = "system";
    setup.sampleRate = 48000.0;
    setup.bufferSize = 480; // the default setup's size; JACK keeps its own period
    auto opened = engine->openDevices (setup);
    for (int attempt = 0; attempt < 5 && opened.contains ("No JACK client running"); ++attempt)
    {
        std::this_thread::sleep_for (std::chrono::milliseconds (200));
        opened = engine->openDevices (setup);
    }
    ASSERT_EQ (opened, juce::String());
    EXPECT_TRUE (engine->getStatus().masterRunning);

    // The engine's ports, as every patchbay shows them.
    jack_status_t status {};
    auto* client = jack_client_open ("kalvor-look", (jack_options_t) (JackNoStartServer | JackServerName), &status,
                                     server.c_str());
    ASSERT_NE (client, nullptr);
    std::vector<std::string> ports;
    if (const char** names = jack_get_ports (client, nullptr, nullptr, 0))
    {
        for (auto** p = names; *p != nullptr; ++p)
            ports.push_back (*p);
        jack_free (names);
    }
    jack_client_close (client);
    std::string all;
    for (const auto& p : ports)
        all += p + " ";
    EXPECT_NE (std::find (ports.begin(), ports.end(), "Kalvor Tessel:out_1"), ports.end()) << all;
    EXPECT_EQ (all.find ("JUCEJack"), std::string::npos) << all;

    engine->closeDevices();
    jackd.stop();
    engine->scanAllDeviceTypes();
    EXPECT_EQ (engine->getDefaultDeviceTypeName(), "ALSA");
}
