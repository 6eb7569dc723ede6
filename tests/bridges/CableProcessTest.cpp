// The service and the mixer side as two real processes: the service program
// runs as a child in its console mode, a second child plays the USB side of
// the service (or the legacy driver's stand-in), and this process is the mixer.

#include "BridgeFixture.h"

using namespace bridgetest;
using testsupport::Child;
using testsupport::eventually;

namespace
{
constexpr int patience = 20000; // generous: these are not timing checks

std::unique_ptr<Child> startService()
{
    auto service = std::make_unique<Child> (
        std::vector<std::string> { KALVOR_BINARY_DIR "/service/kalvor_hizmet", "konsol", "--port", "0" });
    EXPECT_TRUE (service->started());
    EXPECT_TRUE (eventually ([] { return bramo::readCableServiceStatus (nullptr); }, patience));
    // Past its start-up (the attach pass), the service leaves the header alone.
    EXPECT_FALSE (service->waitForText ("hazır: ", patience).empty());
    return service;
}

std::unique_ptr<Child> startUsbSide (double amplitude = 0.5)
{
    auto peer =
        std::make_unique<Child> (std::vector<std::string> { KALVOR_BINARY_DIR "/tools/cable_usb_peer/cable_usb_peer",
                                                            "--ton", "1000", "--genlik", std::to_string (amplitude) });
    EXPECT_FALSE (peer->waitForText ("hazir", patience).empty());
    return peer;
}

std::unique_ptr<Child> startDriverStandIn()
{
    auto standIn = std::make_unique<Child> (std::vector<std::string> {
        KALVOR_BINARY_DIR "/tools/bramo_audio_standin/bramo_audio_standin", "--ton", "1000" });
    EXPECT_FALSE (standIn->waitForText ("hazir", patience).empty());
    return standIn;
}

// The peak that a child reports on its "cikis <frames> <peak>" lines.
bool reportsPeakNear (Child& child, float expected)
{
    return ! child
                 .waitForLine (
                     [&] (const std::string& line) {
        unsigned long long frames = 0;
        float peak = 0.0f;
        return std::sscanf (line.c_str(), "cikis %llu %f", &frames, &peak) == 2 && frames > 0
               && std::abs (peak - expected) < 0.02f;
                     },
                     patience)
        .empty();
}

bool peakNear (Recorder& recorder, float expected)
{
    return eventually ([&] { return std::abs (recorder.takePeak() - expected) < 0.02f; }, patience);
}

bool statusIs (juce::AudioIODevice& device, const char* text)
{
    return eventually ([&] { return utf8 (device.getLastError()) == text; }, patience);
}

// The mixer's own look at a ring's attached flag.
std::uint32_t attachedFlag (std::uint32_t ring)
{
    std::unique_ptr<platform::SharedMemory> mapping;
    void* view = nullptr;
    if (! bramo::CableMemory::open (mapping, view))
        return 99;
    return ortak::load (ortak::control_of (view, ring)->mixerAttached);
}
} // namespace

using CableProcesses = BridgeTest;

TEST_F (CableProcesses, ToneWrittenIntoRingZeroComesOutOfTheVirtualInput)
{
    auto service = startService();
    auto usb = startUsbSide();
    auto device = makeDevice ("Kalvor Giriş 1", "");
    ASSERT_NE (device, nullptr);
    // A second memory holder keeps the flag readable after the device closes.
    std::unique_ptr<platform::SharedMemory> holder;
    void* view = nullptr;
    ASSERT_TRUE (bramo::CableMemory::open (holder, view));
    EXPECT_EQ (attachedFlag (0), 0u);

    Recorder recorder;
    device->open (3, {}, 48000.0, 240);
    device->start (&recorder);
    EXPECT_TRUE (peakNear (recorder, 0.5f));
    EXPECT_TRUE (statusIs (*device, "Bağlı · ses geliyor"));
    EXPECT_EQ (recorder.lastInputs.load(), 2);
    EXPECT_EQ (recorder.lastOutputs.load(), 0);
    EXPECT_EQ (attachedFlag (0), 1u);
    EXPECT_EQ (attachedFlag (1), 0u);
    EXPECT_GT (ortak::load (ortak::control_of (view, 0)->readPos), 0u);

    device->close();
    EXPECT_EQ (ortak::load (ortak::control_of (view, 0)->mixerAttached), 0u);
}

TEST_F (CableProcesses, SoundTheDeviceProducesForB1ArrivesInRingEight)
{
    auto service = startService();
    auto usb = startUsbSide();
    auto device = makeDevice ("", "Kalvor Out B1");
    ASSERT_NE (device, nullptr);
    Recorder recorder;
    device->open ({}, 3, 48000.0, 240);
    device->start (&recorder);
    EXPECT_TRUE (reportsPeakNear (*usb, 0.25f));
    EXPECT_TRUE (statusIs (*device, "Bağlı · bir uygulama dinliyor"));
    EXPECT_EQ (recorder.lastOutputs.load(), 2);
    EXPECT_EQ (attachedFlag (8), 1u);
    EXPECT_EQ (attachedFlag (9), 0u);

    // The USB side stops recording: the engine keeps running, the blocks are dropped.
    usb.reset();
    EXPECT_TRUE (statusIs (*device, "Bağlı · dinleyen uygulama yok"));
    const int before = recorder.blocks.load();
    EXPECT_TRUE (eventually ([&] { return recorder.blocks.load() > before + 10; }, patience));
    device->stop();
    EXPECT_EQ (attachedFlag (8), 0u);
}

TEST_F (CableProcesses, StoppedServiceAgesAndAReturningOneIsPickedUp)
{
    auto service = startService();
    auto device = makeDevice ("Kalvor Giriş 2", "");
    Recorder recorder;
    device->open (3, {}, 48000.0, 240);
    device->start (&recorder);
    EXPECT_TRUE (statusIs (*device, "Bağlı · bu aygıta ses gelmiyor"));

    service->closeStdin();
    ASSERT_EQ (service->wait (patience), 0);
    // The device still holds the memory; after three seconds the heartbeat is stale.
    EXPECT_TRUE (statusIs (*device, "Kalvor hizmeti yanıt vermiyor"));
    std::string text;
    EXPECT_FALSE (bramo::readCableServiceStatus (&text));
    EXPECT_EQ (text, "Kalvor hizmeti yanıt vermiyor");
    EXPECT_EQ (bramo::describeDriverAndService(), "Kalvor hizmeti yanıt vermiyor");
    recorder.takePeak();
    EXPECT_EQ (recorder.takePeak(), 0.0f);

    auto again = std::make_unique<Child> (
        std::vector<std::string> { KALVOR_BINARY_DIR "/service/kalvor_hizmet", "konsol", "--port", "0" });
    EXPECT_FALSE (again->waitForText ("ortak bellek zaten var; kaldığı yerden sürüyor", patience).empty());
    EXPECT_TRUE (statusIs (*device, "Bağlı · bu aygıta ses gelmiyor"));
    EXPECT_EQ (attachedFlag (1), 1u); // kept across the service's restart
    auto usb = std::make_unique<Child> (std::vector<std::string> {
        KALVOR_BINARY_DIR "/tools/cable_usb_peer/cable_usb_peer", "--giris", "1", "--genlik", "0.5" });
    EXPECT_TRUE (peakNear (recorder, 0.5f));
    EXPECT_TRUE (statusIs (*device, "Bağlı · ses geliyor"));
    device->stop();
}

TEST_F (CableProcesses, DeviceMovesFromTheDriverStandInToTheCableMemory)
{
    auto standIn = startDriverStandIn();
    EXPECT_EQ (bramo::describeDriverAndService(), "Eski Kalvor sürücüsü hazır (7 aktif akış)");
    auto input = makeDevice ("Kalvor Giriş 1", "");
    auto output = makeDevice ("", "Kalvor Out B1");
    Recorder inRecorder, outRecorder;
    input->open (3, {}, 48000.0, 240);
    output->open ({}, 3, 48000.0, 240);
    input->start (&inRecorder);
    output->start (&outRecorder);
    EXPECT_TRUE (peakNear (inRecorder, 0.5f)); // the stand-in's tone
    EXPECT_TRUE (statusIs (*input, "Bağlı · ses geliyor"));
    EXPECT_TRUE (statusIs (*output, "Bağlı · bir uygulama dinliyor"));
    EXPECT_TRUE (reportsPeakNear (*standIn, 0.25f));

    // The service comes up: within about a second both devices change over.
    auto service = startService();
    auto usb = startUsbSide (0.3);
    EXPECT_TRUE (eventually ([] { return attachedFlag (0) == 1u && attachedFlag (8) == 1u; }, patience));
    EXPECT_TRUE (peakNear (inRecorder, 0.3f));
    EXPECT_TRUE (reportsPeakNear (*usb, 0.25f));

    // The driver going away no longer matters.
    standIn.reset();
    EXPECT_TRUE (peakNear (inRecorder, 0.3f));
    input->stop();
    output->stop();
    EXPECT_EQ (attachedFlag (0), 0u);
}

TEST_F (CableProcesses, HostilePositionsFromEitherSideStayInsideTheirRings)
{
    auto service = startService();
    std::unique_ptr<platform::SharedMemory> holder;
    void* view = nullptr;
    ASSERT_TRUE (bramo::CableMemory::open (holder, view));
    const auto* bytes = static_cast<const unsigned char*> (view);
    // Everything but rings 0 and 8 with their controls, and the heartbeat.
    auto untouched = [bytes] {
        std::vector<unsigned char> v;
        for (std::size_t i = 0; i < ortak::cableMemorySize; ++i)
        {
            const bool heartbeat = i >= 40 && i < 48;
            const bool control0 = i >= ortak::controlOffset && i < ortak::controlOffset + ortak::controlStride;
            const bool control8 = i >= ortak::controlOffset + 8 * ortak::controlStride
                                  && i < ortak::controlOffset + 9 * ortak::controlStride;
            const bool ring0 = i >= ortak::ringOffset && i < ortak::ringOffset + ortak::ringBytes;
            const bool ring8 = i >= ortak::ringOffset + 8 * ortak::ringBytes
                               && i < ortak::ringOffset + 9 * ortak::ringBytes;
            if (! (heartbeat || control0 || control8 || ring0 || ring8))
                v.push_back (bytes[i]);
        }
        return v;
    };
    const auto before = untouched();

    auto input = makeDevice ("Kalvor Giriş 1", "");
    auto output = makeDevice ("", "Kalvor Out B1");
    Recorder inRecorder, outRecorder;
    input->open (3, {}, 48000.0, 240);
    output->open ({}, 3, 48000.0, 240);
    input->start (&inRecorder);
    output->start (&outRecorder);

    // The USB side writes wild positions into both rings' controls; the
    // mixer's devices write theirs into the same controls meanwhile.
    Child usb ({ KALVOR_BINARY_DIR "/tools/cable_usb_peer/cable_usb_peer", "--dusman", "--genlik", "0.5" });
    ASSERT_FALSE (usb.waitForText ("hazir", patience).empty());
    float loudest = 0.0f;
    const int startBlocks = inRecorder.blocks.load();
    EXPECT_TRUE (eventually (
        [&] {
        loudest = std::max (loudest, inRecorder.takePeak());
        return inRecorder.blocks.load() > startBlocks + 400 && outRecorder.blocks.load() > 400;
        },
        60000));
    EXPECT_LE (loudest, 0.501f); // only samples of ring 0 ever arrived
    const auto lines = usb.allLines().size();
    EXPECT_TRUE (
        eventually ([&] { return usb.allLines().size() > lines + 3; }, patience)); // the other side lives on too

    input->stop();
    output->stop();
    usb.closeStdin();
    EXPECT_EQ (usb.wait (patience), 0);
    EXPECT_EQ (untouched(), before);
    EXPECT_TRUE (ortak::header_valid (*ortak::header_of (view)));
}
