#pragma once

#include "ui/widgets/PaintCache.h"
#include "ui/pages/mixer/MixerPageSeams.h"
#include "ui/pages/TickViews.h"
#include "ui/widgets/VuMeter.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <optional>
#include <tuple>

namespace bramo::ui
{

class AppState;

// The bar across the top of the window: the two VU meters, the recording
// status with its clock, the transport and the scenes.
class TopBar : public juce::Component, public TopBarTick
{
public:
    // One round transport button; its owner sets the state flags every tick.
    class TransportButton : public juce::Component, public juce::SettableTooltipClient
    {
    public:
        TransportButton();
        ~TransportButton() override;

        void mouseEnter (const juce::MouseEvent&) override;
        void mouseExit (const juce::MouseEvent&) override;
        void mouseUp (const juce::MouseEvent&) override;
        void paint (juce::Graphics&) override;

        int kind = 0; // 0 stop, 1 play, 2 record, 3 capture
        bool active = false;
        bool disabled = false;
        bool busy = false;
        float progress = 0.0f;
        std::function<void()> onRightClick;
        std::function<void()> onClick;

        // Repaints when a flag the button shows differs from its last picture.
        void repaintWhenChanged();

    private:
        ShownKey<std::tuple<bool, bool, bool, bool, bool, float, int, int>> shown;
        JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (TransportButton)
    };

    explicit TopBar (AppState* state);
    ~TopBar() override;

    void mouseUp (const juce::MouseEvent&) override;
    void paint (juce::Graphics&) override;
    void resized() override;

    // The tick's work: meters, status area and button states.
    void update (float dt) override;

    void showMeterSensitivityMenu (bool input);
    // Starts a session recording, or stops the one that runs.
    void startSessionRecording();
    // OYNAT: plays the last recording; refused while that file is being recorded.
    void playLastRecording();
    // DURDUR: stops recording and playback.
    void stopTransport();

    // "00:00:00" from seconds; hours take a third digit from 100 h.
    static juce::String clockText (double seconds);
    // The left x of the clock text, centred on x 806.
    static float clockLeft (const juce::String& text);
    // The file line: the recording's short name, or the name the next one takes.
    static juce::String recordingName (const juce::String& lastPath, bool fileExists, bool recording, int counter);
    // "OTURUM_007_20240101_120000.wav"
    static juce::String sessionFileName (int counter, juce::Time when);
    // How far round the capture ring is drawn, 0 .. 1.
    static float captureProgress (const TransportView& view);
    // The seconds the clock shows.
    static double clockSeconds (const TransportView& view, double engineRate);
    // The sensitivity menu of a meter with its reference now.
    static juce::PopupMenu makeSensitivityMenu (bool input, float reference);
    // The new reference for a menu result; none for a dismissed menu.
    static std::optional<float> sensitivityForResult (int result, bool input);

    static constexpr const char* recordFailedText = "Kayıt başlatılamadı. Ses motoru çalışıyor mu? (Ayarlar sayfası)";
    static constexpr const char* playWhileRecordingText =
        "Bu dosya şu anda kaydediliyor; oynatmak için önce DURDUR ile kaydı bitirin.";

    std::function<void()> onCapture;
    std::function<void()> onCaptureMenu;
    AppState* const appState;
    VuMeter inputMeter;
    VuMeter outputMeter;
    TransportButton stopButton;
    TransportButton playButton;
    TransportButton recordButton;
    TransportButton captureButton;

private:
    // The texts and the light of the status display, as shown.
    struct Readout
    {
        juce::Colour light;
        juce::String status, clock, rate, recording;
        bool operator== (const Readout&) const = default;
    };
    // What the readout is made from: its texts are made again only when this moves.
    struct ReadoutInputs
    {
        juce::Colour accent;
        bool playing = false, recording = false, blinkDim = false;
        std::int64_t clockSecond = 0;
        std::optional<double> rate;
        juce::String lastRecordingPath;
        bool lastRecordingExists = false;
        int recordingNumber = 0;
        bool operator== (const ReadoutInputs&) const = default;
    };
    ReadoutInputs readoutInputs (const TransportView&) const;
    Readout readout (const ReadoutInputs&) const;
    Readout readout (const TransportView& v) const { return readout (readoutInputs (v)); }
    std::optional<ReadoutInputs> readoutInputsSeen;
    ShownKey<Readout> readoutShown;
    // The first track's name in the input meter's caption, and the capture
    // button's tooltip, as last made.
    std::optional<juce::String> captionTrackName;
    std::optional<std::tuple<bool, int, int>> captureTipMadeFor;
    PaintCache paintCache;
    void paintContent (juce::Graphics&);
    // The plate's parts, in the order paintContent draws them.
    void paintPlate (juce::Graphics&);
    void paintDisplay (juce::Graphics&, const Readout& shown);
    void paintTransportCaptions (juce::Graphics&);
    void paintScenes (juce::Graphics&);
    static void paintSceneArrows (juce::Graphics&);
    TransportView view() const;
    void paintClock (juce::Graphics&, const juce::String& text);
    // The scenes block is drawn again only when the scene or its name changed.
    void repaintScenesIfChanged();
    int shownScene = -1;
    juce::String shownSceneName;
    // The buttons' states from the engine's view; behind while the tick's paints are held.
    void showButtons (const TransportView&);
    bool buttonsBehind = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (TopBar)
};

} // namespace bramo::ui
