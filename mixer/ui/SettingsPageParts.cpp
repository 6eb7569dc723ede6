// The settings page in the main content: its factory and the callbacks the
// content gives it.

#include "SettingsPageParts.h"

#include "BramoLookAndFeel.h"
#include "Content.h"
#include "Palette.h"
#include "SettingsPage.h"

#include "engine/DeviceNames.h"
#include "engine/Engine.h"

namespace bramo::ui
{

namespace
{
// Gives null when the content has no page yet or holds one of another type, so each caller tests
// the result.
SettingsPage* settingsPageOf (Content& c)
{
    return dynamic_cast<SettingsPage*> (c.settingsPage.get());
}

// The last seconds of the retrospective buffer (0 = all) into the record folder.
void saveRecentMoments (Content& c, double seconds)
{
    auto* engine = c.engine;
    if (engine == nullptr)
        return;
    auto& recorder = engine->geriKayit;
    // The checks run before a folder or file name is touched, and each refusal has its own notice:
    // buffer off, an earlier export still pending or running, or no frames held.
    if (!recorder.active.load())
    {
        c.showNotice (fromUtf8 ("Tampon kapalı. Başlatmak için tuşu basılı tut ya da YAKALA'ya sağ tıkla."), true);
        return;
    }
    if (recorder.exportPending.load() || recorder.exportsRunning.load() > 0)
    {
        c.showNotice (fromUtf8 ("Önceki an hâlâ kaydediliyor…"), true);
        return;
    }
    if (recorder.availableFrames.load() <= 0)
    {
        c.showNotice (fromUtf8 ("Henüz tutulan ses yok"), true);
        return;
    }

    const auto folder = c.state.recordFolder;
    (void) folder.createDirectory();
    // The name is exact to the second. If that file exists already, JUCE appends a number, without
    // brackets because of the last argument.
    const auto target = folder.getNonexistentChildFile (
        "Son anlar " + juce::Time::getCurrentTime().formatted ("%Y-%m-%d %H-%M-%S"), ".wav", false);
    // The callback may run after the content has been deleted. The safe pointer then gives null
    // and the result is dropped.
    juce::Component::SafePointer<Content> safe (&c);
    const bool filed = recorder.requestExport (target, seconds,
                                               [safe] (bool, juce::File file, double held)
                                               {
                                                   auto* content = safe.getComponent();
                                                   if (content == nullptr)
                                                       return;
                                                   // Success is judged by held audio and a file on
                                                   // disk, not by the unnamed bool. The file is stored
                                                   // before the page is repainted, so the page can show
                                                   // it.
                                                   if (held > 0.0 && file.existsAsFile())
                                                   {
                                                       content->state.lastRetroFile = file;
                                                       if (auto* page = settingsPageOf (*content))
                                                           page->repaint();
                                                       return;
                                                   }
                                                   content->showNotice (fromUtf8 ("Kaydedilemedi: Kayıt klasörüne "
                                                                                  "yazılamıyor ya da tampon boş."),
                                                                        true);
                                               });
    // This flag only chooses the first notice; how the export ended is told by the callback above.
    if (filed)
        c.showNotice (fromUtf8 ("Son anlar kaydediliyor…"), false);
    else
        c.showNotice (fromUtf8 ("Kaydedilemedi: Kayıt klasörüne yazılamıyor ya da tampon boş."), true);
}

void applyTheme (Content& c, int theme)
{
    // applyPalette is passed no palette, so the shared one has to be replaced before it runs. The
    // components are told afterwards, and the content is refreshed and repainted last.
    c.state.theme = theme;
    palette() = makePalette (theme);
    if (c.lookAndFeel != nullptr)
        BramoLookAndFeel::applyPalette (*c.lookAndFeel);
    c.sendLookAndFeelChange();
    c.refresh();
    c.repaint();
}
} // namespace

// Fills in the factory and two callbacks. They capture no content: each gets it as an argument, so
// a page is tied to the content it was built for.
void installSettingsPage (ContentParts& parts)
{
    parts.settingsPage = [] (Content& c) -> std::unique_ptr<juce::Component>
    {
        auto page = std::make_unique<SettingsPage> (c.state);
        // The page's handlers hold the content through this pointer and test it on every call,
        // rather than keeping a plain reference that could dangle.
        juce::Component::SafePointer<Content> safe (&c);
        page->onThemeChanged = [safe] (int theme)
        {
            if (auto* content = safe.getComponent())
                applyTheme (*content, theme);
        };
        page->onOpenSetupGuide = [safe]
        {
            if (auto* content = safe.getComponent())
                content->openSetupGuide();
        };
        page->onSaveRecentMoments = [safe] (double seconds)
        {
            if (auto* content = safe.getComponent())
                saveRecentMoments (*content, seconds);
        };
        page->onRetroSettingsChanged = [safe]
        {
            auto* content = safe.getComponent();
            if (content == nullptr)
                return;
            // The hook is looked up at the moment of the change, so it may be installed later than
            // this page. If there is none, the settings are still saved.
            if (const auto& apply = contentParts().applyRetroSettings)
                apply (*content);
            (void) content->state.save(); // a failed save is reported by the state
            content->repaint();
        };

        return page;
    };

    // The automatic Voicemeeter offer comes from the content's start-up check,
    // once the setup is done.
    parts.offerVoicemeeterImport = [] (Content& c)
    {
        if (auto* p = settingsPageOf (c))
            showVoicemeeterImport (*p, false);
    };

    // The content's refresh reloads the page too, whichever page is shown.
    parts.refreshPage = [previous = parts.refreshPage] (Content& c, int page)
    {
        // The callback installed before this one was captured by value and runs first, so this
        // assignment extends the chain instead of replacing it.
        if (previous)
            previous (c, page);
        if (auto* settings = settingsPageOf (c))
            settings->refresh();
    };
}

} // namespace bramo::ui
