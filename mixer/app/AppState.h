#pragma once

#include "DeviceChoice.h"
#include "engine/Engine.h"
#include "engine/EngineSetup.h"
#include "midi/LedMeter.h"
#include "midi/Macro.h"
#include "midi/MidiCikislari.h"
#include "midi/MidiGirisleri.h"

#include <juce_core/juce_core.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <functional>
#include <map>
#include <memory>
#include <vector>

namespace bramo::ui
{

// Everything the user sets outside the engine's own records, with its saved
// form "state.json". The mix itself lives in the engine and is read from and
// written to it directly. [message thread]: every member function not tagged
// otherwise, and its fields; the static helpers tagged [any thread] touch no state.
class AppState
{
public:
    // Drift-watchdog state of one secondary device.
    struct DeviceWatch
    {
        std::int32_t lastDropouts = -1;
        std::int32_t incidents = 0;
        std::int32_t resyncs = 0;
        std::int32_t resyncStreak = 0;
        double lastResyncMs = 0.0;
        double lastWindowMs = -1e12;
        juce::String lastStatusText;
    };

    explicit AppState (Engine* engine);
    ~AppState();

    // First run: the default mix into the engine and into all four scenes.
    void applyDefaultMix();

    // The first-run device setup for the devices present now.
    EngineSetup makeDefaultEngineSetup() const;

    // [any thread] B1 and B2 without a device get the two virtual outputs.
    static void fillEmptyBusDevices (EngineSetup& setup);

    // [any thread] Channels 4 and 5 and the buses B1 and B2 on the virtual devices.
    static void useVirtualDevices (EngineSetup& setup);

    // The virtual device type lists exactly its eight inputs.
    bool areVirtualInputsPresent() const;

    // Scenes: a mix is a snapshot of the engine's channel and output records.
    juce::var captureMix() const;
    void applyMix (const juce::var& mix);
    void selectScene (int index);

    // The eight names to the ASIO bridge, then onTrackNamesChanged.
    void publishTrackNames();

    // Device operations; message thread. Times come from millisecondCounter.
    // Stores and opens a setup, telling the user of an error in a message box.
    void applyEngineSetup (const EngineSetup& setup);
    // The stored setup, else the default one when its A1 differs. The error of
    // the stored setup (naming the device asked for and the one opened) when
    // the default opened, else the last error; empty when the stored one opened.
    juce::String openEngineWithFallback();
    // One step of the missing-device check (the UI tick, every half second).
    void retryMissingDevices();
    // One pass of the drift watchdog and the start-up status lines (once a second).
    void superviseEngine();
    // The recorder settings into the engine's retrospective recorder.
    void applyRetroSettings();
    static juce::File getRetroTempFolder();

    // The device menu of an output bus (0 A1 ... 3 B2), shown asynchronously.
    void showBusDeviceMenu (int bus, juce::Component* attachTo, juce::Rectangle<int> screenArea);
    // The same menu as data, and what a chosen item does; the popup joins the two.
    void buildBusDeviceMenu (int bus, juce::PopupMenu& menu, std::vector<DeviceChoice>& choices) const;
    void handleBusDeviceMenuResult (int bus, int result, const std::vector<DeviceChoice>& choices);

    juce::String describeSource (int channel) const;
    int getSourceKind (int channel) const;

    // The Voicemeeter import: true with the report in text, else false with the
    // reason; an unreadable file changes nothing.
    bool importVoicemeeterSettings (const juce::File& file, juce::String& text);

    // The state file. getStateFile takes over the file of the earlier folder once.
    juce::File getStateFile() const;
    static juce::File getEarlierStateFile();

    // Writes the whole state; empty on success, else why it failed (the file
    // on disk then stays as it was). The first failure after a good save is
    // also reported through onStateFileProblem.
    [[nodiscard]] juce::String save();
    juce::var toVar() const;

    // Reads the state file. A file that is there but cannot be read as a state
    // object, or one of an older format version, is first moved aside
    // (keptStateFile), so that the defaults never overwrite it, and reported
    // through onStateFileProblem.
    EngineSetup load();

    // The reader behind load, for a text already read: true when the text was
    // a state object and was taken, false when the first-run defaults were used.
    bool readStateText (const juce::String& text, EngineSetup& setup);
    EngineSetup fromVar (const juce::var& object);

    // The settings file of the settings page: the text of the message box that
    // reports the result.
    [[nodiscard]] juce::String exportSettings (const juce::File& chosen) const;

    // Reads a settings file into the state (keeping voicemeeterAsked and
    // setupDone) and gives the setup it names; empty on success, else the
    // message for the user. The caller applies the setup and saves.
    [[nodiscard]] juce::String importSettings (const juce::File& file, EngineSetup& setupToApply);

    // [any thread]
    static juce::String formatStateText (const juce::var& object);

    Engine* engine;
    std::array<juce::String, 8> trackNames;
    std::array<juce::String, 4> outputNames;
    std::array<int, 4> outputIcons { 8, 9, 10, 11 };
    std::array<juce::String, 4> sceneNames;
    std::array<juce::var, 4> sceneMixes;
    int currentScene = 0;
    int selectedStrip = 0;
    int theme = 0;
    bool keepInTray = true;
    float vuRefIn = -18.0f;
    float vuRefOut = -9.0f;
    int recordBus = 2;
    int recordingNumber = 1;
    bool volumeKeys = true;
    bool voicemeeterAsked = false;
    bool setupDone = true;
    juce::File recordFolder;
    bool retroEnabled = false;
    int retroSeconds = 300;
    int retroHotKey = 121;        // F10
    int retroHotKeyModifiers = 3; // 1 Ctrl, 2 Alt, 4 Shift
    int retroBus = -1;            // -1: the record bus
    juce::File lastRetroFile;     // the last recent-moments file saved ("sonDosya")
    midi::MidiGirisleri midiInputs;
    std::vector<midi::Macro> macros;
    midi::MidiCikislari midiOutputs;
    std::vector<midi::LedMeter> ledMeters;
    std::function<void()> onTrackNamesChanged;

    // Tells the user of a state file kept aside or a save that failed; the
    // text is the user's. Message thread.
    std::function<void (const juce::String& text)> onStateFileProblem;
    juce::File keptStateFile; // where load moved an unreadable or outdated state file
    EngineSetup storedSetup;
    bool setupStored = false;
    bool onDefaultDevice = false;
    double nextRetryMs = 0.0;
    double retryIntervalMs = 3000.0;
    double firstFailureMs = 0.0;
    std::map<juce::String, DeviceWatch> deviceWatches;
    double lastWatchdogRestartMs = -1e12;
    int watchdogRestarts = 0;
    double watchStartMs = 0.0;
    int nextStatusLog = 0;

    // The high-resolution millisecond counter; tests give a simulated one.
    std::function<double()> millisecondCounter = [] { return juce::Time::getMillisecondCounterHiRes(); };
    // A line for "acilis.log"; the content sets it. Empty: nothing is logged.
    std::function<void (const juce::String& line)> writeLog;
    // Shows an apply error; empty: JUCE's asynchronous warning box.
    std::function<void (const juce::String& text)> showDeviceError;

    static constexpr const char* stateFileName = "state.json";
    static constexpr const char* folderName = "Kalvor Tessel";
    static constexpr const char* earlierFolderName = "Bramo";
    static constexpr int stateVersion = 2;
    // An unreadable state file is kept as "state.json.bozuk-" and the time.
    static constexpr const char* keptStateMark = ".bozuk-";
    // One of an older format version as "state.json.surum-", its version, "-" and the time.
    static constexpr const char* outdatedStateMark = ".surum-";

private:
    struct VoicemeeterImport;
    void applyVoicemeeterStrip (VoicemeeterImport& context, int strip, int channel, bool isVirtual);
    static void applyVoicemeeterDynamics (const VoicemeeterImport& context, int strip, Strip& target, int compAmount,
                                          int gateAmount);
    void applyVoicemeeterInput (VoicemeeterImport& context, int strip, int channel);
    static void sizeVoicemeeterImport (VoicemeeterImport& context, const juce::String& edition);
    void applyVoicemeeterBuses (VoicemeeterImport& context);
    static juce::String voicemeeterReport (const VoicemeeterImport& context, const juce::String& edition);
    juce::String findDeviceByVoicemeeterName (VoicemeeterImport& context, const juce::String& name, bool inputs);
    void log (const juce::String& line) const;

    void keepUnreadableStateFile (const juce::File& file);
    void keepOutdatedStateFile (const juce::File& file, int version);
    void keepStateFileAside (const juce::File& file, const juce::String& mark, const juce::String& why);
    void reportStateFileProblem (const juce::String& text);

    bool saveFailureReported = false;
    void readRetroSettings (const juce::var& object);
    void readMidi (const juce::var& object);

    // The steps of superviseEngine. watchDevice takes one secondary device's
    // pass and is true when its resyncs no longer help and the engine should
    // restart.
    bool watchDevice (int index, const EngineStatus::DeviceStatus& device, double now, double elapsed, bool early);
    void restartEngineForDrift (const juce::String& deviceLabel, double elapsed);
    void logStartupStatus (const EngineStatus& status, double elapsed);

    // The bus menu's callback may come after the state is gone.
    JUCE_DECLARE_WEAK_REFERENCEABLE (AppState)
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (AppState)
};

} // namespace bramo::ui
