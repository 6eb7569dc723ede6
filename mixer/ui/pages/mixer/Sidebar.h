#pragma once

#include "ui/widgets/PaintCache.h"
#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>

namespace bramo::ui
{

// The page bar at the window's left edge: logo, the five page items and the
// four readouts that the content writes.
class Sidebar : public juce::Component
{
public:
    Sidebar();
    ~Sidebar() override;

    void mouseUp (const juce::MouseEvent&) override;
    void paint (juce::Graphics&) override;

    // The top y of the item of a page index (the settings item sits lowest).
    static int itemTop (int page);
    // The page index hit at a point of a sidebar of that width; -1 for none.
    static int pageAt (float x, float y, int width);

    std::function<void (int)> onSelect;
    int selected = 0;
    juce::String sceneText;
    juce::String rateText { "-" };
    juce::String bufferText { "-" };
    juce::String latencyText { "-" };
    std::unique_ptr<juce::Drawable> logo;
    juce::uint32 logoColour = 0;

private:
    PaintCache paintCache;
    void paintContent (juce::Graphics&);
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (Sidebar)
};

} // namespace bramo::ui
