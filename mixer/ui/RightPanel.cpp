/*
 * Stacks the signal flow over the master panel on one opaque, rounded background. Each tick
 * advances the flow first and then compares its shown key, so a repaint is asked for only when
 * changedBy reports a difference.
 */
#include "ui/RightPanel.h"

#include "ui/Palette.h"
#include "ui/PanelPaint.h"

namespace bramo::ui
{

RightPanel::RightPanel (AppState* state) : signalFlow (state), masterPanel (state)
{
    setOpaque (true);
    addAndMakeVisible (signalFlow);
    addAndMakeVisible (masterPanel);
}

RightPanel::~RightPanel() = default;

void RightPanel::updateSignalFlow (float dt)
{
    signalFlow.update (dt);
    if (signalFlowShown.changedBy ([this] { return signalFlow.shownKey(); }))
        signalFlow.repaint();
}

void RightPanel::paint (juce::Graphics& g)
{
    // Opaque: the corners get the content's flat background, so nothing below
    // this component is painted.
    fillCornersBehind (g, getLocalBounds(), 6, pc (pal::windowBackground));
    drawPanel (g, getLocalBounds().toFloat(), 6.0f);
    g.setColour (pc (pal::border));
    // The rule lies at 484, midway in the gap that resized leaves between the children, from 480
    // to 488.
    g.fillRect (juce::Rectangle<float> (14.0f, 484.0f, juce::jmax (0.0f, (float) getWidth() - 28.0f), 1.0f));
}

void RightPanel::resized()
{
    signalFlow.setBounds (0, 0, getWidth(), 480);
    masterPanel.setBounds (0, 488, getWidth(), juce::jmax (0, getHeight() - 488));
}

} // namespace bramo::ui
