// The main window against the real pointer, moved on the X server: alone on
// the display, so that no other test's window lies under the pointer and no
// other test's hover state moves with it.
#include "ProgramTestSupport.h"

#include "MainComponent.h"

#include "support/Wait.h"
#include "ui/content/Content.h"

namespace bramo::test
{

class PointerOverTheWindow : public IsolatedFolders
{};

TEST_F (PointerOverTheWindow, TheTooltipWindowIsThereOnlyWhileThePointerIsOverTheShownWindow)
{
    if (juce::SystemStats::getEnvironmentVariable ("DISPLAY", {}).isEmpty())
        GTEST_SKIP() << "needs an X display";
    auto& desktop = juce::Desktop::getInstance();
    // The real pointer, moved on the X server; the window reads it from its own events.
    const auto pointAt = [&desktop] (juce::Point<int> screen, const std::function<bool()>& until) {
        desktop.setMousePosition (screen);
        return testsupport::eventually (
            [&] {
            juce::MessageManager::getInstance()->runDispatchLoopUntil (20);
            return until();
            },
            3000, 1);
    };
    ui::MainComponent main;
    EXPECT_EQ (main.tooltipWindow, nullptr);
    main.addToDesktop (0);
    main.setVisible (true);
    main.content->runTick();
    const auto inside = main.getScreenBounds().getCentre();
    const auto outside = main.getScreenBounds().getBottomRight() + juce::Point (30, 30);
    ASSERT_TRUE (desktop.getDisplays().getTotalBounds (true).contains (outside));
    ASSERT_TRUE (pointAt (outside, [] { return true; }));
    EXPECT_EQ (main.tooltipWindow, nullptr) << "shown, but the pointer is elsewhere: no pointer polls";

    ASSERT_TRUE (pointAt (inside, [&] { return main.tooltipWindow != nullptr; })) << "the pointer came in";
    EXPECT_EQ (main.tooltipWindow->getParentComponent(), &main);
    ASSERT_TRUE (pointAt (inside + juce::Point (200, 100), [] { return true; }));
    EXPECT_NE (main.tooltipWindow, nullptr) << "moving between the window's parts keeps it";
    EXPECT_TRUE (pointAt (outside, [&] { return main.tooltipWindow == nullptr; })) << "the pointer left";

    // Resting, the pointer polls on only while a tip shows; the next move brings them back.
    ASSERT_TRUE (pointAt (inside, [&] { return main.tooltipWindow != nullptr; }));
    main.tooltipWindow->displayTip (inside, "ipucu");
    ASSERT_TRUE (main.tooltipWindow->isVisible());
    main.pointerRests();
    ASSERT_NE (main.tooltipWindow, nullptr) << "a tip that shows went with its window";
    main.tooltipWindow->hideTip();
    main.pointerRests();
    EXPECT_EQ (main.tooltipWindow, nullptr) << "a resting pointer is still polled";
    EXPECT_TRUE (pointAt (inside + juce::Point (5, 5), [&] { return main.tooltipWindow != nullptr; }))
        << "the pointer moved on";

    main.setVisible (false);
    main.content->runTick();
    EXPECT_EQ (main.tooltipWindow, nullptr) << "off the desktop nothing shows";
    main.removeFromDesktop();
    desktop.setMousePosition (outside);
}

} // namespace bramo::test
