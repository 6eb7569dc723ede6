/*
 * Puts a Content without audio devices through the life of its sound buffer: starting and stopping
 * it by menu or key, saving what it holds, and the notice each step shows. Further tests call the
 * link and volume functions straight on a bare Engine. The ContentRetro fixture swaps the
 * process-wide contentParts and keyboard hook backend, points the environment at a temporary
 * folder and puts parts and backend back at the end. Time for key presses comes from the now
 * field, so a test moves it before the next key or tick. Saves end in the background, so tests run
 * the message loop until the closing notice arrives.
 */
#include "UiTestSupport.h"

#include "app/KeyboardHook.h"
#include "app/TextRoutines.h"
#include "engine/DeviceNames.h"
#include "engine/Engine.h"
#include "engine/StripParam.h"
#include "ui/content/Content.h"
#include "ui/content/ContentWiring.h"

#include <atomic>
#include <cstdlib>
#include <limits>
#include <thread>
#include <tuple>
#include <vector>

using namespace bramo;
using namespace bramo::ui;

namespace
{
// A hook that never reaches the display: the content's setters only count.
struct QuietBackend : KeyboardHookBackend
{
    // Reports success, so code that asks for the hook carries on as it would with a real display.
    bool install() override { return true; }
    void remove() override {}
    int modifiers() override { return 0; }
    bool isKeyDown (int) override { return false; }
};

// Waits for a condition while the message loop runs; false after ten seconds.
template <typename Condition>
bool waitUntil (Condition condition)
{
    // A thousand slices of 10 ms make up the ten seconds. The condition is asked before each
    // slice, so one that already holds returns without running the loop.
    for (int i = 0; i < 1000 && ! condition(); ++i)
        juce::MessageManager::getInstance()->runDispatchLoopUntil (10);
    // Asked once more, so a condition that came true in the last slice still counts. It may
    // therefore be evaluated again after it was true and must not depend on being called once.
    return condition();
}

// A content without devices in folders of its own, with the notices it shows
// and a clock the test turns.
class ContentRetro : public ::testing::Test
{
protected:
    ContentRetro()
    {
        // Only picks an unused name. The folder itself comes into being with the first
        // createDirectory below, which makes missing parents too.
        root = juce::File::createTempFile ("kalvor-retro-test");
        for (auto name : { "home", "config", "cache", "system", "user", "data" })
            root.getChildFile (name).createDirectory();
        // The environment belongs to the whole process and the 1 overwrites what an earlier test
        // left there. All six are set before the Content is built, so paths looked up during
        // construction already lead into root.
        setenv ("HOME", root.getChildFile ("home").getFullPathName().toRawUTF8(), 1);
        setenv ("XDG_CONFIG_HOME", root.getChildFile ("config").getFullPathName().toRawUTF8(), 1);
        setenv ("XDG_CACHE_HOME", root.getChildFile ("cache").getFullPathName().toRawUTF8(), 1);
        setenv ("KALVOR_SYSTEM_DIR", root.getChildFile ("system").getFullPathName().toRawUTF8(), 1);
        setenv ("KALVOR_USER_DIR", root.getChildFile ("user").getFullPathName().toRawUTF8(), 1);
        setenv ("KALVOR_DATA_DIR", root.getChildFile ("data").getFullPathName().toRawUTF8(), 1);
        // The backend is a member of the fixture and only its address is handed over, so the
        // destructor has to withdraw it before the member dies.
        setKeyboardHookBackend (&hook);

        // A reference to the shared parts: they are copied for the destructor, emptied, and then
        // given just the two entries these tests need.
        auto& parts = contentParts();
        saved = parts;
        parts = {};
        parts.openEngine = [] (Content&) { return juce::String(); };
        // Problems are stored with a leading "! ", so one string comparison checks both the text
        // and whether it was shown as a warning.
        parts.showNotice = [this] (Content&, const juce::String& text, bool problem) {
            notices.push_back ((problem ? "! " : "") + text);
        };

        // Built only after the parts and folders are in place, since construction may already use
        // them.
        content = std::make_unique<Content> (&engine, nullptr);
        content->clock = [this] { return now; };
        content->state.recordFolder = root.getChildFile ("records");
        // Drops anything shown during construction, so a test sees only the notices it caused.
        notices.clear();
    }

    ~ContentRetro() override
    {
        // The content goes first, while the parts, the backend and the folders it may still use
        // exist. Removing the folder comes last for the same reason.
        content.reset();
        contentParts() = saved;
        setKeyboardHookBackend (nullptr);
        root.deleteRecursively();
    }

    // The newest notice, or an empty string when none was shown, so a failed expectation prints a
    // text instead of reading past an empty vector.
    juce::String last() const { return notices.empty() ? juce::String() : notices.back(); }

    // One second of a 440 Hz tone into the buffer, then until it is held.
    void feedTone (double seconds)
    {
        // Frames at 48 kHz: 1.5 seconds become 72000.
        const int frames = (int) (seconds * 48000.0);
        std::vector<float> tone ((size_t) frames);
        for (int i = 0; i < frames; ++i)
            tone[(size_t) i] = 0.5f * (float) std::sin (2.0 * juce::MathConstants<double>::pi * 440.0 * i / 48000.0);
        // Pushes blocks of 480 frames, 10 ms each, as an audio callback would, with the same
        // samples left and right. The minimum shortens the last block when the length is no
        // multiple of 480.
        for (int done = 0; done < frames; done += 480)
            engine.geriKayit.push (tone.data() + done, tone.data() + done, std::min (480, frames - done));
        // Pushed sound counts as held only a little later, so this waits for it, with 10 ms of
        // slack for rounding. The assertion needs a function returning void.
        ASSERT_TRUE (waitUntil ([&] { return engine.geriKayit.getBufferedSeconds() >= seconds - 0.01; }));
    }

    juce::File root;
    ContentParts saved;
    QuietBackend hook;
    Engine engine;
    // Milliseconds, read by the content through its clock. It stands still until a test moves it.
    double now = 0.0;
    std::vector<juce::String> notices;
    // Declared last and holding a pointer to the engine above, so it would be destroyed before the
    // engine even without the explicit reset.
    std::unique_ptr<Content> content;
};

// Squeezes each item into its id, with "-" for disabled and "*" for ticked, so one string checks
// order, state and tick together. With the buffer off, no length is ticked although 300 seconds is
// set, and 20 and 21 are disabled. Once it is on, item 3 carries the tick for those 300 seconds.
TEST (BufferMenu, OffersStartWhileOffAndTicksTheLengthInUse)
{
    AppState state (nullptr);
    state.retroEnabled = false;
    state.retroSeconds = 300;
    auto menu = Content::makeBufferMenu (state);
    EXPECT_EQ (menu.header, "TAMPONU BAŞLAT");
    ASSERT_EQ (menu.items.size(), 12u);
    juce::StringArray ids;
    for (const auto& item : menu.items)
        ids.add (juce::String (item.id) + (item.enabled ? "" : "-") + (item.ticked ? "*" : ""));
    EXPECT_EQ (ids.joinIntoString (" "), "1 2 3 4 5 6 7 0 20- 21- 0 22");
    EXPECT_EQ (menu.items[6].text, fromUtf8 ("Sınırsız (diskte)"));
    // The label shows the hotkey through describeHotkey, so this also pins the pair 121 and 3 as
    // what a fresh AppState holds.
    EXPECT_EQ (menu.items[8].text, fromUtf8 ("Son anları şimdi kaydet  (") + describeHotkey (121, 3) + ")");

    state.retroEnabled = true;
    menu = Content::makeBufferMenu (state);
    EXPECT_EQ (menu.header, fromUtf8 ("TAMPON SÜRESİ (değişince tampon sıfırlanır)"));
    ids.clear();
    for (const auto& item : menu.items)
        ids.add (juce::String (item.id) + (item.enabled ? "" : "-") + (item.ticked ? "*" : ""));
    EXPECT_EQ (ids.joinIntoString (" "), "1 2 3* 4 5 6 7 0 20 21 0 22");
}

TEST_F (ContentRetro, MenuLengthsStartTheBufferOnceAndUnlimitedSaysSo)
{
    content->state.retroBus = 0;
    // Entry 2 stands for 120 seconds: it sets the length, turns the buffer on in state and engine
    // alike, and the notice reads 2:00.
    content->handleBufferMenuResult (2);
    EXPECT_TRUE (content->state.retroEnabled);
    EXPECT_EQ (content->state.retroSeconds, 120);
    EXPECT_TRUE (engine.geriKayit.active.load());
    EXPECT_EQ (last(), fromUtf8 ("Tampon başladı · 2:00 geriye  ·  A1 KULAKLIK"));
    // Saved with it.
    EXPECT_TRUE (content->state.getStateFile().loadFileAsString().contains ("\"sure\": 120"));

    // Picking the length already in use must not restart the buffer, which would throw away the
    // held sound. An unchanged number of notices shows that nothing happened.
    const auto count = notices.size();
    content->handleBufferMenuResult (2);
    EXPECT_EQ (notices.size(), count);

    // Unlimited is stored as a length of 0 seconds, so 0 must never be read as "off"; retroEnabled
    // alone tells that.
    content->handleBufferMenuResult (7);
    EXPECT_EQ (content->state.retroSeconds, 0);
    EXPECT_EQ (last(), fromUtf8 ("Tampon başladı · sınırsız  ·  A1 KULAKLIK"));

    content->handleBufferMenuResult (21);
    EXPECT_FALSE (content->state.retroEnabled);
    EXPECT_FALSE (engine.geriKayit.active.load());
    EXPECT_EQ (last(), fromUtf8 ("Tampon kapatıldı"));
    // A popup menu gives 0 when it is dismissed without a choice, so nothing may change and the
    // last notice stays.
    content->handleBufferMenuResult (0);
    EXPECT_EQ (last(), fromUtf8 ("Tampon kapatıldı"));
}

TEST_F (ContentRetro, ShortPressWarnsWhileOffAndLongPressesToggleTheBuffer)
{
    content->handleCaptureKey (true);
    // Released 300 ms after the press, well short of the 800 ms that make a long one, so it counts
    // as a request to save and meets a buffer that is off.
    now = 300.0;
    content->handleCaptureKey (false);
    EXPECT_EQ (last(), fromUtf8 ("! Tampon kapalı. Başlatmak için tuşu basılı tut (ya da YAKALA'ya sağ tıkla)."));

    // A release without a press does nothing.
    notices.clear();
    content->handleCaptureKey (false);
    EXPECT_TRUE (notices.empty());

    // The first round starts the buffer, the second stops it. In round one the press is at 300, a
    // repeat at 800 and the tick at 1200: 900 ms after the press but only 400 after the repeat. A
    // repeat that restarted the measurement would leave the press short and fail the test.
    for (bool expected : { true, false })
    {
        content->handleCaptureKey (true);
        now += 500.0;
        content->handleCaptureKey (true); // the key repeats while held
        now += 400.0;
        // The tick, not the release, acts on a long press. The release that follows must add
        // nothing, or a save notice would replace the one checked below.
        content->runTick();
        content->handleCaptureKey (false);
        EXPECT_EQ (content->state.retroEnabled, expected);
        EXPECT_TRUE (last().startsWith (expected ? fromUtf8 ("Tampon başladı") : fromUtf8 ("Tampon kapatıldı")))
            << last();
        now += 100.0;
    }
}

TEST_F (ContentRetro, SaveRefusesWhileOffEmptyOrBusy)
{
    content->saveRecentMoments (0.0);
    EXPECT_EQ (last(), fromUtf8 ("! Tampon kapalı. Başlatmak için tuşu basılı tut ya da YAKALA'ya sağ tıkla."));

    // On but still without sound, which is refused with a different text than a buffer that is
    // off.
    content->startBuffer (60);
    content->saveRecentMoments (0.0);
    EXPECT_EQ (last(), fromUtf8 ("! Henüz tutulan ses yok"));

    feedTone (1.0);
    content->saveRecentMoments (0.0);
    EXPECT_EQ (last(), fromUtf8 ("Son anlar kaydediliyor…"));
    // No message loop runs between the two calls, so the first save cannot have reported its end
    // and the second has to be turned away.
    content->saveRecentMoments (0.0);
    EXPECT_EQ (last(), fromUtf8 ("! Önceki an hâlâ kaydediliyor…"));
    // Lets the running save finish before the fixture takes its folder away, and shows that the
    // refused second call did not disturb it.
    ASSERT_TRUE (waitUntil ([&] { return last().contains ("kaydedildi"); })) << last();
}

TEST_F (ContentRetro, ALongPressThenAShortOneSavesTheHeldSoundToAPlayableFile)
{
    content->handleCaptureKey (true);
    // Held for 900 ms, so the tick starts the buffer and the release does nothing more.
    now = 900.0;
    content->runTick();
    content->handleCaptureKey (false);
    ASSERT_TRUE (engine.geriKayit.active.load());

    feedTone (1.5);
    // Long after the first press, so the next one is measured on its own: down at 1900, up at
    // 2000, a short press that saves.
    now += 1000.0;
    content->handleCaptureKey (true);
    now += 100.0;
    content->handleCaptureKey (false);
    ASSERT_TRUE (waitUntil ([&] { return last().contains ("kaydedildi"); })) << last();

    const auto file = content->state.lastRetroFile;
    ASSERT_TRUE (file.existsAsFile());
    EXPECT_TRUE (file.getFileName().startsWith ("Son anlar "));
    EXPECT_EQ (file.getFileExtension(), ".wav");
    EXPECT_EQ (engine.recorder.recordFile, file.getFullPathName());
    EXPECT_TRUE (last().endsWith (fromUtf8 ("kaydedildi  ·  ") + file.getFileName())) << last();

    // An independent reader judges the file: soxi, from the SoX tools, must be installed, and with
    // -D it prints the length in seconds.
    juce::ChildProcess soxi;
    ASSERT_TRUE (soxi.start (juce::StringArray { "soxi", "-D", file.getFullPathName() }));
    const double seconds = soxi.readAllProcessOutput().trim().getDoubleValue();
    EXPECT_NEAR (seconds, 1.5, 0.05);

    // The state file keeps it.
    ASSERT_TRUE (content->state.save().isEmpty());
    // A second state reads the file just written from the same folders, so the path has to survive
    // the trip through disk and not merely stay in memory.
    AppState reloaded (&engine);
    (void) reloaded.load();
    EXPECT_EQ (reloaded.lastRetroFile, file);
}

// A save of the disk history that could not read one of its parts is partial,
// and says so instead of blaming the folder or an empty buffer.
TEST_F (ContentRetro, ASaveWithAnUnreadablePartSaysItIsIncomplete)
{
    auto& recorder = engine.geriKayit;
    // Set before the buffer starts: with half a second to a part, the 1.5 seconds below fill three
    // parts. A free-space minimum of 0 keeps the outcome independent of the disk the test runs on.
    recorder.partSeconds = 0.5;
    recorder.minFreeBytes = 0;
    content->startBuffer (0); // unlimited: on disk
    feedTone (1.5);           // three parts
    ASSERT_TRUE (recorder.partFolder.getChildFile (GeriKayit::partFileName (0)).deleteFile());

    content->saveRecentMoments (0.0);
    ASSERT_TRUE (waitUntil ([&] { return last().contains ("okunamad"); })) << last();
    const auto files = content->state.recordFolder.findChildFiles (juce::File::findFiles, false, "*.wav");
    ASSERT_EQ (files.size(), 1);
    // Three parts of 0.5 seconds less the deleted one leave 1.0 second, and the notice has to name
    // that length, not the 1.5 that were fed.
    EXPECT_EQ (last(), fromUtf8 ("! Eksik kaydedildi: Tamponun bir parçası okunamadı, dosyada ") + formatDuration (1.0)
                           + fromUtf8 (" var  ·  ") + files[0].getFileName());
}

// Turning the buffer off while a save runs ends the save with what it wrote.
TEST_F (ContentRetro, StoppingTheBufferDuringASaveKeepsWhatItWroteAndSaysSo)
{
    auto& recorder = engine.geriKayit;
    recorder.minFreeBytes = 0;
    content->startBuffer (0);
    feedTone (1.5);
    // Atomic because the export calls the hook below from its own thread while the test reads the
    // count.
    std::atomic<int> chunks { 0 };
    // Holds the export in its first chunk until a stop is requested. fetch_add returns the old
    // count, so only the first call sees 0 and waits; later ones pass through. This fixes how much
    // is written, whatever the speed of the machine.
    recorder.onExportChunk = [&] {
        if (chunks.fetch_add (1) == 0)
            while (! recorder.exportStopRequested.load())
                std::this_thread::yield();
    };

    content->saveRecentMoments (0.0);
    // The stop must come while the export sits in its first chunk. Any earlier and there might be
    // nothing written to keep.
    ASSERT_TRUE (waitUntil ([&] { return chunks.load() > 0; }));
    content->stopBuffer();
    recorder.onExportChunk = nullptr;
    ASSERT_TRUE (waitUntil ([&] { return last().contains (fromUtf8 ("yarıda")); })) << last();
    const auto files = content->state.recordFolder.findChildFiles (juce::File::findFiles, false, "*.wav");
    ASSERT_EQ (files.size(), 1);
    // Exactly one chunk of 16384 frames was let through, about 0.34 seconds at 48 kHz.
    EXPECT_EQ (last(), fromUtf8 ("! Tampon durduruldu; kayıt yarıda kaldı, ilk ") + formatDuration (16384.0 / 48000.0)
                           + fromUtf8 (" kaydedildi  ·  ") + files[0].getFileName());
}

//==============================================================================
struct LinkCallbacks : ::testing::Test
{
    // Fresh for each test and without a Content, as the functions under test take the engine
    // directly.
    Engine engine;
};

TEST_F (LinkCallbacks, ReturnDeviceIsTheLongestCaseInsensitivePrefixNeverMaster)
{
    auto& src = engine.setup.sources;
    src[0].device = "@master";
    src[1].device = "USB";
    src[2].device = "usb mic pro";
    src[3].device = "USB MIC";
    src[4].device = "USB MIC";
    src[5].device = "";
    // "USB", "USB MIC" and "usb mic pro" all begin this name when case is ignored; the last is
    // longest, so index 2 wins although 1 comes first.
    EXPECT_EQ (returnSourceFor (engine, "USB Mic Pro (2)"), 2);
    EXPECT_EQ (returnSourceFor (engine, "usb mic 7"), 3); // the first of equal length
    EXPECT_EQ (returnSourceFor (engine, "usbx"), 1);
    // Refused even though source 0 carries exactly this name; -1 means no source was found.
    EXPECT_EQ (returnSourceFor (engine, "@master"), -1);
    EXPECT_EQ (returnSourceFor (engine, "Hoparlör"), -1);
}

TEST_F (LinkCallbacks, EffectParamsNeedTheirTypeAndAreClamped)
{
    const auto& params = getStripParams();
    const StripParam* value = nullptr;
    const StripParam* flag = nullptr;
    // Takes the first flag and the first value parameter from the table, so the test names no key
    // that a change to the table could remove.
    for (const auto& p : params)
    {
        if (p.isFlag() && flag == nullptr)
            flag = &p;
        if (! p.isFlag() && value == nullptr)
            value = &p;
    }
    ASSERT_TRUE (value != nullptr && flag != nullptr);
    auto& strip = engine.strips[3];
    // The table stores pointers to members of the strip, each an atomic, so a field is reached
    // through the strip and then loaded.
    const float before = (strip.*value->valueField).load();
    // A switch, a text that looks like a number and infinity are each refused outright, and the
    // value stays as it was. Infinity is not clamped to the maximum.
    EXPECT_FALSE (setLinkEffectParam (engine, 3, value->key, juce::var (true)));
    EXPECT_FALSE (setLinkEffectParam (engine, 3, value->key, juce::var ("5")));
    EXPECT_FALSE (setLinkEffectParam (engine, 3, value->key, juce::var (std::numeric_limits<double>::infinity())));
    EXPECT_EQ ((strip.*value->valueField).load(), before);
    // Finite numbers out of range are accepted and clamped: 1.0e9 ends at the maximum, and the
    // 64-bit integer further down at the minimum.
    EXPECT_TRUE (setLinkEffectParam (engine, 3, value->key, juce::var (1.0e9)));
    EXPECT_EQ ((strip.*value->valueField).load(), value->maximum);
    EXPECT_TRUE (setLinkEffectParam (engine, 3, value->key, juce::var ((juce::int64) -1000000)));
    EXPECT_EQ ((strip.*value->valueField).load(), value->minimum);

    // A flag takes only a real boolean; the number 1 is refused rather than read as true.
    EXPECT_FALSE (setLinkEffectParam (engine, 3, flag->key, juce::var (1)));
    EXPECT_TRUE (setLinkEffectParam (engine, 3, flag->key, juce::var (true)));
    EXPECT_EQ ((strip.*flag->flagField).load(), 1);
    EXPECT_FALSE (setLinkEffectParam (engine, 3, "yok_boyle", juce::var (1.0)));
}

TEST_F (LinkCallbacks, LinkStripsAndFlagsReachTheChannelRecords)
{
    AppState state (&engine);
    setLinkStripFlag (engine, 1, "a2", true);
    setLinkStripFlag (engine, 1, "sessiz", true);
    // An unknown name is ignored and must not spill into the neighbouring flags checked below.
    setLinkStripFlag (engine, 1, "bilinmeyen", true);
    setLinkStripValue (engine, 1, "seviye_db", juce::var (-12.5));
    setLinkStripValue (engine, 1, "giris_kipi", juce::var (2));
    engine.setup.sources[1].stereo = false;
    const auto strips = linkStrips (engine, state);
    ASSERT_EQ (strips.size(), 8u);
    const auto& s = strips[1];
    // The ids count from one, so index 1 is "s2".
    EXPECT_EQ (s.kimlik, "s2");
    EXPECT_EQ (s.ad, state.trackNames[1]);
    EXPECT_EQ (s.kanal, 1);
    EXPECT_TRUE (s.a2);
    EXPECT_TRUE (s.sessiz);
    EXPECT_FALSE (s.kalvor);
    EXPECT_FLOAT_EQ (s.seviye_db, -12.5f);
    EXPECT_EQ (s.giris_kipi, 2);
    EXPECT_EQ (s.fx.size(), getStripParams().size());
    setLinkStripFlag (engine, 1, "a2", false);
    EXPECT_FALSE (linkStrips (engine, state)[1].a2);

    // The outputs add up as bits: A1 is 1, A2 is 2, "ikisi" is both, 3. An unknown text such as B1
    // falls back to 1 and therefore reads back as A1.
    for (auto [text, expected, back] : std::vector<std::tuple<const char*, int, const char*>> {
             { "A2", 2, "A2" }, { "ikisi", 3, "ikisi" }, { "B1", 1, "A1" }, { "A1", 1, "A1" } })
    {
        setLinkListenOutput (engine, text);
        EXPECT_EQ (engine.listenOutputs.load(), expected) << text;
        EXPECT_EQ (linkListenOutput (engine), back);
    }
}

TEST_F (LinkCallbacks, VolumeKeysMoveAndMuteBothListeningOutputs)
{
    struct Case
    {
        float level;
        int step;
        float expected;
    };
    // One step is 2 dB, as 0 to -2 shows. Up from the floor of -60 jumps to -40, so the first
    // press is audible. The ends clamp: 11.5 stops at 12 and -59 at -60.
    for (const auto& c : std::vector<Case> { { -60.0f, 1, -40.0f },
                                             { -59.0f, -1, -60.0f },
                                             { 11.5f, 1, 12.0f },
                                             { 0.0f, -1, -2.0f },
                                             { -60.0f, -1, -60.0f } })
    {
        engine.outputs[0].levelDb = c.level;
        engine.outputs[1].levelDb = c.level;
        applyVolumeStep (engine, c.step);
        EXPECT_FLOAT_EQ (engine.outputs[0].levelDb.load(), c.expected) << c.level << " " << c.step;
        EXPECT_FLOAT_EQ (engine.outputs[1].levelDb.load(), c.expected);
    }
    // Step 0 toggles mute for the pair. From an uneven start, both become muted instead of each
    // one flipping; the next step 0 frees both. The third output stays out of it.
    engine.outputs[0].mute = 1;
    engine.outputs[1].mute = 0;
    applyVolumeStep (engine, 0);
    EXPECT_EQ (engine.outputs[0].mute.load() + engine.outputs[1].mute.load(), 2);
    applyVolumeStep (engine, 0);
    EXPECT_EQ (engine.outputs[0].mute.load() + engine.outputs[1].mute.load(), 0);
    EXPECT_EQ (engine.outputs[2].mute.load(), 0);
}

TEST_F (ContentRetro, VolumeKeysGoThroughTheHookOnlyWhenTheSettingIsOn)
{
    engine.outputs[0].levelDb = -10.0f;
    content->state.volumeKeys = false;
    // False lets the key pass on to the desktop; both the press and the release must pass while
    // the setting is off.
    EXPECT_FALSE (lowLevelKeyboardProc (keyDownMessage, vkVolumeUp, 0));
    EXPECT_FALSE (lowLevelKeyboardProc (keyUpMessage, vkVolumeUp, 0));
    // Written straight into the state with no refresh, so the handler has to read the setting at
    // each key.
    content->state.volumeKeys = true;
    EXPECT_TRUE (lowLevelKeyboardProc (keyDownMessage, vkVolumeUp, 0));
    EXPECT_TRUE (lowLevelKeyboardProc (keyUpMessage, vkVolumeUp, 0));
    // The level changes from the message loop, not inside the hook call, hence the wait. One step
    // of 2 dB takes -10 to -8.
    ASSERT_TRUE (waitUntil ([&] { return engine.outputs[0].levelDb.load() == -8.0f; }));

    // The content gone, the hook is gone too.
    content.reset();
    EXPECT_FALSE (isKeyboardHookInstalled());
}
} // namespace

// The hook that sees every key of the desktop stays only while a duty needs
// it: the volume keys follow their setting, also when a refresh brings a
// changed state (an import).
TEST_F (ContentRetro, TheHookIsRemovedWhileNoDutyNeedsIt)
{
    // Clears the capture key and applies that, so the volume keys are the only duty left that
    // could hold the hook.
    content->state.retroHotKey = 0;
    content->applyCaptureHotkey();
    content->state.volumeKeys = false;
    content->refresh();
    EXPECT_FALSE (isKeyboardHookInstalled());
    EXPECT_FALSE (keyboardHookState().volume);

    content->state.volumeKeys = true;
    content->refresh();
    EXPECT_TRUE (isKeyboardHookInstalled());
    // Calling an empty std::function throws, so the test has to stop here if the handler is
    // missing.
    ASSERT_TRUE (keyboardHookState().volume);
    EXPECT_TRUE (keyboardHookState().volume (1)) << "the handler takes the key while the setting is on";
}
