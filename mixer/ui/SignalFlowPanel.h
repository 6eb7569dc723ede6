#pragma once

#include "ui/PaintCache.h"
#include "engine/EngineSetup.h"
#include "ui/SignalFlow.h"

#include <juce_gui_basics/juce_gui_basics.h>

namespace bramo::ui
{

class AppState;

// The text of a bus's device field: "cihaz seçilmedi", else the type's short
// name and the device.
juce::String busDeviceFieldText (const EngineSetup& setup, int bus);

// The right-click menu of a bus box: 1 mute (ticked while muted), 2 device.
juce::PopupMenu buildBusBoxMenu (int bus, bool muted);

// The routing diagram: channels on the left, buses on the right, a hanging
// cable for every route. Edits the bus masks and the bus mutes of the engine.
class SignalFlowPanel : public juce::Component
{
public:
    using Cable = signalflow::Cable;

    explicit SignalFlowPanel (AppState* state);
    ~SignalFlowPanel() override;

    void mouseDown (const juce::MouseEvent&) override;
    void mouseDrag (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;
    void paint (juce::Graphics&) override;

    // The content's tick, after it wrote busLevels.
    void update (float dt);

    // What a menu item of a bus box does (1 mute, 2 device menu).
    void handleBusMenuResult (int bus, int result);

    signalflow::Masks readMasks() const;

    static void drawCable (juce::Graphics&, const Cable& cable, juce::Colour colour, float thickness);

    AppState* const appState;
    float busLevels[4] { 0.0f, 0.0f, 0.0f, 0.0f };
    signalflow::Flow flow;

private:
    PaintCache rowCaches[8], boxCaches[4];

    void apply (const signalflow::Action& action);
    void showDeviceMenu (int bus);

    JUCE_DECLARE_WEAK_REFERENCEABLE (SignalFlowPanel)
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SignalFlowPanel)
};

} // namespace bramo::ui
