/*
 * Paints a pill-shaped track with a round knob and passes mouse releases, with onClick, to
 * clickInside. Neither method changes `on`: paint only reads it to choose the colours and the
 * knob's side.
 */
#include "ui/widgets/ToggleSwitch.h"

#include "ui/widgets/ClickRules.h"
#include "ui/widgets/Palette.h"

namespace bramo::ui
{

ToggleSwitch::ToggleSwitch() = default;
ToggleSwitch::~ToggleSwitch() = default;

void ToggleSwitch::mouseUp (const juce::MouseEvent& e)
{
    clickInside (*this, e, onClick);
}

void ToggleSwitch::paint (juce::Graphics& g)
{
    const auto& p = palette();
    const float w = juce::jmax ((float) getWidth() - 2.0f, 0.0f), h = juce::jmax ((float) getHeight() - 2.0f, 0.0f);
    const juce::Rectangle<float> track (1.0f, 1.0f, w, h);

    g.setColour (on ? p[pal::accent] : p[pal::trackOff]);
    g.fillRoundedRectangle (track, h / 2.0f);
    g.setColour (on ? p[pal::accent].darker (0.25f) : p[pal::border]);
    g.drawRoundedRectangle (track, h / 2.0f, 1.0f);

    // At 40 by 22, h is 20 and d is 14: the knob starts at 4 when off and 22 when on, 3 inside the
    // track either way.
    const float d = h - 6.0f;
    if (d > 0.0f)
    {
        g.setColour (on ? p[pal::textOnAccent] : p[pal::secondaryText]);
        g.fillEllipse (on ? w - 2.0f - d : 4.0f, 4.0f, d, d);
    }
}

} // namespace bramo::ui
