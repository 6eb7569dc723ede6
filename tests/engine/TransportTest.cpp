// The file player and the bus recording, on an engine whose master device the
// test clocks block by block; files are made and checked with sox and soxi.

#include "AudioFileSupport.h"
#include "DevicesFixture.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace bramo;
using namespace bramo::test;

namespace
{
constexpr double engineRate = 48000.0;

// An engine on a four-input ASIO card: strip 0 takes inputs 1/2 into A1 and
// strip 1 inputs 3/4 into B2, both without effects.
struct TransportRig
{
    // Declared before the engine, so the lab and its devices outlive the engine that uses them.
    DeviceLab lab;
    std::unique_ptr<Engine> engine;
    ScratchFolder folder;
    // The braces give two empty channels, left and right, because 2 does not convert implicitly to
    // a vector of floats. Both lists grow with every feed until a test clears them.
    std::vector<std::vector<float>> sentA1 { 2 }, sentB2 { 2 };

    TransportRig()
    {
        // The second rate is there for the test that reopens the devices at 96000.
        lab.add ("ASIO", spec ("Card", 4, 2, { 48000.0, 96000.0 }, 128));
        engine = std::make_unique<Engine> (labTypes (lab, { "ASIO" }));
        for (int i = 0; i < 2; ++i)
        {
            auto& s = engine->strips[(size_t) i];
            // The EQ is on by default and has to be off for samples to pass through unchanged.
            s.eq_acik = 0;
            // One bit for each bus: 1 is bit 0 for A1, 8 is bit 3 for B2.
            s.busMask = i == 0 ? 1u : 8u;
        }
    }

    // Members are destroyed in reverse order, which would take the folder away before the engine.
    // Resetting here ends the engine while the folder it plays from and records into still exists.
    ~TransportRig() { engine.reset(); }

    // Returns the engine's error text, empty on success. It may be called again while the devices
    // are open, which reopens them at the new rate.
    juce::String open (double rate = engineRate)
    {
        EngineSetup s;
        s.masterType = "ASIO";
        s.masterOutput = "Card";
        s.sampleRate = rate;
        s.bufferSize = 128;
        for (int i = 0; i < 2; ++i)
        {
            auto& src = s.sources[(size_t) i];
            src.device = EngineSetup::masterDeviceName;
            // The first channel of the pair, counted from zero: 0 for strip 0 and 2 for strip 1.
            src.channel = 2 * i;
            src.stereo = true;
            src.dawMix = -1;
        }
        return engine->openDevices (s);
    }

    // One callback of the master with these four input channels from frame
    // `from`; what A1 and B2 carried is kept.
    void feed (const std::vector<std::vector<float>>& in, std::size_t from, int n)
    {
        auto* device = lab.device ("ASIO", "Card");
        // A failed ASSERT leaves only this function, and only functions returning void may use it.
        // The test itself goes on, with nothing added to the sent lists.
        ASSERT_NE (device, nullptr);
        ASSERT_NE (device->callback, nullptr);
        // The pointers go straight into the caller's channels, so from + n must not exceed their
        // length.
        const float* ip[4];
        for (int ch = 0; ch < 4; ++ch)
            ip[ch] = in[(size_t) ch].data() + from;
        std::vector<float> outL ((size_t) n), outR ((size_t) n);
        float* op[2] = { outL.data(), outR.data() };
        // The callback runs on the test's own thread, so the block is fully mixed when the call
        // returns and no waiting is needed.
        device->callback->audioDeviceIOCallbackWithContext (ip, 4, op, 2, n, {});
        sentA1[0].insert (sentA1[0].end(), outL.begin(), outL.end());
        sentA1[1].insert (sentA1[1].end(), outR.begin(), outR.end());
        for (int side = 0; side < 2; ++side)
        {
            // Bus b occupies channels 2b and 2b + 1, so B2 as bus 3 is at 6 and 7. B2 has no
            // device here, so its samples are copied from the mix buffer before the next block
            // overwrites them.
            const float* b2 = engine->busBuffer.getReadPointer (6 + side);
            sentB2[(size_t) side].insert (sentB2[(size_t) side].end(), b2, b2 + n);
        }
    }

    // Silence into every input.
    void feedSilence (int n)
    {
        const std::vector<std::vector<float>> quiet (4, std::vector<float> ((size_t) n, 0.0f));
        feed (quiet, 0, n);
    }
};

// A stereo tone file made by sox.
juce::File makeTone (const juce::File& file, double rate, double seconds, double hz)
{
    const auto run =
        runTool ({ "sox", "-n", "-r", juce::String (rate, 0), "-c", "2", "-b", "16", file.getFullPathName(), "synth",
                   juce::String (seconds), "sine", juce::String (hz), "gain", "-6" });
    // EXPECT rather than ASSERT, because a function that returns a value cannot use ASSERT.
    EXPECT_EQ (run.exitCode, 0) << run.output;
    return file;
}

// Sign changes from below to at-or-above zero and back.
int zeroCrossings (const std::vector<float>& x, std::size_t from, std::size_t to)
{
    // A tone gives two crossings per period. Zero counts as not negative, so pure silence gives
    // none.
    int crossings = 0;
    for (std::size_t k = from + 1; k < to && k < x.size(); ++k)
        if ((x[k - 1] < 0.0f) != (x[k] < 0.0f))
            ++crossings;
    return crossings;
}
} // namespace

//==============================================================================
TEST (FilePlayer, RefusesWhatItCannotPlayAndStopsThePreviousFile)
{
    TransportRig rig;
    ASSERT_EQ (rig.open(), "");
    // Five seconds long, so the tone cannot reach its end while the cases below expect it to be
    // playing.
    const auto tone = makeTone (rig.folder / "tone.wav", engineRate, 5.0, 440.0);
    (rig.folder / "folder.wav").createDirectory();
    (rig.folder / "text.wav").replaceWithText ("this is no audio file at all, whatever its extension says");

    const struct
    {
        const char* what;
        juce::File file;
    } cases[] = {
        { "empty path", juce::File() },
        { "folder", rig.folder / "folder.wav" },
        { "missing file", rig.folder / "missing.wav" },
        { "no format reads it", rig.folder / "text.wav" },
    };
    for (const auto& c : cases)
    {
        // The tone is started anew for each case, so every refusal has a running file to stop.
        ASSERT_TRUE (rig.engine->playFile (tone)) << c.what;
        EXPECT_TRUE (rig.engine->isPlaying()) << c.what;
        EXPECT_FALSE (rig.engine->playFile (c.file)) << c.what;
        EXPECT_FALSE (rig.engine->isPlaying()) << c.what;
        EXPECT_EQ (rig.engine->getPlaybackSeconds(), 0.0) << c.what;
    }

    rig.engine->closeDevices();
    // The same file was accepted above, so here the refusal comes from the closed devices and not
    // from the file.
    EXPECT_FALSE (rig.engine->playFile (tone)) << "closed engine";
    EXPECT_FALSE (rig.engine->isPlaying());

    rig.engine->stopPlayback(); // nothing plays: harmless
    EXPECT_FALSE (rig.engine->isPlaying());
}

TEST (FilePlayer, PlaysA44100HzFileAtTheEngineRateUntilItEnds)
{
    TransportRig rig;
    ASSERT_EQ (rig.open(), "");
    // Half a second fits the read-ahead whole: 22050 frames become 24000.
    const auto tone = makeTone (rig.folder / "tone44.wav", 44100.0, 0.5, 441.0);
    ASSERT_TRUE (rig.engine->playFile (tone));
    // Reading runs beside the test, so the frame count is final only once the whole file is in.
    // Waiting also keeps the blocks below from overtaking the reader.
    ASSERT_TRUE (waitFor ([&] { return rig.engine->player.hasReadWholeFile(); }));
    EXPECT_EQ (rig.engine->player.getReadAheadFrames(), 24000);

    int blocks = 0;
    double midway = 0.0;
    // 24000 frames need 24 blocks of 1024; the limit of 100 keeps a player that never ends from
    // hanging the test.
    while (rig.engine->isPlaying() && blocks < 100)
    {
        rig.feedSilence (1024);
        // Taken after ten blocks, when 10240 frames or about 0.213 seconds have played, because
        // the position returns to zero at the end.
        if (++blocks == 10)
            midway = rig.engine->getPlaybackSeconds();
    }
    EXPECT_FALSE (rig.engine->isPlaying());
    EXPECT_EQ (rig.engine->getPlaybackSeconds(), 0.0);
    EXPECT_NEAR (midway, 10 * 1024 / engineRate, 1e-9);

    // The strips receive only silence, so whatever A1 carries comes from the player.
    const auto& left = rig.sentA1[0];
    std::size_t last = 0;
    for (std::size_t k = 0; k < left.size(); ++k)
        if (std::abs (left[k]) > 1e-4f)
            last = k;
    EXPECT_NEAR ((double) last, 24000.0, 30.0); // played as 44100 frames a second would end at 22050

    // 441 Hz at 48 kHz: 2 × 441 × 22000 / 48000 = 404 crossings in the first
    // 22000 frames; unconverted it would sound at 480 Hz with 440.
    EXPECT_NEAR (zeroCrossings (left, 1024, 23024), 404, 3);
}

TEST (FilePlayer, StopSilencesTheNextBlock)
{
    TransportRig rig;
    ASSERT_EQ (rig.open(), "");
    const auto tone = makeTone (rig.folder / "tone.wav", engineRate, 5.0, 440.0);
    ASSERT_TRUE (rig.engine->playFile (tone));
    // The two blocks below take 2048 frames, so this much read-ahead lets them play without
    // running dry.
    ASSERT_TRUE (waitFor ([&] { return rig.engine->player.getReadAheadFrames() >= 4096; }));
    rig.feedSilence (1024);
    rig.feedSilence (1024);
    // Shows that the file really was sounding, without which the silence after the stop would
    // prove nothing.
    EXPECT_GT (rig.engine->getPlaybackSeconds(), 0.0);

    rig.engine->stopPlayback();
    EXPECT_FALSE (rig.engine->isPlaying());
    rig.sentA1[0].clear();
    rig.feedSilence (1024);
    rig.feedSilence (1024);
    // The first block after the stop is left out of the check; from the second on, every sample
    // has to be exactly zero.
    for (float x : std::vector<float> (rig.sentA1[0].begin() + 1024, rig.sentA1[0].end()))
        ASSERT_EQ (x, 0.0f);
}

//==============================================================================
TEST (BusRecording, RecordsTheClampedBusAsWhatTheEngineSent)
{
    TransportRig rig;
    ASSERT_EQ (rig.open(), "");

    // Two different signals: 440 Hz on inputs 1/2 (A1), noise on inputs 3/4 (B2).
    const auto generated = rig.folder / "input.wav";
    // The file holds 32-bit floats, so the engine receives the samples without an earlier rounding
    // to whole steps that would blur the comparison with the recording.
    const auto made = runTool ({ "sox",
                                 "-n",
                                 "-r",
                                 "48000",
                                 "-c",
                                 "4",
                                 "-b",
                                 "32",
                                 "-e",
                                 "floating-point",
                                 generated.getFullPathName(),
                                 "synth",
                                 "1",
                                 "sine",
                                 "440",
                                 "sine",
                                 "440",
                                 "whitenoise",
                                 "pinknoise",
                                 "gain",
                                 "-8" });
    ASSERT_EQ (made.exitCode, 0) << made.output;
    const auto input = readAudio (generated);
    ASSERT_EQ (input.channels.size(), 4u);
    // The feeding loop takes blocks of 480 without checking the length, and 48000 is exactly 100
    // of them.
    ASSERT_EQ (input.frames(), 48000u);

    // Bus numbers outside 0 to 3 go to the nearest end: 7 records bus 3 and -1 records bus 0.
    const struct
    {
        int bus;
        int expectedBus; // 0 A1, 3 B2
        const char* file;
    } cases[] = { { 7, 3, "neu/klasor/b2.wav" }, { -1, 0, "a1.wav" } };

    for (const auto& c : cases)
    {
        // Emptied before the recording starts, so the sent lists and the file cover the same 48000
        // frames.
        rig.sentA1 = { {}, {} };
        rig.sentB2 = { {}, {} };
        // B2 goes into folders that do not exist yet; A1 replaces an older file.
        const auto recording = rig.folder / c.file;
        if (c.expectedBus == 0)
            recording.replaceWithText ("an older file at this path");

        ASSERT_TRUE (rig.engine->startRecording (recording, c.bus)) << c.file;
        EXPECT_TRUE (rig.engine->isRecording());
        for (std::size_t at = 0; at < input.frames(); at += 480)
            rig.feed (input.channels, at, 480);
        EXPECT_DOUBLE_EQ (rig.engine->getRecordingSeconds(), 1.0);
        // Stopping completes the file, so it has to come before soxi and the comparison read it.
        rig.engine->stopRecording();
        EXPECT_FALSE (rig.engine->isRecording());

        EXPECT_EQ (soxi ("-b", recording), "24") << c.file;
        EXPECT_EQ (soxi ("-c", recording), "2") << c.file;
        EXPECT_EQ (soxi ("-r", recording), "48000") << c.file;
        EXPECT_EQ (soxi ("-s", recording), "48000") << c.file;

        const auto sent = rig.folder / "sent.wav";
        ASSERT_TRUE (writeFloatWav (sent, c.expectedBus == 3 ? rig.sentB2 : rig.sentA1, engineRate));
        // The bus that was not recorded is written as well, to show that the comparison can tell
        // the two apart.
        const auto other = rig.folder / "other.wav";
        ASSERT_TRUE (writeFloatWav (other, c.expectedBus == 3 ? rig.sentA1 : rig.sentB2, engineRate));
        const double deviation = soxDeviation (recording, sent, 4096.0);
        EXPECT_GE (deviation, 0.0) << c.file;
        EXPECT_LT (deviation, 2.0 / 8388607.0) << c.file;           // the 24-bit step (the writer truncates)
        EXPECT_GT (soxDeviation (recording, other), 0.1) << c.file; // and not the other bus
    }

    // A1 passes the generated tone through unchanged once the fade-in of the
    // first block is over.
    const auto a1 = readAudio (rig.folder / "a1.wav");
    ASSERT_EQ (a1.frames(), 48000u);
    // Compares the file with the generated input instead of with what the engine sent, so a change
    // made by the mix itself would show up too.
    double worst = 0.0;
    for (std::size_t k = 480; k < a1.frames(); ++k)
        worst = std::max (worst, (double) std::abs (a1.channels[0][k] - input.channels[0][k]));
    EXPECT_LT (worst, 2.0 / 8388607.0);
}

TEST (BusRecording, KeepsItsRateWhenTheDevicesReopenAtAnother)
{
    TransportRig rig;
    ASSERT_EQ (rig.open (48000.0), "");
    const auto recording = rig.folder / "rate.wav";
    ASSERT_TRUE (rig.engine->startRecording (recording, 0));
    // Ten blocks of 480 give the first 4800 frames at the original rate.
    for (int i = 0; i < 10; ++i)
        rig.feedSilence (480);

    // Reopens without stopping the recording, which has to carry on into the same file.
    ASSERT_EQ (rig.open (96000.0), "");
    EXPECT_DOUBLE_EQ (rig.engine->sampleRate, 96000.0);
    EXPECT_TRUE (rig.engine->isRecording());
    for (int i = 0; i < 20; ++i)
        rig.feedSilence (480);
    // Frames are counted as they come, without conversion: 4800 before and 9600 after make 14400,
    // or 0.3 seconds at the file's 48000. The second part lasted only 0.1 seconds at 96000.
    EXPECT_DOUBLE_EQ (rig.engine->getRecordingSeconds(), 14400.0 / 48000.0);
    rig.engine->stopRecording();

    EXPECT_EQ (soxi ("-r", recording), "48000");
    EXPECT_EQ (soxi ("-s", recording), "14400");

    rig.engine->closeDevices();
    // With the devices closed the start is refused before any file is created.
    EXPECT_FALSE (rig.engine->startRecording (rig.folder / "closed.wav", 0));
    EXPECT_FALSE ((rig.folder / "closed.wav").exists());
}
