#pragma once

// jackd with its dummy driver on a server name of one test process alone, so
// parallel tests never share a server. Test-only helper.

#include "platform/ChildProcess.h"

#include <jack/jack.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <string>
#include <thread>
#include <unistd.h>

namespace testsupport
{

class JackServer
{
public:
    explicit JackServer (std::string serverName) : name (std::move (serverName)) {}

    ~JackServer() { stop(); }

    // Empty when the server runs and takes clients, else why not.
    std::string start()
    {
        // Polling an absent server makes libjack complain on every try.
        jack_set_error_function ([] (const char*) {});
        jack_set_info_function ([] (const char*) {});
        auto error = process.start ({ "jackd", "-n", name, "-d", "dummy", "-r", "48000", "-p", "128" });
        if (! error.empty())
            return error;
        // Clients only once the server's socket exists: a client that knocks
        // while the server is still starting can leave it half-registered.
        const auto socket = "/dev/shm/jack_" + name + "_" + std::to_string (::getuid()) + "_0";
        bool up = waitFor ([&] { return ! process.isRunning() || ::access (socket.c_str(), F_OK) == 0; }, 20);
        up = up
             && waitFor (
                 [this] {
            if (! process.isRunning())
                return true;
            jack_status_t status {};
            auto* c = jack_client_open ("kalvor-ping", (jack_options_t) (JackNoStartServer | JackServerName), &status,
                                        name.c_str());
            if (c == nullptr)
                return false;
            jack_client_close (c);
            return true;
                 },
                 20);
        jack_set_error_function ([] (const char* m) { std::fprintf (stderr, "jack: %s\n", m); });
        jack_set_info_function ([] (const char* m) { std::fprintf (stderr, "jack: %s\n", m); });
        if (! up || ! process.isRunning())
            return "jackd did not come up: " + process.output();
        return {};
    }

    void stop()
    {
        if (! process.isRunning())
            return;
        ::kill (process.processId(), SIGTERM);
        if (! process.wait (5000))
            process.kill();
        process.wait (5000);
    }

    const std::string name;
    platform::ChildProcess process;

private:
    template <typename Predicate>
    static bool waitFor (Predicate p, int seconds)
    {
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds (seconds);
        while (! p())
        {
            if (std::chrono::steady_clock::now() > end)
                return false;
            std::this_thread::sleep_for (std::chrono::milliseconds (5));
        }
        return true;
    }
};

} // namespace testsupport
