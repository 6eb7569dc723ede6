// The retrospective recorder's controls in the main content: the capture hot
// key, the buffer menu and saving the recent moments.

#include "ui/content/ContentRetro.h"

#include "ui/content/Content.h"
#include "ui/pages/settings/SettingsPage.h"
#include "ui/pages/mixer/Sidebar.h"
#include "ui/pages/mixer/TopBar.h"

#include "app/KeyboardHook.h"
#include "app/TextRoutines.h"
#include "engine/DeviceNames.h"
#include "engine/Engine.h"

namespace bramo::ui
{

namespace
{
// Null when there is no settings page yet or the component there has another type, so callers test
// the result before touching the page.
SettingsPage* settingsPageOf (Content& c)
{
    return dynamic_cast<SettingsPage*> (c.settingsPage.get());
}

// Shared end of starting and stopping. The caller writes the new values into the state first,
// because both the recorder and the saved file take them from there.
void afterBufferChange (Content& c)
{
    // Without an engine there is no recorder to pass the settings to; the choice is still saved
    // and shown.
    if (c.engine != nullptr)
        c.state.applyRetroSettings();
    (void) c.state.save(); // a failed save is reported by the state
    if (auto* page = settingsPageOf (c))
        page->refresh();
    c.getTopBar()->repaint();
}

const char* const busNames[4] = { "A1", "A2", "B1", "B2" };
// Paired by index with bufferLengths, so both must keep the same order. Menu ids are the index
// plus one.
const char* const lengthTexts[7] = { "1 dakika",  "2 dakika",  "5 dakika",         "10 dakika",
                                     "15 dakika", "20 dakika", "Sınırsız (diskte)" };
} // namespace

juce::String bufferStartNotice (int seconds, int bus, const juce::String& outputName)
{
    // A length below 1 stands for unlimited, so 0 reads "sınırsız" while 300 reads "5:00 geriye".
    const auto length = seconds < 1 ? fromUtf8 ("sınırsız") : formatDuration (seconds) + " geriye";
    // The clamp keeps the index inside the four names: a bus of 7 shows B2, -1 shows A1.
    return fromUtf8 ("Tampon başladı · ") + length + "  ·  " + busNames[juce::jlimit (0, 3, bus)] + " " + outputName;
}

// What the user is told when a save of the recent moments ends.
juce::String exportNotice (bool ok, const juce::File& file, double held, GeriKayit::ExportEnd end)
{
    using End = GeriKayit::ExportEnd;
    const auto dot = juce::String ("  ") + fromUtf8 ("·") + "  ";
    if (ok)
        return "Son " + formatDuration (held) + " kaydedildi" + dot + file.getFileName();
    // A held length above 0 means a shorter file was written, so its length and name are told. At
    // 0 there is no file to name.
    if (end == End::stopped)
        return held > 0.0 ? fromUtf8 ("Tampon durduruldu; kayıt yarıda kaldı, ilk ") + formatDuration (held)
                                + " kaydedildi" + dot + file.getFileName()
                          : fromUtf8 ("Kaydedilemedi: Tampon kayıt sırasında durduruldu.");
    if (end == End::partMissing)
        return held > 0.0 ? fromUtf8 ("Eksik kaydedildi: Tamponun bir parçası okunamadı, dosyada ")
                                + formatDuration (held) + " var" + dot + file.getFileName()
                          : fromUtf8 ("Kaydedilemedi: Tamponun parçaları okunamadı.");
    // Whatever is neither a success nor one of the two ends above lands here.
    return fromUtf8 ("Kaydedilemedi: Kayıt klasörüne yazılamıyor ya da tampon boş.");
}

void startRetroBuffer (Content& c, int seconds)
{
    // Set before afterBufferChange, which applies and saves what the state holds at that moment.
    c.state.retroSeconds = seconds;
    c.state.retroEnabled = true;
    afterBufferChange (c);
    // Clamped here as well, because the bus also indexes the output names.
    const int bus = juce::jlimit (0, 3, c.state.retroBus);
    c.showNotice (bufferStartNotice (seconds, bus, c.state.outputNames[(size_t) bus]), false);
}

void stopRetroBuffer (Content& c)
{
    // The length stays in the state, so a later long press starts the buffer again with it.
    c.state.retroEnabled = false;
    afterBufferChange (c);
    c.showNotice (fromUtf8 ("Tampon kapatıldı"), false);
}

//==============================================================================
void Content::applyCaptureHotkey()
{
    // The callback gets presses and releases alike, which is what lets a short press be told from
    // a long one.
    setGlobalHotkey (state.retroHotKey, state.retroHotKeyModifiers,
                     [safe = juce::Component::SafePointer<Content> (this)] (bool pressed) {
        // Posted so that the key is handled on the message thread. The content may be gone by the
        // time the message runs, so the pointer is tested there and not before posting.
        juce::MessageManager::callAsync ([safe, pressed] {
            if (auto* content = safe.getComponent())
                content->handleCaptureKey (pressed);
        });
    });
}

// A press only notes its time; the action comes on release or from the tick. Pressed at 1000 ms
// and released at 1300, it saves. Still held at 1800, the tick toggles the buffer and the release
// does nothing more. The MIDI target's key comes through here too and shares the same press time.
void Content::handleCaptureKey (bool pressed)
{
    if (pressed)
    {
        // A held key repeats its press: the first one counts.
        if (capturePressMs < 0.0)
        {
            capturePressMs = clock();
            captureLongPressHandled = false;
        }
        return;
    }
    // A negative time means no key is down, so a release without a noted press is ignored.
    if (capturePressMs < 0.0)
        return;
    // Cleared before the test below, so a long press ends too. Otherwise the next press would pass
    // for a repeat and be dropped.
    capturePressMs = -1.0;
    if (captureLongPressHandled)
        return; // the tick has toggled the buffer for this press
    if (state.retroEnabled)
        saveRecentMoments (0.0);
    else
        showNotice (fromUtf8 ("Tampon kapalı. Başlatmak için tuşu basılı tut (ya da YAKALA'ya sağ tıkla)."), true);
}

// Builds the menu as plain data from the state; showBufferMenu turns it into a popup. The ids 1 to
// 7, 20, 21 and 22 are the ones handleBufferMenuResult acts on, so both must change together.
Content::BufferMenu Content::makeBufferMenu (const AppState& s)
{
    BufferMenu menu;
    const bool on = s.retroEnabled;
    menu.header = on ? fromUtf8 ("TAMPON SÜRESİ (değişince tampon sıfırlanır)") : fromUtf8 ("TAMPONU BAŞLAT");
    // A length is ticked only while the buffer runs; when it is off the same entries serve to
    // start it.
    for (int i = 0; i < 7; ++i)
        menu.items.push_back ({ i + 1, fromUtf8 (lengthTexts[i]), true, on && bufferLengths[i] == s.retroSeconds });
    menu.items.push_back ({});
    menu.items.push_back (
        { 20, fromUtf8 ("Son anları şimdi kaydet  (") + describeHotkey (s.retroHotKey, s.retroHotKeyModifiers) + ")",
          on, false });
    menu.items.push_back ({ 21, "Tamponu kapat", on, false });
    menu.items.push_back ({});
    menu.items.push_back ({ 22, fromUtf8 ("Ayarlar…"), true, false });
    return menu;
}

void Content::showBufferMenu()
{
    const auto data = makeBufferMenu (state);
    juce::PopupMenu menu;
    menu.addSectionHeader (data.header);
    for (const auto& item : data.items)
    {
        if (item.id == 0)
            menu.addSeparator();
        else
            menu.addItem (item.id, item.text, item.enabled, item.ticked);
    }

    // The menu hangs from the capture button, or from the whole bar when the part is another kind
    // of component.
    juce::Component* target = topBar.get();
    if (auto* bar = dynamic_cast<TopBar*> (topBar.get()))
        target = &bar->captureButton;
    // Returns at once and the choice arrives later, hence the safe pointer. A dismissed menu gives
    // 0, which matches no branch of the handler.
    menu.showMenuAsync (juce::PopupMenu::Options().withTargetComponent (target),
                        [safe = juce::Component::SafePointer<Content> (this)] (int id) {
        if (auto* content = safe.getComponent())
            content->handleBufferMenuResult (id);
    });
}

void Content::handleBufferMenuResult (int id)
{
    if (id >= 1 && id <= 7)
    {
        // Id 2 picks index 1, the second length.
        const int seconds = bufferLengths[id - 1];
        // Changing the length resets the buffer, so choosing the running length again must leave
        // the held audio alone.
        if (state.retroEnabled && state.retroSeconds == seconds)
            return;
        startBuffer (seconds);
    }
    else if (id == 20)
        saveRecentMoments (0.0);
    else if (id == 21)
        stopBuffer();
    else if (id == 22)
    {
        if (auto* page = settingsPageOf (*this))
        {
            // Chosen before the page is shown. With five tabs the index is held to at most 4.
            page->currentTab = juce::jmin (page->tabNames.size() - 1, (int) SettingsPage::retroTab);
            page->refresh();
        }
        if (auto* bar = dynamic_cast<Sidebar*> (sidebar.get()))
            bar->selected = settingsPageIndex;
        sidebar->repaint();
        setPage (settingsPageIndex);
    }
}

void Content::saveRecentMoments (double seconds)
{
    // The state says what is wanted, the recorder whether it is really running; a save needs both.
    if (engine == nullptr || ! state.retroEnabled || ! engine->geriKayit.active.load())
    {
        showNotice (fromUtf8 ("Tampon kapalı. Başlatmak için tuşu basılı tut ya da YAKALA'ya sağ tıkla."), true);
        return;
    }
    auto& recorder = engine->geriKayit;
    // One export at a time: a request still waiting blocks a new one just as a running export
    // does.
    if (recorder.exportPending.load() || recorder.exportsRunning.load() > 0)
    {
        showNotice (fromUtf8 ("Önceki an hâlâ kaydediliyor…"), true);
        return;
    }
    if (recorder.getBufferedSeconds() < 0.5)
    {
        showNotice (fromUtf8 ("Henüz tutulan ses yok"), true);
        return;
    }

    const auto folder = state.recordFolder;
    (void) folder.createDirectory(); // a folder that cannot be made fails the export
    // Never over an earlier file of the same second.
    const auto target = folder.getNonexistentChildFile (
        "Son anlar " + juce::Time::getCurrentTime().formatted ("%Y-%m-%d %H-%M-%S"), ".wav", false);

    // The outcome comes through the callback, possibly after the content is gone. The return value
    // only says whether the request was accepted.
    const bool taken = recorder.requestExport (target, seconds,
                                               [safe = juce::Component::SafePointer<Content> (this)] (
                                                   bool ok, juce::File file, double held, GeriKayit::ExportEnd end) {
        auto* content = safe.getComponent();
        if (content == nullptr)
            return;
        if (ok)
        {
            content->state.lastRetroFile = file;
            // The play action of the MIDI targets plays this file, so after a successful save it
            // plays the saved moments.
            content->engine->recorder.recordFile = file.getFullPathName();
        }
        // A partly written file is still shown as a problem, since ok is false for it.
        content->showNotice (exportNotice (ok, file, held, end), ! ok);
        content->settingsPage->repaint();
    });
    // Refused: stopped or busy since the checks above; nothing to say.
    if (taken)
        showNotice (fromUtf8 ("Son anlar kaydediliyor…"), false);
}

} // namespace bramo::ui
