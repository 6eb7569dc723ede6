#pragma once

#include "platform/LocalPipe.h"
#include "protocol/UpdatePipeProtocol.h"
#include "support/Wait.h"

#include <atomic>
#include <gtest/gtest.h>
#include <string>
#include <thread>

namespace updateclienttest
{

// A server of the pipe's name that is not the service: it answers as told, or
// holds the connection open without a word.
struct FakeServer
{
    platform::LocalPipeServer server;
    std::thread thread;
    std::atomic<bool> done { false };
    std::atomic<int> accepted { 0 };

    // repeat: answers every client, not just the first.
    explicit FakeServer (std::string reply, bool answer = true, bool repeat = false)
    {
        const auto error = server.open (guncelleme::UpdatePipeProtocol::pipeName, 0600);
        EXPECT_EQ (error, "");
        thread = std::thread ([this, reply, answer, repeat] {
            do
                serveOne (reply, answer);
            while (repeat && ! done);
        });
    }

    void serveOne (const std::string& reply, bool answer)
    {
        {
            auto connection = server.accept();
            if (connection == nullptr)
            {
                done = true;
                return;
            }
            ++accepted;
            char request[256];
            connection->setReadTimeout (5000);
            (void) connection->read (request, sizeof (request));
            if (answer)
                (void) connection->write (reply.data(), reply.size());
            else
                testsupport::eventually ([this] { return done.load(); }, 30000);
        }
    }
    ~FakeServer()
    {
        done = true;
        server.shutdown();
        thread.join();
        server.close();
    }
};

} // namespace updateclienttest
