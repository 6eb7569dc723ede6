/*
 * Stacks two child panels and gives the tick one interface to both, mostly by forwarding calls
 * straight to the child concerned.
 */
#pragma once

#include "ui/pages/mixer/MasterPanel.h"
#include "ui/widgets/ShownKey.h"
#include "ui/pages/mixer/SignalFlowPanel.h"
#include "ui/pages/TickViews.h"

#include <optional>

namespace bramo::ui
{

// The right column of the mixer page: the signal flow above, the master panel below.
class RightPanel : public juce::Component, public RightPanelTick
{
public:
    explicit RightPanel (AppState* state);
    ~RightPanel() override;

    void paint (juce::Graphics&) override;
    void resized() override;

    // The child's own levels, which its paint and shown() read; a write shows once
    // updateSignalFlow finds another lit count.
    float* getBusLevels() override { return signalFlow.busLevels; }
    void updateSignalFlow (float dt) override;
    int getSelectedOutput() override { return masterPanel.selectedBus; }
    float* getMasterLevels() override { return masterPanel.meterLevels; }
    void setChannelActive (int channel, bool active) override { signalFlow.setChannelActive (channel, active); }
    void repaintMasterMeter() override { masterPanel.repaintMeterWhenChanged(); }

    SignalFlowPanel signalFlow;
    MasterPanel masterPanel;

private:
    // What the last update that was not held compared with; empty at first, so that update
    // repaints the whole signal flow.
    std::optional<SignalFlowPanel::Shown> signalFlowShown;
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (RightPanel)
};

} // namespace bramo::ui
