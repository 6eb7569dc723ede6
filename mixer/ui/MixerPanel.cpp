/*
 * Lays out eight channel strips in a row and paints the panel with its two headings behind them.
 */
#include "ui/MixerPanel.h"

#include "engine/DeviceNames.h"
#include "ui/MixerPageSeams.h"

namespace bramo::ui
{

MixerPanel::MixerPanel (AppState* state)
{
    for (int i = 0; i < 8; ++i)
        addAndMakeVisible (strips.add (new StripComponent (state, i)));
}

MixerPanel::~MixerPanel()
{
    strips.clear();
}

juce::Rectangle<int> MixerPanel::stripBounds (int i)
{
    // Strips repeat every 123.5 px and the fraction is cut off: strip 1 starts at 131 (from
    // 131.5), strip 7 at 872.
    return {(int) (8.0 + 123.5 * i), 34, 114, 670};
}

void MixerPanel::resized()
{
    for (int i = 0; i < strips.size(); ++i)
        strips[i]->setBounds (stripBounds (i));
}

void MixerPanel::paint (juce::Graphics& g)
{
    drawPanelBackground (g, getLocalBounds().toFloat(), 6.0f);
    // The first heading spans strips 0 to 4, the second strips 5 to 7, so both depend on
    // stripBounds.
    drawHeadingWithRules (g, {8.0f, 8.0f, 611.5f, 22.0f}, bramo::fromUtf8 ("FİZİKSEL GİRİŞLER"));
    drawHeadingWithRules (g, {625.5f, 8.0f, 360.5f, 22.0f}, bramo::fromUtf8 ("SANAL GİRİŞLER"));
}

} // namespace bramo::ui
