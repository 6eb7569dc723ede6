#pragma once

// Fresh folders per test, a host process runner and a paced engine loop for the
// ASIO bridge tests.

#include "protocol/AsioBridgeLayout.h"
#include "bridges/AsioBridge.h"
#include "platform/ChildProcess.h"
#include "support/TempDir.h"
#include "support/Wait.h"
#include "platform/SharedMemory.h"

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <functional>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace asiotest
{

// Points every folder the bridge, the driver and the registry use at a fresh
// temporary folder; children inherit it.
struct TempFolders
{
    testsupport::TempDir folder;
    std::string root = folder.path();

    TempFolders()
    {
        setenv ("KALVOR_USER_DIR", (root + "/user").c_str(), 1);
        setenv ("KALVOR_SYSTEM_DIR", (root + "/system").c_str(), 1);
        setenv ("KALVOR_REGISTRY_DIR", (root + "/registry").c_str(), 1);
        setenv ("KALVOR_REGISTRY_USER_DIR", (root + "/user-registry").c_str(), 1);
        setenv ("XDG_CONFIG_HOME", (root + "/config").c_str(), 1);
        std::string cmd = "mkdir -p '" + root + "/user' '" + root + "/system'";
        (void) std::system (cmd.c_str());
    }
    std::string path (const std::string& name) const { return root + "/" + name; }
};

// The bridge memory as a third party sees it: the tests read and plant the
// driver's words through it.
struct BridgeView
{
    std::unique_ptr<platform::SharedMemory> memory;
    bramo::AsioBridgeMemory* mem = nullptr;

    bool open()
    {
        memory = platform::SharedMemory::open (bramo::asiobridge::memoryName, platform::SharedMemory::Access::readWrite)
                     .memory;
        mem = memory != nullptr ? static_cast<bramo::AsioBridgeMemory*> (memory->data()) : nullptr;
        return mem != nullptr;
    }
    template <typename T>
    T get (T& field) const
    {
        return bramo::asiobridge::word (field).load();
    }
    template <typename T>
    void put (T& field, T value)
    {
        bramo::asiobridge::word (field).store (value);
    }
};

inline uint64_t nowNs()
{
    return (uint64_t) std::chrono::duration_cast<std::chrono::nanoseconds> (
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// A host process started with an argument vector; output() parses what it has
// printed on its standard output as key=value lines.
class HostProcess
{
public:
    explicit HostProcess (std::vector<std::string> args)
    {
        std::vector<std::string> argv { KALVOR_ASIO_HOST, "--lib", BRAMO_ASIO_LIBRARY };
        argv.insert (argv.end(), args.begin(), args.end());
        platform::ChildProcess::Options options;
        options.captureErrors = false;
        isStarted = process.start (argv, options).empty();
    }

    ~HostProcess() { killHard(); }

    bool started() const { return isStarted; }
    int id() const { return process.processId(); }

    // Exit code, or -1 when it did not end in time (it is then killed).
    int wait (double seconds = 60.0)
    {
        if (! started())
            return -1;
        if (! process.wait ((int) (seconds * 1000.0)))
        {
            killHard();
            return -1;
        }
        return process.exitCode();
    }

    void killHard()
    {
        if (process.kill())
            process.wait (platform::ChildProcess::infinite);
    }

    std::map<std::string, std::string> output() const
    {
        std::map<std::string, std::string> values;
        std::istringstream in (process.output());
        std::string line;
        while (std::getline (in, line))
            if (auto eq = line.find ('='); eq != std::string::npos)
                values[line.substr (0, eq)] = line.substr (eq + 1);
        return values;
    }

    // Waits until the host has printed key (with any value).
    bool waitFor (const std::string& key, double seconds = 30.0) const
    {
        return testsupport::eventually ([&] { return output().count (key) != 0; }, (int) (seconds * 1000), 5);
    }

private:
    platform::ChildProcess process;
    bool isStarted = false;
};

inline long num (const std::map<std::string, std::string>& out, const std::string& key)
{
    auto it = out.find (key);
    return it == out.end() ? -999999 : std::atol (it->second.c_str());
}

// Test signal of ring r at frame p, the one the host checks.
inline float inputSample (int ring, uint64_t p)
{
    return (float) ((ring + 1) * 65536 + (long long) (p & 0xFFFF));
}

// Drives an AsioBridge as the engine's block processing does: readOutputs at
// the start of a block, writeInputs at its end, paced at the block's duration.
class EngineLoop
{
public:
    EngineLoop (bramo::AsioBridge& b, int frames, bool paced = true) : bridge (b), n (frames), pace (paced)
    {
        for (auto& ch : in)
            ch.resize ((std::size_t) n);
        for (auto& ch : out)
            ch.resize ((std::size_t) n);
    }

    ~EngineLoop() { halt(); }

    void run()
    {
        stopFlag = false;
        worker = std::thread ([this] {
            auto next = std::chrono::steady_clock::now();
            const auto period = std::chrono::nanoseconds ((long long) n * 1000000000LL / 48000);
            while (! stopFlag.load())
            {
                tick();
                if (pace)
                {
                    next += period;
                    std::this_thread::sleep_until (next);
                }
            }
        });
    }

    void halt()
    {
        stopFlag = true;
        if (worker.joinable())
            worker.join();
    }

    // One engine block.
    void tick()
    {
        float* outs[8];
        for (int k = 0; k < 8; ++k)
            outs[k] = out[(std::size_t) k].data();
        bridge.readOutputs (outs, n);
        checkOutputs();

        const float* ins[24];
        for (int r = 0; r < 24; ++r)
        {
            for (int i = 0; i < n; ++i)
                in[(std::size_t) r][(std::size_t) i] = inputSample (r, framePos + (uint64_t) i);
            ins[r] = in[(std::size_t) r].data();
        }
        bridge.writeInputs (ins, n);
        framePos += (uint64_t) n;
        ticks.fetch_add (1);
    }

    std::atomic<long> ticks { 0 };
    std::atomic<long> realBlocks { 0 };      // blocks with at least one channel of the host's sound
    std::atomic<long> badBlocks { 0 };       // sound that is not the host's signal in order
    std::atomic<long> channelBlocks[8] = {}; // blocks in which channel k carried sound

private:
    void checkOutputs()
    {
        bool any = false;
        bool bad = false;
        long long firstTag = -1;
        for (int k = 0; k < 8; ++k)
        {
            const auto& s = out[(std::size_t) k];
            bool nonZero = false;
            for (int i = 0; i < n; ++i)
                nonZero |= s[(std::size_t) i] != 0.0f;
            if (! nonZero)
                continue;
            any = true;
            channelBlocks[k].fetch_add (1);
            const auto first = (long long) s[0] & 0xFFFF;
            if (firstTag < 0)
                firstTag = first;
            if (first != firstTag)
                bad = true;
            for (int i = 0; i < n; ++i)
            {
                const auto v = (long long) s[(std::size_t) i];
                if ((v >> 16) != k + 1 || (v & 0xFFFF) != ((first + i) & 0xFFFF))
                    bad = true;
            }
        }
        if (any)
            realBlocks.fetch_add (1);
        if (bad)
            badBlocks.fetch_add (1);
    }

    bramo::AsioBridge& bridge;
    int n;
    bool pace;
    uint64_t framePos = 0;
    std::vector<float> in[24];
    std::vector<float> out[8];
    std::atomic<bool> stopFlag { false };
    std::thread worker;
};

inline bool waitUntil (const std::function<bool()>& condition, double seconds = 20.0)
{
    return testsupport::eventually (condition, (int) (seconds * 1000), 1);
}

inline void touch (const std::string& path)
{
    std::ofstream (path) << "x";
}

} // namespace asiotest
