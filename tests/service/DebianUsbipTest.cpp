// The command lines against Debian's own usbip, and the service with it on a
// machine whose kernel lacks vhci-hcd.

#include "SimulatedService.h"

#include "ortak_bellek.h"
#include "sunucu.h"
#include "takma.h"

#include "platform/SharedMemory.h"
#include "platform/UsbipClient.h"
#include "protocol/CableMemoryLayout.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <thread>

namespace
{

const std::string debianUsbip = "/usr/sbin/usbip";

// X_OK asks whether this user may execute the file, so a copy that is present but not executable
// also makes both tests skip.
bool haveDebianUsbip()
{
    return ::access (debianUsbip.c_str(), X_OK) == 0;
}

// A file that cannot be opened gives an empty string rather than an error, so a caller can poll a
// log that does not exist yet.
std::string fileText (const std::string& path)
{
    std::ifstream in (path);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

takma::RunResult runUsbip (const std::vector<std::string>& arguments)
{
    return takma::run_hidden (debianUsbip, arguments, std::chrono::seconds (30));
}

// The cables served over real TCP in this process, as the service serves them.
struct Listener
{
    simtest::Folders folders;
    std::shared_ptr<sunucu::ServerShared> shared = std::make_shared<sunucu::ServerShared>();
    // The listener thread holds a reference to this flag, so it must outlive the thread; the
    // destructor joins before any member is destroyed.
    main::StopFlag stop;
    std::thread thread;
    std::uint16_t port = 0;

    Listener()
    {
        auto created = platform::SharedMemory::create (ortak::cableMemoryName, ortak::cableMemorySize);
        // EXPECT is used because gtest's ASSERT macros return from the function, which a
        // constructor does not allow. The check comes before the memory is moved into the view
        // below.
        EXPECT_NE (created.memory, nullptr) << created.error;
        shared->devices = main::build_device_table();
        shared->memory = std::make_shared<ortak::CableMemoryView> (std::move (created.memory));
        shared->pidCheck = false;
        std::string error;
        // Port 0 lets the system pick a free port, so runs do not collide on a fixed one; the
        // number really chosen is read back from the socket.
        const int socket = sunucu::open_listener (0, error);
        EXPECT_GE (socket, 0) << error;
        port = sunucu::local_port (socket);
        // Started last, once the devices and memory are in place. std::thread copies its
        // arguments, hence std::ref for the flag that the destructor sets.
        thread = std::thread (sunucu::listener_thread, shared, socket, std::ref (stop));
    }
    ~Listener()
    {
        // Order matters: the flag lets the thread end, the join waits for it, and only then is the
        // connection count watched until it falls to zero.
        stop.set();
        thread.join();
        testsupport::eventually ([this] { return shared->connections.load() == 0; }, 10000);
    }
    std::string log() const { return fileText (folders.data + "/hizmet.log"); }
};

// Runs the real program with the argument lists that UsbipClient builds. Usage text in the output
// would mean the program refused the arguments, so its absence is checked after each command, at
// least until a controller is known to exist.
TEST (DebianUsbip, TakesTheAttachPortAndDetachLinesAndFailsOnlyForTheMissingController)
{
    if (! haveDebianUsbip())
        GTEST_SKIP() << debianUsbip << " is not installed";
    Listener server;

    const auto attach = runUsbip (platform::UsbipClient::attachArguments (server.port, "127.0.0.1", "1-1"));
    EXPECT_EQ (attach.text.find ("usage:"), std::string::npos) << attach.text;
    // The import request reached this server: the port, host and bus id were taken.
    EXPECT_TRUE (testsupport::eventually (
        [&] { return server.log().find ("Kalvor Tessel Giriş 1 takıldı (1-1)") != std::string::npos; }, 10000))
        << server.log();

    const auto listed = runUsbip (platform::UsbipClient::portArguments());
    EXPECT_EQ (listed.text.find ("usage:"), std::string::npos) << listed.text;
    // The attach output itself picks the branch, so the same test holds on kernels with and
    // without the controller.
    if (platform::UsbipClient::lacksHostController (attach.text))
    {
        EXPECT_EQ (attach.exitCode, 1);
        EXPECT_NE (attach.text.find ("usbip: error: open vhci_driver"), std::string::npos) << attach.text;
        EXPECT_TRUE (platform::UsbipClient::lacksHostController (listed.text)) << listed.text;
        // Nothing is attached here, so port 0 is just a well-formed number: the detach line must
        // be accepted and then fail for the missing controller.
        const auto detach = runUsbip (platform::UsbipClient::detachArguments (0));
        EXPECT_EQ (detach.text.find ("usage:"), std::string::npos) << detach.text;
        EXPECT_TRUE (platform::UsbipClient::lacksHostController (detach.text)) << detach.text;
    }
    else
    {
        // A kernel with vhci-hcd: the cable is attached and found in the list.
        EXPECT_EQ (attach.exitCode, 0) << attach.text;
        const auto port = platform::UsbipClient::importedPort (listed.text, "127.0.0.1", server.port, "1-1");
        // ASSERT, because the optional is dereferenced on the next line.
        ASSERT_TRUE (port.has_value()) << listed.text;
        const auto detach = runUsbip (platform::UsbipClient::detachArguments (*port));
        EXPECT_EQ (detach.exitCode, 0) << detach.text;
    }
}

TEST (DebianUsbip, WithoutVhciTheServiceIsReadySaysSoOnceAndServesTheCableMemory)
{
    if (! haveDebianUsbip())
        GTEST_SKIP() << debianUsbip << " is not installed";
    if (! platform::UsbipClient::lacksHostController (runUsbip (platform::UsbipClient::portArguments()).text))
        GTEST_SKIP() << "this kernel has vhci-hcd";
    simtest::Folders folders;
    ::setenv ("KALVOR_USBIP", debianUsbip.c_str(), 1);
    // The child takes its environment when it starts, so KALVOR_USBIP is set just before this line
    // and cleared just after, leaving later tests untouched.
    testsupport::Child service ({ KALVOR_HIZMET, "konsol", "--port", "0", "--pid-denetimsiz" });
    ::unsetenv ("KALVOR_USBIP");
    // Ready with 0 of 10 attached: the service must reach this state although no device could be
    // plugged in. Waiting here also ensures the start-up lines have arrived before they are
    // counted.
    ASSERT_FALSE (service.waitForText ("hazır: 0/10 aygıt takılı", 60000).empty());

    std::size_t said = 0;
    for (const auto& line : service.allLines())
    {
        // The comparison binds tighter than the conditional, so each line adds 1 if it holds the
        // notice and 0 otherwise. The total must be 1, not one per device.
        said += line.find ("sanal kablolar bu makinede sistem ses aygıtı olarak takılamıyor: çekirdekte vhci-hcd "
                           "modülü yok (")
                        != std::string::npos
                    ? 1
                    : 0;
        EXPECT_EQ (line.find ("usage:"), std::string::npos) << line;
    }
    EXPECT_EQ (said, 1u);
    EXPECT_FALSE (service.waitForText ("mikser kablolara kablo belleğinden ulaşıyor", 1000).empty());

    // The mixer's side: the cable memory is there and the service reports ready.
    auto opened = platform::SharedMemory::open (ortak::cableMemoryName, platform::SharedMemory::Access::readOnly);
    // Opened while the service is still running, and by the shared name, as a separate process
    // would do it. ASSERT guards the header access below.
    ASSERT_NE (opened.memory, nullptr) << opened.error;
    const auto* header = ortak::header_of (opened.memory->data());
    EXPECT_TRUE (ortak::header_valid (*header));
    EXPECT_EQ (ortak::load (header->serviceState), static_cast<std::uint32_t> (ortak::ServiceState::Ready));
    // Closing its input is what ends the console service; it must then leave with code 0.
    service.closeStdin();
    EXPECT_EQ (service.wait (20000), 0);
}

} // namespace
