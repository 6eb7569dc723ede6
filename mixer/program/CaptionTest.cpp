/*
 * Decides which points of the top bar drag the window, leaving the scene selector its own clicks.
 */
#include "CaptionTest.h"

namespace bramo
{

bool isSceneSelectorPoint (juce::Point<int> p)
{
    const auto in = [] (int v, int lo, int hi) { return v >= lo && v < hi; };

    if (in (p.y, 64, 104) && (in (p.x, 1246, 1286) || in (p.x, 1450, 1490)))
        return true;

    // Slots are 24 wide, 37 apart: i = 2 takes x 1374 to 1397, and the 13 columns between slots do
    // not count.
    if (in (p.y, 108, 132))
        for (int i = 0; i < 4; ++i)
            if (in (p.x, 1300 + 37 * i, 1324 + 37 * i))
                return true;

    return false;
}

bool isCaptionPointInContent (juce::Component& content, const juce::Component* topBar, juce::Point<int> point)
{
    if (topBar == nullptr)
        return false;

    if (content.getComponentAt (point) != topBar)
        return false;

    return ! isSceneSelectorPoint (topBar->getLocalPoint (&content, point));
}

} // namespace bramo
