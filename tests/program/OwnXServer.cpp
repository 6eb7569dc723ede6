/*
 * Runs an Xvfb on a display number derived from the process id. The constructor tries numbers
 * until a server accepts a connection, and only then sets name and process together. stop() drops
 * the process but leaves name set, so the destructor's later call returns at once.
 */
#include "OwnXServer.h"

#include "support/Wait.h"

#include "XDisplay.h"

#include <juce_core/juce_core.h>

#include <chrono>
#include <csignal>
#include <thread>
#include <unistd.h>

namespace bramo::test
{

namespace
{
template <typename Predicate>
bool waitFor (Predicate predicate, int timeoutMs)
{
    return testsupport::eventually ([&] { return (bool) predicate(); }, timeoutMs, 50);
}
} // namespace

OwnXServer::OwnXServer()
{
    for (int attempt = 0; attempt < 40 && name.empty(); ++attempt)
    {
        // Stays within 300 to 3299: process 1000 tries 1300 first, then 1313.
        const int number = 300 + (int) ((getpid() * 7 + attempt * 13) % 3000);
        const auto candidate = ":" + std::to_string (number);
        if (juce::File ("/tmp/.X" + juce::String (number) + "-lock").exists())
            continue;
        auto server = std::make_unique<platform::ChildProcess>();
        // A program that cannot be started ends the search with name empty, as another number
        // would not help.
        if (! server->start ({ "Xvfb", candidate, "-screen", "0", "1920x1080x24", "-nolisten", "tcp", "-noreset" })
                  .empty())
            return;
        const bool up = waitFor (
            [&] {
            // An exited server ends the wait early, so a true result still needs the isRunning()
            // check below.
            if (! server->isRunning())
                return true;
            XDisplay probe (candidate);
            return probe.isOpen();
            },
            10000);
        if (up && server->isRunning())
        {
            // The server never resets (-noreset): the atoms outlive this connection.
            XDisplay (candidate).makeWindowManagerAtoms();
            name = candidate;
            process = std::move (server);
        }
        else if (server->isRunning())
        {
            ::kill (server->processId(), SIGTERM);
            server->wait (5000);
        }
    }
}

OwnXServer::~OwnXServer()
{
    stop();
}

bool OwnXServer::stop()
{
    if (process == nullptr)
        return true;
    // A terminated server removes its lock file and socket; a killed one would not.
    ::kill (process->processId(), SIGTERM);
    if (! process->wait (10000))
    {
        process->kill();
        process->wait (5000);
    }
    // Read before the reset, which leaves no process to ask.
    const bool gone = ! process->isRunning();
    process.reset();
    return gone;
}

} // namespace bramo::test
