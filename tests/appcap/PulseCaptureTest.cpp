// Capture by application against a real PulseAudio server that each test
// starts: programs are copies of pacat under the names the tests give them,
// playing sox tones; the test process is the mixer.

#include "PulseFixture.h"

#include "bridges/AppCaptureDevice.h"
#include "bridges/AppCaptureType.h"
#include "engine/DeviceNames.h"
#include "engine/Engine.h"
#include "support/PacedMaster.h"

#include <gtest/gtest.h>

using namespace appcaptest;
using bramo::AppCaptureDevice;
using bramo::Engine;
using bramo::EngineSetup;
using testsupport::eventually;
using Clock = std::chrono::steady_clock;

namespace
{
constexpr int patience = 20000; // generous: not timing checks
// The tones lie at least 277 Hz apart. Over 12000 samples at 48 kHz a 0.3 tone leaks roughly 0.3 /
// (pi * 69), about 0.001, into a neighbour that far off, well below the 0.02 limit in lacks.
constexpr double toneA = 523.0, toneB = 1327.0, toneOwn = 2100.0, toneLate = 800.0;
const std::string wholeSystem = "Tüm sistem sesi (Kalvor Tessel hariç)";

// The tone files peak at 0.3, so 0.2 asks for about two thirds of the stretch to hold the tone.
bool hears (const std::vector<float>& x, double hz)
{
    return x.size() >= 12000 && amplitudeAt (x, hz) > 0.2;
}
// The length check matters most here: without it an empty or short stretch would pass as lacking
// the tone.
bool lacks (const std::vector<float>& x, double hz)
{
    return x.size() >= 12000 && amplitudeAt (x, hz) < 0.02;
}

// Gives each test its own folder and server. Tests start programs first, then an engine or a bare
// device, and poll until the expected sound or status appears.
class PulseCapture : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Set before an engine exists, so settings looked up through these variables land in the
        // test's folder.
        for (const char* name : { "KALVOR_SYSTEM_DIR", "KALVOR_DATA_DIR", "KALVOR_USER_DIR", "XDG_CONFIG_HOME" })
            ::setenv (name, (fs::path (temp.path()) / name).c_str(), 1);
        server = std::make_unique<PulseServer> (temp.path() + "/pulse");
        ASSERT_TRUE (server->start()) << "pulseaudio did not start";
    }

    void TearDown() override
    {
        // The engine goes first, so its capture closes while the programs and the server are still
        // there.
        engine.reset();
        programs.clear();
        server.reset();
    }

    Program& play (const std::string& name, double hz)
    {
        // Held by pointer, so the returned reference survives growth of the vector; it ends with
        // programs.clear().
        programs.push_back (std::make_unique<Program> (temp.path(), name, makeTone (temp.path(), hz)));
        auto& p = *programs.back();
        // Returns once the server lists the stream, so a scan or capture begun afterwards can find
        // it.
        EXPECT_TRUE (eventually ([&] { return playsSound (p.processId()); }, patience)) << name;
        return p;
    }

    void makeEngine (const std::string& source)
    {
        Engine::DeviceTypeList types;
        types.add (new testsupport::PacedMasterType (48000.0, 240, 0));
        types.add (new bramo::AppCaptureType());
        engine = std::make_unique<Engine> (std::move (types));
        // Rate and block size repeat those given to PacedMasterType above: 240 frames at 48000 Hz
        // is 5 ms a block.
        EngineSetup s;
        s.masterType = "Prova";
        s.masterOutput = "Kart";
        s.sampleRate = 48000.0;
        s.bufferSize = 240;
        s.sources[0] = { "Application", bramo::fromUtf8 (source.c_str()), 0, true, -1 };
        ASSERT_EQ (engine->openDevices (s), juce::String());
        engine->strips[0].busMask = 0x1; // A1
    }

    // Throws std::bad_cast if the engine's master is of another type.
    testsupport::PacedMaster& master() { return dynamic_cast<testsupport::PacedMaster&> (*engine->master); }

    // Runs the master at a card's pace until the condition holds.
    bool playUntil (const std::function<bool()>& condition, int timeoutMs = patience)
    {
        return master().play (timeoutMs / 1000.0, condition);
    }

    juce::String channelState()
    {
        for (const auto& d : engine->getStatus().devices)
            if (d.isInput)
                return d.statusText;
        return "<none>";
    }

    testsupport::TempDir temp;
    std::unique_ptr<PulseServer> server;
    std::vector<std::unique_ptr<Program>> programs;
    std::unique_ptr<Engine> engine;
};
} // namespace

// Two spellings of one name must merge into a single entry, and the order must ignore case: a
// bytewise sort would put "B.exe" ahead of "a.exe".
TEST_F (PulseCapture, ListsEachProgramOnceSortedAfterTheWholeSystemAndNeverTheMixer)
{
    OwnPlayer own (toneOwn);
    play ("Discord.exe", toneA);
    play ("discord.exe", toneA);
    play ("c.exe", toneA);
    play ("a.exe", toneA);
    play ("B.exe", toneA);
    // The mixer's stream has to be on the server before the scan, or its absence from the list
    // would prove nothing.
    ASSERT_TRUE (eventually ([&] { return playsSound ((std::uint32_t) getpid()); }, patience));

    bramo::AppCaptureType type;
    type.scanForDevices();
    EXPECT_EQ (type.getDeviceNames (true),
               (juce::StringArray { bramo::fromUtf8 (wholeSystem.c_str()), "a.exe", "B.exe", "c.exe", "Discord.exe" }));
}

TEST_F (PulseCapture, NoServerMeansNoEntries)
{
    server->stop();
    bramo::AppCaptureType type;
    type.scanForDevices();
    EXPECT_TRUE (type.getDeviceNames (true).isEmpty());
}

TEST_F (PulseCapture, ChannelOnOneProgramHearsThatProgramAlone)
{
    play ("a.exe", toneA);
    play ("B.exe", toneB);
    makeEngine ("a.exe");
    EXPECT_TRUE (playUntil ([&] { return hears (master().last(), toneA); }));
    // One snapshot serves both the check and its message, as last() may change while the master
    // plays.
    const auto heard = master().last();
    EXPECT_TRUE (lacks (heard, toneB)) << amplitudeAt (heard, toneB);
    EXPECT_EQ (channelState(), bramo::fromUtf8 ("Yakalanıyor"));
}

TEST_F (PulseCapture, ChildProcessesOfTheProgramAreCaptured)
{
    // Not started through play(): the stream belongs to the shell's child, so waiting for the
    // shell's own id would time out.
    programs.push_back (std::make_unique<Program> (temp.path(), "Tarayici.exe", makeTone (temp.path(), toneA), true));
    play ("B.exe", toneB);
    makeEngine ("Tarayici.exe");
    EXPECT_TRUE (playUntil ([&] { return hears (master().last(), toneA); }));
    EXPECT_TRUE (lacks (master().last(), toneB));
}

TEST_F (PulseCapture, WholeSystemHearsEveryProgramButNotTheMixer)
{
    OwnPlayer own (toneOwn);
    play ("a.exe", toneA);
    play ("B.exe", toneB);
    // The mixer's tone must be sounding before capture starts, or its absence below would prove
    // nothing.
    ASSERT_TRUE (eventually ([&] { return own.playing.load(); }, patience));
    makeEngine (wholeSystem);
    EXPECT_TRUE (playUntil ([&] {
        // Both tones are looked for in one stretch, so hearing them one after the other does not
        // pass.
        const auto x = master().last();
        return hears (x, toneA) && hears (x, toneB);
    }));
    const auto heard = master().last();
    EXPECT_TRUE (lacks (heard, toneOwn)) << amplitudeAt (heard, toneOwn);
}

TEST_F (PulseCapture, LegacyWholeSystemNameCapturesTheSame)
{
    OwnPlayer own (toneOwn);
    play ("a.exe", toneA);
    // Differs from wholeSystem only in the parentheses; the scan lists just the newer name, yet
    // this one must still open the same capture.
    makeEngine ("Tüm sistem sesi (Bramo hariç)");
    EXPECT_TRUE (playUntil ([&] { return hears (master().last(), toneA); }));
    EXPECT_TRUE (lacks (master().last(), toneOwn));
}

TEST_F (PulseCapture, EndedProgramIsWaitedForAndCapturedAgainWhenItPlays)
{
    play ("a.exe", toneA);
    Listener heard; // outlives the device that calls it
    AppCaptureDevice device ("a.exe");
    // 3 is a channel mask with bits 0 and 1 set, so both inputs are opened and no outputs.
    device.open (3, {}, 48000.0, 0);
    device.start (&heard);
    EXPECT_TRUE (eventually ([&] { return hears (heard.last(), toneA); }, patience));

    programs.clear();
    EXPECT_TRUE (eventually (
        [&] { return device.getLastError() == bramo::fromUtf8 ("Uygulama açık değil, bekleniyor"); }, patience));
    // While the thread searches, nothing is delivered.
    const auto before = heard.delivered();
    std::this_thread::sleep_for (std::chrono::milliseconds (300));
    EXPECT_EQ (heard.delivered(), before);

    const auto restarted = Clock::now();
    // Another tone than before, so samples the listener kept from the first run can't satisfy the
    // check.
    play ("a.exe", toneLate);
    EXPECT_TRUE (eventually ([&] { return hears (heard.last(), toneLate); }, patience));
    // One search a second: the program is found within a second and a bit.
    const auto took = std::chrono::duration<double> (Clock::now() - restarted).count();
    // The time covers the program's start, up to a second until the next search, and about 0.17 s
    // of tone: 8000 of the 12000 kept samples lift the amplitude to 0.2.
    EXPECT_LT (took, 2.5);
    EXPECT_EQ (device.getLastError(), bramo::fromUtf8 ("Yakalanıyor"));
    device.stop();
}

TEST_F (PulseCapture, ProgramStartedAfterTheDeviceOpenedIsFound)
{
    Listener heard;
    AppCaptureDevice device ("sonra.exe");
    device.open (3, {}, 44100.0, 0);
    // A requested size of 0 leaves the choice to the device: 441 frames at 44100 Hz is 10 ms.
    EXPECT_EQ (device.getCurrentBufferSizeSamples(), 441);
    device.start (&heard);
    // Seeing the waiting status first shows that the device was searching before the program
    // existed.
    EXPECT_TRUE (eventually (
        [&] { return device.getLastError() == bramo::fromUtf8 ("Uygulama açık değil, bekleniyor"); }, patience));
    play ("sonra.exe", toneLate);
    // hears() assumes 48000 Hz; on samples at 44100 Hz it would look for 800 Hz at 735 Hz, so the
    // rate is passed here.
    EXPECT_TRUE (eventually ([&] { return amplitudeAt (heard.last(), toneLate, 44100.0) > 0.2; }, patience));
    EXPECT_EQ (device.getLastError(), bramo::fromUtf8 ("Yakalanıyor"));
}

TEST_F (PulseCapture, ServerThatGoesAwayIsReportedAndCaptureComesBackWithIt)
{
    play ("a.exe", toneA);
    makeEngine ("a.exe");
    ASSERT_TRUE (playUntil ([&] { return hears (master().last(), toneA); }));

    // SIGKILL gives the server no chance to close its connections in an orderly way.
    server->stop (SIGKILL);
    programs.clear(); // their streams died with the server
    EXPECT_TRUE (playUntil ([&] {
        const auto s = channelState();
        // Polling may miss the first status and see a failed reconnect instead, whose text goes on
        // with a reason, hence the prefix match.
        return s == bramo::fromUtf8 ("Bağlantı koptu, yeniden deneniyor")
               || s.startsWith (bramo::fromUtf8 ("Bağlanılamadı ("));
    }));
    EXPECT_TRUE (playUntil ([&] { return peakOf (master().last()) == 0.0f; }));
    const auto blocks = master().blocks;
    // 100 blocks of 240 frames are half a second of sound, played while the server is gone.
    EXPECT_TRUE (playUntil ([&] { return master().blocks > blocks + 100; })); // the engine runs on
    EXPECT_TRUE (engine->getStatus().masterRunning);

    ASSERT_TRUE (server->start());
    // A new tone, so sound from before the loss can't count as recovery.
    play ("a.exe", toneB);
    EXPECT_TRUE (playUntil ([&] { return hears (master().last(), toneB); }));
    EXPECT_EQ (channelState(), bramo::fromUtf8 ("Yakalanıyor"));
}

// The order of the blocks matters: the first pauses the server, and the other two rely on it
// staying paused until resume() at the end.
TEST_F (PulseCapture, CloseEndsTheCaptureThreadSoonEvenWhenTheServerHangs)
{
    play ("a.exe", toneA);
    auto timedStop = [] (AppCaptureDevice& d) {
        const auto start = Clock::now();
        d.stop();
        return std::chrono::duration<double> (Clock::now() - start).count();
    };

    // Capturing when the server stops answering.
    {
        Listener heard;
        AppCaptureDevice device ("a.exe");
        device.open (3, {}, 48000.0, 0);
        device.start (&heard);
        ASSERT_TRUE (eventually ([&] { return hears (heard.last(), toneA); }, patience));
        // A stopped process keeps its sockets open, so the client sees no disconnect, just no more
        // answers.
        server->pause();
        EXPECT_TRUE (eventually ([&] { return peakOf (heard.last()) == 0.0f; }, patience)); // silence, not a stall
        EXPECT_LT (timedStop (device), 0.5);
    }
    // Activating against a hung server: the completion never comes.
    {
        Listener heard;
        AppCaptureDevice device ("a.exe");
        device.open (3, {}, 48000.0, 0);
        device.start (&heard);
        // Gives the thread time to get into the activation before it is told to stop.
        std::this_thread::sleep_for (std::chrono::milliseconds (300));
        EXPECT_LT (timedStop (device), 0.5);
    }
    // Listing against it is bounded too.
    {
        const auto start = Clock::now();
        bramo::AppCaptureType type;
        type.scanForDevices();
        EXPECT_LT (std::chrono::duration<double> (Clock::now() - start).count(), 2.0);
        EXPECT_TRUE (type.getDeviceNames (true).isEmpty());
    }
    server->resume();
}
