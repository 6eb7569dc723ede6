#include "MainComponent.h"

#include "AutostartSetting.h"
#include "CaptionTest.h"
#include "DesktopKeyboardHook.h"
#include "WindowSize.h"

#include "ui/overlays/KurulumRehberi.h"
#include "ui/widgets/Palette.h"

#include <cmath>

namespace bramo::ui
{

namespace
{
std::unique_ptr<BramoLookAndFeel> makeLookAndFeel()
{
    auto lf = std::make_unique<BramoLookAndFeel>();
    BramoLookAndFeel::applyPalette (*lf);
    return lf;
}
} // namespace

// The look and feel comes first, before the engine is built.
MainComponent::MainComponent() : lookAndFeel (makeLookAndFeel())
{
    juce::LookAndFeel::setDefaultLookAndFeel (lookAndFeel.get());

    useDesktopKeyboardHook();
    content = makeContent (&engine, lookAndFeel.get());
    // The guide's last step writes the program's own autostart entry.
    if (auto* guide = dynamic_cast<KurulumRehberi*> (content->setupGuide.get()))
        guide->setAutostart = [] (bool on) { setAutostartEnabled (on); };
    addAndMakeVisible (*content);
    // It fills every pixel itself (the margins here, the rest through the
    // content): the window's background is never painted below it.
    setOpaque (true);
    // Presses anywhere in the content reach the caption test first.
    content->addMouseListener (this, true);

    content->onWindowShownChanged = [this] (bool shown) {
        windowShown = shown;
        keepTooltipsWhilePointed();
    };
    setSize (1500, 844);
}

MainComponent::~MainComponent()
{
    tooltipWindow.reset();
    if (content != nullptr)
        content->removeMouseListener (this);
    content.reset();
    // Recording, playback and every device stop before the engine goes.
    engine.stopAll();
    juce::LookAndFeel::setDefaultLookAndFeel (nullptr);
    // The engine is destroyed with the members after this body; the look and
    // feel last of all, once nothing uses it.
}

void MainComponent::paint (juce::Graphics& g)
{
    // Where the content covers whole pixels it paints them itself, whatever
    // lies below: only the margins and its edge pixels are filled here.
    if (content != nullptr)
    {
        const auto area = content->getLocalBounds().toFloat().transformedBy (content->getTransform());
        g.excludeClipRegion (juce::Rectangle<int>::leftTopRightBottom (
            (int) std::ceil (area.getX()), (int) std::ceil (area.getY()), (int) std::floor (area.getRight()),
            (int) std::floor (area.getBottom())));
    }
    g.fillAll (pc (pal::windowBackground));
}

void MainComponent::resized()
{
    if (content == nullptr)
        return;

    const float w = (float) getWidth();
    const float h = (float) getHeight();
    const float s = std::min (h / (float) designHeight, w / (float) designWidth);

    content->setBounds (0, 0, designWidth, designHeight);
    content->setTransform (juce::AffineTransform::scale (s).translated ((w - s * (float) designWidth) / 2.0f,
                                                                        (h - s * (float) designHeight) / 2.0f));
}

bool MainComponent::isCaptionPoint (juce::Point<float> point) const
{
    if (content == nullptr)
        return false;

    const auto inContent = content->getLocalPoint (this, point).roundToInt();
    return isCaptionPointInContent (*content, content->getTopBar(), inContent);
}

bool MainComponent::keepsRunningInTray() const
{
    return content == nullptr || content->state.keepInTray;
}

void MainComponent::mouseDown (const juce::MouseEvent& e)
{
    draggingWindow = false;
    if (e.mods.isPopupMenu() || ! isCaptionPoint (e.getEventRelativeTo (this).position))
        return;

    if (auto* window = getTopLevelComponent(); window != nullptr && window != this)
    {
        windowDragger.startDraggingComponent (window, e.getEventRelativeTo (window));
        draggingWindow = true;
    }
}

void MainComponent::mouseDrag (const juce::MouseEvent& e)
{
    if (! draggingWindow)
        return;
    if (auto* window = getTopLevelComponent())
        windowDragger.dragComponent (window, e.getEventRelativeTo (window), nullptr);
}

void MainComponent::mouseUp (const juce::MouseEvent&)
{
    draggingWindow = false;
}

void MainComponent::mouseDoubleClick (const juce::MouseEvent& e)
{
    if (! isCaptionPoint (e.getEventRelativeTo (this).position))
        return;
    // A caption double click maximises; the window undoes it at once.
    if (auto* window = dynamic_cast<juce::ResizableWindow*> (getTopLevelComponent()))
        window->setFullScreen (true);
}

void MainComponent::mouseEnter (const juce::MouseEvent&)
{
    keepTooltipsWhilePointed();
}

void MainComponent::mouseExit (const juce::MouseEvent&)
{
    keepTooltipsWhilePointed();
}

void MainComponent::mouseMove (const juce::MouseEvent&)
{
    keepTooltipsWhilePointed();
}

void MainComponent::pointerRests()
{
    if (tooltipWindow != nullptr && ! tooltipWindow->isVisible())
        tooltipWindow.reset();
}

// The tooltip window and the desktop's pointer listener it adds poll the
// pointer about eighteen times a second: only while the pointer moves over a
// shown window, the only place a tip can show, or a tip shows.
void MainComponent::keepTooltipsWhilePointed()
{
    if (! windowShown || ! isMouseOver (true))
        tooltipWindow.reset();
    else if (tooltipWindow == nullptr)
        tooltipWindow = std::make_unique<juce::TooltipWindow> (this, 600);
}

} // namespace bramo::ui
