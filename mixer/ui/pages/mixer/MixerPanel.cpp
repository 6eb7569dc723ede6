/*
 * Lays out eight channel strips under two painted titles and passes meter and send-button calls on
 * to the strip with the given number.
 */
#include "ui/pages/mixer/MixerPanel.h"

#include "engine/DeviceNames.h"
#include "ui/widgets/PanelPaint.h"
#include "ui/widgets/Palette.h"

namespace bramo::ui
{

MixerPanel::MixerPanel (AppState* state)
{
    setOpaque (true);
    for (int i = 0; i < 8; ++i)
        addAndMakeVisible (strips.add (new StripComponent (state, i)));
}

MixerPanel::~MixerPanel()
{
    strips.clear();
}

juce::Rectangle<int> MixerPanel::stripBounds (int i)
{
    // Strips start every 123.5 units and the cast drops the half: strip 1 starts at 131, strip 2
    // at 255.
    return { (int) (8.0 + 123.5 * i), 34, 114, 670 };
}

void MixerPanel::resized()
{
    for (int i = 0; i < strips.size(); ++i)
        strips[i]->setBounds (stripBounds (i));
}

int MixerPanel::getNumMeterStrips()
{
    return strips.size();
}

int MixerPanel::getStripChannel (int strip)
{
    // OwnedArray gives null for an index out of range, so strip must lie below getNumMeterStrips()
    // here and in the methods below.
    return strips[strip]->index;
}

float* MixerPanel::getHeldMeters (int strip)
{
    return strips[strip]->meterLevels;
}

void MixerPanel::showHeldMeters (int strip)
{
    strips[strip]->showMeterLevels();
}

void MixerPanel::setSendButtonShown (int strip, bool shown)
{
    strips[strip]->setSendVisible (shown);
}

void MixerPanel::paint (juce::Graphics& g)
{
    // Opaque: the corners get the content's flat background, so nothing below
    // this component is painted.
    fillCornersBehind (g, getLocalBounds(), 6, pc (pal::windowBackground));
    drawPanel (g, getLocalBounds().toFloat(), 6.0f);
    drawTitleWithRules (g, { 8.0f, 8.0f, 611.5f, 22.0f }, bramo::fromUtf8 ("FİZİKSEL GİRİŞLER"));
    // Starts at 625.5, where strip 5 does (8 + 123.5 * 5).
    drawTitleWithRules (g, { 625.5f, 8.0f, 360.5f, 22.0f }, bramo::fromUtf8 ("SANAL GİRİŞLER"));
}

} // namespace bramo::ui
