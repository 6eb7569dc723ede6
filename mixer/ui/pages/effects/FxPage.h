#pragma once

#include "ui/widgets/FlatButton.h"
#include "ui/widgets/Knob.h"
#include "ui/pages/TickViews.h"
#include "ui/widgets/ToggleSwitch.h"
#include "ui/widgets/TranslucentFill.h"

#include <juce_dsp/juce_dsp.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

namespace bramo
{
class Engine;
struct Strip;
} // namespace bramo

namespace bramo::ui
{

class AppState;
class EqCurve;
struct ContentParts;

// One channel's effect settings as a flat record: copy, paste and "apply to
// all channels" carry it. On/off values are 1 or 0.
struct FxValues
{
    float lowCutHz = 0, bassDb = 0, bassHz = 0, midDb = 0, midHz = 0, midQ = 0, trebleDb = 0, trebleHz = 0;
    float gateThresholdDb = 0, compThresholdDb = 0, ratio = 0, attackMs = 0, releaseMs = 0, makeupDb = 0;
    float eqOn = 0, gateOn = 0, compOn = 0;
    float reverbOn = 0, reverbSize = 0, reverbDamping = 0, reverbWidth = 0, reverbMix = 0;
    float delayOn = 0, delayTimeMs = 0, delayFeedback = 0, delayToneHz = 0, delayMix = 0;
    float limiterOn = 0, limiterCeilingDb = 0, limiterReleaseMs = 0;

    bool operator== (const FxValues&) const = default;
};

// One built-in starting point for a channel's EQ and dynamics.
struct FxPreset
{
    const char* name;
    float lowCutHz;
    float bassDb, bassHz;
    float midDb, midHz, midQ;
    float trebleDb, trebleHz;
    bool gateOn;
    float gateThresholdDb;
    bool compOn;
    float compThresholdDb, ratio, attackMs, releaseMs, makeupDb;
};

// One echo of the delay picture: its time in seconds, its height (0..1 of the
// scale) and its alpha.
struct DelayEcho
{
    float time, height, alpha;
};

// The effects page: the effect chain of one channel, edited straight in the
// engine's channel record.
class FxPage : public juce::Component, public FxPageTick
{
public:
    explicit FxPage (AppState* state);
    ~FxPage() override;

    static constexpr int numKnobs = 24;

    void setStrip (int index);
    void refresh();
    void updateMeters (float dt) override;
    void setTab (int t);

    // The content's page switch: shown with the state's selected channel, hidden.
    void pageShown();
    void pageHidden();

    static FxValues readStripFx (const Strip& s);
    static void writeStripFx (Strip& s, const FxValues& v);

    std::atomic<float>* paramField (int index) const;
    void writeParam (int index, float value);
    juce::String formatValue (int index) const;
    static juce::String formatParamValue (int index, float value);
    static juce::String formatFrequency (float hz);

    // The change callback of knob i; the knobs run it with their new value.
    void knobChanged (int index, float value);
    void switchClicked (int which); // 0 EQ, 1 gate, 2 compressor, 3 reverb, 4 delay, 5 limiter

    void copySettings();
    void pasteSettings();
    void resetSettings();
    void toggleBypass();

    // Presets.
    static const std::vector<FxPreset>& presets();
    static void applyPreset (Strip& s, const FxPreset& p);
    void showPresetMenu();
    static void buildPresetMenu (juce::PopupMenu& menu, const juce::String& trackName);
    void handlePresetMenuResult (int id);
    void applyToAllChannels();

    // EQ plot geometry.
    static float frequencyToX (float f);
    static float xToFrequency (float x);
    static float gainToY (float g);
    float handleFrequency (int handle) const;
    float handleGain (int handle) const;
    int handleAt (juce::Point<float> p) const;

    // The spectrum from the newest 4096 samples of the ring before writePos.
    void updateSpectrum (float dt);
    void analyseSpectrum (const float* ring, std::uint32_t writePos, float dt);
    // The spectrum's drawn height at each of its points (every second pixel).
    void spectrumHeights (std::vector<float>& out);
    // Fills the spectrum's outline with the current fill, over only the
    // points the clip can see: the same pixels as the whole outline.
    static void fillSpectrum (juce::Graphics&, const std::vector<float>& heights);
    // The outline's pieces over these column ranges, sorted and apart.
    static juce::Path spectrumOutline (const std::vector<float>& heights, const std::vector<juce::Range<int>>& columns,
                                       float scale);

    // What the limiter's reduction shows on the next paint, which takes it.
    float nextLimiterDisplay() const;

    // The displays' pure rules.
    static std::vector<DelayEcho> delayEchoes (float timeMs, float feedbackPercent, float mixPercent, float toneHz);
    static float compressorCurveOutput (float inputDb, float thresholdDb, float ratio, float makeupDb, bool switchOn);
    static float levelMeterY (float db);

    // Drawing pieces shared by the cards.
    static void drawSectionCard (juce::Graphics&, juce::Rectangle<float> r, const juce::String& title,
                                 float titleInset);
    static void drawSectionState (juce::Graphics&, juce::Rectangle<float> card, bool on, juce::Colour colour,
                                  const juce::String& description);
    static void drawStateChip (juce::Graphics&, juce::Rectangle<float> r, const juce::String& text, bool lit,
                               juce::Colour colour);
    void drawKnobCaption (juce::Graphics&, int index) const;

    void mouseMove (const juce::MouseEvent&) override;
    void mouseExit (const juce::MouseEvent&) override;
    void mouseDown (const juce::MouseEvent&) override;
    void mouseDrag (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;
    void mouseDoubleClick (const juce::MouseEvent&) override;
    void mouseWheelMove (const juce::MouseEvent&, const juce::MouseWheelDetails&) override;
    void paint (juce::Graphics&) override;
    void resized() override;

    Strip& selectedStripRecord() const;
    Engine* engine() const;

    AppState* appState;
    int strip = 0;
    bool active = false;
    juce::OwnedArray<Knob> knobs;
    std::array<juce::String, numKnobs> knobLabels;
    std::array<int, numKnobs> knobSections {};
    std::array<juce::Rectangle<float>, numKnobs> knobCells;
    ToggleSwitch eqSwitch, gateSwitch, compSwitch, reverbSwitch, delaySwitch, limiterSwitch;
    float limiterGrDisplay = 0.0f;
    FlatButton presetsButton, copyButton, pasteButton, resetButton, bypassButton;
    FlatButton dynamicsTab, spaceTab;
    int tab = 0;
    FxValues clipboard;
    bool clipboardValid = false;
    int hoverHandle = -1, dragHandle = -1;
    juce::Point<float> dragStartPos;
    float dragStartFrequency = 0.0f, dragStartGain = 0.0f;
    float inputPeak = 0.0f, outputPeak = 0.0f;
    std::array<float, 8> stripPeaks {};
    float grDisplay = 0.0f;
    juce::dsp::FFT fft { 12 };
    std::vector<float> window;
    std::vector<float> fftBuffer;
    std::vector<float> spectrumDb;

private:
    void addKnob (int index, const juce::String& label, float minimum, float maximum, float defaultValue,
                  bool logarithmic, int section);
    bool sectionEnabled (int section) const;
    std::array<ToggleSwitch*, 6> switches();

    // Each painter draws its unchanging part when base is set (kept in the
    // base layer image), else what moves.
    void paintLayer (juce::Graphics&, bool base);
    // Everything the base layer shows.
    struct BaseKey
    {
        int width = 0, height = 0, tab = 0, strip = 0, dark = 0;
        std::array<juce::uint32, 38> colours {};
        std::array<juce::String, 8> names, sources;
        std::array<int, 8> kinds {}, chips {};
        bool operator== (const BaseKey&) const = default;
    };
    BaseKey baseLayerKey() const;
    int chipBits (int channel) const; // the channel list's lit chips, one bit each
    void paintChannelList (juce::Graphics&, bool base);
    void paintHeader (juce::Graphics&);
    void paintEqualiser (juce::Graphics&, bool base);
    void paintEqualiserLive (juce::Graphics&);
    void paintSpectrum (juce::Graphics&);
    void paintEqualiserResponse (juce::Graphics&, const EqCurve&);
    void paintEqualiserHandle (juce::Graphics&, int handle);
    void paintEqualiserBubble (juce::Graphics&, int handle, bool off, juce::Point<float> centre);
    void paintGate (juce::Graphics&, bool base);
    void paintCompressor (juce::Graphics&, bool base);
    void paintCompressorBase (juce::Graphics&);
    void paintCompressorTransfer (juce::Graphics&, float threshold, float ratio, float makeup, bool switchOn,
                                  bool isActive);
    void paintLimiter (juce::Graphics&, bool base);
    void paintReverb (juce::Graphics&, bool base);
    void paintDelay (juce::Graphics&, bool base);
    void paintLevels (juce::Graphics&, bool base);
    static void drawSectionChip (juce::Graphics&, juce::Rectangle<float> card, bool on, juce::Colour colour);
    static void drawSectionDescription (juce::Graphics&, juce::Rectangle<float> card, const juce::String& text);

    juce::Image baseLayer;
    BaseKey baseLayerCacheKey;
    PixelPlacement baseGrid;

    // The tick repaints a moving part by its own rectangle, and only when what
    // it draws changed; what it last showed is kept here.
    void repaintMovedParts();
    void repaintMovedSpectrum (bool held);
    template <typename Key>
    struct Shown
    {
        std::optional<Key> last;
        std::optional<Key> drawn; // what a paint drew, for values the engine moves at any time

        // Whether the part moves to key, or a paint drew it otherwise than last
        // asked; taken as shown either way, since a held window is painted
        // whole when it comes back.
        bool moves (const Key& key)
        {
            const bool drawnOtherwise = drawn.has_value() && last.has_value() && ! (*drawn == *last);
            drawn.reset();
            if (! drawnOtherwise && last.has_value() && *last == key)
                return false;
            last = key;
            return true;
        }
    };
    struct Look // the settings and base layer the whole page shows
    {
        FxValues fx;
        int bypass = 0, shownStrip = 0, shownTab = 0, hover = -1, drag = -1;
        BaseKey base;
        bool operator== (const Look&) const = default;
    };
    struct Bar // a bar's drawn length and colour, or none
    {
        float length = -1.0f;
        int colour = 0;
        bool operator== (const Bar&) const = default;
    };
    struct Meter
    {
        Bar bar;
        juce::String text;
        bool operator== (const Meter&) const = default;
    };
    Shown<Look> shownLook;
    std::array<Shown<Bar>, 8> shownRows;
    std::array<Shown<Bar>, 2> shownLevels;
    std::array<Shown<float>, 2> shownLevelTexts;
    Bar rowBar (int k) const;
    Bar levelBar (int m) const;
    float levelFigure (int m) const;
    Bar gateChipKey() const;
    Bar gateBarKey() const;
    juce::Point<float> dotKey() const;
    Meter limiterKey (float display) const;
    Shown<Bar> shownGateBar, shownGateChip, shownReductionBar;
    Shown<Meter> shownLimiter;
    Shown<float> shownReductionText;
    Shown<juce::Point<float>> shownDot; // off the square when there is none
    std::vector<float> shownSpectrum, spectrumScratch;

    // The spectrum's points: the bins each covers and its tilt, for one rate.
    struct SpectrumPoint
    {
        int lo, hi;
        float tilt;
    };
    std::vector<SpectrumPoint> spectrumPoints;
    double spectrumPointsRate = 0.0;

    // Outlines made again only when what they show or the pixel scale changes.
    struct ResponsePaths
    {
        std::array<float, 20> coefficients {};
        std::array<bool, 4> active {};
        float scale = 0.0f;
        std::array<juce::Path, 4> areas;
        juce::Path stroke;
    };
    std::optional<ResponsePaths> responsePaths;
    struct TransferPath
    {
        std::array<float, 3> settings {};
        bool switchOn = false;
        float scale = 0.0f;
        juce::Path stroke;
    };
    std::optional<TransferPath> transferPath;

    JUCE_DECLARE_WEAK_REFERENCEABLE (FxPage)
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (FxPage)
};

// Fills the content's effects page and lets its page switch and refresh reach it.
void installFxPage (ContentParts& parts);

} // namespace bramo::ui
