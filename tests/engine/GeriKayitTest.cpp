// The retrospective recorder: memory and disk history, the worker thread and
// the export. Audio is a slow ramp whose value tells which frame it is, so a
// file's first and last samples show which span of the past it holds.

#include "AudioFileSupport.h"
#include "EngineTestSupport.h"

#include <juce_events/juce_events.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <limits>

using namespace bramo;
using namespace bramo::test;

namespace
{
// One step of a 24-bit sample at the recorder's scale, about 1.19e-7. File comparisons allow two
// of these.
constexpr double step24 = 1.0 / 8388607.0;

// Frame f of the test signal: left climbs 1.6 over 2^20 frames, right mirrors it.
float ramp (std::int64_t f)
{
    // Neighbouring frames differ by 1.6 / 2^20, about 12.8 steps of 24 bits, so a tolerance of two
    // steps still tells them apart. The ramp starts over every 1048576 frames, about 21.8 s at
    // 48000 Hz, and stays within ±0.8, clear of clipping.
    return (float) ((double) (f % 1048576) / 1048576.0 * 1.6 - 0.8);
}

// Pushes frames [from, to) of the ramp in engine-sized chunks, as the audio
// thread does, letting the worker keep up so that nothing is dropped.
void pushRamp (GeriKayit& rec, std::int64_t from, std::int64_t to)
{
    std::vector<float> l (1024), r (1024);
    // The limit corresponds to 30 s of queued audio, 240000 frames at 8000 Hz.
    const int fifoFrames = (int) (rec.sampleRate * 30);
    for (auto f = from; f < to;)
    {
        const int n = (int) std::min<std::int64_t> (1024, to - f);
        for (int k = 0; k < n; ++k)
        {
            l[(size_t) k] = ramp (f + k);
            r[(size_t) k] = -ramp (f + k);
        }
        // At most 1024 frames are pushed at a time, so a margin of 2048 always leaves room for the
        // next chunk. A failed ASSERT leaves only this helper; the calling test goes on.
        ASSERT_TRUE (waitFor ([&] { return rec.getQueuedFrames() < fifoFrames - 2048; }));
        rec.push (l.data(), r.data(), n);
        f += n;
    }
    // Waiting for an empty queue lets callers check the history and the part files directly
    // afterwards.
    ASSERT_TRUE (waitFor ([&] { return rec.getQueuedFrames() == 0; }));
    ASSERT_EQ (rec.droppedFrames.load(), 0);
}

// The message thread of the test: completions are posted to it.
struct RetroRecorder : ::testing::Test
{
    // Creating the manager here makes the test's own thread the message thread, which the
    // recorder's entry points require.
    void SetUp() override { juce::MessageManager::getInstance(); }
    void TearDown() override { juce::MessageManager::deleteInstance(); }
};

// What a completion delivered. The -1 in seconds marks a record never filled, as opposed to an
// export that reported 0 s.
struct Saved
{
    bool called = false;
    bool ok = false;
    juce::File file;
    double seconds = -1.0;
    GeriKayit::ExportEnd end = GeriKayit::ExportEnd::whole;
};

// A completion that fills the record.
GeriKayit::Completion into (Saved& saved)
{
    // Holds a reference, so the record must live until the completion has run or been dropped.
    return [&saved] (bool ok, juce::File file, double s, GeriKayit::ExportEnd end) {
        saved = { true, ok, file, s, end };
    };
}

// Completions arrive on this very thread, so sleeping would never show one. The message loop is
// run in slices of 5 ms until the flag is set or the time is up.
bool waitForCompletion (Saved& saved, int timeoutMs = 120000)
{
    const auto end = juce::Time::getMillisecondCounter() + (juce::uint32) timeoutMs;
    while (! saved.called && juce::Time::getMillisecondCounter() < end)
        juce::MessageManager::getInstance()->runDispatchLoopUntil (5);
    return saved.called;
}

// Requests an export and runs the message loop until its completion came.
bool exportAndWait (GeriKayit& rec, const juce::File& target, double seconds, Saved& saved)
{
    // A refused request never calls its completion, so waiting for it would only run into the
    // timeout.
    if (! rec.requestExport (target, seconds, into (saved)))
        return false;
    return waitForCompletion (saved);
}

// The file holds frames [first, first + count) of the ramp, left and right.
void expectRampSpan (const juce::File& file, std::int64_t first, std::int64_t count, double rate)
{
    const auto s = readAudio (file);
    ASSERT_EQ (s.channels.size(), 2u) << file.getFullPathName();
    EXPECT_EQ (s.bits, 24);
    EXPECT_EQ (s.rate, rate);
    ASSERT_EQ ((std::int64_t) s.frames(), count);
    // The first and last two frames expose a span shifted by a single frame, the middle ones a gap
    // or a repeat. Needs a count of at least 2.
    for (std::int64_t k : { (std::int64_t) 0, (std::int64_t) 1, count / 3, count / 2, count - 2, count - 1 })
    {
        EXPECT_NEAR (s.channels[0][(size_t) k], ramp (first + k), 2 * step24) << "frame " << k;
        EXPECT_NEAR (s.channels[1][(size_t) k], -ramp (first + k), 2 * step24) << "frame " << k;
    }
}

juce::StringArray partNames (const juce::File& folder)
{
    juce::StringArray names;
    // The pattern leaves out foreign files. Numbers are padded to six digits, so sorting by text
    // also sorts by age, whatever order the folder listing had.
    for (const auto& f : folder.findChildFiles (juce::File::findFiles, false, "parca_*.flac"))
        names.add (f.getFileName());
    names.sort (false);
    return names;
}
} // namespace

//==============================================================================
TEST_F (RetroRecorder, PacksSamplesAsClampedRounded24BitIntegers)
{
    // The scale is 8388607 on both sides, so -1.0 gives -8388607 and only values beyond it reach
    // -8388608. Rounding goes to the nearest integer: 0.25 gives 2097151.75 and is stored as
    // 2097152, 1.0e-7 gives 0.84 and becomes 1, 5.0e-8 gives 0.42 and becomes 0. NaN is stored as
    // silence.
    const struct
    {
        float x;
        std::int32_t stored;
    } cases[] = {
        { 0.0f, 0 },         { 1.0f, 8388607 }, { 1.5f, 8388607 },   { -1.0f, -8388607 },
        { -1.5f, -8388608 }, { 0.5f, 4194304 }, { -0.5f, -4194304 }, { 0.25f, 2097152 },
        { 1.0e-7f, 1 },      { -1.0e-7f, -1 },  { 5.0e-8f, 0 },      { std::nanf (""), 0 },
    };
    for (const auto& c : cases)
        EXPECT_EQ (GeriKayit::encodeSample24 (c.x), c.stored) << c.x;

    EXPECT_EQ (GeriKayit::decodeSample24 (8388607), 1.0f);
    EXPECT_EQ (GeriKayit::decodeSample24 (-8388607), -1.0f);
    // The lowest integer lies one step beyond the scale, so it decodes to slightly less than -1.
    EXPECT_LT (GeriKayit::decodeSample24 (-8388608), -1.0f);
    EXPECT_EQ (GeriKayit::decodeSample24 (0), 0.0f);
    EXPECT_EQ (GeriKayit::partFileName (7), "parca_000007.flac");
}

TEST_F (RetroRecorder, MemoryModeKeepsTheNewestFramesOfItsLength)
{
    ScratchFolder folder;
    GeriKayit rec;
    // A positive length selects the memory history. Its full size counts as used from the start:
    // 60 s × 48000 frames × 6 bytes, two samples of three bytes each.
    rec.configure (48000.0, 60, folder / "parts");
    EXPECT_TRUE (rec.active.load());
    EXPECT_TRUE (rec.isThreadRunning());
    EXPECT_EQ (rec.bytesUsed.load(), 2880000 * 6);

    // 90 s go into a 60 s history, so the oldest 30 s are overwritten and the export has to begin
    // at frame 1440000.
    pushRamp (rec, 0, 90 * 48000);
    EXPECT_EQ (rec.availableFrames.load(), 2880000);
    EXPECT_DOUBLE_EQ (rec.getBufferedSeconds(), 60.0);

    Saved saved;
    const auto target = folder / "son.wav";
    ASSERT_TRUE (exportAndWait (rec, target, 0.0, saved));
    EXPECT_TRUE (saved.ok);
    EXPECT_EQ (saved.file, target);
    EXPECT_DOUBLE_EQ (saved.seconds, 60.0);
    EXPECT_EQ (soxi ("-b", target), "24");
    EXPECT_EQ (soxi ("-c", target), "2");
    EXPECT_EQ (soxi ("-r", target), "48000");
    expectRampSpan (target, 30 * 48000, 2880000, 48000.0);
}

TEST_F (RetroRecorder, ConfigureTakesAtLeast8000HzAndANegativeLengthAsUnlimited)
{
    ScratchFolder folder;
    GeriKayit rec;

    // A rate of 0 is raised to 8000 Hz, and the size follows the raised rate: 480000 frames,
    // 2880000 bytes.
    rec.configure (0.0, 60, folder / "parts");
    EXPECT_EQ (rec.sampleRate, 8000.0);
    EXPECT_EQ (rec.seconds, 60);
    EXPECT_EQ (rec.bytesUsed.load(), 60 * 8000 * 6);
    pushRamp (rec, 0, 8000);
    EXPECT_EQ (rec.availableFrames.load(), 8000);
    // A memory history writes no part files.
    EXPECT_TRUE (partNames (folder / "parts").isEmpty());

    // A negative length becomes 0, which means unlimited and keeps the history on disk, as the
    // part file checked below shows.
    rec.configure (44100.0, -5, folder / "parts");
    EXPECT_EQ (rec.sampleRate, 44100.0);
    EXPECT_EQ (rec.seconds, 0);
    EXPECT_EQ (rec.availableFrames.load(), 0); // every configure starts empty
    EXPECT_EQ (rec.bytesUsed.load(), 0);
    pushRamp (rec, 0, 44100);
    EXPECT_EQ (rec.availableFrames.load(), 44100);
    EXPECT_EQ (partNames (folder / "parts"), juce::StringArray ({ "parca_000000.flac" }));

    rec.stop();
    EXPECT_FALSE (rec.active.load());
    EXPECT_FALSE (rec.isThreadRunning());
    EXPECT_EQ (rec.availableFrames.load(), 0);
    EXPECT_TRUE (partNames (folder / "parts").isEmpty()); // a part not yet complete leaves no file
}

TEST_F (RetroRecorder, MemoryExportTakesEverythingHeldOrTheNewestSeconds)
{
    ScratchFolder folder;
    GeriKayit rec;
    rec.configure (8000.0, 100, folder / "parts");

    Saved empty;
    // The request is accepted even with an empty history; the failure arrives through the
    // completion, with 0 s.
    ASSERT_TRUE (exportAndWait (rec, folder / "bos.wav", 0.0, empty)); // nothing held yet
    EXPECT_FALSE (empty.ok);
    EXPECT_EQ (empty.seconds, 0.0);

    pushRamp (rec, 0, 100 * 8000);
    // Zero and negative requests take everything held, and a request longer than the history is
    // cut to it. With 100 s held, 30 s begin at frame 70 × 8000 = 560000.
    const struct
    {
        double request;
        double seconds;
        std::int64_t first;
    } cases[] = { { 0.0, 100.0, 0 }, { -3.0, 100.0, 0 }, { 30.0, 30.0, 70 * 8000 }, { 500.0, 100.0, 0 } };
    for (const auto& c : cases)
    {
        Saved saved;
        const auto target = (folder / "kayit").getChildFile (juce::String (c.request) + ".wav");
        ASSERT_TRUE (exportAndWait (rec, target, c.request, saved)) << c.request;
        EXPECT_TRUE (saved.ok) << c.request;
        EXPECT_DOUBLE_EQ (saved.seconds, c.seconds) << c.request;
        expectRampSpan (target, c.first, (std::int64_t) (c.seconds * 8000), 8000.0);
    }
}

TEST_F (RetroRecorder, OneExportAtATimeAndNoneWhileOff)
{
    ScratchFolder folder;
    GeriKayit rec;
    int calls = 0;
    // Shared by all the requests that must be refused, so a single counter shows whether any of
    // their completions ever ran.
    auto count = [&calls] (bool, juce::File, double, GeriKayit::ExportEnd) { ++calls; };
    EXPECT_FALSE (rec.requestExport (folder / "a.wav", 0.0, count)); // never configured

    rec.configure (8000.0, 100, folder / "parts");
    pushRamp (rec, 0, 50 * 8000);
    Saved first;
    ASSERT_TRUE (rec.requestExport (folder / "a.wav", 0.0, into (first)));
    EXPECT_FALSE (rec.requestExport (folder / "b.wav", 0.0, count)); // pending or running
    ASSERT_TRUE (waitForCompletion (first));
    EXPECT_TRUE (first.ok);
    EXPECT_DOUBLE_EQ (first.seconds, 50.0);

    Saved second;
    ASSERT_TRUE (exportAndWait (rec, folder / "c.wav", 10.0, second)); // free again
    EXPECT_TRUE (second.ok);

    rec.stop();
    EXPECT_FALSE (rec.requestExport (folder / "d.wav", 0.0, count));
    // Running the loop gives a wrongly posted completion the chance to arrive before the count is
    // checked.
    juce::MessageManager::getInstance()->runDispatchLoopUntil (50);
    EXPECT_EQ (calls, 0); // refused completions are dropped uncalled
    EXPECT_FALSE ((folder / "b.wav").exists());
}

//==============================================================================
TEST_F (RetroRecorder, DiskModeClosesAPartAtExactlyOneMinute)
{
    ScratchFolder folder;
    const auto parts = folder / "parts";
    parts.createDirectory();
    // Matches the part pattern, so configure must delete it, while the next file does not match
    // and must survive.
    parts.getChildFile ("parca_000123.flac").replaceWithText ("left over from an earlier history");
    parts.getChildFile ("baska.flac").replaceWithText ("not a part");

    GeriKayit rec;
    // With no reserve to keep free, the result does not depend on how full the machine's disk is.
    rec.minFreeBytes = 0;
    rec.configure (48000.0, 0, parts);
    EXPECT_TRUE (partNames (parts).isEmpty()); // old parts go before the first new one
    EXPECT_TRUE (parts.getChildFile ("baska.flac").exists());

    // 61 s fill one part of 60 s, 2880000 frames, and put one second into a second part that is
    // still open.
    pushRamp (rec, 0, 61 * 48000);
    EXPECT_EQ (rec.availableFrames.load(), 61 * 48000);
    ASSERT_EQ (partNames (parts), juce::StringArray ({ "parca_000000.flac", "parca_000001.flac" }));
    const auto first = parts.getChildFile ("parca_000000.flac").getFullPathName();
    // Only the closed part counts towards the bytes used, although the open one already has a
    // file.
    EXPECT_EQ (rec.bytesUsed.load(), parts.getChildFile ("parca_000000.flac").getSize());

    EXPECT_EQ (runTool ({ "metaflac", "--show-bps", first }).output.trim(), "24");
    EXPECT_EQ (runTool ({ "metaflac", "--show-channels", first }).output.trim(), "2");
    EXPECT_EQ (runTool ({ "metaflac", "--show-sample-rate", first }).output.trim(), "48000");
    EXPECT_EQ (runTool ({ "metaflac", "--show-total-samples", first }).output.trim(), "2880000");
    // Decodes the whole part, so a damaged or cut-off stream fails even where the header fields
    // read above are right.
    const auto test = runTool ({ "flac", "-t", "-s", first });
    EXPECT_EQ (test.exitCode, 0) << test.output;

    rec.stop();
    EXPECT_TRUE (partNames (parts).isEmpty());
    EXPECT_EQ (rec.bytesUsed.load(), 0);
}

TEST_F (RetroRecorder, TrimmingForDiskSpaceNeverDeletesTheNewestPart)
{
    // A reserve of the largest 64-bit value can never be met, so trimming goes as far as it may; a
    // reserve of 0 never trims. Even in the first case the newest finished part, number 4, stays
    // beside the open number 5.
    const struct
    {
        std::int64_t reserve;
        juce::StringArray left;
    } cases[] = {
        { std::numeric_limits<std::int64_t>::max(), { "parca_000004.flac", "parca_000005.flac" } },
        { 0,
          { "parca_000000.flac", "parca_000001.flac", "parca_000002.flac", "parca_000003.flac", "parca_000004.flac",
            "parca_000005.flac" } },
    };
    for (const auto& c : cases)
    {
        ScratchFolder folder;
        GeriKayit rec;
        rec.partSeconds = 1.0;
        rec.minFreeBytes = c.reserve;
        rec.configure (8000.0, 0, folder / "parts");
        // 5.5 s with parts of one second make five finished parts and a sixth that is half full.
        pushRamp (rec, 0, 5 * 8000 + 4000);
        EXPECT_EQ (partNames (folder / "parts"), c.left) << c.reserve;
        // The last name is the open part. With two names left that is one finished part, 8000 +
        // 4000 = 12000 frames; with six it is 44000.
        const auto finished = c.left.size() - 1;
        EXPECT_EQ (rec.availableFrames.load(), (std::int64_t) finished * 8000 + 4000) << c.reserve;
    }
}

TEST_F (RetroRecorder, DiskExportClosesTheCurrentPartAndSkipsTheOldestFrames)
{
    ScratchFolder folder;
    GeriKayit rec;
    rec.minFreeBytes = 0;
    rec.configure (8000.0, 0, folder / "parts");

    Saved empty;
    ASSERT_TRUE (exportAndWait (rec, folder / "bos.wav", 0.0, empty));
    EXPECT_FALSE (empty.ok);
    EXPECT_EQ (empty.seconds, 0.0);

    pushRamp (rec, 0, 140 * 8000); // parts of 60 s, 60 s and 20 s
    Saved saved;
    const auto target = folder / "son.wav";
    // 90 s of 140 means skipping 50 s: the last 10 s of the first part, then 60 s and 20 s,
    // starting at frame 400000.
    ASSERT_TRUE (exportAndWait (rec, target, 90.0, saved));
    EXPECT_TRUE (saved.ok);
    EXPECT_DOUBLE_EQ (saved.seconds, 90.0);
    expectRampSpan (target, 50 * 8000, 90 * 8000, 8000.0);
    EXPECT_EQ (soxi ("-b", target), "24");

    // the 20-second part was closed by the save; the next audio starts a new one
    EXPECT_EQ (partNames (folder / "parts").size(), 3);
    pushRamp (rec, 140 * 8000, 141 * 8000);
    EXPECT_EQ (partNames (folder / "parts").size(), 4);
    // Closing a part early for the export loses nothing: the count runs on across the boundary.
    EXPECT_EQ (rec.availableFrames.load(), 141 * 8000);
}

TEST_F (RetroRecorder, DiskExportCountsAnUnreadablePartAgainstTheSkip)
{
    ScratchFolder folder;
    GeriKayit rec;
    rec.minFreeBytes = 0;
    rec.configure (8000.0, 0, folder / "parts");
    pushRamp (rec, 0, 140 * 8000);
    // The file goes behind the recorder's back, so its 60 s still count as held when the skip is
    // worked out.
    ASSERT_TRUE ((folder / "parts").getChildFile ("parca_000000.flac").deleteFile());

    // 90 s of 140: the last 10 s of the lost first part, then 60 + 20 s.
    Saved saved;
    const auto target = folder / "son.wav";
    ASSERT_TRUE (exportAndWait (rec, target, 90.0, saved));
    EXPECT_FALSE (saved.ok); // partial
    // The lost 10 s are not made up from elsewhere: the file begins at frame 480000, holds 80 s,
    // and the completion names the missing part as the reason.
    EXPECT_EQ (saved.end, GeriKayit::ExportEnd::partMissing);
    EXPECT_DOUBLE_EQ (saved.seconds, 80.0);
    expectRampSpan (target, 60 * 8000, 80 * 8000, 8000.0);
}

//==============================================================================
TEST_F (RetroRecorder, StopDuringAMemoryExportEndsItBeforeTheHistoryGoes)
{
    // The save of 300 s takes a good part of a second and the stop follows the
    // moment it starts; should a busy machine still let it finish first, the
    // round is run again.
    ScratchFolder folder;
    int interrupted = 0;
    for (int round = 0; round < 3 && interrupted == 0; ++round)
    {
        // Each round gets a new recorder, so an export that finished too early leaves nothing
        // behind for the next attempt.
        GeriKayit rec;
        rec.configure (48000.0, 300, folder / "parts");
        pushRamp (rec, 0, 300 * 48000);

        Saved saved;
        const auto target = folder / "son.wav";
        ASSERT_TRUE (rec.requestExport (target, 0.0, into (saved)));
        while (rec.exportsRunning.load() == 0) // the save is under way on the worker
            std::this_thread::yield();
        // Returns only when the worker has ended, so the history is not freed under a running
        // save.
        rec.stop();
        EXPECT_FALSE (rec.isThreadRunning());
        EXPECT_EQ (rec.exportsRunning.load(), 0);

        // The completion still arrives after the stop, but only once this thread runs its message
        // loop.
        ASSERT_TRUE (waitForCompletion (saved));
        const auto written = readAudio (target); // complete, or a complete shorter file
        // The reported seconds must match the frames really in the file. Rounding removes the
        // floating-point error of going from frames to seconds and back.
        EXPECT_EQ ((double) written.frames(), std::round (saved.seconds * 48000.0));
        if (saved.ok)
            EXPECT_DOUBLE_EQ (saved.seconds, 300.0);
        else if (saved.seconds < 300.0)
        {
            EXPECT_EQ (saved.end, GeriKayit::ExportEnd::stopped);
            ++interrupted;
        }
    }
    // The loop ends at the first interrupted save, so 1 means one was caught and 0 that all three
    // rounds finished first.
    EXPECT_EQ (interrupted, 1);
}

// A save of the disk history reads minutes of parts back; a stop (the buffer
// turned off, its length or rate changed) must not wait for all of it.
TEST_F (RetroRecorder, StopDuringADiskExportEndsItAtItsNextChunkWithWhatItWrote)
{
    ScratchFolder folder;
    GeriKayit rec;
    rec.minFreeBytes = 0;
    rec.configure (8000.0, 0, folder / "parts");
    pushRamp (rec, 0, 140 * 8000);

    // The save holds after its first chunk until the stop has been asked for.
    std::atomic<int> chunks { 0 };
    // Installed before the request, because the worker calls it during the save. fetch_add returns
    // the count before the call, so only the first chunk holds; without that hold a short save
    // could be over before the stop came.
    rec.onExportChunk = [&] {
        if (chunks.fetch_add (1) == 0)
            while (! rec.exportStopRequested.load())
                std::this_thread::yield();
    };

    Saved saved;
    const auto target = folder / "son.wav";
    ASSERT_TRUE (rec.requestExport (target, 0.0, into (saved)));
    // Once the count moves, the worker is inside the hook and the save has certainly begun. The
    // stop below sets the flag that releases it.
    while (chunks.load() == 0)
        std::this_thread::yield();
    rec.stop();
    EXPECT_EQ (chunks.load(), 1) << "the save went on after the stop";
    EXPECT_EQ (rec.exportsRunning.load(), 0);
    EXPECT_TRUE (partNames (folder / "parts").isEmpty());

    ASSERT_TRUE (waitForCompletion (saved));
    EXPECT_FALSE (saved.ok);
    EXPECT_EQ (saved.end, GeriKayit::ExportEnd::stopped);
    // Exactly one chunk of 16384 frames was written, which is 2.048 s at 8000 Hz.
    EXPECT_DOUBLE_EQ (saved.seconds, 16384.0 / 8000.0);
    expectRampSpan (target, 0, 16384, 8000.0); // a complete, shorter file

    // Started again, the recorder saves as before.
    rec.onExportChunk = nullptr;
    // The worker has ended by now, so the hook can be cleared without a race. Configure starts an
    // empty history, and the ramp begins at frame 0 again.
    rec.configure (8000.0, 0, folder / "parts");
    pushRamp (rec, 0, 5 * 8000);
    Saved again;
    ASSERT_TRUE (exportAndWait (rec, folder / "yeniden.wav", 0.0, again));
    EXPECT_TRUE (again.ok);
    EXPECT_EQ (again.end, GeriKayit::ExportEnd::whole);
}

//==============================================================================
TEST_F (RetroRecorder, EngineCallbackFeedsTheChosenBus)
{
    ScratchFolder folder;
    auto engine = std::make_unique<Engine>();
    EngineDriver driver (*engine, 2, 2);
    routeAllToMaster (*engine);
    // Bit 3 selects bus index 3, whose two sides are channels 6 and 7 of the bus buffer.
    engine->strips[0].busMask = 8u; // B2 only
    engine->strips[0].eq_acik = 0;
    // The two sides carry different waves, so swapped channels would not go unnoticed. Every block
    // replays the first 480 frames.
    for (int k = 0; k < 4096; ++k)
    {
        driver.in[0][(size_t) k] = 0.4f * std::sin (0.031f * (float) k);
        driver.in[1][(size_t) k] = 0.3f * std::cos (0.017f * (float) k);
    }
    engine->prepareProcessingState();
    engine->geriKayitBus = 9; // clamped to B2
    // 100 blocks of 480 frames are 48000 frames, one second, so a history of 10 s keeps all of
    // them.
    engine->geriKayit.configure (48000.0, 10, folder / "parts");

    std::vector<std::vector<float>> sent (2);
    for (int block = 0; block < 100; ++block)
    {
        driver.run (480);
        for (int side = 0; side < 2; ++side)
        {
            // Copied after each block, because the next callback writes the same buffer again.
            const float* b2 = engine->busBuffer.getReadPointer (6 + side);
            sent[(size_t) side].insert (sent[(size_t) side].end(), b2, b2 + 480);
        }
    }
    // The callback only queues the frames; the worker must have stored them before the count is
    // read.
    ASSERT_TRUE (waitFor ([&] { return engine->geriKayit.getQueuedFrames() == 0; }));
    EXPECT_EQ (engine->geriKayit.availableFrames.load(), 48000);

    Saved saved;
    const auto target = folder / "son.wav";
    ASSERT_TRUE (exportAndWait (engine->geriKayit, target, 0.0, saved));
    EXPECT_TRUE (saved.ok);
    const auto held = readAudio (target);
    ASSERT_EQ (held.frames(), 48000u);
    double worst = 0.0, loudest = 0.0;
    for (int side = 0; side < 2; ++side)
        for (std::size_t k = 0; k < held.frames(); ++k)
        {
            worst = std::max (worst, (double) std::abs (held.channels[(size_t) side][k] - sent[(size_t) side][k]));
            loudest = std::max (loudest, (double) std::abs (sent[(size_t) side][k]));
        }
    EXPECT_LT (worst, 2 * step24);
    // Two silent signals would also match, so the test requires that real audio was compared.
    EXPECT_GT (loudest, 0.2);
}
