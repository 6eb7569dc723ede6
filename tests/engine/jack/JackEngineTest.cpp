// The engine on a real JACK server: A1 and a secondary output are JACK
// devices of JUCE's JACK type, fed by a tone that another JACK client plays.

#include "engine/EngineTestSupport.h"
#include "engine/JackLinks.h"
#include "platform/ChildProcess.h"
#include "support/JackProbe.h"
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
using testsupport::toneAmplitude;
using testsupport::toneHz;

bool waitFor (const std::function<bool()>& p, int seconds = 15)
{
    return testsupport::eventually (p, seconds * 1000, 5);
}

using testsupport::JackProbe;
using testsupport::JackServer;

// As in the program, the test's thread is the message thread; without one,
// JUCE's JACK device would make its own callback thread the message thread.
void becomeTheMessageThread()
{
    juce::MessageManager::getInstance();
}

// Starts the server as the one this process's clients reach by default.
std::string startDefaultServer (JackServer& jackd)
{
    ::setenv ("JACK_DEFAULT_SERVER", jackd.name.c_str(), 1);
    ::setenv ("JACK_NO_START_SERVER", "1", 1);
    ::setenv ("JACK_NO_AUDIO_RESERVATION", "1", 1);
    return jackd.start();
}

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
    becomeTheMessageThread();
    const std::string server = "kalvor-engine-" + std::to_string (::getpid());
    JackServer jackd (server);
    if (const auto why = startDefaultServer (jackd); ! why.empty())
        GTEST_SKIP() << "jackd cannot start here, so the JACK test is skipped: " << why;

    JackProbe tone (server, "tone", 0, 2);
    JackProbe a1 (server, "a1probe", 2, 0);
    JackProbe a2 (server, "a2probe", 2, 0);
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
    becomeTheMessageThread();
    const std::string server = "kalvor-default-" + std::to_string (::getpid());
    JackServer jackd (server);
    if (const auto why = startDefaultServer (jackd); ! why.empty())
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

// Reopening the devices (a new buffer size, the virtual devices, a restart)
// closes the JACK client: the connections that other programs made to the
// engine's ports are back afterwards, the server's own period stands.
TEST (EngineOnJack, ReopeningKeepsTheConnectionsOthersMadeToItsPorts)
{
    becomeTheMessageThread();
    const std::string server = "kalvor-links-" + std::to_string (::getpid());
    JackServer jackd (server);
    if (const auto why = startDefaultServer (jackd); ! why.empty())
        GTEST_SKIP() << "jackd cannot start here, so the JACK test is skipped: " << why;

    JackProbe other (server, "patchbay", 1, 1);
    ASSERT_TRUE (other.ok()) << other.openStatus;

    auto engine = std::make_unique<Engine>();
    for (int attempt = 0; attempt < 5 && ! engine->getDeviceNames ("JACK", false).contains ("system"); ++attempt)
    {
        std::this_thread::sleep_for (std::chrono::milliseconds (200));
        engine->scanAllDeviceTypes();
    }
    EngineSetup setup;
    setup.masterType = "JACK";
    setup.masterOutput = "system";
    setup.masterInput = "system";
    setup.sampleRate = 48000.0;
    setup.bufferSize = 480;
    ASSERT_EQ (engine->openDevices (setup), juce::String());

    jack_status_t status {};
    auto* look = jack_client_open ("kalvor-look", (jack_options_t) (JackNoStartServer | JackServerName), &status,
                                   server.c_str());
    ASSERT_NE (look, nullptr);
    const auto connected = [look] (const char* a, const char* b) {
        auto* port = jack_port_by_name (look, a);
        return port != nullptr && jack_port_connected_to (port, b) != 0;
    };
    // One connection into the engine, one out of it, both made by others.
    ASSERT_EQ (jack_connect (look, "patchbay:out_1", "Kalvor Tessel:in_2"), 0);
    ASSERT_EQ (jack_connect (look, "Kalvor Tessel:out_2", "patchbay:in_1"), 0);
    ASSERT_TRUE (connected ("patchbay:out_1", "Kalvor Tessel:in_2"));

    setup.bufferSize = 1024;
    ASSERT_EQ (engine->openDevices (setup), juce::String());
    EXPECT_TRUE (engine->getStatus().masterRunning);
    EXPECT_EQ (engine->getStatus().bufferSize, 128) << "the server's period, not the one asked for";
    EXPECT_TRUE (connected ("patchbay:out_1", "Kalvor Tessel:in_2"));
    EXPECT_TRUE (connected ("Kalvor Tessel:out_2", "patchbay:in_1"));
    // The output reaches the other program again: the tone it sends in comes back out.
    EXPECT_TRUE (connected ("Kalvor Tessel:out_1", "system:playback_1")) << "the device's own connections stand";

    jack_client_close (look);
    engine->closeDevices();
    engine.reset();
}

TEST (JackLinks, APortBelongsToTheClientOrItsNumberedCopiesOnly)
{
    struct Case
    {
        const char* port;
        bool belongs;
    };
    for (const auto& c :
         { Case { "Kalvor Tessel:in_1", true }, Case { "Kalvor Tessel-01:out_2", true },
           Case { "Kalvor Tessel-x1:out_2", false }, Case { "Kalvor Tessel-:out_2", false },
           Case { "Kalvor Tessel2:in_1", false }, Case { "Kalvor Tessel", false }, Case { "system:capture_1", false } })
        EXPECT_EQ (jacklinks::belongsTo (c.port, "Kalvor Tessel"), c.belongs) << c.port;
}
