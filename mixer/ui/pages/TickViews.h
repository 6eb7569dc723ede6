#pragma once

#include "midi/MidiControl.h"

#include <juce_core/juce_core.h>

#include <deque>

// What the content's 33 ms tick reads and writes of its pages and bars. Each
// page derives from its view; the tick finds it by a dynamic_cast of the
// content's child, so a page that does not exist yet costs the tick nothing.
namespace bramo::ui
{

// The top bar's meters and captions.
class TopBarTick
{
public:
    virtual ~TopBarTick() = default;
    virtual void update (float dt) = 0;
};

// The mixer panel's strips.
class MixerPanelTick
{
public:
    virtual ~MixerPanelTick() = default;
    virtual int getNumMeterStrips() = 0;
    virtual int getStripChannel (int strip) = 0;
    // The strip's two held meter values (left, right), released in place.
    virtual float* getHeldMeters (int strip) = 0;
    // The held values into the fader's meter, and the fader repainted.
    virtual void showHeldMeters (int strip) = 0;
    // Shows or hides the companion send button; when that changed, the strip
    // is laid out again and repainted.
    virtual void setSendButtonShown (int strip, bool shown) = 0;
};

// The right panel: the signal-flow panel and the master panel.
class RightPanelTick
{
public:
    virtual ~RightPanelTick() = default;
    virtual float* getBusLevels() = 0; // four held levels: A1, A2, B1, B2
    // Whether a channel had signal in the peaks the tick just took.
    virtual void setChannelActive (int channel, bool active) { juce::ignoreUnused (channel, active); }
    // SignalFlowPanel::update, then the whole panel repainted.
    virtual void updateSignalFlow (float dt) = 0;
    virtual int getSelectedOutput() = 0;
    virtual float* getMasterLevels() = 0; // two
    // The master panel's rectangle (228, 38, 98, 182) repainted.
    virtual void repaintMasterMeter() = 0;
};

// The effects page.
class FxPageTick
{
public:
    virtual ~FxPageTick() = default;
    virtual void updateMeters (float dt) = 0;
};

// One line of the MIDI page's live monitor.
struct MidiMonitorLine
{
    juce::String kind;
    juce::String value;
    juce::String device;

    bool operator== (const MidiMonitorLine&) const = default;
};

// The MIDI page's members that the tick drives. The content keeps one of its
// own for as long as its MIDI page is not one of these.
class MidiPageTick
{
public:
    virtual ~MidiPageTick() = default;

    static constexpr size_t maxMonitorLines = 16;

    int learnMacro = -1;
    int learnMeter = -1;
    int selectedMacroIndex = -1;
    int tab = 0;
    int tickCount = 0;
    std::deque<MidiMonitorLine> monitorLines; // newest first
    double lastMonitorTime = 0.0;

    virtual void refresh() {}
    // The tick's periodic repaint of the shown page: true when the page
    // repainted what changed itself, false to have the whole page repainted.
    virtual bool showChanges() { return false; }
    // The macros or meters were changed by learning.
    virtual void edited() {}
    virtual void layoutChildren() {}
    // The window started (true) or stopped showing anything: minimised, hidden, back.
    virtual void windowShown (bool shown) { juce::ignoreUnused (shown); }
    // Adds the key to the meter, or removes it when the meter has it.
    virtual void toggleMeterKey (int meterIndex, int keyKind, int keyNumber)
    {
        juce::ignoreUnused (meterIndex, keyKind, keyNumber);
    }
};

// The MIDI learn overlay.
class LearnOverlayTick
{
public:
    virtual ~LearnOverlayTick() = default;

    juce::String target; // the picked control's target id

    virtual void showBinding (const juce::String& targetId, const midi::MidiControl& control)
    {
        juce::ignoreUnused (targetId, control);
    }
};

} // namespace bramo::ui
