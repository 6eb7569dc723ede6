/*
 * Runs the settings page: it mirrors AppState and the engine into the controls and turns clicks
 * into changes of either. The constructor styles the controls, wires them and installs the system
 * services as replaceable functions. refresh() copies the state into the controls and ends in
 * layoutControls(), which places them and shows those of the current tab. Sample rate and buffer
 * size wait as pending values until applyEngineSettings() sends them to the engine. Tabs, switches
 * and the buffer slider have no component here and are found by coordinates in the mouse methods.
 * Answers that arrive later, from choosers, menus and key capture, reach the page through weak
 * references.
 */
#include "ui/pages/settings/SettingsPage.h"

#include "app/AppState.h"
#include "app/ServiceRestart.h"
#include "app/VoicemeeterImport.h"
#include "engine/DeviceNames.h"
#include "engine/Engine.h"
#include "platform/ChildProcess.h"
#include "platform/Elevation.h"
#include "bridges/BramoDriverDevice.h"
#include "platform/Autostart.h"

namespace bramo::ui
{

// One function object for the whole process, created empty on first use. Whoever owns the keyboard
// hook assigns it through the returned reference; until then armCapture() does nothing.
std::function<void (KeyCaptured)>& keyCaptureSeam()
{
    static std::function<void (KeyCaptured)> seam;
    return seam;
}

namespace
{
using namespace settings;

// The desktop's file manager, through xdg-open with the path as its own argument.
void openWithDesktop (const juce::File& target)
{
    platform::ChildProcess child;
    platform::ChildProcess::Options options;
    options.captureOutput = false;
    (void) child.start ({ "xdg-open", target.getFullPathName().toStdString() }, options);
}

// layoutControls() asks this on every pass, so the import button comes and goes with the file and
// needs no restart.
bool isVoicemeeterFilePresent()
{
    const auto file = findVoicemeeterSettingsFile();
    return file != juce::File() && file.existsAsFile();
}

// The check, the write and the removal of the start-up entry all use this name. If it changed, an
// entry written under the old name would no longer be found or removed.
constexpr const char* autostartValueName = "Kalvor Tessel";

// Hands the seam the function that is to receive the next key. An empty function takes the request
// back, which is how cancelling and the destructor use it.
void armCapture (KeyCaptured f)
{
    if (const auto& seam = keyCaptureSeam())
        seam (std::move (f));
}
} // namespace

SettingsPage::SettingsPage (AppState& s) : state (s)
{
    // An opaque JUCE component promises to paint its whole area, since nothing behind it is drawn.
    setOpaque (true);
    tabNames = { fromUtf8 ("Ses motoru"),
                 fromUtf8 ("Sanal aygıtlar"),
                 fromUtf8 ("Son anları kaydet"),
                 fromUtf8 ("Görünüm"),
                 fromUtf8 ("Kayıt"),
                 fromUtf8 ("Başlangıç ve tepsi"),
                 fromUtf8 ("Yedekleme ve aktarım") };

    setUpButtons();
    setUpChoices();
    connectControls();
    useSystemServices();
}

void SettingsPage::setUpButtons()
{
    // A null tip leaves the tooltip alone. Texts go through fromUtf8() because juce::String built
    // from a plain char pointer expects ASCII, and these labels hold Turkish letters.
    auto button = [] (Dugme& b, const char* text, const char* tip, int kind = Dugme::neutral, float font = 13.0f,
                      bool bold = false) {
        b.text = fromUtf8 (text);
        if (tip != nullptr)
            b.setTooltip (fromUtf8 (tip));
        b.kind = kind;
        b.fontHeight = font;
        if (bold)
            b.fontWeight = 2;
    };

    button (
        guideButton, "Kurulum rehberini aç",
        "İlk kurulumdaki adım adım rehberi tekrar açar: kulaklık, mikrofon, kanallar, Windows ayarları ve kısa tur.");
    button (asioPanelButton, "ASIO paneli", nullptr);
    button (applyButton, "Uygula", nullptr, Dugme::primary, 14.0f, true);
    button (refreshDevicesButton, "Cihazları yenile", nullptr, Dugme::neutral, 13.5f);
    button (restartEngineButton, "Motoru yeniden başlat",
            "Bütün ses cihazlarını kapatıp yeniden açar (ses bir an kesilir).", Dugme::neutral, 13.5f);
    button (useVirtualDevicesButton, "Kalvor aygıtlarını kullan",
            "Track 4-8'i Kalvor Giriş 1-5'e, B1/B2'yi Kalvor Out B1/B2'ye bağlar.", Dugme::primary, 13.0f, true);
    button (
        restartVirtualDevicesButton, "Sanal aygıtları yeniden başlat",
        "Kalvor hizmetini yeniden başlatır: Kalvor Giriş / Minör / Majör / Diminished / Out B1-B2 aygıtları sökülüp "
        "yeniden takılır. Windows yönetici onayı ister.");
    button (hotKeyButton, "Değiştir", nullptr);
    button (saveNowButton, "Şimdi kaydet", nullptr, Dugme::primary, 13.0f, true);
    button (openRetroFolderButton, "Klasörü aç", nullptr);
    button (openRecordFolderButton, "Aç", nullptr);
    button (changeRecordFolderButton, "Değiştir", nullptr);
    button (exportButton, "Dışa aktar",
            "Bütün ayarlarını (kanallar, efektler, çıkışlar, sahneler, MIDI) bir dosyaya kaydeder.");
    button (importButton, "İçe aktar", "Daha önce dışa aktarılan bir ayar dosyasını yükler.");
    button (voicemeeterButton, "Voicemeeter'dan aktar",
            "Voicemeeter'daki son ayarlarını (kanal seviyeleri, bağlantılar, adlar, cihazlar) Kalvor Tessel'e aktarır.",
            Dugme::outline);
}

// Sets only what stays the same. The sample rates, the bus names with their outputs and every
// selection are filled in by refresh().
void SettingsPage::setUpChoices()
{
    a1DeviceField.fontHeight = 14.0f;
    a1DeviceField.setTooltip (fromUtf8 ("A1: ana çıkış. Bütün motorun saatini bu cihaz belirler."));
    sampleRateChoice.fontHeight = 13.0f;
    windowsModeChoice.fontHeight = 13.0f;
    windowsModeChoice.equalWidths = false;
    windowsModeChoice.items = { "Normal", fromUtf8 ("Düşük gecikme") };
    windowsModeChoice.tooltips = { fromUtf8 ("Windows ses (önerilen)"),
                                   fromUtf8 ("Windows 10+ ve destekleyen sürücülerde WDM gecikmesini azaltır. Ses "
                                             "kesilirse Normal'e dön.") };
    retroBusChoice.fontHeight = 12.5f;
    retroLengthChoice.fontHeight = 13.0f;
    // The position in this list is the value passed around: setRetroLength() turns it into seconds
    // with retroLengthSeconds() and refresh() turns seconds back with retroLengthIndex(). Adding
    // or moving an entry means changing both.
    retroLengthChoice.items = { "1 dk", "2 dk", "5 dk", "10 dk", "15 dk", "20 dk", fromUtf8 ("Sınırsız") };
    // Matched to the items by position; the six empty entries keep the long text on the seventh,
    // the unlimited one.
    retroLengthChoice.tooltips = { "",
                                   "",
                                   "",
                                   "",
                                   "",
                                   "",
                                   fromUtf8 ("Diskte tutulur; diskte yer kaldıkça büyür, dolmaya yakın en eski kısım "
                                             "silinir") };
    recordBusChoice.fontHeight = 13.0f;
    recordBusChoice.items = { "A1", "A2", "B1", "B2" };
}

// Handlers capture this directly, which holds because the controls are members and go with the
// page.
void SettingsPage::connectControls()
{
    guideButton.onClick = [this] { openSetupGuide(); };
    a1DeviceField.onClick = [this] { showA1DeviceMenu(); };
    asioPanelButton.onClick = [this] { openAsioPanel(); };
    sampleRateChoice.onChange = [this] (int i) { chooseSampleRate (i); };
    windowsModeChoice.onChange = [this] (int i) { setWindowsMode (i); };
    applyButton.onClick = [this] { applyEngineSettings(); };
    refreshDevicesButton.onClick = [this] { refreshDevices(); };
    restartEngineButton.onClick = [this] { restartEngine(); };
    useVirtualDevicesButton.onClick = [this] { useVirtualDevices(); };
    restartVirtualDevicesButton.onClick = [this] { restartVirtualDevices(); };
    recordBusChoice.onChange = [this] (int i) { setRecordBus (i); };
    openRecordFolderButton.onClick = [this] { openRecordFolder(); };
    changeRecordFolderButton.onClick = [this] { chooseRecordFolder(); };
    exportButton.onClick = [this] { chooseExportFile(); };
    importButton.onClick = [this] { chooseImportFile(); };
    voicemeeterButton.onClick = [this] { showVoicemeeterImport (*this, true); };
    retroLengthChoice.onChange = [this] (int i) { setRetroLength (i); };
    retroBusChoice.onChange = [this] (int i) { setRetroBus (i); };
    hotKeyButton.onClick = [this] { toggleHotKeyCapture(); };
    saveNowButton.onClick = [this] { saveRecentMomentsNow(); };
    openRetroFolderButton.onClick = [this] { openRetroFolder(); };

    // addAndMakeVisible() shows every control at first; the first layoutControls() then hides
    // those that don't belong to the current tab.
    for (juce::Component* c : std::initializer_list<juce::Component*> { &guideButton,
                                                                        &a1DeviceField,
                                                                        &asioPanelButton,
                                                                        &sampleRateChoice,
                                                                        &windowsModeChoice,
                                                                        &applyButton,
                                                                        &refreshDevicesButton,
                                                                        &restartEngineButton,
                                                                        &useVirtualDevicesButton,
                                                                        &restartVirtualDevicesButton,
                                                                        &recordBusChoice,
                                                                        &openRecordFolderButton,
                                                                        &changeRecordFolderButton,
                                                                        &exportButton,
                                                                        &importButton,
                                                                        &voicemeeterButton,
                                                                        &retroLengthChoice,
                                                                        &retroBusChoice,
                                                                        &hotKeyButton,
                                                                        &saveNowButton,
                                                                        &openRetroFolderButton })
        addAndMakeVisible (c);
}

// The message box, the file manager, the elevated restart, the start-up entry
// and the save-now menu of the running program; tests replace them.
void SettingsPage::useSystemServices()
{
    // The box is asynchronous: the call returns at once and the caller goes on while it is still
    // open.
    showMessage = [] (const juce::String& text, bool warning) {
        juce::AlertWindow::showMessageBoxAsync (warning ? juce::MessageBoxIconType::WarningIcon
                                                        : juce::MessageBoxIconType::InfoIcon,
                                                "Kalvor Tessel", text);
    };
    openInFileManager = openWithDesktop;
    restartServiceElevated = [] (juce::String& error) { return guncelleme::restartServiceElevated (&error); };
    physicalMemory = [] { return platform::totalPhysicalMemory(); };
    describeDriverAndService = [] { return fromUtf8 (bramo::describeDriverAndService().c_str()); };
    virtualDevicesAnswer = [] { return bramo::virtualDevicesAnswer(); };
    isAutostartOn = [] { return platform::Autostart::exists (autostartValueName); };
    // The program path is quoted so that a folder name with a space doesn't split the command. The
    // path is that of the running executable, so switching off and on again after moving the
    // program records the new place.
    setAutostart = [] (bool on) {
        const auto program = juce::File::getSpecialLocation (juce::File::currentExecutableFile);
        if (on)
            (void) platform::Autostart::write (autostartValueName,
                                               ("\"" + program.getFullPathName() + "\" --tray").toStdString());
        else
            (void) platform::Autostart::remove (autostartValueName);
    };
    juce::WeakReference<SettingsPage> self (this);
    // The menu answers later, by which time the page may be gone, so the reference is tested both
    // when the menu opens and when the choice arrives.
    showSaveNowMenu = [self] (const std::vector<SaveNowItem>& items) {
        auto* page = self.get();
        if (page == nullptr)
            return;
        juce::PopupMenu menu;
        for (const auto& item : items)
        {
            // Id 0 marks a separator. It can't be used for a real entry, because JUCE also reports
            // 0 when a menu is dismissed without a choice.
            if (item.id == 0)
                menu.addSeparator();
            else
                menu.addItem (item.id, item.text, item.enabled);
        }
        menu.showMenuAsync (juce::PopupMenu::Options().withTargetComponent (&page->saveNowButton), [self] (int id) {
            if (auto* p = self.get())
                p->onSaveNowMenuResult (id);
        });
    };
}

// The capture seam outlives the page, so a request still armed is withdrawn here. The timer is
// stopped first so that no further tick reaches a page being taken down.
SettingsPage::~SettingsPage()
{
    stopTimer();
    if (capturingHotKey)
        armCapture ({});
}

juce::String SettingsPage::outputName (int bus) const
{
    // Clamped to the four buses, so an index of -1 reads the first name and 7 the last instead of
    // running outside the array.
    return state.outputNames[(size_t) juce::jlimit (0, 3, bus)];
}

//==============================================================================
void SettingsPage::resized()
{
    layoutControls();
}

// Places each control at fixed coordinates whether it is shown or not, and then sets its
// visibility from the current tab. Only the guide button follows the page height. Needs
// windowsAudioAvailable to be up to date, which refresh() sees to.
void SettingsPage::layoutControls()
{
    auto* engine = state.engine;
    const bool asio = engine != nullptr && engine->setup.masterType == "ASIO";
    const int h = getHeight();
    const auto ideal = [] (auto& c) { return (int) c.getIdealWidth(); };
    const bool tab0 = currentTab == engineTab, tab1 = currentTab == virtualDevicesTab, tab2 = currentTab == retroTab;
    // All tabs from appearanceTab on share one view and the same controls; mouseUp() marks the
    // chosen section there with a short highlight.
    const bool general = currentTab >= appearanceTab;

    guideButton.setBounds (14, h - 62, 212, 40);
    guideButton.setVisible (true);

    // With ASIO the field gives up room for the panel button: 288 + 607 ends at 895, ten pixels
    // before the button at 905. Otherwise 288 + 737 ends at 1025, the same right edge the button
    // has.
    a1DeviceField.setBounds (288, 176, asio ? 607 : 737, 44);
    a1DeviceField.setVisible (tab0);
    asioPanelButton.setBounds (905, 176, 120, 44);
    asioPanelButton.setVisible (tab0 && asio);
    sampleRateChoice.setBounds (288, 262, 358, 40);
    sampleRateChoice.setVisible (tab0);
    // Aligned to the right edge at 1025, so a longer label grows to the left.
    const int modeWidth = ideal (windowsModeChoice);
    windowsModeChoice.setBounds (1025 - modeWidth, 422, modeWidth, 40);
    windowsModeChoice.setVisible (tab0 && windowsAudioAvailable);
    applyButton.setBounds (268, 500, 120, 44);
    applyButton.setVisible (tab0);
    refreshDevicesButton.setBounds (398, 500, ideal (refreshDevicesButton), 44);
    refreshDevicesButton.setVisible (tab0);
    restartEngineButton.setBounds (refreshDevicesButton.getRight() + 10, 500, ideal (restartEngineButton), 44);
    restartEngineButton.setVisible (tab0);

    // Offered only with an engine and with the virtual inputs there, as useVirtualDevices() would
    // otherwise have nothing to connect.
    const bool virtualPresent = engine != nullptr && state.areVirtualInputsPresent();
    useVirtualDevicesButton.setBounds (288, 260, ideal (useVirtualDevicesButton) + 8, 44);
    useVirtualDevicesButton.setVisible (tab1 && virtualPresent);
    // Reads the visibility set just above, so the order matters: when the first button is hidden
    // this one moves to the left edge at 288 instead of leaving a gap.
    restartVirtualDevicesButton.setBounds (useVirtualDevicesButton.isVisible() ? useVirtualDevicesButton.getRight() + 10
                                                                               : 288,
                                           260, ideal (restartVirtualDevicesButton), 44);
    restartVirtualDevicesButton.setVisible (tab1);

    recordBusChoice.setBounds (906, 346, 563, 40);
    openRecordFolderButton.setBounds (1301, 432, 60, 38);
    changeRecordFolderButton.setBounds (1369, 432, 100, 38);
    // This row is built from right to left, since each button's place depends on the width of the
    // one after it. With a 200 pixel button here it starts at 1269, and a 100 pixel import button
    // then starts at 1159. Hiding this button leaves the others where they are.
    const int vmWidth = ideal (voicemeeterButton);
    voicemeeterButton.setBounds (1469 - vmWidth, 580, vmWidth, 42);
    const int importWidth = ideal (importButton);
    importButton.setBounds (voicemeeterButton.getX() - 10 - importWidth, 580, importWidth, 42);
    const int exportWidth = ideal (exportButton);
    exportButton.setBounds (importButton.getX() - 10 - exportWidth, 580, exportWidth, 42);
    for (juce::Component* c : { (juce::Component*) &recordBusChoice, (juce::Component*) &openRecordFolderButton,
                                (juce::Component*) &changeRecordFolderButton, (juce::Component*) &importButton,
                                (juce::Component*) &exportButton })
        c->setVisible (general);
    voicemeeterButton.setVisible (general && isVoicemeeterFilePresent());

    retroBusChoice.setBounds (288, 196, 737, 38);
    retroLengthChoice.setBounds (288, 270, 737, 38);
    hotKeyButton.setBounds (925, 414, 100, 40);
    saveNowButton.setBounds (865, 520, 160, 44);
    // There is nothing to save while the recorder is switched off, so whoever changes retroEnabled
    // has to run this again, as mouseUp() does through refresh().
    saveNowButton.setEnabled (state.retroEnabled);
    openRetroFolderButton.setBounds (925, 610, 100, 38);
    for (juce::Component* c :
         { (juce::Component*) &retroBusChoice, (juce::Component*) &retroLengthChoice, (juce::Component*) &hotKeyButton,
           (juce::Component*) &saveNowButton, (juce::Component*) &openRetroFolderButton })
        c->setVisible (tab2);
}

// Call after the state, the engine or the device list has changed. It overwrites the controls from
// there, so a selection that was never carried out snaps back.
void SettingsPage::refresh()
{
    auto* engine = state.engine;
    if (engine != nullptr)
    {
        // What the device runs at, which a device may have set otherwise than asked;
        // a JACK server keeps its own period whatever the setup asks.
        const auto running = engine->getStatus();
        serverKeepsPeriod = running.masterRunning && running.masterType == "JACK";
        // A choice the user has made but not applied survives a refresh. Under JACK the running
        // values are taken even then, and mouseDown() refuses the buffer slider as well.
        if (! settingsPending || serverKeepsPeriod)
        {
            pendingSampleRate = running.masterRunning ? running.sampleRate : engine->setup.sampleRate;
            pendingBufferSize = running.masterRunning ? (int) running.bufferSize : engine->setup.bufferSize;
        }

        sampleRateChoices = buildSampleRateChoices (engine->getAvailableSampleRates(), pendingSampleRate);
        bufferSizeChoices = buildBufferSizeChoices (engine->getAvailableBufferSizes(), pendingBufferSize);
    }
    else
    {
        // Without an engine there is no device to ask, so three common rates are offered and the
        // pending values stay as they are.
        serverKeepsPeriod = false;
        sampleRateChoices = buildSampleRateChoices ({ 44100.0, 48000.0, 96000.0 }, pendingSampleRate);
        bufferSizeChoices = buildBufferSizeChoices ({}, pendingBufferSize);
    }

    sampleRateChoice.items.clear();
    sampleRateChoice.selectedIndex = -1;
    for (int i = 0; i < sampleRateChoices.size(); ++i)
    {
        sampleRateChoice.items.add (sampleRateText (sampleRateChoices[i]));
        // Rates are doubles and a driver may report one slightly off, so less than 1 Hz apart
        // counts as equal: 44099.6 still selects 44100. If none matches, the index stays -1 and
        // nothing is selected.
        if (std::abs (sampleRateChoices[i] - pendingSampleRate) < 1.0)
            sampleRateChoice.selectedIndex = i;
    }

    // A default setup stands in when there is no engine, so the code below needs no null checks.
    const auto setup = engine != nullptr ? engine->setup : EngineSetup();
    if (setup.masterOutput.isNotEmpty())
    {
        a1DeviceField.text = setup.masterOutput;
        a1DeviceField.tag = deviceTypeShortName (setup.masterType);
        a1DeviceField.dim = false;
    }
    else
    {
        a1DeviceField.text = fromUtf8 ("Cihaz seçilmedi: tıkla, A1 cihazını seç");
        a1DeviceField.tag = {};
        a1DeviceField.dim = true;
    }

    // Any type other than the low latency one counts as Normal, including types that aren't
    // Windows Audio at all; layoutControls() shows the control only where that type exists.
    windowsModeChoice.selectedIndex = setup.secondaryType == "Windows Audio (Low Latency Mode)" ? 1 : 0;
    windowsAudioAvailable = engine != nullptr && engine->getDeviceTypeNames().contains ("Windows Audio");

    recordBusChoice.selectedIndex = juce::jlimit (0, 3, state.recordBus);
    recordBusChoice.tooltips.clear();
    for (int b = 0; b < 4; ++b)
        recordBusChoice.tooltips.add (busName (b) + " (" + outputName (b) + fromUtf8 (") çıkışını kaydet"));

    retroLengthChoice.selectedIndex = retroLengthIndex (state.retroSeconds);

    retroBusChoice.items.clear();
    for (int b = 0; b < 4; ++b)
        retroBusChoice.items.add (busName (b) + fromUtf8 (" · ") + outputName (b));
    // A negative retroBus means the recorder follows the recording bus: with retroBus -1 and
    // recordBus 2, entry 2 is selected.
    retroBusChoice.selectedIndex = juce::jlimit (0, 3, state.retroBus >= 0 ? state.retroBus : state.recordBus);

    // Has to come after windowsAudioAvailable and the item lists are set, because the layout reads
    // them.
    layoutControls();
    for (auto* c : getChildren())
        c->repaint();
    repaint();
}

// Puts the dialog on the parent, not on this page, so it covers everything the parent shows. The
// page keeps ownership in activeDialog, and a new dialog destroys the one before it. Without a
// parent the dialog is dropped unseen.
void SettingsPage::showDialog (std::unique_ptr<SistemPenceresi> dialog)
{
    auto* parent = getParentComponent();
    if (parent == nullptr || dialog == nullptr)
        return;

    activeDialog = std::move (dialog);
    activeDialog->setVisible (true);
    parent->addChildComponent (*activeDialog);
    activeDialog->setBounds (0, 0, parent->getWidth(), parent->getHeight());
    activeDialog->toFront (true);
}

//==============================================================================
void SettingsPage::mouseMove (const juce::MouseEvent& e)
{
    juce::String text;
    // There is no early exit, so where regions overlap the last one in the list wins. Outside
    // every region the text stays empty, which clears the old tooltip.
    for (const auto& r : tooltipRegions)
        if (juce::Rectangle<float> (r.x, r.y, r.width, r.height).contains (e.position))
            text = r.text;
    if (text != getTooltip())
        setTooltip (text);
    repaint();
}

void SettingsPage::mouseDown (const juce::MouseEvent& e)
{
    const auto p = e.position;
    // The slider is painted, not a component, so its area is tested here. A JACK server decides
    // the period itself, and the slider then doesn't react.
    draggingBufferSize = currentTab == engineTab && ! serverKeepsPeriod && p.x >= 670 && p.x < 1021 && p.y >= 258
                         && p.y < 298;
    // Treats the press as the first drag step, so a plain click on the slider already sets the
    // value.
    if (draggingBufferSize)
        mouseDrag (e);
}

void SettingsPage::mouseDrag (const juce::MouseEvent& e)
{
    // The empty list is ruled out before indexing, as there would be no element to read.
    if (! draggingBufferSize || bufferSizeChoices.isEmpty())
        return;
    const int i = bufferSliderIndex (e.position.x, bufferSizeChoices.size());
    // Many positions map to the same size, so the page is marked as pending and repainted only
    // when the size really changes.
    if (bufferSizeChoices[i] != pendingBufferSize)
    {
        pendingBufferSize = bufferSizeChoices[i];
        settingsPending = true;
        repaint();
    }
}

// Clicks count on release. The tab list is tried first on every tab; what is left goes to the
// recorder switch or to the shared view, never to both.
void SettingsPage::mouseUp (const juce::MouseEvent& e)
{
    const auto p = e.position;
    if (const int tab = tabAt (p.x, p.y); tab >= 0)
    {
        currentTab = tab;
        // These tabs show the same view, so switching between them would otherwise change little.
        // The chosen section is highlighted, and the timer repaints it every 33 ms until
        // timerCallback() ends it.
        if (tab >= appearanceTab)
        {
            highlightedTab = tab;
            highlightStartMs = clock();
            startTimer (33);
        }
        refresh();
        return;
    }

    if (currentTab == retroTab)
    {
        if (p.x >= 975 && p.x < 1031 && p.y >= 116 && p.y < 152)
        {
            state.retroEnabled = ! state.retroEnabled;
            if (onRetroSettingsChanged)
                onRetroSettingsChanged();
            // A full refresh and not just a repaint, because the save-now button is enabled or
            // disabled in layoutControls().
            refresh();
        }
        return;
    }

    if (currentTab >= appearanceTab)
        handleGeneralClick (p);
}

// Works through the shared view from top to bottom and returns whether something was hit. Regions
// include their left and top edge and exclude the right and bottom one, so neighbouring rows never
// both answer.
bool SettingsPage::handleGeneralClick (juce::Point<float> p)
{
    if (p.y >= 78 && p.y < 240)
    {
        // Three theme cards with 14 pixel gaps. A click at x = 680 lies between the first two, and
        // falls through to the rows, where its height matches none.
        const float lefts[] = { 288.0f, 686.3334f, 1084.6667f };
        const float rights[] = { 672.3334f, 1070.6667f, 1469.0001f };
        for (int i = 0; i < 3; ++i)
            if (p.x >= lefts[i] && p.x < rights[i])
            {
                // The page doesn't store the theme itself; it only passes the card's index, 0 to
                // 2, to the callback.
                if (onThemeChanged)
                    onThemeChanged (i);
                return true;
            }
    }

    // The three rows below share this width and are 70 pixels high each, starting at 322. A click
    // at y = 400 therefore falls in the second, which switches keepInTray.
    if (p.x < 288 || p.x >= 850)
        return false;

    if (p.y >= 322 && p.y < 392)
    {
        // The system's start-up entry is the only record of this setting. It is read again at each
        // click and its opposite written, so a change made outside the program is respected.
        if (isAutostartOn && setAutostart)
            setAutostart (! isAutostartOn());
        repaint();
        return true;
    }
    if (p.y >= 392 && p.y < 462)
    {
        state.keepInTray = ! state.keepInTray;
        (void) state.save(); // a failed save is reported by the state
        repaint();
        return true;
    }
    if (p.y >= 462 && p.y < 532)
    {
        state.volumeKeys = ! state.volumeKeys;
        (void) state.save();
        if (onVolumeKeysChanged)
            onVolumeKeysChanged();
        repaint();
        return true;
    }
    return false;
}

void SettingsPage::timerCallback()
{
    repaint();
    // At 33 ms a step, 1400 ms is roughly 43 ticks. The last repaint comes after highlightedTab is
    // cleared, otherwise the highlight would stay on screen.
    if (clock() - highlightStartMs > 1400.0)
    {
        stopTimer();
        highlightedTab = -1;
        repaint();
    }
}

//==============================================================================
void SettingsPage::showA1DeviceMenu()
{
    if (state.engine == nullptr)
        return;
    // The menu opens at the field, given in screen pixels.
    state.showBusDeviceMenu (0, this, a1DeviceField.getScreenBounds());
}

void SettingsPage::openAsioPanel()
{
    if (state.engine == nullptr)
        return;
    state.engine->showMasterControlPanel();
    state.publishTrackNames();
}

// Only notes the wish. The device keeps its rate until the apply button is pressed, and
// settingsPending keeps refresh() from putting the old one back meanwhile.
void SettingsPage::chooseSampleRate (int index)
{
    if (index < 0 || index >= sampleRateChoices.size())
        return;
    pendingSampleRate = sampleRateChoices[index];
    settingsPending = true;
    repaint();
}

void SettingsPage::applyEngineSettings()
{
    if (state.engine == nullptr)
        return;
    // Starts from a copy of the running setup, so devices and buses stay as they are and only
    // these two values change. A pending value of zero or less becomes 48000 Hz or 128 samples.
    auto setup = state.engine->setup;
    setup.sampleRate = pendingSampleRate > 0.0 ? pendingSampleRate : 48000.0;
    setup.bufferSize = pendingBufferSize > 0 ? pendingBufferSize : 128;
    // Cleared before applying, so a refresh from here on shows what the device really took: if 64
    // was asked and it runs at 128, the page shows 128.
    settingsPending = false;
    state.applyEngineSetup (setup);
}

// Changes the type everywhere at once: the secondary type, and each source and bus still on the
// old type. Entries of another type, such as ASIO, are left alone.
void SettingsPage::setWindowsMode (int index)
{
    if (state.engine == nullptr)
        return;
    const auto [oldType, newType] = windowsModeTypes (index);
    auto setup = state.engine->setup;
    // The engine doesn't know the wanted type. The control has already moved, so refresh() sets it
    // back from the unchanged setup.
    if (! state.engine->getDeviceTypeNames().contains (newType))
    {
        refresh();
        return;
    }

    setup.secondaryType = newType;
    for (auto& source : setup.sources)
        if (source.type == oldType)
            source.type = newType;
    for (auto& type : setup.busTypes)
        if (type == oldType)
            type = newType;
    state.applyEngineSetup (setup);
}

// Looks for devices again and publishes the names, but applies no setup, unlike restartEngine().
void SettingsPage::refreshDevices()
{
    if (state.engine == nullptr)
        return;
    state.engine->scanAllDeviceTypes();
    state.publishTrackNames();
}

void SettingsPage::restartEngine()
{
    auto* engine = state.engine;
    if (engine == nullptr)
        return;
    // Scanning comes first so that the setup applied below meets the devices present now,
    // including one just plugged back in.
    engine->scanAllDeviceTypes();

    // The retry is armed while the stored devices are not all open.
    const bool retryActive = state.setupStored
                             && (state.onDefaultDevice || engine->master == nullptr
                                 || ! engine->getClosedSecondaryDevices (true).isEmpty()
                                 || ! engine->getClosedSecondaryDevices (false).isEmpty());
    // While a stored device is closed, the engine's own setup may not be what the user saved, so
    // the stored one is applied and every missing device gets another try. When all are open, the
    // running setup is simply applied again.
    state.applyEngineSetup (retryActive ? state.storedSetup : engine->setup);
}

// Scans before asking, so virtual devices that have only just appeared are found. If they are
// absent the setup stays untouched and only the names are published.
void SettingsPage::useVirtualDevices()
{
    if (state.engine == nullptr)
        return;
    state.engine->scanAllDeviceTypes();
    if (state.areVirtualInputsPresent())
    {
        auto setup = state.engine->setup;
        // The static function of AppState, not this method again; it edits the local copy, which
        // takes effect with the next line.
        AppState::useVirtualDevices (setup);
        state.applyEngineSetup (setup);
    }
    else
    {
        state.publishTrackNames();
    }
}

void SettingsPage::restartVirtualDevices()
{
    if (! restartServiceElevated)
        return;
    juce::String error;
    // A declined prompt is the user's answer and stays silent; a machine that
    // cannot ask at all says so.
    if (! restartServiceElevated (error) && error.isNotEmpty() && showMessage)
        showMessage (error, true);
}

void SettingsPage::setRetroBus (int index)
{
    // Stores a bus from 0 to 3, so from here on the recorder no longer follows the recording bus
    // as it does with a negative value.
    state.retroBus = juce::jlimit (0, 3, index);
    if (onRetroSettingsChanged)
        onRetroSettingsChanged();
    repaint();
}

void SettingsPage::setRetroLength (int index)
{
    state.retroSeconds = retroLengthSeconds (index);
    if (onRetroSettingsChanged)
        onRetroSettingsChanged();
    repaint();
}

// The same button starts and cancels a capture, with its label showing which comes next. Starting
// also clears the hint left by a rejected key.
void SettingsPage::toggleHotKeyCapture()
{
    if (capturingHotKey)
    {
        capturingHotKey = false;
        armCapture ({});
        hotKeyButton.text = fromUtf8 ("Değiştir");
    }
    else
    {
        capturingHotKey = true;
        hotKeyButton.text = fromUtf8 ("Vazgeç");
        hotKeyHint = {};
        juce::WeakReference<SettingsPage> self (this);
        // Called inside the keyboard hook: only post, so the hook returns at once.
        armCapture ([self] (int key, int mods) {
            // The page is looked up only inside the posted call, on the message thread, where it
            // is also used. If it is gone by then, the key is dropped.
            juce::MessageManager::callAsync ([self, key, mods] {
                if (auto* page = self.get())
                    page->finishHotKeyCapture (key, mods);
            });
        });
    }
    hotKeyButton.repaint();
    repaint();
}

// Ends the capture whatever the verdict. Only an accepted key replaces the stored one; after a
// cancelled or rejected key the previous hot key stays in force.
void SettingsPage::finishHotKeyCapture (int key, int mods)
{
    capturingHotKey = false;
    hotKeyButton.text = fromUtf8 ("Değiştir");
    switch (judgeHotKey (key, mods))
    {
        case HotKeyVerdict::cancelled: break;
        case HotKeyVerdict::accepted:
            hotKeyHint = {};
            state.retroHotKey = key;
            state.retroHotKeyModifiers = mods;
            if (onRetroSettingsChanged)
                onRetroSettingsChanged();
            break;
        case HotKeyVerdict::rejected:
            hotKeyHint = fromUtf8 ("Yazı yazarken karışmasın diye Ctrl ya da Alt ile birlikte bas (F1–F24 tek başına "
                                   "da olur).");
            break;
    }
    hotKeyButton.repaint();
    repaint();
}

// With a fixed length, or when the recorder isn't running, the request goes straight out with 0.0,
// meaning no length was picked. Only the unlimited recorder, whose retroSeconds isn't positive,
// first asks how much to save.
void SettingsPage::saveRecentMomentsNow()
{
    auto* engine = state.engine;
    if (state.retroSeconds > 0 || engine == nullptr || ! engine->geriKayit.active.load())
    {
        if (onSaveRecentMoments)
            onSaveRecentMoments (0.0);
        return;
    }

    const auto& recorder = engine->geriKayit;
    // Frames divided by the rate give seconds: 14,400,000 frames at 48000 Hz are 300 seconds. The
    // floor of 1.0 keeps a rate of zero, before any recording, from dividing by zero.
    const double buffered = (double) recorder.availableFrames.load() / juce::jmax (recorder.sampleRate, 1.0);
    if (showSaveNowMenu)
        showSaveNowMenu (saveNowMenu (buffered));
}

void SettingsPage::onSaveNowMenuResult (int id)
{
    // An id of 0 means the menu was closed without a choice.
    if (id <= 0 || ! onSaveRecentMoments)
        return;
    const double seconds = saveNowSeconds (id);
    // A negative length stands for an id without one, and nothing is saved.
    if (seconds >= 0.0)
        onSaveRecentMoments (seconds);
}

// Prefers the folder of the last saved file, which can differ from the present record folder if
// that was changed since; otherwise it opens the record folder.
void SettingsPage::openRetroFolder()
{
    const auto last = state.lastRetroFile;
    // A missing file counts as a folder: it cannot be shown.
    if (last != juce::File() && last.existsAsFile())
    {
        if (openInFileManager)
            openInFileManager (last.getParentDirectory());
        return;
    }
    openRecordFolder();
}

// The recorder settings are applied too, because a negative retroBus makes the recorder follow
// this bus.
void SettingsPage::setRecordBus (int index)
{
    state.recordBus = index;
    (void) state.save();
    state.applyRetroSettings();
}

void SettingsPage::openRecordFolder()
{
    const auto folder = state.recordFolder;
    if (folder == juce::File())
        return;
    if (! folder.exists())
        (void) folder.createDirectory();
    // Tested again after the attempt to create it: creation may have failed, or a plain file may
    // sit at that path.
    if (folder.isDirectory() && openInFileManager)
        openInFileManager (folder);
}

void SettingsPage::chooseRecordFolder()
{
    // The same member serves the export and import choosers, so opening this one replaces
    // whichever was there.
    fileChooser = std::make_unique<juce::FileChooser> (fromUtf8 ("Kayıt klasörünü seç"), state.recordFolder, "");
    juce::WeakReference<SettingsPage> self (this);
    fileChooser->launchAsync (juce::FileBrowserComponent::openMode | juce::FileBrowserComponent::canSelectDirectories,
                              [self] (const juce::FileChooser& chooser) {
        if (auto* page = self.get())
            page->onRecordFolderChosen (chooser.getResult());
    });
}

void SettingsPage::onRecordFolderChosen (const juce::File& result)
{
    // A cancelled chooser gives an empty juce::File, and the old folder is kept.
    if (result == juce::File() || ! result.isDirectory())
        return;
    state.recordFolder = result;
    (void) state.save();
    repaint();
}

void SettingsPage::openSetupGuide()
{
    if (onOpenSetupGuide)
        onOpenSetupGuide();
}

} // namespace bramo::ui
