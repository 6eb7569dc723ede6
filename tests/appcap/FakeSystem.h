/*
 * Plays back process lists, results and packets set by a test to the capture worker, and records
 * the worker's calls with the fake time of most of them. activateAsync hands out an Activation,
 * which yields an Object, which yields a Client; these hold a reference back to one FakeSystem, so
 * they share its script and clock, and it must outlive them. ScriptedWorker ties such a system to
 * a worker, runs it on the calling thread and gathers the delivered blocks. A run ends from inside
 * now(), which raises the worker's stop flag once the clock reaches stopAt.
 */
#pragma once

// A scripted system for the capture thread: a process list and loopback
// client that the test fills, on a clock of its own that moves only when the
// thread sleeps or waits, so timings are exact and the run is deterministic.

#include "bridges/AppCaptureDevice.h"
#include "bridges/AppCaptureSystem.h"

#include <atomic>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

namespace appcaptest
{

namespace lb = platform::loopback;

// Both channels need the same length: getBuffer takes the frame count from left and indexes right
// with it.
struct Packet
{
    // A 16-bit client casts these without scaling, so 0.5 becomes 0 there; a script for it holds
    // values such as 16384.
    std::vector<float> left, right; // the frames, as the source holds them
    bool silentFlag = false;
    bool fail = false; // the packet query fails (the stream broke)
};

class FakeSystem : public bramo::appcap::CaptureSystem
{
public:
    // What the test scripts.
    bool available = true;
    // Gets the clock at each search, so a list can change during a run, for example by naming a
    // program once now reaches 3.0.
    std::function<std::vector<bramo::ProcessRecord> (double now)> processes = [] (double) {
        return std::vector<bramo::ProcessRecord>();
    };
    std::vector<std::uint32_t> sessions;
    bool sessionsListed = true;
    std::uint32_t own = 4242;
    // Fails the call itself, before an operation exists; activateResult below is what a completed
    // operation reports.
    lb::Result activateCall = lb::ok;
    // When false the handler is not told, waitForCompletion uses up its timeout, and
    // getActivateResult answers illegalCall.
    bool completes = true;
    lb::Result activateResult = lb::ok;
    // When false, getActivateResult can report success and still leave the object empty.
    bool givesObject = true;
    lb::Result queryResult = lb::ok;
    // The client picks floatInit or pcmInit by the format's isFloat, so a test can refuse float
    // and accept 16-bit.
    lb::Result floatInit = lb::ok, pcmInit = lb::ok, startResult = lb::ok;
    std::deque<Packet> packets;              // handed out one per wake-up
    // Left empty, the watched process counts as still running.
    std::function<bool (double now)> exited; // the watched process
    bool watchOpens = true;
    double stopAt = 1e9; // the thread is told to stop once the clock gets here
    std::atomic<bool>* stopFlag = nullptr;
    bool realPace = false; // sleeps also pass a little real time (threaded tests)

    // What the thread did.
    std::vector<double> searches, activations, watchesOpened;
    std::vector<std::uint32_t> activatedIds;
    std::vector<lb::Mode> modes;
    std::vector<lb::Format> formats;
    std::vector<std::int64_t> durations;

    bool loopbackAvailable() override { return available; }

    std::vector<bramo::ProcessRecord> listProcesses() override
    {
        searches.push_back (clock);
        return processes (clock);
    }

    std::uint32_t ownProcessId() override { return own; }

    bool listSessionProcessIds (std::vector<std::uint32_t>& ids) override
    {
        // On failure the ids are cleared too, so old ones can't pass for a result.
        ids = sessionsListed ? sessions : std::vector<std::uint32_t>();
        return sessionsListed;
    }

    lb::Result activateAsync (std::uint32_t processId, lb::Mode mode,
                              std::shared_ptr<bramo::appcap::CompletionHandler> handler,
                              std::unique_ptr<platform::LoopbackActivation>& operation) override
    {
        // Recorded before the failure check, so refused attempts are counted as well.
        activations.push_back (clock);
        activatedIds.push_back (processId);
        modes.push_back (mode);
        if (lb::failed (activateCall))
            return activateCall;
        operation = std::make_unique<Activation> (*this);
        // Completion arrives on the caller's thread before this call returns, so the operation has
        // to be set first.
        if (completes)
            handler->activateCompleted();
        return lb::ok;
    }

    bool waitForCompletion (bramo::appcap::CompletionHandler& handler, int timeoutMs) override
    {
        if (handler.isCompleted())
            return true;
        // A handler not completed by now won't be during the wait, so the whole timeout passes at
        // once: 2000 ms moves the clock by 2 s.
        advance (timeoutMs);
        return false;
    }

    std::unique_ptr<platform::ProcessWatch> openProcess (std::uint32_t) override
    {
        watchesOpened.push_back (clock);
        return watchOpens ? std::make_unique<Watch> (*this) : nullptr;
    }

    double now() override
    {
        // Reading the clock is what stops the run; code that loops without calling now() would not
        // see stopAt.
        if (clock >= stopAt && stopFlag != nullptr)
            stopFlag->store (true);
        return clock;
    }

    void sleepMs (int ms) override { advance (ms); }

    void advance (int ms)
    {
        // Summed as integers and then converted: a hundred sleeps of 10 ms give exactly 1.0, which
        // adding 0.01 a hundred times in doubles does not.
        clockMs += ms;
        clock = (double) clockMs / 1000.0;
        if (realPace)
            std::this_thread::sleep_for (std::chrono::milliseconds (1));
    }

    double clock = 0.0;
    std::int64_t clockMs = 0; // whole milliseconds, so that times add up exactly

private:
    struct Watch : platform::ProcessWatch
    {
        explicit Watch (FakeSystem& s) : system (s) {}
        bool hasExited() override { return system.exited != nullptr && system.exited (system.clock); }
        FakeSystem& system;
    };

    struct Client : platform::LoopbackClient
    {
        explicit Client (FakeSystem& s) : system (s) {}
        lb::Result initialize (const lb::Format& f, std::int64_t duration) override
        {
            system.formats.push_back (f);
            system.durations.push_back (duration);
            format = f;
            return f.isFloat ? system.floatInit : system.pcmInit;
        }
        lb::Result start() override { return system.startResult; }
        lb::Result stop() override { return lb::ok; }
        bool waitForEvent (int timeoutMs) override
        {
            // A waiting packet wakes the client without moving the clock. With the queue empty, or
            // the last wake-up's packet not taken, the wait times out and the clock moves by the
            // full timeout.
            if (! system.packets.empty() && ! woken)
            {
                woken = true;
                return true;
            }
            system.advance (timeoutMs);
            woken = false;
            return false;
        }
        lb::Result getNextPacketSize (std::uint32_t& frames) override
        {
            frames = 0;
            // Zero frames ends the worker's read loop; after a release woken is false, so the next
            // packet needs another wait.
            if (! woken || system.packets.empty())
                return lb::ok;
            if (system.packets.front().fail)
            {
                // Dropped here because a failed query gives the caller no buffer to release;
                // otherwise the same failure would repeat.
                system.packets.pop_front();
                return lb::deviceInvalidated;
            }
            frames = (std::uint32_t) system.packets.front().left.size();
            return lb::ok;
        }
        lb::Result getBuffer (const std::uint8_t*& data, std::uint32_t& frames, std::uint32_t& flags) override
        {
            // Needs a queued packet, so call it after getNextPacketSize gave a nonzero count.
            const auto& p = system.packets.front();
            frames = (std::uint32_t) p.left.size();
            // The samples are copied even with the silent flag, so a worker that ignored the flag
            // would deliver them.
            flags = p.silentFlag ? lb::bufferFlagSilent : 0;
            bytes.clear();
            for (size_t i = 0; i < p.left.size(); ++i)
            {
                if (format.isFloat)
                {
                    append (p.left[i]);
                    append (p.right[i]);
                }
                else
                {
                    append ((std::int16_t) p.left[i]);
                    append ((std::int16_t) p.right[i]);
                }
            }
            // Points into the client's own bytes, valid until the next getBuffer refills them.
            data = bytes.data();
            return lb::ok;
        }
        lb::Result releaseBuffer (std::uint32_t) override
        {
            system.packets.pop_front();
            woken = false; // one packet per wake-up
            return lb::ok;
        }

        template <typename T>
        void append (T v)
        {
            const auto* b = reinterpret_cast<const std::uint8_t*> (&v);
            bytes.insert (bytes.end(), b, b + sizeof (T));
        }

        FakeSystem& system;
        lb::Format format;
        std::vector<std::uint8_t> bytes;
        bool woken = false;
    };

    struct Object : platform::LoopbackObject
    {
        explicit Object (FakeSystem& s) : system (s) {}
        lb::Result queryAudioClient (std::unique_ptr<platform::LoopbackClient>& client) override
        {
            if (! lb::failed (system.queryResult))
                client = std::make_unique<Client> (system);
            return system.queryResult;
        }
        FakeSystem& system;
    };

    struct Activation : platform::LoopbackActivation
    {
        explicit Activation (FakeSystem& s) : system (s) {}
        lb::Result getActivateResult (lb::Result& result, std::unique_ptr<platform::LoopbackObject>& object) override
        {
            if (! system.completes)
                return lb::illegalCall;
            // The activation's outcome goes out through result, while the return value says
            // whether it could be asked for.
            result = system.activateResult;
            if (system.givesObject)
                object = std::make_unique<Object> (system);
            return lb::ok;
        }
        FakeSystem& system;
    };
};

// A worker on the test's thread, its blocks collected.
struct ScriptedWorker
{
    // The callback uses this->system, which is initialised after worker, so it must not run before
    // construction is done.
    explicit ScriptedWorker (FakeSystem& system, const std::string& target = "a.exe", double rate = 48000.0)
        : worker (
            target, rate,
            [this] (const float* l, const float* r, int n) {
        blocks.push_back ({ std::vector<float> (l, l + n), std::vector<float> (r, r + n), this->system.clock });
            },
            system),
    system (system)
    {
        system.stopFlag = &worker.stopRequested;
    }

    // Runs the thread body until the fake clock reaches the time.
    void runUntil (double seconds)
    {
        system.stopAt = seconds;
        worker.run();
    }

    struct Block
    {
        std::vector<float> left, right;
        // Fake time in seconds at which the block was delivered.
        double at;
    };

    bramo::AppCaptureDevice::Worker worker;
    FakeSystem& system;
    std::vector<Block> blocks;
};

} // namespace appcaptest
