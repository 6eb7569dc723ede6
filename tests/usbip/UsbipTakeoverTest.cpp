// The server's listener and handlers run in this process over real TCP, so a
// test can play an owner that does not let go of its device in time.

#include "UsbipTestClient.h"

#include "main.h"
#include "ortak_bellek.h"
#include "sunucu.h"

#include "platform/SharedMemory.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <poll.h>
#include <sstream>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

using namespace std::chrono;

namespace
{
class ServerInProcess : public ::testing::Test
{
protected:
    void SetUp() override
    {
        char templ[] = "/tmp/kalvor-takeover-XXXXXX";
        folder = ::mkdtemp (templ);
        ::setenv ("KALVOR_SYSTEM_DIR", (folder + "/sys").c_str(), 1);
        ::setenv ("KALVOR_DATA_DIR", (folder + "/data").c_str(), 1);
        auto created = platform::SharedMemory::create (ortak::cableMemoryName, ortak::cableMemorySize);
        ASSERT_NE (created.memory, nullptr) << created.error;
        shared = std::make_shared<sunucu::ServerShared>();
        shared->devices = main::build_device_table();
        shared->memory = std::make_shared<ortak::CableMemoryView> (std::move (created.memory));
        shared->pidCheck = false;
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
        std::system (("rm -rf '" + folder + "'").c_str());
    }

    std::string log() const
    {
        std::ifstream in (folder + "/data/hizmet.log");
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }

    std::string folder;
    std::shared_ptr<sunucu::ServerShared> shared;
    std::uint16_t port = 0;
    main::StopFlag stop;
    std::thread listener;
};

// The handler sets flags and logs after its reply: wait for them.
template <typename Predicate>
bool eventually (Predicate p)
{
    const auto deadline = steady_clock::now() + seconds (5);
    while (! p())
    {
        if (steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for (milliseconds (10));
    }
    return true;
}

bool endOfStream (int fd, int timeoutMs)
{
    pollfd p { fd, POLLIN, 0 };
    if (::poll (&p, 1, timeoutMs) <= 0)
        return false;
    char b;
    return ::recv (fd, &b, 1, 0) == 0;
}
} // namespace

// The device is claimed by an owner whose connection sits in the import slot;
// the newer import shuts that connection down and waits for the claim.
TEST_F (ServerInProcess, TakeoverWaitsAtMostTwoSecondsForTheOwnerToLetGo)
{
    struct Case
    {
        const char* what;
        int releaseAfterMs; // < 0: the owner never lets go
        std::uint32_t status;
        const char* line;
    };
    const Case cases[] = {
        { "owner stuck", -1, 1, " zaten bağlı, ikinci bağlantı reddedildi" },
        { "owner lets go after 300 ms", 300, 0, " eski bağlantı kapatıldı, yenisi kabul edildi" },
    };
    int busNumber = 3;
    for (const auto& c : cases)
    {
        auto& device = *shared->devices[(std::size_t) busNumber - 1];
        const auto busid = "1-" + std::to_string (busNumber++);
        int pair[2];
        ASSERT_EQ (::socketpair (AF_UNIX, SOCK_STREAM, 0, pair), 0);
        auto ownerSuperseded = std::make_shared<std::atomic<bool>> (false);
        {
            std::lock_guard<std::mutex> g (device.importLock);
            device.importSlot.socket = pair[0];
            device.importSlot.superseded = ownerSuperseded;
        }
        device.imported.store (true);
        std::thread owner;
        if (c.releaseAfterMs >= 0)
            owner = std::thread ([&device, ms = c.releaseAfterMs] {
                std::this_thread::sleep_for (milliseconds (ms));
                device.imported.store (false);
            });

        usbiptest::Connection client;
        ASSERT_TRUE (client.connect (port)) << c.what;
        const auto start = steady_clock::now();
        usbiptest::Bytes record;
        const auto status = client.import (busid, record);
        const auto waited = steady_clock::now() - start;
        if (owner.joinable())
            owner.join();

        ASSERT_TRUE (status.has_value()) << c.what;
        EXPECT_EQ (*status, c.status) << c.what;
        EXPECT_TRUE (ownerSuperseded->load()) << c.what;
        EXPECT_TRUE (endOfStream (pair[1], 2000)) << c.what << ": the owner's connection stays open";
        ::close (pair[1]);
        if (c.status == 1)
        {
            EXPECT_TRUE (record.empty());
            EXPECT_GE (waited, milliseconds (1990)) << c.what;
            EXPECT_TRUE (client.closedByPeer()) << c.what;
            EXPECT_TRUE (device.imported.load()) << c.what << ": the stuck owner keeps its claim";
            std::lock_guard<std::mutex> g (device.importLock);
            EXPECT_LT (device.importSlot.socket, 0) << c.what;
        }
        else
        {
            EXPECT_EQ (record.size(), 312u);
            auto& control = shared->memory->control (device.ringIndex);
            EXPECT_TRUE (eventually ([&control] { return ortak::load (control.deviceImported) == 1u; })) << c.what;
        }
        const auto line = ": " + busid + c.line;
        EXPECT_TRUE (eventually ([&] { return log().find (line) != std::string::npos; })) << c.what << "\n" << log();
    }
}
