#pragma once

#include "ui/widgets/PaintCache.h"
#include "ui/widgets/Acilir.h"
#include "ui/widgets/Dugme.h"
#include "ui/widgets/Segment.h"
#include "ui/pages/settings/SettingsRules.h"
#include "ui/overlays/SistemPenceresi.h"

#include "engine/EngineStatus.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>
#include <vector>

namespace bramo::ui
{

class AppState;

// Arms the capture of the next key press with a function taking the virtual
// key and the modifier mask (1 Ctrl, 2 Alt, 4 Shift); an empty function
// disarms. The keyboard hook fills it; empty, nothing is captured.
using KeyCaptured = std::function<void (int virtualKey, int modifiers)>;
std::function<void (KeyCaptured)>& keyCaptureSeam();

// The "Ayarlar" page: a navigation column of seven tabs and a content area of
// painted cards with child controls laid over them.
class SettingsPage : public juce::Component, public juce::SettableTooltipClient, private juce::Timer
{
public:
    enum SectionTab : int
    {
        engineTab = 0,
        virtualDevicesTab = 1,
        retroTab = 2,
        appearanceTab = 3,
        recordingTab = 4,
        startupTab = 5,
        backupTab = 6
    };

    struct TooltipRegion
    {
        float x = 0, y = 0, width = 0, height = 0;
        juce::String text;
    };

    explicit SettingsPage (AppState& state);
    ~SettingsPage() override;

    void mouseMove (const juce::MouseEvent&) override;
    void mouseDown (const juce::MouseEvent&) override;
    void mouseDrag (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;
    void paint (juce::Graphics&) override;
    void resized() override;

    void refresh();
    void layoutControls();
    void showDialog (std::unique_ptr<SistemPenceresi> dialog);

    // Actions of the controls.
    void showA1DeviceMenu();
    void openAsioPanel();
    void chooseSampleRate (int index);
    void applyEngineSettings();
    void setWindowsMode (int index);
    void refreshDevices();
    void restartEngine();
    void useVirtualDevices();
    void restartVirtualDevices();
    void setRetroBus (int index);
    void setRetroLength (int index);
    void toggleHotKeyCapture();
    void finishHotKeyCapture (int virtualKey, int modifiers);
    void saveRecentMomentsNow();
    void onSaveNowMenuResult (int id);
    void openRetroFolder();
    void setRecordBus (int index);
    void openRecordFolder();
    void chooseRecordFolder();
    void onRecordFolderChosen (const juce::File& result);
    void openSetupGuide();

    // The backup card.
    void chooseExportFile();
    void chooseImportFile();
    void exportSettingsFile (const juce::File& chosen);
    void importSettingsFile (const juce::File& chosen);
    void runVoicemeeterImport (bool confirmed, const juce::File& file);

    // Painters.
    void paintSectionHeader (juce::Graphics&, const juce::String& title, const juce::String& description);
    void paintIconBadge (juce::Graphics&, juce::Rectangle<float> area, int iconId);
    void paintEngineSection (juce::Graphics&);
    void paintVirtualDevicesSection (juce::Graphics&);
    void paintEngineStatus (juce::Graphics&);
    void paintRetroSection (juce::Graphics&);
    void paintGeneralSections (juce::Graphics&);
    void paintBufferTrack (juce::Graphics&);
    void paintSectionCard (juce::Graphics&, juce::Rectangle<float> area, int sectionIndex);
    void paintCardTitle (juce::Graphics&, float x, float y, const juce::String& title, const juce::String& subtitle);

    std::function<void (int theme)> onThemeChanged;
    std::function<void()> onOpenSetupGuide;
    std::function<void (double seconds)> onSaveRecentMoments;
    std::function<void()> onRetroSettingsChanged;
    std::function<void()> onVolumeKeysChanged;

    // Ways out of the page that tests replace: the message box of the backup
    // card and of a failed elevation, opening a folder or revealing a file in
    // the file manager, the save-now menu, the elevated restart.
    std::function<void (const juce::String& text, bool warning)> showMessage;
    std::function<void (const juce::File& target)> openInFileManager;
    std::function<void (const std::vector<settings::SaveNowItem>& items)> showSaveNowMenu;
    std::function<bool (juce::String& error)> restartServiceElevated;
    // The start-up entry ("Kalvor Tessel"), read at every paint.
    std::function<bool()> isAutostartOn;
    std::function<void (bool on)> setAutostart;
    // The physical memory in bytes and the millisecond clock of the highlight.
    std::function<std::uint64_t()> physicalMemory;
    std::function<double()> clock = [] { return juce::Time::getMillisecondCounterHiRes(); };

    std::unique_ptr<juce::FileChooser> fileChooser;
    std::unique_ptr<SistemPenceresi> activeDialog;
    AppState& state;
    juce::StringArray tabNames;
    int currentTab = 0;
    int highlightedTab = -1;
    double highlightStartMs = 0.0;

    Dugme guideButton { Dugme::neutral }, asioPanelButton { Dugme::neutral }, applyButton { Dugme::neutral },
        refreshDevicesButton { Dugme::neutral }, restartEngineButton { Dugme::neutral },
        useVirtualDevicesButton { Dugme::neutral }, restartVirtualDevicesButton { Dugme::neutral },
        openRecordFolderButton { Dugme::neutral }, changeRecordFolderButton { Dugme::neutral },
        exportButton { Dugme::neutral }, importButton { Dugme::neutral }, voicemeeterButton { Dugme::neutral },
        hotKeyButton { Dugme::neutral }, saveNowButton { Dugme::neutral }, openRetroFolderButton { Dugme::neutral };
    Segment retroLengthChoice, retroBusChoice;
    bool capturingHotKey = false;
    juce::String hotKeyHint;
    Acilir a1DeviceField;
    Segment sampleRateChoice, windowsModeChoice, recordBusChoice;
    juce::Array<double> sampleRateChoices;
    juce::Array<int> bufferSizeChoices;
    double pendingSampleRate = 48000.0;
    int pendingBufferSize = 128;
    bool settingsPending = false;
    bool windowsAudioAvailable = false;
    // A1 runs on a JACK server, whose period the program cannot choose.
    bool serverKeepsPeriod = false;
    bool draggingBufferSize = false;
    std::vector<TooltipRegion> tooltipRegions;
    settings::CachedText virtualStatus;
    // The driver and service status; the cable memory is opened at each call.
    std::function<juce::String()> describeDriverAndService;
    // Whether the cable service or the driver answers; asked with the text above.
    std::function<bool()> virtualDevicesAnswer;
    bool virtualAnswering = false;

private:
    PaintCache paintCache;
    void setUpButtons();
    void setUpChoices();
    void connectControls();
    void useSystemServices();
    void paintContent (juce::Graphics&);
    void paintRunningPill (juce::Graphics&, bool running) const;
    void paintEngineTiles (juce::Graphics&, const EngineStatus& status) const;
    void paintDspLoad (juce::Graphics&, float dspLoad) const;
    // Returns where the synced devices' caption goes.
    float paintEngineNotice (juce::Graphics&, const EngineStatus& status) const;
    void paintSyncedDevices (juce::Graphics&, const EngineStatus& status, float top);
    void paintDeviceRow (juce::Graphics&, const EngineStatus::DeviceStatus& device, float top);
    void paintRetroEstimate (juce::Graphics&, int seconds, double sampleRate) const;
    void paintRetroHotKeyCard (juce::Graphics&) const;
    void paintRetroBufferCard (juce::Graphics&) const;
    void paintRetroGuide (juce::Graphics&) const;
    void paintThemeTile (juce::Graphics&, int theme, bool hasMouse, juce::Point<float> mouse) const;
    void paintStartupRows (juce::Graphics&) const;
    void timerCallback() override;
    bool handleGeneralClick (juce::Point<float> p);
    juce::String outputName (int bus) const;

    JUCE_DECLARE_WEAK_REFERENCEABLE (SettingsPage)
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SettingsPage)
};

// Offers the Voicemeeter import in a dialog over the page's parent: asked by
// the user, or automatically once.
void showVoicemeeterImport (SettingsPage& page, bool userAsked);
std::unique_ptr<SistemPenceresi> makeOkDialog (const juce::String& confirmText);

} // namespace bramo::ui
