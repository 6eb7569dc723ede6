/*
 * Draws a pill-shaped switch coloured by the public on flag and passes a mouse release to
 * clickInside with the owner's callback.
 */
#include "ui/pages/mixer/MonoHap.h"

#include "ui/widgets/ClickRules.h"
#include "ui/widgets/Fonts.h"
#include "ui/widgets/Palette.h"

namespace bramo::ui
{

MonoHap::MonoHap()
{
    setMouseCursor (juce::MouseCursor::PointingHandCursor);
    // paint picks its colours by isMouseOver, so entering and leaving must repaint; setting on
    // from elsewhere does not repaint by itself.
    setRepaintsOnMouseActivity (true);
}

MonoHap::~MonoHap() = default;

void MonoHap::mouseUp (const juce::MouseEvent& e)
{
    clickInside (*this, e, onClick);
}

void MonoHap::paint (juce::Graphics& g)
{
    const auto& p = palette();
    const bool hover = isMouseOver();
    // Half a unit in on each side keeps the outline within the bounds; a component of size 0 gets
    // an empty body.
    const juce::Rectangle<float> body (0.5f, 0.5f, juce::jmax (0.0f, (float) getWidth() - 1.0f),
                                       juce::jmax (0.0f, (float) getHeight() - 1.0f));
    const float radius = body.getHeight() / 2.0f;

    g.setColour (on ? p[pal::accent] : (hover ? p[pal::buttonHover] : p[pal::buttonFace]));
    g.fillRoundedRectangle (body, radius);
    g.setColour (on ? p[pal::accent] : p[pal::strongBorder]);
    g.drawRoundedRectangle (body, radius, 1.0f);

    g.setColour (on ? p[pal::textOnAccent] : (hover ? p[pal::text] : p[pal::secondaryText]));
    g.setFont (makeFont (10.0f, 2, false, 0.08f));
    g.drawText ("MONO", getLocalBounds(), juce::Justification::centred, false);
}

} // namespace bramo::ui
