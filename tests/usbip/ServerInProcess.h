#pragma once

// The server's listener and handlers run in the test's own process over real
// TCP, so a test can set the server's limits and reach into its devices.

#include "main.h"
#include "ortak_bellek.h"
#include "sunucu.h"

#include "platform/SharedMemory.h"
#include "support/ServiceFolders.h"
#include "support/TempDir.h"
#include "support/Wait.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <poll.h>
#include <sstream>
#include <sys/socket.h>
#include <optional>
#include <thread>
#include <unistd.h>

class ServerInProcess : public ::testing::Test
{
protected:
    void SetUp() override
    {
        temp.emplace();
        folder = temp->path();
        testsupport::pointServiceFolders (folder);
        auto created = platform::SharedMemory::create (ortak::cableMemoryName, ortak::cableMemorySize);
        ASSERT_NE (created.memory, nullptr) << created.error;
        shared = std::make_shared<sunucu::ServerShared>();
        shared->devices = main::build_device_table();
        shared->memory = std::make_shared<ortak::CableMemoryView> (std::move (created.memory));
        shared->pidCheck = false;
        configure (*shared);
        std::string error;
        const int listenSocket = sunucu::open_listener (0, error);
        ASSERT_GE (listenSocket, 0) << error;
        port = sunucu::local_port (listenSocket);
        listener = std::thread (sunucu::listener_thread, shared, listenSocket, std::ref (stop));
    }

    void TearDown() override
    {
        stop.set();
        if (listener.joinable())
            listener.join();
        // Handlers log into the folder until their connections have ended.
        eventually ([this] { return shared == nullptr || shared->connections.load() == 0; });
        temp.reset();
    }

    // Limits and thread starter, before the listener starts.
    virtual void configure (sunucu::ServerShared&) {}

    std::string log() const
    {
        std::ifstream in (folder + "/data/hizmet.log");
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }

    std::size_t logCount (const std::string& text) const
    {
        const auto all = log();
        std::size_t n = 0;
        for (auto at = all.find (text); at != std::string::npos; at = all.find (text, at + text.size()))
            ++n;
        return n;
    }

    // The handler sets flags and logs after its reply: wait for them.
    static bool eventually (const std::function<bool()>& p,
                            std::chrono::milliseconds timeout = std::chrono::seconds (5))
    {
        return testsupport::eventually (p, (int) timeout.count(), 10);
    }

    static bool endOfStream (int fd, int timeoutMs)
    {
        pollfd p { fd, POLLIN, 0 };
        if (::poll (&p, 1, timeoutMs) <= 0)
            return false;
        char b;
        return ::recv (fd, &b, 1, 0) == 0;
    }

    std::optional<testsupport::TempDir> temp;
    std::string folder;
    std::shared_ptr<sunucu::ServerShared> shared;
    std::uint16_t port = 0;
    main::StopFlag stop;
    std::thread listener;
};
