#include "ui/pages/mixer/RightPanel.h"

#include "ui/widgets/Palette.h"
#include "ui/widgets/PanelPaint.h"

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
    if (TickPaints::held)
        return;
    // A meter alone repaints its own strip of the panel.
    const auto now = signalFlow.shown();
    if (! signalFlowShown.has_value() || signalFlowShown->rest != now.rest)
        signalFlow.repaint();
    else
        for (int b = 0; b < 4; ++b)
            if (signalFlowShown->lit[(size_t) b] != now.lit[(size_t) b])
                signalFlow.repaint (SignalFlowPanel::meterArea (b));
    signalFlowShown = now;
}

void RightPanel::paint (juce::Graphics& g)
{
    // Opaque: the corners get the content's flat background, so nothing below
    // this component is painted.
    fillCornersBehind (g, getLocalBounds(), 6, pc (pal::windowBackground));
    drawPanel (g, getLocalBounds().toFloat(), 6.0f);
    g.setColour (pc (pal::border));
    g.fillRect (juce::Rectangle<float> (14.0f, 484.0f, juce::jmax (0.0f, (float) getWidth() - 28.0f), 1.0f));
}

void RightPanel::resized()
{
    signalFlow.setBounds (0, 0, getWidth(), 480);
    masterPanel.setBounds (0, 488, getWidth(), juce::jmax (0, getHeight() - 488));
}

} // namespace bramo::ui
