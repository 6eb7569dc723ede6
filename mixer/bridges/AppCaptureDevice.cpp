/*
 * Feeds the sound of one process tree, or of everything but the mixer's own tree, to a JUCE
 * callback as stereo float blocks. start() builds a Worker whose thread, in run(), finds a
 * process, activates the loopback, starts the client and drains packets until a stop, an exit or a
 * failure. Packets pass through the scratch buffers and dataCallback to deliver(), which calls the
 * JUCE callback. The threads share an atomic stop flag and a status text under a mutex. The worker
 * has to be joined before the callback is cleared.
 */
#include "AppCaptureDevice.h"

#include "platform/Realtime.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

namespace bramo
{

namespace lb = platform::loopback;

namespace
{
// Starting size only: convertPacket() grows the buffers for a larger packet, and deliverSilence()
// uses their size as its largest block.
constexpr int scratchFrames = 8192;
constexpr int searchIntervalMs = 1000;
constexpr int retryIntervalMs = 1500;
constexpr int activationTimeoutMs = 5000;
// Longer waits are cut into steps of this length, so a stop is noticed after about 50 ms even
// within the 5000 ms activation wait.
constexpr int waitStepMs = 50;
constexpr int packetWaitMs = 20;
constexpr std::int64_t bufferDuration = 200000; // 20 ms in 100 ns units
// Longer than one packet wait: a single empty wait of 20 ms adds no silence, a second one at 40 ms
// does.
constexpr double silenceAfterSeconds = 0.03;

constexpr const char* unsupportedText =
    "Bu Windows sürümü uygulama yakalamayı desteklemiyor (Windows 10 2004+ gerekli)";
constexpr const char* notRunningText = "Uygulama açık değil, bekleniyor";
constexpr const char* capturingText = "Yakalanıyor";
constexpr const char* exitedText = "Uygulama kapandı, bekleniyor";
constexpr const char* brokenText = "Bağlantı koptu, yeniden deneniyor";
} // namespace

std::string AppCaptureDevice::codeText (const char* prefix, lb::Result code)
{
    // "0x", eight digits and the terminator take 11 bytes. The cast to 32 bits keeps a negative
    // code at eight digits where unsigned long is wider: -2147467259 gives 0x80004005.
    char hex[16];
    std::snprintf (hex, sizeof (hex), "0x%08lX", (unsigned long) (std::uint32_t) code);
    return std::string (prefix) + " (" + hex + ")";
}

AppCaptureDevice::AppCaptureDevice (const juce::String& name, appcap::CaptureSystem& s)
    : juce::AudioIODevice (name, "Application"), system (s)
{
}

AppCaptureDevice::~AppCaptureDevice()
{
    // Joins the capture thread while the members its callback uses still exist.
    stop();
    openFlag = false;
    worker.reset();
}

juce::StringArray AppCaptureDevice::getOutputChannelNames()
{
    return {};
}
juce::StringArray AppCaptureDevice::getInputChannelNames()
{
    return { "L", "R" };
}
juce::Array<double> AppCaptureDevice::getAvailableSampleRates()
{
    return { 44100.0, 48000.0, 88200.0, 96000.0 };
}
juce::Array<int> AppCaptureDevice::getAvailableBufferSizes()
{
    return { getDefaultBufferSize() };
}
int AppCaptureDevice::getDefaultBufferSize()
{
    // 10 ms at the current rate: 48000 gives 480. This is a nominal figure, since the blocks
    // delivered follow the packet and silence lengths.
    return (int) (sampleRate * 0.01);
}

juce::String AppCaptureDevice::open (const juce::BigInteger& inputChannels, const juce::BigInteger&, double rate, int)
{
    // Only stores the settings; capturing begins in start(). A rate of zero or less becomes 48000,
    // the requested buffer size is ignored, and the empty string returned means success to JUCE.
    sampleRate = rate > 0.0 ? rate : 48000.0;
    activeInputChannels = inputChannels;
    openFlag = true;
    return {};
}

void AppCaptureDevice::close()
{
    stop();
    openFlag = false;
}

bool AppCaptureDevice::isOpen()
{
    return openFlag;
}

void AppCaptureDevice::start (juce::AudioIODeviceCallback* newCallback)
{
    // A second start is ignored while a worker exists, so the callback is not exchanged under the
    // running thread.
    if (newCallback == nullptr || worker != nullptr)
        return;
    callback = newCallback;
    // Comes before the thread is started, so the callback is prepared before its first block.
    callback->audioDeviceAboutToStart (this);
    // The worker copies the name and the rate, so a later open() does not alter a running capture.
    // The lambda keeps a plain pointer to this device, which is why stop() has to join first.
    worker = std::make_unique<Worker> (
        getName().toStdString(), sampleRate, [this] (const float* l, const float* r, int n) { deliver (l, r, n); },
        system);
    worker->startThread();
}

void AppCaptureDevice::stop()
{
    // The join comes before the callback is told and cleared, because deliver() uses the pointer
    // without a check. A second call finds both members null and does nothing.
    if (auto w = std::move (worker))
        w->stopAndJoin();
    if (callback != nullptr)
    {
        callback->audioDeviceStopped();
        callback = nullptr;
    }
}

bool AppCaptureDevice::isPlaying()
{
    // True from start() to stop(), also while the worker is still waiting for the program to
    // appear.
    return callback != nullptr;
}

juce::String AppCaptureDevice::getLastError()
{
    // Ordinary states such as waiting or capturing are reported here too, not just errors. Without
    // a worker the text is empty.
    if (worker != nullptr)
        return juce::String::fromUTF8 (worker->getStatus().c_str());
    return {};
}

int AppCaptureDevice::getCurrentBufferSizeSamples()
{
    return getDefaultBufferSize();
}
double AppCaptureDevice::getCurrentSampleRate()
{
    return sampleRate;
}
int AppCaptureDevice::getCurrentBitDepth()
{
    return 32;
}
juce::BigInteger AppCaptureDevice::getActiveOutputChannels() const
{
    return {};
}
juce::BigInteger AppCaptureDevice::getActiveInputChannels() const
{
    return activeInputChannels;
}
int AppCaptureDevice::getOutputLatencyInSamples()
{
    return 0;
}
int AppCaptureDevice::getInputLatencyInSamples()
{
    return getCurrentBufferSizeSamples();
}

void AppCaptureDevice::deliver (const float* left, const float* right, int numFrames)
{
    // The callback is set before the thread starts and cleared only after it was joined.
    const float* inputs[2] = { left, right };
    callback->audioDeviceIOCallbackWithContext (inputs, 2, nullptr, 0, numFrames, {});
}

//==============================================================================
AppCaptureDevice::Worker::Worker (std::string name, double rate, DataCallback cb, appcap::CaptureSystem& s)
    : targetName (std::move (name)), sampleRate (rate), dataCallback (std::move (cb)), system (s)
{
}

AppCaptureDevice::Worker::~Worker()
{
    stopAndJoin();
}

void AppCaptureDevice::Worker::startThread()
{
    // Cleared before the thread exists, or run() would see an earlier stop and leave at once. An
    // earlier thread must have been joined, since assigning over a joinable std::thread ends the
    // program.
    stopRequested.store (false);
    thread = std::thread ([this] { run(); });
}

void AppCaptureDevice::Worker::stopAndJoin()
{
    stopRequested.store (true);
    // The joinable test lets the destructor repeat the call after stop(); the id test keeps the
    // thread from joining itself.
    if (thread.joinable() && thread.get_id() != std::this_thread::get_id())
        thread.join();
}

void AppCaptureDevice::Worker::setStatus (const std::string& text)
{
    const std::lock_guard<std::mutex> guard (statusLock);
    statusText = text;
}

std::string AppCaptureDevice::Worker::getStatus()
{
    const std::lock_guard<std::mutex> guard (statusLock);
    return statusText;
}

void AppCaptureDevice::Worker::sleepUnlessStopped (int milliseconds)
{
    // The time left is taken from the clock on each pass, so sleeps that run long do not add up.
    // With exact sleeps, 120 ms becomes 50, 50 and 20.
    const auto start = system.now();
    for (;;)
    {
        if (stopRequested.load())
            return;
        const auto left = milliseconds - (int) std::lround ((system.now() - start) * 1000.0);
        if (left <= 0)
            return;
        system.sleepMs (std::min (left, waitStepMs));
    }
}

bool AppCaptureDevice::Worker::waitForActivation (appcap::CompletionHandler& handler, int milliseconds)
{
    // False stands for a stop as well as for a timeout; activate() tells them apart by the stop
    // flag.
    const auto start = system.now();
    for (;;)
    {
        if (stopRequested.load())
            return false;
        const auto left = milliseconds - (int) std::lround ((system.now() - start) * 1000.0);
        if (left <= 0)
            return false;
        if (system.waitForCompletion (handler, std::min (left, waitStepMs)))
            return true;
    }
}

void AppCaptureDevice::Worker::run()
{
    platform::promoteToRealtime ("Pro Audio", 15);
    // Allocated before capturing starts, so packets of up to 8192 frames need no allocation later.
    scratchLeft.assign (scratchFrames, 0.0f);
    scratchRight.assign (scratchFrames, 0.0f);

    if (! system.loopbackAvailable())
    {
        // The thread ends here without retrying, but the worker object stays, so getLastError()
        // shows this text until stop().
        setStatus (unsupportedText);
        return;
    }

    const bool wholeSystem = targetName == wholeSystemName || targetName == legacyWholeSystemName;
    const auto wanted = juce::String::fromUTF8 (targetName.c_str());

    while (! stopRequested.load())
    {
        // For the whole system the mixer's own process is the target to exclude. A program is
        // looked up again on each round, so one that was restarted is found under its new id.
        const auto processId = wholeSystem ? system.ownProcessId() : findProcessByName (wanted, system.listProcesses());
        if (processId != 0)
        {
            // A failure leaves its status text visible during the retry wait. After an exit the
            // result is true and the search resumes without that wait.
            if (! captureProcess (processId, wholeSystem))
                sleepUnlessStopped (retryIntervalMs);
        }
        else
        {
            setStatus (notRunningText);
            sleepUnlessStopped (searchIntervalMs);
        }
    }
}

void AppCaptureDevice::Worker::deliverSilence (double seconds)
{
    // Half a second at 48000 is 24000 frames, delivered as 8192, 8192 and 7616.
    auto frames = (std::int64_t) (seconds * sampleRate);
    const auto block = (std::int64_t) std::min (scratchLeft.size(), scratchRight.size());
    // The test on block prevents an endless loop with empty scratch buffers, where n would be 0
    // and frames would not shrink.
    while (frames > 0 && block > 0)
    {
        const auto n = (int) std::min (frames, block);
        std::fill (scratchLeft.begin(), scratchLeft.begin() + n, 0.0f);
        std::fill (scratchRight.begin(), scratchRight.begin() + n, 0.0f);
        dataCallback (scratchLeft.data(), scratchRight.data(), n);
        frames -= n;
    }
}

AppCaptureDevice::Worker::Activation AppCaptureDevice::Worker::activate (Session& session, std::uint32_t processId,
                                                                         bool excludeTree)
{
    const auto mode = excludeTree ? lb::Mode::excludeTargetProcessTree : lb::Mode::includeTargetProcessTree;

    session.handler = std::make_shared<appcap::CompletionHandler>();
    auto hr = system.activateAsync (processId, mode, session.handler, session.operation);
    // A call that succeeds but yields no operation is treated as a failure too, and shown with the
    // general failure code instead of a success code.
    if (lb::failed (hr) || session.operation == nullptr)
    {
        setStatus (codeText ("Bağlanılamadı", lb::failed (hr) ? hr : lb::fail));
        return Activation::failed;
    }

    // A completion that never comes leaves the code at E_FAIL.
    const bool completed = waitForActivation (*session.handler, activationTimeoutMs);
    // Only a stop leaves here, without a new status. A timeout goes on to the result check below.
    if (! completed && stopRequested.load())
        return Activation::stopped;
    lb::Result activateResult = lb::fail;
    session.operation->getActivateResult (activateResult, session.object);
    if (lb::failed (activateResult) || session.object == nullptr)
    {
        setStatus (codeText ("Bağlanılamadı", activateResult));
        return Activation::failed;
    }
    return Activation::activated;
}

bool AppCaptureDevice::Worker::startClient (Session& session)
{
    auto hr = session.object->queryAudioClient (session.client);
    if (lb::failed (hr) || session.client == nullptr)
    {
        setStatus (codeText ("IAudioClient yok", lb::failed (hr) ? hr : lb::noInterface));
        return false;
    }

    auto& client = *session.client;
    // Two channels of 32 bits make 8 bytes a frame, the step convertPacket() uses for floats; the
    // 16-bit fallback makes 4.
    session.format = { true, (std::uint32_t) sampleRate, 2, 32, 8 };
    hr = client.initialize (session.format, bufferDuration);
    if (lb::failed (hr))
    {
        // Replaces the stored format as well, since drainPackets() chooses the conversion by it.
        session.format = { false, (std::uint32_t) sampleRate, 2, 16, 4 };
        hr = client.initialize (session.format, bufferDuration);
        if (lb::failed (hr))
        {
            setStatus (codeText ("Ses formatı açılamadı", hr));
            return false;
        }
    }

    hr = client.start();
    if (lb::failed (hr))
    {
        setStatus (codeText ("Yakalama başlatılamadı", hr));
        return false;
    }
    return true;
}

// One packet into the scratch buffers as float pairs.
void AppCaptureDevice::Worker::convertPacket (const std::uint8_t* data, std::uint32_t frames, std::uint32_t flags,
                                              bool isFloat)
{
    // Both buffers are resized together, so testing one is enough. They do not shrink again.
    if (scratchLeft.size() < frames)
    {
        scratchLeft.resize (frames);
        scratchRight.resize (frames);
    }
    // A silent packet still counts with its full length, so zeros are written for it and its data
    // is not read.
    if ((flags & lb::bufferFlagSilent) != 0 || data == nullptr)
    {
        std::fill (scratchLeft.begin(), scratchLeft.begin() + frames, 0.0f);
        std::fill (scratchRight.begin(), scratchRight.begin() + frames, 0.0f);
    }
    else if (isFloat)
    {
        for (std::uint32_t i = 0; i < frames; ++i)
        {
            float pair[2];
            // Copied because the byte pointer promises no alignment for floats; the left sample
            // comes first.
            std::memcpy (pair, data + 8 * (size_t) i, 8);
            scratchLeft[i] = pair[0];
            scratchRight[i] = pair[1];
        }
    }
    else
    {
        for (std::uint32_t i = 0; i < frames; ++i)
        {
            std::int16_t pair[2];
            std::memcpy (pair, data + 4 * (size_t) i, 4);
            // Scales by 1/32768: -32768 becomes -1.0, 16384 becomes 0.5, and 32767 stays just
            // below 1.0.
            scratchLeft[i] = (float) pair[0] * (1.0f / 32768.0f);
            scratchRight[i] = (float) pair[1] * (1.0f / 32768.0f);
        }
    }
}

bool AppCaptureDevice::Worker::drainPackets (platform::LoopbackClient& client, const lb::Format& format,
                                             bool& gotPacket)
{
    for (;;)
    {
        // Several packets may be queued at one wake-up, so this loops until the client reports a
        // size of 0.
        std::uint32_t next = 0;
        if (lb::failed (client.getNextPacketSize (next)))
            return false;
        if (next == 0)
            return true;
        const std::uint8_t* data = nullptr;
        std::uint32_t frames = 0, flags = 0;
        if (lb::failed (client.getBuffer (data, frames, flags)))
            return false;
        // Has to happen before releaseBuffer(), after which the data no longer belongs to this
        // thread.
        convertPacket (data, frames, flags, format.isFloat);
        // An empty packet is released but not counted as sound, so the silence filling in
        // captureProcess() carries on.
        if (frames > 0)
        {
            dataCallback (scratchLeft.data(), scratchRight.data(), (int) frames);
            gotPacket = true;
        }
        if (lb::failed (client.releaseBuffer (frames)))
            return false;
    }
}

bool AppCaptureDevice::Worker::captureProcess (std::uint32_t processId, bool excludeTree)
{
    Session session;
    switch (activate (session, processId, excludeTree))
    {
        case Activation::failed: return false;
        // True although nothing was captured: run() then skips the retry wait and its loop sees
        // the stop.
        case Activation::stopped: return true;
        case Activation::activated: break;
    }
    if (! startClient (session))
        return false;
    auto& client = *session.client;

    std::unique_ptr<platform::ProcessWatch> watch;
    // With excludeTree the target is the mixer itself, so there is no exit to wait for and the
    // watch stays null.
    if (! excludeTree)
        watch = system.openProcess (processId);
    setStatus (capturingText);
    auto lastPacket = system.now();

    bool result = true;
    while (! stopRequested.load())
    {
        // The limit of 20 ms brings the loop to the silence, exit and stop checks even when no
        // sound arrives.
        client.waitForEvent (packetWaitMs);

        bool gotPacket = false;
        // Kept for later instead of leaving at once: packets delivered before the failure still
        // count, and the exit check comes first.
        const bool broken = ! drainPackets (client, session.format, gotPacket);

        const auto now = system.now();
        if (gotPacket)
        {
            lastPacket = now;
        }
        else if (now - lastPacket > silenceAfterSeconds)
        {
            // Fills the measured gap. With the last packet at 10.000 s and empty waits ending at
            // 10.020 and 10.040, the second delivers 40 ms, about 1920 frames at 48000. Moving
            // lastPacket on keeps the same gap from being filled twice.
            deliverSilence (now - lastPacket);
            lastPacket = now;
        }

        // Tested before the broken client, so a program that quit while its client failed is
        // reported as closed and searched for without the retry wait.
        if (watch != nullptr && watch->hasExited())
        {
            setStatus (exitedText);
            result = true;
            break;
        }
        if (broken)
        {
            setStatus (brokenText);
            result = false;
            break;
        }
    }

    client.stop();
    return result;
}

} // namespace bramo
