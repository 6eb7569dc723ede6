// The whole engine on the virtual cables, as two real processes: the service
// program runs as a child in its console mode and owns the cable memory; this
// process is the mixer, with a real Engine that opens the virtual devices next
// to a test master, and it also plays the service's USB side where a test
// needs to read or write a ring itself.

#include "app/AppState.h"
#include "bridges/BramoDriverType.h"
#include "bridges/CableMemory.h"
#include "engine/DeviceNames.h"
#include "engine/Engine.h"

#include "platform/PerformanceCounter.h"
#include "platform/SharedMemory.h"
#include "protocol/CableMemoryLayout.h"
#include "support/Child.h"
#include "support/PacedMaster.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <mutex>
#include <thread>
#include <vector>

using bramo::Engine;
using bramo::EngineSetup;
using testsupport::Child;
using testsupport::eventually;

namespace
{
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr int patience = 20000;       // generous: these are not timing checks
constexpr double cableRate = 48000.0; // the rings' rate
constexpr int blockFrames = 240;
constexpr int windowFrames = 12000; // 250 ms of sound judged at a time
constexpr const char* input1 = "Kalvor Giriş 1";
constexpr const char* outB1 = "Kalvor Out B1";

//==============================================================================
// What a stretch of sound is: its frequency from the rising zero crossings,
// its peak and its RMS.
struct Measured
{
    double hz = 0.0;
    float peak = 0.0f;
    float rms = 0.0f;
};

Measured measure (const std::vector<float>& x, double sampleRate = cableRate)
{
    Measured m;
    double sum = 0.0, first = -1.0, last = -1.0;
    int rising = 0;
    for (size_t i = 0; i < x.size(); ++i)
    {
        m.peak = std::max (m.peak, std::abs (x[i]));
        sum += (double) x[i] * x[i];
        if (i > 0 && x[i - 1] < 0.0f && x[i] >= 0.0f)
        {
            const double at = (double) (i - 1) + x[i - 1] / (double) (x[i - 1] - x[i]);
            if (first < 0.0)
                first = at;
            last = at;
            ++rising;
        }
    }
    if (! x.empty())
        m.rms = (float) std::sqrt (sum / (double) x.size());
    if (rising > 1 && last > first)
        m.hz = (rising - 1) * sampleRate / (last - first);
    return m;
}

// A clean sine of this frequency and amplitude: no gaps, no clicks, no other rate.
bool isTone (const std::vector<float>& x, double hz, float amplitude, double sampleRate = cableRate)
{
    if (x.size() < (size_t) windowFrames)
        return false;
    const auto m = measure (x, sampleRate);
    return std::abs (m.hz - hz) < hz * 0.005 && std::abs (m.peak - amplitude) < 0.02f
           && std::abs (m.rms - amplitude / std::sqrt (2.0f)) < amplitude * 0.05f;
}

std::vector<float> lastFrames (const std::vector<float>& x, size_t n)
{
    return std::vector<float> (x.end() - (long) std::min (n, x.size()), x.end());
}

//==============================================================================
// The service's USB side of one capture ring, as a USB host recording from the
// cable would: it marks the ring streaming and takes 48 frames every
// millisecond, counting what is missing as the service does.
class UsbRecorder
{
public:
    explicit UsbRecorder (std::uint32_t r) : ring (r)
    {
        if (! bramo::CableMemory::open (mapping, view))
            return;
        auto* c = ortak::control_of (view, ring);
        ortak::store (c->deviceImported, 1u);
        ortak::store (c->streamOpen, 1u);
        thread = std::thread ([this] { run(); });
    }

    ~UsbRecorder()
    {
        done.store (true);
        if (thread.joinable())
            thread.join();
        if (view != nullptr)
        {
            auto* c = ortak::control_of (view, ring);
            ortak::store (c->streamOpen, 0u);
            ortak::store (c->deviceImported, 0u);
        }
    }

    bool ready() const { return thread.joinable(); }

    std::vector<float> lastFrames (int channel)
    {
        const std::lock_guard<std::mutex> lock (heardLock);
        return ::lastFrames (heard[channel], windowFrames);
    }

private:
    void run()
    {
        constexpr std::uint64_t chunk = 48;
        auto* c = ortak::control_of (view, ring);
        const float* samples = ortak::ring_of (view, ring);
        const auto start = Clock::now();
        std::uint64_t framesDone = 0;
        while (! done.load())
        {
            std::this_thread::sleep_for (std::chrono::milliseconds (1));
            const auto due = (std::uint64_t) (std::chrono::duration<double> (Clock::now() - start).count() * cableRate);
            while (framesDone + chunk <= due)
            {
                const auto w = ortak::load (c->writePos);
                auto r = ortak::load (c->readPos);
                if (w > r && w - r > ortak::ringFrames)
                    r = w - chunk;
                const auto take = std::min<std::uint64_t> (r <= w ? w - r : 0, chunk);
                {
                    const std::lock_guard<std::mutex> lock (heardLock);
                    for (std::uint64_t k = 0; k < take; ++k)
                    {
                        const auto slot = (r + k) & ortak::ringMask;
                        for (int ch = 0; ch < 2; ++ch)
                        {
                            auto& kept = heard[ch];
                            kept.push_back (samples[2 * slot + (size_t) ch]);
                            if (kept.size() > (size_t) (4 * windowFrames))
                                kept.erase (kept.begin(), kept.end() - windowFrames);
                        }
                    }
                }
                if (take < chunk)
                    ortak::store (c->underrunFrames, ortak::load (c->underrunFrames) + chunk - take);
                ortak::store (c->readPos, r + take);
                ortak::store (c->readQpc, platform::performanceCounter());
                framesDone += chunk;
            }
        }
    }

    const std::uint32_t ring;
    std::unique_ptr<platform::SharedMemory> mapping;
    void* view = nullptr;
    std::atomic<bool> done { false };
    std::mutex heardLock;
    std::vector<float> heard[2];
    std::thread thread;
};

//==============================================================================
class CableEngine : public ::testing::Test
{
protected:
    void SetUp() override
    {
        for (const char* name :
             { "KALVOR_SYSTEM_DIR", "KALVOR_DATA_DIR", "KALVOR_USER_DIR", "HOME", "XDG_CONFIG_HOME" })
            ::setenv (name, (fs::path (temp.path()) / name).c_str(), 1);
    }

    void TearDown() override { engine.reset(); }

    void makeEngine (double masterRate = cableRate)
    {
        Engine::DeviceTypeList types;
        types.add (new testsupport::PacedMasterType (masterRate, blockFrames, 2));
        types.add (bramo::createBramoDriverType().release());
        engine = std::make_unique<Engine> (std::move (types));
    }

    static std::unique_ptr<Child> startService()
    {
        auto service = std::make_unique<Child> (
            std::vector<std::string> { KALVOR_BINARY_DIR "/service/kalvor_hizmet", "konsol", "--port", "0" });
        EXPECT_TRUE (service->started());
        EXPECT_TRUE (eventually ([] { return bramo::readCableServiceStatus (nullptr); }, patience));
        return service;
    }

    // The USB side playing a tone into ring 0; it records from ring 9, so ring 8
    // is left to the test.
    static std::unique_ptr<Child> startUsbPlayer (double hz, double amplitude)
    {
        auto peer = std::make_unique<Child> (std::vector<std::string> {
            KALVOR_BINARY_DIR "/tools/cable_usb_peer/cable_usb_peer", "--ton", std::to_string (hz), "--genlik",
            std::to_string (amplitude), "--giris", "0", "--cikis", "9" });
        EXPECT_FALSE (peer->waitForText ("hazir", patience).empty());
        return peer;
    }

    // Channel 4 on the first virtual input, B1 on the first virtual output,
    // channel 1 on the master's own inputs.
    static EngineSetup cableSetup (double masterRate = cableRate)
    {
        EngineSetup s;
        s.masterType = "Prova";
        s.masterOutput = "Kart";
        s.masterInput = "Kart";
        s.sampleRate = masterRate;
        s.bufferSize = blockFrames;
        s.secondaryType = "Bramo";
        s.sources[0] = { "", EngineSetup::masterDeviceName, 0, true, -1 };
        s.sources[3] = { "Bramo", bramo::fromUtf8 (input1), 0, true, -1 };
        s.busTypes[2] = "Bramo";
        s.busDevices[2] = bramo::fromUtf8 (outB1);
        return s;
    }

    testsupport::PacedMaster& master() { return dynamic_cast<testsupport::PacedMaster&> (*engine->master); }

    void play (double seconds) { master().play (seconds); }

    // Plays on until the condition holds or the patience runs out.
    bool playUntil (const std::function<bool()>& condition) { return master().play (patience / 1000.0, condition); }

    // The state text that the engine's status snapshot shows next to a device.
    juce::String shownState (const char* name) const
    {
        for (const auto& d : engine->getStatus().devices)
            if (d.label.endsWith (": " + bramo::fromUtf8 (name)))
                return d.statusText;
        return "<no such device>";
    }

    Engine::SecondaryIn* inRecord (const char* name) const
    {
        for (auto* r : engine->secondaryIns)
            if (r->deviceName == bramo::fromUtf8 (name))
                return r;
        return nullptr;
    }

    testsupport::TempDir temp;
    std::unique_ptr<Engine> engine;
};

// The mixer's own look at a ring's attached flag, through a mapping of its own.
std::uint32_t attachedFlag (std::uint32_t ring)
{
    std::unique_ptr<platform::SharedMemory> mapping;
    void* view = nullptr;
    if (! bramo::CableMemory::open (mapping, view))
        return 99;
    return ortak::load (ortak::control_of (view, ring)->mixerAttached);
}

std::vector<std::uint32_t> attachedFlags()
{
    std::vector<std::uint32_t> flags;
    for (std::uint32_t ring = 0; ring < ortak::ringCount; ++ring)
        flags.push_back (attachedFlag (ring));
    return flags;
}
} // namespace

//==============================================================================
// The cables run at 48000 Hz whatever the master's rate; the engine's drift
// FIFOs convert between them.
class CableEngineAtRate : public CableEngine, public ::testing::WithParamInterface<double>
{};

INSTANTIATE_TEST_SUITE_P (MasterRates, CableEngineAtRate, ::testing::Values (48000.0, 44100.0, 96000.0),
                          [] (const auto& testInfo) { return std::to_string ((int) testInfo.param); });

TEST_P (CableEngineAtRate, ToneWrittenIntoRingZeroReachesChannelFourAndA1)
{
    auto service = startService();
    auto usb = startUsbPlayer (1000.0, 0.5);
    makeEngine (GetParam());
    ASSERT_EQ (engine->openDevices (cableSetup (GetParam())), juce::String());
    auto* channel4 = inRecord (input1);
    ASSERT_NE (channel4, nullptr);
    ASSERT_NE (channel4->device, nullptr) << channel4->lastError;
    EXPECT_EQ (engine->channelStates[3].secondaryIndex, engine->secondaryIns.indexOf (channel4));
    engine->strips[3].busMask = 0x1; // A1 only

    EXPECT_TRUE (
        playUntil ([&] { return isTone (lastFrames (master().output[0], windowFrames), 1000.0, 0.5f, GetParam()); }));
    EXPECT_TRUE (isTone (lastFrames (master().output[1], windowFrames), 1000.0, 0.5f, GetParam()));
    EXPECT_EQ (channel4->device->getLastError(), bramo::fromUtf8 ("Bağlı · ses geliyor"));

    // Off A1, the channel's sound leaves the master's output.
    engine->strips[3].busMask = 0x0;
    EXPECT_TRUE (playUntil ([&] { return measure (lastFrames (master().output[0], windowFrames)).peak == 0.0f; }));
}

TEST_P (CableEngineAtRate, ToneOnAChannelRoutedToB1ArrivesInRingEight)
{
    auto service = startService();
    UsbRecorder usb (8);
    ASSERT_TRUE (usb.ready());
    makeEngine (GetParam());
    ASSERT_EQ (engine->openDevices (cableSetup (GetParam())), juce::String());
    ASSERT_EQ (engine->secondaryOuts.size(), 1);
    ASSERT_NE (engine->secondaryOuts[0]->device, nullptr) << engine->secondaryOuts[0]->lastError;
    EXPECT_EQ (engine->outputStates[2].secondaryOutIndex, 0);
    master().inputLeft = 0.4;
    master().inputRight = 0.2;
    engine->strips[0].busMask = 0x4; // B1 only

    EXPECT_TRUE (playUntil ([&] { return isTone (usb.lastFrames (0), 750.0, 0.4f); }));
    EXPECT_TRUE (isTone (usb.lastFrames (1), 750.0, 0.2f));
    EXPECT_EQ (measure (lastFrames (master().output[0], windowFrames)).peak, 0.0f); // nothing on A1
    EXPECT_EQ (engine->secondaryOuts[0]->device->getLastError(), bramo::fromUtf8 ("Bağlı · bir uygulama dinliyor"));

    // Nothing plays into the first virtual input here.
    EXPECT_EQ (inRecord (input1)->device->getLastError(), bramo::fromUtf8 ("Bağlı · bu aygıta ses gelmiyor"));
}

TEST_F (CableEngine, RingsAreAttachedExactlyWhileTheEngineHasTheDevicesOpen)
{
    auto service = startService();
    const std::vector<std::uint32_t> none (ortak::ringCount, 0u);
    auto attached = none;
    // Channel 4's input and B1, and the inputs 6 to 8 that channels 6 to 8
    // always take.
    for (auto ring : { 0, 5, 6, 7, 8 })
        attached[(size_t) ring] = 1u;

    makeEngine();
    EXPECT_EQ (attachedFlags(), none);
    ASSERT_EQ (engine->openDevices (cableSetup()), juce::String());
    EXPECT_EQ (attachedFlags(), attached);
    play (0.2);
    EXPECT_EQ (attachedFlags(), attached);

    engine->closeDevices();
    EXPECT_EQ (attachedFlags(), none);

    // A second opening attaches again; the engine going away lets go.
    ASSERT_EQ (engine->openDevices (cableSetup()), juce::String());
    EXPECT_EQ (attachedFlags(), attached);
    engine.reset();
    EXPECT_EQ (attachedFlags(), none);
}

TEST_F (CableEngine, DevicesOpenedBeforeTheServiceAttachOnceItRuns)
{
    makeEngine();
    ASSERT_EQ (engine->openDevices (cableSetup()), juce::String());
    auto* channel4 = inRecord (input1);
    ASSERT_NE (channel4, nullptr);
    ASSERT_NE (channel4->device, nullptr);
    EXPECT_EQ (shownState (input1), bramo::fromUtf8 ("Kalvor hizmeti bulunamadı"));
    EXPECT_EQ (shownState (outB1), bramo::fromUtf8 ("Kalvor hizmeti bulunamadı"));
    engine->strips[3].busMask = 0x1;
    play (0.2);
    EXPECT_EQ (measure (lastFrames (master().output[0], windowFrames)).peak, 0.0f);

    auto service = startService();
    auto usb = startUsbPlayer (500.0, 0.3);
    EXPECT_TRUE (playUntil ([&] { return isTone (lastFrames (master().output[0], windowFrames), 500.0, 0.3f); }));
    EXPECT_EQ (shownState (input1), bramo::fromUtf8 ("Bağlı · ses geliyor"));
    EXPECT_EQ (shownState (outB1), bramo::fromUtf8 ("Bağlı · dinleyen uygulama yok")); // the peer records ring 9
    EXPECT_EQ (attachedFlag (0), 1u);
    EXPECT_EQ (attachedFlag (8), 1u);
    engine->closeDevices();
    EXPECT_EQ (attachedFlag (0), 0u);
    EXPECT_EQ (attachedFlag (8), 0u);
}

// The type lists its devices from its last scan, and only when a scan found a
// live service (or the legacy driver); the application state counts them.
TEST_F (CableEngine, VirtualInputsArePresentOnlyWhileAScanFindsTheService)
{
    makeEngine();
    bramo::ui::AppState state (engine.get());
    EXPECT_FALSE (state.areVirtualInputsPresent());

    auto service = startService();
    EXPECT_FALSE (state.areVirtualInputsPresent()); // nothing rescanned yet
    engine->scanAllDeviceTypes();
    EXPECT_TRUE (state.areVirtualInputsPresent());
    EXPECT_EQ (engine->getDeviceNames ("Bramo", false).size(), 2);

    // The default setup then puts channels 4 and 5 and B1 and B2 on the cables.
    const auto setup = state.makeDefaultEngineSetup();
    EXPECT_EQ (setup.sources[3].type, "Bramo");
    EXPECT_EQ (setup.sources[3].device, bramo::fromUtf8 (input1));
    EXPECT_EQ (setup.busDevices[2], bramo::fromUtf8 (outB1));

    service->closeStdin();
    ASSERT_EQ (service->wait (patience), 0);
    // Gone with its memory, or its heartbeat stale: no longer alive.
    ASSERT_TRUE (eventually ([] { return ! bramo::readCableServiceStatus (nullptr); }, patience));
    engine->scanAllDeviceTypes();
    EXPECT_FALSE (state.areVirtualInputsPresent());
    EXPECT_TRUE (engine->getDeviceNames ("Bramo", false).isEmpty());
}
