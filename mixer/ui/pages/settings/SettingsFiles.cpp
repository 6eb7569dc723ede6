// The backup card of the settings page: the settings file and the Voicemeeter offer.

#include "ui/pages/settings/SettingsPage.h"

#include "app/AppState.h"
#include "app/VoicemeeterImport.h"
#include "engine/DeviceNames.h"
#include "platform/Folders.h"

namespace bramo::ui
{

namespace
{
// Builds the path without checking it; both choosers below test isDirectory() and start from an
// empty juce::File when the folder isn't there.
juce::File documentsFolder()
{
    return juce::File (juce::String (platform::userFolder ("XDG_DOCUMENTS_DIR", "Documents")));
}
} // namespace

void SettingsPage::chooseExportFile()
{
    const auto docs = documentsFolder();
    // launchAsync() returns at once and a juce::FileChooser has to live as long as its dialog, so
    // it is kept in a member and not on the stack.
    fileChooser = std::make_unique<juce::FileChooser> (
        fromUtf8 ("Ayarları dışa aktar"),
        docs.isDirectory() ? docs.getChildFile ("Kalvor Tessel ayarlar.kalvor") : juce::File(), "*.kalvor");
    // The page can be destroyed while the dialog is still open, so the callback holds a weak
    // reference and does nothing once it reads null.
    juce::WeakReference<SettingsPage> self (this);
    fileChooser->launchAsync (juce::FileBrowserComponent::saveMode | juce::FileBrowserComponent::canSelectFiles
                                  | juce::FileBrowserComponent::warnAboutOverwriting,
                              [self] (const juce::FileChooser& chooser) {
        if (auto* page = self.get())
            page->exportSettingsFile (chooser.getResult());
    });
}

void SettingsPage::chooseImportFile()
{
    const auto docs = documentsFolder();
    fileChooser = std::make_unique<juce::FileChooser> (fromUtf8 ("Ayarları içe aktar"),
                                                       docs.isDirectory() ? docs : juce::File(), "*.kalvor;*.json");
    juce::WeakReference<SettingsPage> self (this);
    fileChooser->launchAsync (juce::FileBrowserComponent::openMode | juce::FileBrowserComponent::canSelectFiles,
                              [self] (const juce::FileChooser& chooser) {
        if (auto* page = self.get())
            page->importSettingsFile (chooser.getResult());
    });
}

void SettingsPage::exportSettingsFile (const juce::File& chosen)
{
    // A cancelled chooser gives an empty juce::File.
    if (chosen == juce::File())
        return;
    // Written through a temporary file: a failed write leaves an older file as it was.
    const auto message = state.exportSettings (chosen);
    // The text returned by exportSettings() also carries the outcome: only one that starts with
    // this prefix is shown as information, any other as a warning. Changing the wording there
    // means changing it here.
    if (showMessage)
        showMessage (message, ! message.startsWith ("Ayarlar kaydedildi:"));
}

void SettingsPage::importSettingsFile (const juce::File& chosen)
{
    // Cancelling, picking a folder and naming a file that is gone all end here, before any setting
    // is touched.
    if (chosen == juce::File() || chosen.isDirectory() || ! chosen.existsAsFile())
        return;

    // importSettings() fills this local setup, and the engine gets it only after the error check.
    // On an error the function returns before the engine, the save or the theme callback is
    // reached.
    EngineSetup setup;
    const auto error = state.importSettings (chosen, setup);
    if (error.isNotEmpty())
    {
        if (showMessage)
            showMessage (error, true);
        return;
    }

    // Without an engine there is nothing to apply the devices to, but the state is still saved and
    // the theme still announced.
    if (state.engine != nullptr)
        state.applyEngineSetup (setup);
    (void) state.save(); // a failed save is reported by the state
    if (onThemeChanged)
        onThemeChanged (state.theme);
}

//==============================================================================
std::unique_ptr<SistemPenceresi> makeOkDialog (const juce::String& confirmText)
{
    // The second label is left empty: this dialog only reports and has nothing to decline, unlike
    // the import question below, which passes one.
    return std::make_unique<SistemPenceresi> (confirmText, juce::String());
}

// Serves two callers. With userAsked true, as from the button, there is an answer every time: the
// import question or the "not found" notice. With false it is an unprompted offer, which is made
// only until voicemeeterAsked is set and says nothing when there is no file.
void showVoicemeeterImport (SettingsPage& page, bool userAsked)
{
    auto& state = page.state;
    const auto file = findVoicemeeterSettingsFile();

    if (file != juce::File() && file.existsAsFile())
    {
        if (! userAsked && state.voicemeeterAsked)
            return;
        // Stored before the dialog opens, not after the answer, so quitting with the question
        // still on screen counts as having been asked.
        state.voicemeeterAsked = true;
        (void) state.save();

        auto dialog = std::make_unique<SistemPenceresi> ("Aktar", fromUtf8 ("Vazgeç"));
        // Kinds used in this code: 0 for this question, 1 for a finished import, 2 for a failed
        // one, 3 for no file found.
        dialog->kind = 0;
        dialog->title = fromUtf8 ("Voicemeeter ayarlarını aktar");
        dialog->subtitle = "Voicemeeter " + voicemeeterEditionName (file) + fromUtf8 ("  ·  son kayıt ")
                           + file.getLastModificationTime().formatted ("%d.%m.%Y %H:%M");
        dialog->message = fromUtf8 ("Bilgisayarında Voicemeeter ayarların bulundu. Kalvor Tessel'e taşıyabilirim; "
                                    "kanalların kaldığın yerden devam eder.");
        dialog->listCaption = "AKTARILACAKLAR";
        dialog->listItems = { "Kanal seviyeleri", fromUtf8 ("Bağlantılar (A1 · A2 · B1 · B2)"),
                              fromUtf8 ("Kanal adları"), fromUtf8 ("Giriş cihazları"), fromUtf8 ("Gate ve kompresör") };
        dialog->warningText = fromUtf8 ("Şu anki mikser ayarlarının yerine geçer. İstersen önce Ayarlar › "
                                        "Yedekleme'den yedek al.");
        juce::WeakReference<SettingsPage> self (&page);
        // The file is captured by value because the answer comes after this function has returned;
        // the import then reads the same path the subtitle described.
        dialog->onResult = [self, file] (bool confirmed) {
            if (auto* p = self.get())
                p->runVoicemeeterImport (confirmed, file);
        };
        page.showDialog (std::move (dialog));
        return;
    }

    // An unprompted offer ends silently here; only a user who pressed the button is told that no
    // file was found.
    if (! userAsked)
        return;

    auto dialog = makeOkDialog ("Tamam");
    dialog->kind = 3;
    dialog->title = fromUtf8 ("Voicemeeter ayarı bulunamadı");
    dialog->subtitle = fromUtf8 ("Belgeler › Voicemeeter");
    dialog->message = fromUtf8 ("Bu bilgisayarda Voicemeeter'ın kayıtlı ayar dosyası yok. Voicemeeter'ı bir kez açıp "
                                "kapatınca oluşur; sonra buradan tekrar dene.");
    page.showDialog (std::move (dialog));
}

// Receives the answer of the import question. A second dialog follows with the report, which is
// shown for success and failure alike; only the kind and the title differ.
void SettingsPage::runVoicemeeterImport (bool confirmed, const juce::File& file)
{
    if (! confirmed)
        return;

    juce::String report;
    const bool imported = state.importVoicemeeterSettings (file, report);
    auto dialog = makeOkDialog ("Tamam");
    dialog->kind = imported ? 1 : 2;
    dialog->title = imported ? fromUtf8 ("Voicemeeter ayarları aktarıldı")
                             : fromUtf8 ("Voicemeeter ayarları aktarılamadı");
    dialog->message = report;
    showDialog (std::move (dialog));
}

} // namespace bramo::ui
