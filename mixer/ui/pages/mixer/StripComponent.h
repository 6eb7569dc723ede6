#pragma once

#include "ui/widgets/PaintCache.h"

#include <array>
#include "app/DeviceChoice.h"
#include "engine/EngineSetup.h"
#include "ui/widgets/Fader.h"
#include "ui/widgets/FlatButton.h"
#include "ui/widgets/Knob.h"
#include "ui/pages/mixer/MonoHap.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <vector>

namespace bramo
{
struct Strip;
}

namespace bramo::ui
{

class AppState;

// The input menu of channel `index`, built fresh on every click; item 5000 + i
// is choices[i].
juce::PopupMenu buildInputMenu (AppState& state, int index, std::vector<DeviceChoice>& choices);

// Edits the channel's source in a copy of the setup for input-menu result r;
// false when r changes nothing (dismissed or unknown).
bool applyInputMenuResult (int r, EngineSetup& setup, int index, const std::vector<DeviceChoice>& choices);

// One channel's column on the mixer page: it writes its controls straight into
// the engine's channel record and edits the channel's source through a copy of
// the engine setup.
class StripComponent : public juce::Component
{
public:
    StripComponent (AppState* state, int channelIndex);
    ~StripComponent() override;

    void mouseUp (const juce::MouseEvent&) override;
    void paint (juce::Graphics&) override;
    void resized() override;

    // The engine's values into the controls (the content's refresh).
    void refreshFromEngine();
    // The held meter levels into the fader, repainted.
    void showMeterLevels();
    // The companion send button shown or hidden, mute and solo moved with it;
    // laid out and repainted only when that changes.
    void setSendVisible (bool visible);

    // Opens the input menu over the input box.
    void showInputMenu();

    Strip& channel() const;

    // Where the strip's own drawing is its flat fill alone (the fader's travel).
    juce::Rectangle<int> quietArea() const;

    static constexpr const char* listenTooltip =
        "Bu kanal Kalvor'ya gidiyor ve Kalvor'daki \"Kendi Sesini Duy\" onu izliyor (A1/A2 düğmesi kapalı olsa da).";
    static constexpr const char* sendTooltip = "Bu kanalı Kalvor'ya ayrı bir kanal olarak gönder";

    std::function<void (int)> onOpenEffects;
    AppState* const appState;
    const int index;
    Fader fader;
    Knob panKnob;
    FlatButton muteButton;
    FlatButton soloButton;
    MonoHap monoSwitch;
    juce::OwnedArray<FlatButton> routeButtons;
    FlatButton sendButton;
    juce::Label nameLabel;
    float meterLevels[2] { 0.0f, 0.0f }; // held left and right, released by the content's tick

private:
    PaintCache paintCache;
    void paintContent (juce::Graphics&);
    const juce::Path& eqLine();
    std::array<float, 11> eqLineKey {};
    juce::Path eqLinePath;
    void select();
    void flip (std::atomic<std::uint8_t>& flag, bool selects);
    void nameEdited();

    JUCE_DECLARE_WEAK_REFERENCEABLE (StripComponent)
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (StripComponent)
};

} // namespace bramo::ui
