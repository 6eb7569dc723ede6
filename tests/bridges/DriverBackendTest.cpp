/*
 * Drives the driver backend at two levels. The lower tests build a worker, call openTransport()
 * and then step it by hand, one block per call, while they set positions and flags directly in the
 * LocalDriver's state and check what the worker did with them. The upper tests go through the
 * device type instead: scan, list names, create a device, then open and start it. A LocalDriver
 * has to exist before openTransport() or a scan can find it, and NothingInstalled leaves it out on
 * purpose.
 */
#include "BridgeFixture.h"

using namespace bridgetest;
using bramo::BramoDriverDevice;
using Status = BramoDriverDevice::Status;

namespace
{
// An input worker that keeps the left channel of its latest block. The callback captures this, so
// the object has to stay where it was built. Each block replaces lastLeft, so a test sees only the
// most recent one.
struct InputWorker
{
    explicit InputWorker (int endpoint = 0)
        : worker (true, endpoint,
                  [this] (const float* l, const float*, float*, float*, int n) { lastLeft.assign (l, l + n); })
    {
    }
    BramoDriverDevice::Worker worker;
    std::vector<float> lastLeft;
};
} // namespace

using DriverBackend = BridgeTest;

// Full scale is 2^31, so 0.5 becomes 0x40000000. 1.0 would be one more than an int32 can hold and
// stops at 0x7FFFFFFF, while -1.0 fits exactly. Values beyond full scale clip, and NaN becomes
// silence.
TEST_F (DriverBackend, ConvertsSamplesAtFullScaleTwoToThe31)
{
    struct Case
    {
        float in;
        std::int32_t out;
    };
    const Case toDriver[] = {
        { 1.0f, 0x7FFFFFFF }, { -1.0f, (std::int32_t) 0x80000000 }, { 0.5f, 0x40000000 },  { 0.0f, 0 },
        { 2.0f, 0x7FFFFFFF }, { -3.0f, (std::int32_t) 0x80000000 }, { std::nanf (""), 0 },
    };
    for (const auto& c : toDriver)
        EXPECT_EQ (bramo::floatToDriverSample (c.in), c.out) << c.in;
    EXPECT_EQ (bramo::driverSampleToFloat (0x40000000), 0.5f);
    EXPECT_EQ (bramo::driverSampleToFloat ((std::int32_t) 0x80000000), -1.0f);
}

TEST_F (DriverBackend, RefusesAnotherInterfaceOrAShortQuery)
{
    struct Case
    {
        std::uint32_t version;
        std::uint32_t bytes;
        bool accepted;
    };
    // Both the version and the byte count must match: 132 bytes is refused even with version 1.
    const Case cases[] = { { 1, 136, true }, { 2, 136, false }, { 1, 132, false }, { 0, 136, false } };
    for (const auto& c : cases)
    {
        // Built anew for each case and destroyed after the worker, which is declared later.
        LocalDriver driver (c.version, c.bytes);
        ASSERT_NE (driver.memory, nullptr);
        InputWorker in;
        EXPECT_EQ (in.worker.openTransport(), c.accepted) << c.version << " " << c.bytes;
        if (c.accepted)
        {
            EXPECT_EQ (in.worker.transport, BramoDriverDevice::Transport::driver);
            // Compares only the beginning, so the details inside the brackets may vary.
            EXPECT_TRUE (bramo::describeDriverAndService().starts_with ("Eski Kalvor sürücüsü hazır ("));
        }
        else
        {
            EXPECT_EQ (in.worker.status(), Status::driverVersionMismatch);
            EXPECT_EQ (in.worker.driverHandle, nullptr);
            EXPECT_EQ (bramo::describeDriverAndService(), "Kalvor sürücüsü sürümü uyumsuz");
        }
        auto type = bramo::createBramoDriverType();
        type->scanForDevices();
        EXPECT_EQ (type->getDeviceNames (true).size(), c.accepted ? 8 : 0);
    }
}

TEST_F (DriverBackend, InputStartsBehindTheDriverAndCutsBacklog)
{
    LocalDriver driver;
    auto& m = driver.state();
    for (std::uint32_t f = 0; f < platform::bramoaudio::ringFrames; ++f)
    {
        // Frames are interleaved, left then right. Filling the whole ring with one value makes the
        // result independent of the read position.
        m.inputRings[1][2 * f] = 0x40000000; // 0.5
        m.inputRings[1][2 * f + 1] = 0x20000000;
    }
    InputWorker in (1);
    ASSERT_TRUE (in.worker.openTransport());

    // With no stream active the reader simply follows the write position, so no backlog builds up.
    m.inputs[1].writePos = 10000;
    in.worker.readFromDriver (true);
    EXPECT_EQ (in.worker.status(), Status::inputSilent); // not streaming
    EXPECT_EQ (in.worker.readPos, 10000u);

    m.inputs[1].streamActive = 1;
    // The first streaming block sets the reader 384 frames behind the writer, 10000 - 384 = 9616,
    // and delivers silence without advancing. The next block reads from there.
    in.worker.readFromDriver (true);
    EXPECT_EQ (in.worker.readPos, 9616u);
    EXPECT_EQ (in.lastLeft, std::vector<float> (240, 0.0f));

    // Another 240 frames arrive and 240 are read, so the distance stays at 384: 10240 - 9856.
    m.inputs[1].writePos = 10240;
    in.worker.readFromDriver (true);
    EXPECT_EQ (in.worker.status(), Status::inputStreaming);
    EXPECT_EQ (in.worker.readPos, 9856u);
    EXPECT_EQ (in.lastLeft, std::vector<float> (240, 0.5f));

    // The writer jumps to 9856 + 2000 = 11856. The reader skips to 11472 instead of taking a
    // normal step to 10096, which keeps the delay from growing.
    m.inputs[1].writePos = in.worker.readPos + 2000;
    in.worker.readFromDriver (true);
    EXPECT_EQ (in.worker.readPos, m.inputs[1].writePos - 384);

    // The driver fell behind: silence, and the next block starts again.
    m.inputs[1].writePos = in.worker.readPos - 10;
    in.worker.readFromDriver (true);
    EXPECT_FALSE (in.worker.synced);
    EXPECT_EQ (in.lastLeft, std::vector<float> (240, 0.0f));

    // A failing request closes the transport.
    m.failRequests = 1;
    // Comes last because the worker has no transport afterwards.
    in.worker.readFromDriver (true);
    EXPECT_EQ (in.worker.transport, BramoDriverDevice::Transport::none);
}

TEST_F (DriverBackend, OutputSendsItsBlockAndReadsTheListener)
{
    LocalDriver driver;
    auto& m = driver.state();
    // The output side of the callback is its third and fourth pointers. Different values left and
    // right would expose swapped channels.
    BramoDriverDevice::Worker out (false, 1, [] (const float*, const float*, float* l, float* r, int n) {
        for (int i = 0; i < n; ++i)
        {
            l[i] = 0.5f;
            r[i] = -1.0f;
        }
    });
    ASSERT_TRUE (out.openTransport());
    out.writeToDriver (true);
    EXPECT_EQ (out.status(), Status::outputNoListener);
    EXPECT_EQ (m.outputs[1].writePos, 240u);
    EXPECT_EQ (m.outputRings[1][0], 0x40000000);
    EXPECT_EQ (m.outputRings[1][1], (std::int32_t) 0x80000000);
    // The other output's position must not move.
    EXPECT_EQ (m.outputs[0].writePos, 0u);
    std::uint32_t words[4];
    // Copies the first 16 bytes out as words, which avoids reading the buffer through another
    // pointer type.
    std::memcpy (words, out.transferBuffer, sizeof (words));
    EXPECT_EQ (words[0], 1u);
    EXPECT_EQ (words[1], 240u);
    EXPECT_EQ (words[2], 192u);
    EXPECT_EQ (words[3], 0u);

    m.outputs[1].listenerActive = 1;
    // The listener flag is noticed on a write, so the status is checked after a second block.
    out.writeToDriver (true);
    EXPECT_EQ (out.status(), Status::outputListening);
}

TEST_F (DriverBackend, NothingInstalled)
{
    EXPECT_EQ (bramo::describeDriverAndService(), "Kalvor hizmeti çalışmıyor");
    auto type = bramo::createBramoDriverType();
    type->scanForDevices();
    EXPECT_TRUE (type->getDeviceNames (true).isEmpty());
    EXPECT_TRUE (type->getDeviceNames (false).isEmpty());

    // Creation does not depend on the scan.
    std::unique_ptr<juce::AudioIODevice> device (type->createDevice ({}, bramo::fromUtf8 ("Kalvor Giriş 1")));
    ASSERT_NE (device, nullptr);
    EXPECT_EQ (utf8 (device->getLastError()), "Kalvor hizmeti çalışmıyor");
    // Opening succeeds with no service at all; the device then runs on silence and reports the
    // problem through getLastError().
    EXPECT_TRUE (device->open (3, {}, 44100.0, 512).isEmpty());
    Recorder recorder;
    device->start (&recorder);
    // Checked without waiting: the started callback must have arrived by the time start() returns.
    // Blocks come later, hence the wait below.
    EXPECT_TRUE (recorder.started.load());
    EXPECT_TRUE (testsupport::eventually ([&] { return recorder.blocks.load() > 5; }, 20000));
    EXPECT_EQ (utf8 (device->getLastError()), "Kalvor hizmeti bulunamadı");
    EXPECT_EQ (recorder.takePeak(), 0.0f);
    // The recorder is declared after the device and destroyed before it, so playback has to end
    // here.
    device->stop();
    EXPECT_TRUE (recorder.stopped.load());
    EXPECT_FALSE (device->isPlaying());
}

TEST_F (DriverBackend, DeviceTypeNamesAndCreation)
{
    LocalDriver driver;
    auto type = bramo::createBramoDriverType();
    EXPECT_EQ (type->getTypeName(), "Bramo");
    type->scanForDevices();
    const auto inputs = type->getDeviceNames (true);
    ASSERT_EQ (inputs.size(), 8);
    EXPECT_EQ (utf8 (inputs[0]), "Kalvor Giriş 1");
    EXPECT_EQ (utf8 (inputs[7]), "Kalvor Diminished");
    EXPECT_EQ (type->getDeviceNames (false), juce::StringArray ({ "Kalvor Out B1", "Kalvor Out B2" }));
    EXPECT_TRUE (type->hasSeparateInputsAndOutputs());
    EXPECT_EQ (type->getDefaultDeviceIndex (true), 0);

    // The output name is the first argument and the input name the second.
    std::unique_ptr<juce::AudioIODevice> b2 (type->createDevice ("Kalvor Out B2", {}));
    ASSERT_NE (b2, nullptr);
    // Indexes count within one direction, so an output has none among the inputs.
    EXPECT_EQ (type->getIndexOfDevice (b2.get(), false), 1);
    EXPECT_EQ (type->getIndexOfDevice (b2.get(), true), -1);
    EXPECT_EQ (b2->getOutputChannelNames(), juce::StringArray ({ "L", "R" }));
    EXPECT_TRUE (b2->getInputChannelNames().isEmpty());
    EXPECT_EQ (b2->getCurrentBufferSizeSamples(), 240);
    EXPECT_EQ (b2->getCurrentSampleRate(), 48000.0);
    EXPECT_EQ (b2->getOutputLatencyInSamples(), 192);
    EXPECT_EQ (b2->getInputLatencyInSamples(), 384);
    // Mask 3 selects both output channels. The input mask 5 is dropped, since this device has no
    // inputs.
    b2->open (5, 3, 44100.0, 64);
    EXPECT_EQ (b2->getActiveOutputChannels(), juce::BigInteger (3));
    EXPECT_TRUE (b2->getActiveInputChannels().isZero());

    // A non-empty input name decides, even with a valid output name beside it.
    EXPECT_EQ (type->createDevice ("Kalvor Out B1", "Kalvor Giris 1"), nullptr);
    EXPECT_EQ (type->createDevice ("Kalvor Out B3", {}), nullptr);

    // Inputs 5 to 7 exist only on the cable service.
    std::unique_ptr<juce::AudioIODevice> minor (type->createDevice ({}, bramo::fromUtf8 ("Kalvor Minör")));
    ASSERT_NE (minor, nullptr);
    Recorder recorder;
    minor->open (3, {}, 48000.0, 240);
    minor->start (&recorder);
    // The running LocalDriver does not help this input, so the service is reported as not found.
    EXPECT_EQ (utf8 (minor->getLastError()), "Kalvor hizmeti bulunamadı");
    minor->close();
    EXPECT_FALSE (minor->isOpen());
}
