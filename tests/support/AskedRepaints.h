#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <vector>

namespace testsupport
{

// Stands in for a component's cached image to keep every repaint it is asked
// for (the area, in the component's coordinates), as a window collects them;
// paints nothing itself. A whole repaint is kept as one very large area.
struct AskedRepaints : juce::CachedComponentImage
{
    void paint (juce::Graphics&) override {}
    bool invalidateAll() override
    {
        areas.push_back ({ 0, 0, 1 << 20, 1 << 20 });
        return true;
    }
    bool invalidate (const juce::Rectangle<int>& area) override
    {
        areas.push_back (area);
        return true;
    }
    void releaseResources() override {}

    // What a window would paint of them: one region, cut to the component.
    juce::RectangleList<int> region (juce::Rectangle<int> bounds) const
    {
        juce::RectangleList<int> r;
        for (const auto& a : areas)
            r.add (a);
        r.clipTo (bounds);
        return r;
    }

    std::vector<juce::Rectangle<int>> areas;
};

} // namespace testsupport
