// The server's listener and handlers run in this process over real TCP, so a
// test can play an owner that does not let go of its device in time.

#include "ServerInProcess.h"
#include "UsbipTestClient.h"

using namespace std::chrono;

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
