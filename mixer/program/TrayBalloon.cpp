/*
 * Shows a short notice as a small desktop window of its own. show() places it, puts it on the
 * desktop and starts a timer; the timer and a mouse release both end in hide(), which takes the
 * window down but leaves the object ready to be shown again.
 */
#include "TrayBalloon.h"

#include "ui/widgets/Fonts.h"
#include "ui/widgets/Palette.h"

namespace bramo
{

namespace
{
constexpr int balloonWidth = 380;
constexpr int balloonHeight = 92;
constexpr int screenMargin = 16;
} // namespace

TrayBalloon::TrayBalloon (const juce::String& t, const juce::String& m)
    : juce::Component ("Kalvor Tessel bildirimi"), title (t), text (m)
{
    setSize (balloonWidth, balloonHeight);
    setAlwaysOnTop (true);
}

TrayBalloon::~TrayBalloon()
{
    stopTimer();
}

void TrayBalloon::show()
{
    // Used only if no primary display is reported.
    juce::Rectangle<int> area (0, 0, 1920, 1080);
    if (auto* display = juce::Desktop::getInstance().getDisplays().getPrimaryDisplay())
        area = display->userArea;
    // With a user area of 1920x1080 the top left lands at 1524, 972.
    setTopLeftPosition (area.getRight() - getWidth() - screenMargin, area.getBottom() - getHeight() - screenMargin);

    // A repeated show() keeps the existing window and only restarts its time. Ignoring key presses
    // and raising with false leave the keyboard focus where it was.
    if (! isOnDesktop())
        addToDesktop (juce::ComponentPeer::windowIsTemporary | juce::ComponentPeer::windowIgnoresKeyPresses);
    setVisible (true);
    toFront (false);
    startTimer (shownMs);
}

void TrayBalloon::hide()
{
    stopTimer();
    setVisible (false);
    // A peer kept on the desktop would keep its own repaint timer running.
    removeFromDesktop();
}

void TrayBalloon::paint (juce::Graphics& g)
{
    using namespace ui;
    g.fillAll (pc (pal::raised));
    g.setColour (pc (pal::strongBorder));
    g.drawRect (getLocalBounds(), 1);

    // Leaves 352x72; the title takes 22 of the height and the text gets the other 50.
    auto area = getLocalBounds().reduced (14, 10);
    g.setColour (pc (pal::text));
    g.setFont (makeFont (15.0f, 2, false, 0.0f));
    g.drawText (title, area.removeFromTop (22), juce::Justification::centredLeft, true);

    g.setColour (pc (pal::secondaryText));
    g.setFont (makeFont (13.0f, 0, false, 0.0f));
    g.drawFittedText (text, area, juce::Justification::topLeft, 3, 1.0f);
}

void TrayBalloon::mouseUp (const juce::MouseEvent&)
{
    hide();
}

void TrayBalloon::timerCallback()
{
    hide();
}

} // namespace bramo
