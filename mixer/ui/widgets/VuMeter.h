#pragma once

#include "ui/widgets/PaintCache.h"
#include "ui/widgets/ShownKey.h"

#include <array>
#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

namespace bramo::ui
{

// The analogue-style needle meter of the top bar.
class VuMeter : public juce::Component, public juce::SettableTooltipClient
{
public:
    VuMeter();
    ~VuMeter() override;

    void mouseUp (const juce::MouseEvent&) override;
    void paint (juce::Graphics&) override;

    // Moves the needle toward a linear peak with VU ballistics over dt seconds.
    void setLevel (float peak, float dt);

    // The needle angle for a VU value, radians from twelve o'clock; -20 and +3
    // VU are the scale's ends.
    static float needleAngle (float vuValue);

    juce::String label { "L" };
    juce::String caption;
    float vu = -22.0f;
    float referenceDbfs = -18.0f;
    std::function<void()> onClick;

private:
    PaintCache faceCache;
    ShownKey<std::array<float, 3>> needleShown; // angle, width, height
    // What the needle at an angle covers, clipped to the face as it is drawn.
    juce::Rectangle<int> needleArea (float angle) const;
    void paintFace (juce::Graphics&);
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (VuMeter)
};

} // namespace bramo::ui
