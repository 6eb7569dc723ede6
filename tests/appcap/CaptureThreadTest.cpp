// The capture thread's logic on a scripted system: search and retry times,
// status texts, formats, silence, the exit watch, the whole-system mode.

#include "FakeSystem.h"

#include "bridges/AppCaptureType.h"
#include "engine/DeviceNames.h"
#include "engine/Engine.h"
#include "support/Child.h"

#include <gtest/gtest.h>

using namespace appcaptest;
using bramo::AppCaptureDevice;
using bramo::ProcessRecord;

namespace
{
// Drives the application capture on a scripted system whose own clock replaces real waiting. A
// test first fills in the system's answers, such as running processes, call results and audio
// packets, then builds a worker on it, lets it run to a given time and reads back what the system
// recorded, the delivered blocks and the status text. The later tests cover the process lookup and
// the program list on the same fake system. The last ones use the audio device and its type as the
// engine sees them, with a real thread where a device is started.
std::string status (ScriptedWorker& w)
{
    return w.worker.getStatus();
}

// Ignores the time, so the program counts as running from the first search on. A record holds the
// process id, the parent's id and the name.
std::vector<ProcessRecord> aRunning (double)
{
    return { { 1, 0, "init" }, { 77, 1, "a.exe" } };
}

// The right side is the negated left, so swapped or doubled channels can be told apart.
Packet tone (int frames, float value)
{
    Packet p;
    p.left.assign ((size_t) frames, value);
    p.right.assign ((size_t) frames, -value);
    return p;
}
} // namespace

TEST (CaptureThread, SearchesOnceASecondUntilTheProgramStartsThenCaptures)
{
    FakeSystem system;
    system.processes = [] (double now) {
        std::vector<ProcessRecord> list { { 1, 0, "init" } };
        // The start falls between two searches: the one at 2.0 still finds nothing, the one at 3.0
        // is the first to see the program.
        if (now >= 2.5)
            list.push_back ({ 90, 1, "A.EXE" }); // the name's case does not matter
        return list;
    };
    ScriptedWorker w (system);
    EXPECT_EQ (status (w), "Bekliyor");
    w.runUntil (3.5);

    // ASSERT, because the next four lines index into the list.
    ASSERT_GE (system.searches.size(), 4u);
    EXPECT_DOUBLE_EQ (system.searches[0], 0.0);
    EXPECT_DOUBLE_EQ (system.searches[1], 1.0);
    EXPECT_DOUBLE_EQ (system.searches[2], 2.0);
    EXPECT_DOUBLE_EQ (system.searches[3], 3.0);
    ASSERT_EQ (system.activations.size(), 1u);
    // Capture begins in the same step as the successful search, without a further wait.
    EXPECT_DOUBLE_EQ (system.activations[0], 3.0);
    EXPECT_EQ (system.activatedIds[0], 90u);
    EXPECT_EQ (system.modes[0], lb::Mode::includeTargetProcessTree);
    EXPECT_EQ (system.watchesOpened.size(), 1u);
    EXPECT_EQ (status (w), "Yakalanıyor");
}

TEST (CaptureThread, ProgramNotRunningIsReported)
{
    FakeSystem system;
    // No process of this name is scripted, so the search finds nothing and the worker keeps
    // waiting instead of failing.
    ScriptedWorker w (system, "yok.exe");
    w.runUntil (0.5);
    EXPECT_EQ (status (w), "Uygulama açık değil, bekleniyor");
    EXPECT_TRUE (system.activations.empty());
}

TEST (CaptureThread, EveryFailureIsReportedAndRetriedAfterOneAndAHalfSeconds)
{
    struct Case
    {
        const char* name;
        std::function<void (FakeSystem&)> script;
        const char* text;
        // Added to the retry pause, because the pause starts when the run fails and not when it
        // began.
        double failsAfter; // seconds the failing run took
    };
    // One case for each step on the way to a running capture. The number in brackets is the result
    // code as eight hex digits; it is zero where the calls succeeded but gave no object. A
    // completion that stays away is given up after five seconds.
    const Case cases[] = {
        {"activation call", [] (FakeSystem& s) { s.activateCall = lb::serviceNotRunning; },
         "Bağlanılamadı (0x88890010)", 0.0},
        {"activation result", [] (FakeSystem& s) { s.activateResult = lb::deviceInvalidated; },
         "Bağlanılamadı (0x88890004)", 0.0},
        {"no object", [] (FakeSystem& s) { s.givesObject = false; }, "Bağlanılamadı (0x00000000)", 0.0},
        {"completion never comes", [] (FakeSystem& s) { s.completes = false; }, "Bağlanılamadı (0x80004005)", 5.0},
        {"no audio client", [] (FakeSystem& s) { s.queryResult = lb::noInterface; }, "IAudioClient yok (0x80004002)",
         0.0},
        {"no format",
         [] (FakeSystem& s)
         {
             // Both formats have to be refused to reach this error. The text carries the code of
             // the second attempt, not the invalid argument from the first.
             s.floatInit = lb::invalidArgument;
             s.pcmInit = lb::unsupportedFormat;
         },
         "Ses formatı açılamadı (0x88890008)", 0.0},
        {"start", [] (FakeSystem& s) { s.startResult = lb::notInitialized; }, "Yakalama başlatılamadı (0x88890001)",
         0.0},
    };
    for (const auto& c : cases)
    {
        FakeSystem system;
        system.processes = aRunning;
        c.script (system);
        ScriptedWorker w (system);
        // Long enough for two full rounds: 3.1 seconds for a failure at once, 13.1 for the one
        // that takes five seconds.
        w.runUntil (2.0 * (c.failsAfter + 1.5) + 0.1);
        EXPECT_EQ (status (w), c.text) << c.name;
        ASSERT_GE (system.activations.size(), 2u) << c.name;
        // From one activation to the next it is 1.5 seconds for an immediate failure and 5 + 1.5 =
        // 6.5 for the timeout.
        EXPECT_NEAR (system.activations[1] - system.activations[0], c.failsAfter + 1.5, 1e-9) << c.name;
        EXPECT_TRUE (w.blocks.empty()) << c.name;
    }
}

TEST (CaptureThread, BrokenStreamIsReportedAndRetried)
{
    FakeSystem system;
    // The process list needs the worker's status, but the worker is built on the system that holds
    // the list. The pointer closes this circle and must be set before the run starts.
    ScriptedWorker* worker = nullptr;
    std::vector<std::string> statusAtSearch;
    system.processes = [&] (double now) {
        // The text is noted during the search, because a successful reconnect replaces it and it
        // could not be read afterwards.
        statusAtSearch.push_back (worker->worker.getStatus());
        return aRunning (now);
    };
    system.packets.push_back (tone (480, 0.25f));
    Packet broken;
    broken.fail = true;
    system.packets.push_back (broken);
    ScriptedWorker w (system);
    worker = &w;
    // Just past the retry at 1.5, so the second activation has happened and the status is back to
    // capturing.
    w.runUntil (1.6);
    ASSERT_FALSE (w.blocks.empty());
    EXPECT_EQ (w.blocks[0].left, std::vector<float> (480, 0.25f));
    for (size_t i = 1; i < w.blocks.size(); ++i)
        EXPECT_GE (w.blocks[i].at, 1.5); // nothing while waiting to retry
    ASSERT_EQ (system.activations.size(), 2u);
    EXPECT_NEAR (system.activations[1], 1.5, 1e-9);
    // Entry 1 belongs to the second search: after a broken stream the program is looked up again,
    // not just reconnected.
    EXPECT_EQ (statusAtSearch[1], "Bağlantı koptu, yeniden deneniyor");
    EXPECT_EQ (status (w), "Yakalanıyor");
}

TEST (CaptureThread, FloatPacketsAreSplitIntoLeftAndRight)
{
    FakeSystem system;
    system.processes = aRunning;
    Packet p;
    // These values are exact in binary, so the blocks can be compared for equality without a
    // tolerance.
    p.left = { 0.5f, -0.25f, 1.0f };
    p.right = { -0.5f, 0.75f, 0.0f };
    system.packets.push_back (p);
    // Loud samples under the silent flag: the flag has to win, and the delivered block must hold
    // zeros of the same length.
    auto silent = tone (200, 0.9f);
    silent.silentFlag = true;
    system.packets.push_back (silent);
    ScriptedWorker w (system);
    // Enough time for the two waiting packets, but shorter than the 30 ms of quiet after which
    // silence would add a third block.
    w.runUntil (0.01);

    ASSERT_EQ (system.formats.size(), 1u);
    EXPECT_TRUE (system.formats[0].isFloat);
    EXPECT_EQ (system.formats[0].sampleRate, 48000u);
    EXPECT_EQ (system.formats[0].bitsPerSample, 32);
    // Two channels of four bytes each.
    EXPECT_EQ (system.formats[0].blockAlign, 8);
    // Counted in units of 100 nanoseconds, as Windows audio does.
    EXPECT_EQ (system.durations[0], 200000); // 20 ms
    ASSERT_EQ (w.blocks.size(), 2u);
    EXPECT_EQ (w.blocks[0].left, p.left);
    EXPECT_EQ (w.blocks[0].right, p.right);
    EXPECT_EQ (w.blocks[1].left, std::vector<float> (200, 0.0f)); // flagged silent
    EXPECT_EQ (w.blocks[1].right, std::vector<float> (200, 0.0f));
}

TEST (CaptureThread, SixteenBitFallbackScalesBy1Over32768)
{
    FakeSystem system;
    system.processes = aRunning;
    // Refusing the float format leads to a second attempt with 16-bit samples inside the same
    // activation, without a retry pause.
    system.floatInit = lb::unsupportedFormat;
    Packet p;
    // Given in 16-bit units. Divided by 32768, 16384 becomes 0.5 and -32768 becomes exactly -1,
    // while the largest positive value, 32767, stays just below 1.
    p.left = { 16384.0f, -32768.0f, 0.0f };
    p.right = { -16384.0f, 32767.0f, 1.0f };
    system.packets.push_back (p);
    ScriptedWorker w (system, "a.exe", 44100.0);
    w.runUntil (0.01);

    ASSERT_EQ (system.formats.size(), 2u);
    EXPECT_TRUE (system.formats[0].isFloat);
    EXPECT_FALSE (system.formats[1].isFloat);
    EXPECT_EQ (system.formats[1].bitsPerSample, 16);
    EXPECT_EQ (system.formats[1].blockAlign, 4);
    // The fallback changes the sample format only and keeps the rate that was asked for.
    EXPECT_EQ (system.formats[1].sampleRate, 44100u);
    EXPECT_EQ (system.durations[1], 200000);
    ASSERT_FALSE (w.blocks.empty());
    EXPECT_EQ (w.blocks[0].left, (std::vector<float> { 0.5f, -1.0f, 0.0f }));
    // Dividing by a power of two is exact in float, so plain equality is enough here.
    EXPECT_EQ (w.blocks[0].right, (std::vector<float> { -0.5f, 32767.0f / 32768.0f, 1.0f / 32768.0f }));
    EXPECT_EQ (status (w), "Yakalanıyor");
}

TEST (CaptureThread, QuietProgramYieldsSilenceBlocksOfAtLeastThirtyMilliseconds)
{
    FakeSystem system;
    system.processes = aRunning;
    // 441 frames are 10 ms at 44100 Hz. Nothing follows, so the rest of the two seconds has to be
    // filled with silence.
    system.packets.push_back (tone (441, 0.5f));
    ScriptedWorker w (system, "a.exe", 44100.0);
    w.runUntil (2.0);

    // A loose lower bound: in blocks of at least 30 ms, two seconds hold at most 66.
    ASSERT_GT (w.blocks.size(), 10u);
    EXPECT_EQ (w.blocks[0].left.size(), 441u); // the packet as it came
    std::size_t silentFrames = 0;
    for (size_t i = 1; i < w.blocks.size(); ++i)
    {
        const auto& b = w.blocks[i];
        // 30 ms at 44100 Hz are 1323 frames. Smaller blocks would mean the worker fills gaps that
        // are only normal jitter.
        EXPECT_GE (b.left.size(), (size_t) (0.03 * 44100)) << "block " << i;
        EXPECT_EQ (b.left, std::vector<float> (b.left.size(), 0.0f));
        EXPECT_EQ (b.right, std::vector<float> (b.right.size(), 0.0f));
        // Summed up to check that the filled silence neither runs ahead of the clock nor falls
        // behind it.
        silentFrames += b.left.size();
    }
    // The silence keeps time: about two seconds of frames, short of the last fill.
    EXPECT_NEAR ((double) silentFrames, 2.0 * 44100, 0.05 * 44100);
}

TEST (CaptureThread, ExitOfTheProgramRestartsTheSearchAtOnce)
{
    FakeSystem system;
    ScriptedWorker* worker = nullptr;
    std::vector<std::string> statusAtSearch;
    system.processes = [&] (double now) {
        statusAtSearch.push_back (worker->worker.getStatus());
        std::vector<ProcessRecord> list { { 1, 0, "init" } };
        if (now < 0.5)
            list.push_back ({ 77, 1, "a.exe" });
        return list;
    };
    // Switches at the same moment as the process list above, so the search set off by the exit
    // finds nothing.
    system.exited = [] (double now) { return now >= 0.5; };
    ScriptedWorker w (system);
    worker = &w;
    // Leaves room for the searches at 0, about 0.5 and about 1.5; the next one would come at about
    // 2.5.
    w.runUntil (1.7);
    ASSERT_EQ (system.activations.size(), 1u);
    ASSERT_EQ (system.searches.size(), 3u);
    // The search after the exit comes at once, not after a retry pause.
    EXPECT_NEAR (system.searches[1], 0.5, 0.021);
    // Seen at the second search only. Once that search has failed, the ordinary waiting text takes
    // its place, as the last check shows.
    EXPECT_EQ (statusAtSearch[1], "Uygulama kapandı, bekleniyor");
    EXPECT_NEAR (system.searches[2], system.searches[1] + 1.0, 1e-9);
    EXPECT_EQ (status (w), "Uygulama açık değil, bekleniyor");
}

TEST (CaptureThread, WithoutAnExitWatchCaptureGoesOn)
{
    FakeSystem system;
    system.processes = aRunning;
    system.watchOpens = false;
    // Reports an exit from the start. As no watch could be opened, this answer must not end the
    // capture.
    system.exited = [] (double) { return true; };
    ScriptedWorker w (system);
    w.runUntil (1.0);
    EXPECT_EQ (status (w), "Yakalanıyor");
    EXPECT_EQ (system.activations.size(), 1u);
}

TEST (CaptureThread, WholeSystemNamesCaptureEverythingButTheMixersTree)
{
    // Both spellings are accepted as the whole system, and each gets a system of its own so the
    // records do not mix.
    for (const char* name : { "Tüm sistem sesi (Kalvor Tessel hariç)", "Tüm sistem sesi (Bramo hariç)" })
    {
        FakeSystem system;
        system.processes = aRunning;
        ScriptedWorker w (system, name);
        w.runUntil (0.5);
        ASSERT_EQ (system.activations.size(), 1u) << name;
        // The mixer's own process is the target, and the mode excludes its tree. That yields
        // everything else that plays and keeps the mixer's output from coming back in.
        EXPECT_EQ (system.activatedIds[0], system.own) << name;
        EXPECT_EQ (system.modes[0], lb::Mode::excludeTargetProcessTree) << name;
        EXPECT_TRUE (system.searches.empty()) << name; // no program to look for
        EXPECT_TRUE (system.watchesOpened.empty()) << name;
        EXPECT_EQ (status (w), "Yakalanıyor") << name;
    }
    // Only the exact spellings mean the whole system.
    FakeSystem system;
    // Program names are matched without regard to case, but this entry is not: in lower case it is
    // taken for a program, and none of that name runs.
    ScriptedWorker w (system, "tüm sistem sesi (kalvor tessel hariç)");
    w.runUntil (0.5);
    EXPECT_TRUE (system.activations.empty());
    EXPECT_EQ (status (w), "Uygulama açık değil, bekleniyor");
}

TEST (CaptureThread, WithoutProcessLoopbackTheThreadEndsWithItsText)
{
    FakeSystem system;
    system.available = false;
    system.processes = aRunning;
    ScriptedWorker w (system);
    // The limit is far away on purpose. The thread ends by itself, and the clock still at 0 shows
    // that it neither waited nor retried as it does after other failures.
    w.runUntil (100.0);
    EXPECT_EQ (status (w), "Bu Windows sürümü uygulama yakalamayı desteklemiyor (Windows 10 2004+ gerekli)");
    EXPECT_TRUE (system.activations.empty());
    EXPECT_DOUBLE_EQ (system.clock, 0.0);
}

TEST (CaptureThread, StopEndsAnActivationThatNeverCompletes)
{
    FakeSystem system;
    system.processes = aRunning;
    // Left alone, this activation would be given up only after five seconds, so an end near 0.2
    // can come from the stop alone.
    system.completes = false;
    ScriptedWorker w (system);
    w.runUntil (0.2);
    // Stopped while the activation was pending: ended in its next 50 ms step.
    EXPECT_LE (system.clock, 0.25);
    EXPECT_EQ (system.activations.size(), 1u);
}

//==============================================================================
TEST (FindProcessByName, TakesTheRootOfTheProgramsTree)
{
    struct Case
    {
        const char* name;
        std::vector<ProcessRecord> list;
        const char* wanted;
        // 0 stands for no match.
        std::uint32_t expected;
    };
    // A root is a match whose parent is not a match itself. In the browser case 10 and 20 are
    // children of 30, which has the same name, so 30 is taken. In the loop 7 and 8 are each
    // other's parents, no root exists, and the first match is used.
    const Case cases[] = {
        { "browser tree",
          { { 1, 0, "init" }, { 10, 30, "chrome.exe" }, { 20, 30, "chrome.exe" }, { 30, 1, "Chrome.exe" } },
          "chrome.exe",
          30 },
        { "parent gone", { { 10, 99, "a.exe" }, { 11, 10, "a.exe" } }, "A.exe", 10 },
        { "first root wins", { { 5, 1, "x" }, { 6, 1, "x" } }, "x", 5 },
        { "every parent the same name", { { 7, 8, "loop" }, { 8, 7, "loop" } }, "loop", 7 },
        { "no match", { { 1, 0, "init" } }, "a.exe", 0 },
        { "Turkish letters fold", { { 3, 1, bramo::fromUtf8 ("ŞEKER.exe") }, { 1, 0, "init" } }, "şeker.EXE", 3 },
    };
    for (const auto& c : cases)
        EXPECT_EQ (bramo::findProcessByName (bramo::fromUtf8 (c.wanted), c.list), c.expected) << c.name;
}

//==============================================================================
TEST (AudioProgramList, WholeSystemFirstThenEachProgramOnceSortedWithoutCase)
{
    FakeSystem system;
    system.own = 50;
    system.processes = [] (double) {
        return std::vector<ProcessRecord> { { 10, 1, "Discord.exe" },  { 11, 1, "discord.exe" }, { 12, 1, "c.exe" },
                                            { 13, 1, "a.exe" },        { 14, 1, "B.exe" },       { 15, 1, "" },
                                            { 50, 1, "Kalvor Tessel" } };
    };
    // Ids 0 and 99 have no process, 15 has no name and 50 is the mixer itself, so all four drop
    // out. 11 differs from 10 only in case and 13 comes twice; the first spelling is kept.
    system.sessions = { 10, 0, 11, 12, 50, 13, 99, 14, 15, 13 };
    const auto names = bramo::listAudioPrograms (system);
    // Sorted without regard to case. Plain byte order would put "B.exe" and "Discord.exe" before
    // "a.exe".
    EXPECT_EQ (names, (std::vector<std::string> { "Tüm sistem sesi (Kalvor Tessel hariç)", "a.exe", "B.exe", "c.exe",
                                                  "Discord.exe" }));

    // With no program playing, the whole-system entry is still offered.
    system.sessions.clear();
    EXPECT_EQ (bramo::listAudioPrograms (system), std::vector<std::string> { "Tüm sistem sesi (Kalvor Tessel hariç)" });

    system.sessionsListed = false; // no sound server: not even the whole-system entry
    EXPECT_TRUE (bramo::listAudioPrograms (system).empty());
}

//==============================================================================
namespace
{
// Notes what the device delivers. The members are atomic because the audio callback runs on the
// capture thread while the test reads them from its own.
struct Collector : juce::AudioIODeviceCallback
{
    void audioDeviceIOCallbackWithContext (const float* const*, int numInputs, float* const*, int numOutputs,
                                           int numSamples, const juce::AudioIODeviceCallbackContext&) override
    {
        inputs.store (numInputs);
        outputs.store (numOutputs);
        frames.fetch_add (numSamples);
    }
    void audioDeviceAboutToStart (juce::AudioIODevice*) override { started.store (true); }
    void audioDeviceStopped() override { stopped.store (true); }
    // -1 cannot come from a real callback, so it shows that none has arrived.
    std::atomic<int> inputs { -1 }, outputs { -1 }, frames { 0 };
    std::atomic<bool> started { false }, stopped { false };
};
} // namespace

TEST (AppCaptureDevice, BlockSizeAndLatencyAreTenMilliseconds)
{
    FakeSystem system;
    struct Case
    {
        double asked, rate;
        int block;
    };
    // A block is a hundredth of the rate, 441 frames at 44100 Hz. Asking for rate 0 keeps the
    // default of 48000.
    for (const auto& c : { Case { 44100.0, 44100.0, 441 }, Case { 48000.0, 48000.0, 480 },
                           Case { 88200.0, 88200.0, 882 }, Case { 96000.0, 96000.0, 960 }, Case { 0.0, 48000.0, 480 } })
    {
        AppCaptureDevice device ("a.exe", system);
        EXPECT_EQ (device.getCurrentSampleRate(), 48000.0);
        // 3 sets bits 0 and 1, both input channels. The 4096 frames asked for have no effect, and
        // an empty string means the device opened.
        EXPECT_EQ (device.open (3, {}, c.asked, 4096), juce::String());
        EXPECT_TRUE (device.isOpen());
        EXPECT_EQ (device.getCurrentSampleRate(), c.rate);
        EXPECT_EQ (device.getCurrentBufferSizeSamples(), c.block);
        EXPECT_EQ (device.getDefaultBufferSize(), c.block);
        EXPECT_EQ (device.getAvailableBufferSizes(), juce::Array<int> { c.block });
        EXPECT_EQ (device.getInputLatencyInSamples(), c.block);
        EXPECT_EQ (device.getOutputLatencyInSamples(), 0);
        EXPECT_EQ (device.getActiveInputChannels(), juce::BigInteger (3));
        device.close();
        EXPECT_FALSE (device.isOpen());
    }
    // Not opened: names, rates and bit depth are known without it.
    AppCaptureDevice device ("a.exe", system);
    EXPECT_EQ (device.getInputChannelNames(), (juce::StringArray { "L", "R" }));
    EXPECT_TRUE (device.getOutputChannelNames().isEmpty());
    EXPECT_EQ (device.getAvailableSampleRates(), (juce::Array<double> { 44100.0, 48000.0, 88200.0, 96000.0 }));
    EXPECT_EQ (device.getCurrentBitDepth(), 32);
    EXPECT_EQ (device.getTypeName(), "Application");
}

TEST (AppCaptureDevice, StartedDeviceReportsTheThreadsStateAndStoppedOneNothing)
{
    FakeSystem system;
    system.realPace = true;
    AppCaptureDevice device ("yok.exe", system);
    device.open (3, {}, 48000.0, 0);
    // An open device that was not started has no thread yet and so nothing to report.
    EXPECT_EQ (device.getLastError(), juce::String());
    Collector c;
    device.start (&c);
    EXPECT_TRUE (c.started.load());
    EXPECT_TRUE (device.isPlaying());
    // The text is set on the capture thread some time after the start, so the test polls for it
    // for up to ten seconds.
    EXPECT_TRUE (testsupport::eventually (
        [&] { return device.getLastError() == bramo::fromUtf8 ("Uygulama açık değil, bekleniyor"); }, 10000));
    device.stop();
    EXPECT_TRUE (c.stopped.load());
    EXPECT_FALSE (device.isPlaying());
    EXPECT_EQ (device.getLastError(), juce::String());
}

TEST (AppCaptureDevice, DeliversTwoInputChannelsAndNoOutputs)
{
    FakeSystem system;
    system.realPace = true;
    system.processes = aRunning;
    AppCaptureDevice device ("a.exe", system);
    device.open (3, {}, 48000.0, 0);
    Collector c;
    device.start (&c);
    // No packets are scripted, so the 4800 frames, 100 ms at 48000 Hz, come from the silence that
    // fills the gap.
    EXPECT_TRUE (testsupport::eventually ([&] { return c.frames.load() > 4800; }, 10000)); // silence fill
    device.stop();
    EXPECT_EQ (c.inputs.load(), 2);
    EXPECT_EQ (c.outputs.load(), 0);
}

TEST (AppCaptureType, NamesAndDevices)
{
    FakeSystem system;
    system.processes = [] (double) { return std::vector<ProcessRecord> { { 13, 1, "a.exe" } }; };
    system.sessions = { 13 };
    bramo::AppCaptureType type (system);
    EXPECT_EQ (type.getTypeName(), "Application");
    // The list stays empty until the first scan.
    EXPECT_TRUE (type.getDeviceNames (true).isEmpty());
    type.scanForDevices();
    EXPECT_EQ (type.getDeviceNames (true),
               (juce::StringArray { bramo::fromUtf8 ("Tüm sistem sesi (Kalvor Tessel hariç)"), "a.exe" }));
    EXPECT_TRUE (type.getDeviceNames (false).isEmpty());
    EXPECT_EQ (type.getDefaultDeviceIndex (true), 0);
    EXPECT_TRUE (type.hasSeparateInputsAndOutputs());

    // The first argument is the output name. This type has inputs only, so an output name alone
    // gives no device.
    EXPECT_EQ (type.createDevice ("a.exe", {}), nullptr);
    std::unique_ptr<juce::AudioIODevice> listed (type.createDevice ({}, "a.exe"));
    std::unique_ptr<juce::AudioIODevice> notRunning (type.createDevice ({}, "sonra.exe"));
    ASSERT_NE (listed, nullptr);
    ASSERT_NE (notRunning, nullptr); // chosen before it runs
    EXPECT_EQ (type.getIndexOfDevice (listed.get(), true), 1);
    EXPECT_EQ (type.getIndexOfDevice (listed.get(), false), -1);
    // A device can be created for a program that is not listed, but it has no place in the list.
    EXPECT_EQ (type.getIndexOfDevice (notRunning.get(), true), -1);
}

TEST (AppCaptureType, EngineListsItBeforeTheVirtualDevices)
{
    testsupport::TempDir temp;
    // Set before the engine is built, so that it works in empty folders of this test and not with
    // the user's own settings.
    for (const char* name : { "KALVOR_SYSTEM_DIR", "KALVOR_DATA_DIR", "KALVOR_USER_DIR", "XDG_CONFIG_HOME" })
        ::setenv (name, (std::filesystem::path (temp.path()) / name).c_str(), 1);
    ::setenv ("PULSE_SERVER", ("unix:" + temp.path() + "/yok").c_str(), 1); // no sound server here
    bramo::Engine engine;
    const auto names = engine.getDeviceTypeNames();
    const auto app = names.indexOf ("Application");
    // Needed for the next check: a missing type gives -1, and -1 + 1 would match a "Bramo" at
    // place 0.
    ASSERT_GE (app, 0);
    EXPECT_EQ (names.indexOf ("Bramo"), app + 1);
    EXPECT_NE (dynamic_cast<bramo::AppCaptureType*> (engine.findDeviceType ("Application")), nullptr);
    EXPECT_TRUE (engine.getDeviceNames ("Application", true).isEmpty()); // nothing to list without a server
}
