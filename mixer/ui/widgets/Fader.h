#pragma once

#include "ui/widgets/PaintCache.h"
#include "ui/widgets/ShownKey.h"

#include <array>

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

namespace bramo::ui
{

// The vertical level fader of a channel strip, with two peak bars.
class Fader : public juce::Component
{
public:
    Fader();
    ~Fader() override;

    void mouseDown (const juce::MouseEvent&) override;
    void mouseDrag (const juce::MouseEvent&) override;
    void mouseDoubleClick (const juce::MouseEvent&) override;
    void mouseWheelMove (const juce::MouseEvent&, const juce::MouseWheelDetails&) override;
    void paint (juce::Graphics&) override;

    // Clamps to -60 … +12, rounds to 0.1 dB, reports through onChange.
    void setValue (float db);

    // The y of a level on the track.
    float levelToY (float db) const;

    std::function<void (float)> onChange;
    float value = 0.0f;
    float defaultValue = 0.0f;
    float meterLeft = 0.0f, meterRight = 0.0f;

    // New meter values; the meter column is repainted only when a bar moved.
    void showMeters (float left, float right);

private:
    void drawMeterBar (juce::Graphics&, float level, float x);

    PaintCache scaleCache, capCache;
    // The top of a meter bar as drawn, -1 when none is drawn.
    float meterBarTop (float level) const;
    ShownKey<std::array<float, 4>> metersShown;

    float dragStartValue = 0.0f, dragStartY = 0.0f;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (Fader)
};

} // namespace bramo::ui
