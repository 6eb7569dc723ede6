/*
 * Two threads share this object: the test's thread opens the client, connects ports and reads
 * results, while JACK runs process on its own thread. The constructor opens the client, registers
 * the ports and activates it; from then on each cycle writes the sine and adds the first input to
 * running totals. Those totals are atomics that the getters turn into peak, RMS and frequency. A
 * reset is only a flag the callback picks up, so the callback stays the sole writer of the totals.
 * Check ok() before connecting or querying ports, as those calls use the client unchecked.
 */
#pragma once

// A JACK client of a test's own: plays a tone on its outputs and measures what
// arrives at its first input. Test-only helper.

#include <jack/jack.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

namespace testsupport
{

constexpr float toneAmplitude = 0.5f;
constexpr double toneHz = 1000.0;

// A client of the test's own: plays the tone on its outputs and measures
// what arrives at its inputs.
class JackProbe
{
public:
    JackProbe (const std::string& server, const char* clientName, int numInputs, int numOutputs)
    {
        jack_status_t status {};
        // A failed open is retried up to 19 times with 50 ms before each retry, about 950 ms of
        // sleeping at most. JackNoStartServer makes a try fail when no server runs instead of
        // launching one.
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
        // Ports and callback are in place before activation, because process may run from then on
        // and walks both vectors without a lock.
        jack_set_process_callback (client, &JackProbe::process, this);
        jack_activate (client);
    }

    ~JackProbe()
    {
        if (client != nullptr)
        {
            // Deactivating first ends the cycles, so process no longer uses this object while it
            // is torn down.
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

    // Connects two ports of any clients; true when they are connected.
    bool connect (const char* source, const char* destination)
    {
        const int result = jack_connect (client, source, destination);
        // EEXIST means the two ports were connected already, which serves the caller just as well.
        return result == 0 || result == EEXIST;
    }

    std::string describe() const
    {
        std::string text;
        if (const char** names = jack_get_ports (client, nullptr, nullptr, 0))
        {
            for (auto** n = names; *n != nullptr; ++n)
            {
                text += std::string (*n) + " ->";
                // The "all" variant also lists connections of ports that belong to other clients,
                // which this dump of the whole server needs.
                if (const char** c = jack_port_get_all_connections (client, jack_port_by_name (client, *n)))
                {
                    for (auto** k = c; *k != nullptr; ++k)
                        text += " " + std::string (*k);
                    jack_free (c);
                }
                text += "\n";
            }
            jack_free (names);
        }
        return text;
    }

    // The server's id of a client, empty while there is none; a client opened anew gets a new one.
    std::string clientId (const char* name) const
    {
        std::string id;
        if (char* uuid = jack_get_uuid_for_client_name (client, name))
        {
            id = uuid;
            jack_free (uuid);
        }
        return id;
    }

    bool connected (const char* source, const char* destination) const
    {
        auto* port = jack_port_by_name (client, source);
        // An unknown source name counts as not connected.
        return port != nullptr && jack_port_connected_to (port, destination) != 0;
    }

    // Starts a fresh measurement of the first input.
    void resetMeasurement() { resetRequested.store (true); }
    float peak() const { return peakValue.load(); }
    std::int64_t framesMeasured() const { return frames.load(); }
    double rms() const
    {
        const auto n = frames.load();
        // An undisturbed tone of amplitude 0.5 gives 0.5 / sqrt(2), about 0.354; before anything
        // is measured the result is 0.
        return n > 0 ? std::sqrt (sumSquares.load() / (double) n) : 0.0;
    }
    double frequency() const
    {
        const auto n = frames.load();
        // Upward zero crossings per second, assuming a 48000 Hz server: 500 crossings in 24000
        // frames give 1000 Hz.
        return n > 0 ? crossings.load() * 48000.0 / (double) n : 0.0;
    }

private:
    static int process (jack_nframes_t n, void* arg)
    {
        auto& p = *static_cast<JackProbe*> (arg);
        for (auto* port : p.outs)
        {
            auto* out = static_cast<float*> (jack_port_get_buffer (port, n));
            // Each output starts from the same phase, so all of them carry identical samples; the
            // shared phase moves on once, after the loop.
            double ph = p.phase;
            for (jack_nframes_t k = 0; k < n; ++k)
            {
                out[k] = toneAmplitude * (float) std::sin (ph);
                ph += 2.0 * M_PI * toneHz / 48000.0;
            }
        }
        // Wrapped to one turn so it stays small over long runs. A cycle of the tone is 48 frames,
        // so a 128-frame block moves the phase by 2 2/3 turns and keeps 2/3.
        p.phase = std::fmod (p.phase + 2.0 * M_PI * toneHz / 48000.0 * n, 2.0 * M_PI);

        if (p.ins.empty())
            return 0;
        // Old totals stay readable until this point in the next cycle, so a reset takes effect
        // only once the callback has run.
        if (p.resetRequested.exchange (false))
        {
            p.peakValue = 0.0f;
            p.sumSquares = 0.0;
            p.frames = 0;
            p.crossings = 0;
        }
        const auto* in = static_cast<const float*> (jack_port_get_buffer (p.ins[0], n));
        // The totals are worked on in locals and stored once per block, not once per sample.
        float peak = p.peakValue.load();
        double sum = p.sumSquares.load();
        int crossings = p.crossings.load();
        for (jack_nframes_t k = 0; k < n; ++k)
        {
            peak = std::max (peak, std::abs (in[k]));
            sum += (double) in[k] * in[k];
            // Only a step from zero or below to above zero counts, so a sine adds one per cycle.
            // The last sample is carried between blocks, so a crossing on a block border is
            // counted too.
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
    // phase and last belong to the callback alone, so they need no atomics.
    double phase = 0.0;
    float last = 0.0f;
    std::atomic<bool> resetRequested { true };
    std::atomic<float> peakValue { 0.0f };
    std::atomic<double> sumSquares { 0.0 };
    std::atomic<std::int64_t> frames { 0 };
    std::atomic<int> crossings { 0 };
};

} // namespace testsupport
