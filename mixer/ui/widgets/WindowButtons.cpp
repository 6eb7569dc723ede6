/*
 * Draws the two window buttons and passes their clicks to the window that holds them. The index
 * given in the constructor ties everything together: 0 is minimise and 1 is close in the tooltips,
 * the layout and click. A button knows nothing of the window; it calls onClick, and click looks
 * the window up at that moment.
 */
#include "ui/widgets/WindowButtons.h"

#include "ui/widgets/Palette.h"
#include "engine/DeviceNames.h"

namespace bramo::ui
{

WindowButtons::Btn::Btn (bool close) : isClose (close)
{
    setMouseCursor (juce::MouseCursor::PointingHandCursor);
}

// No hover or press state is stored: paint asks JUCE for it, so the mouse handlers have only to
// trigger a repaint.
void WindowButtons::Btn::mouseEnter (const juce::MouseEvent&)
{
    repaint();
}
void WindowButtons::Btn::mouseExit (const juce::MouseEvent&)
{
    repaint();
}
void WindowButtons::Btn::mouseDown (const juce::MouseEvent&)
{
    repaint();
}

void WindowButtons::Btn::mouseUp (const juce::MouseEvent& e)
{
    repaint();
    const auto p = e.getPosition();
    // JUCE sends the release to the button that was pressed, wherever the pointer is by then, so
    // dragging off it cancels the click. The callback comes last because it may close the window.
    if (p.x >= 0 && p.x < getWidth() && p.y >= 0 && p.y < getHeight() && onClick)
        onClick();
}

void WindowButtons::Btn::paint (juce::Graphics& g)
{
    const bool over = isMouseOver();
    const bool down = isMouseButtonDown();

    if (over)
    {
        juce::Colour fill;
        if (isClose)
            fill = juce::Colour (down ? 0xFF9F1C12 : 0xFFC42B1C);
        else
            fill = pc (pal::displayText).withAlpha ((juce::uint8) juce::roundToInt ((down ? 0.2f : 0.12f) * 255.0f));

        g.setColour (fill);
        g.fillRoundedRectangle (2.0f, 0.0f, (float) juce::jmax (0, getWidth() - 4), (float) juce::jmax (0, getHeight()),
                                6.0f);
    }

    g.setColour (isClose && over ? juce::Colour (0xFFFFFFFF) : pc (pal::displayCaption));

    const float cx = (float) getWidth() * 0.5f;
    const float cy = (float) getHeight() * 0.5f;
    if (isClose)
    {
        g.drawLine (cx - 5.5f, cy - 5.5f, cx + 5.5f, cy + 5.5f, 1.4f);
        g.drawLine (cx - 5.5f, cy + 5.5f, cx + 5.5f, cy - 5.5f, 1.4f);
    }
    else
    {
        g.drawLine (cx - 6.0f, cy, cx + 6.0f, cy, 1.4f);
    }
}

WindowButtons::WindowButtons()
{
    for (int i = 0; i < 2; ++i)
    {
        auto* b = buttons.add (new Btn (i == 1));
        // i is captured by value, as the loop variable is gone when the click comes.
        b->onClick = [this, i] { click (i); };
        addAndMakeVisible (b);
    }
    buttons[0]->setTooltip (bramo::fromUtf8 ("Küçült"));
    buttons[1]->setTooltip ("Kapat");
}

void WindowButtons::resized()
{
    buttons[0]->setBounds (0, 0, 40, getHeight());
    buttons[1]->setBounds (40, 0, 40, getHeight());
}

void WindowButtons::click (int index)
{
    // Without a DocumentWindow among the parents the click does nothing.
    for (auto* c = getParentComponent(); c != nullptr; c = c->getParentComponent())
    {
        if (auto* window = dynamic_cast<juce::DocumentWindow*> (c))
        {
            if (index == 0)
                window->setMinimised (true);
            else
                window->closeButtonPressed();
            return;
        }
    }
}

} // namespace bramo::ui
