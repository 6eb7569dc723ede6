#pragma once

#include "ui/pages/mixer/StripComponent.h"
#include "ui/pages/TickViews.h"

#include <juce_gui_basics/juce_gui_basics.h>

namespace bramo::ui
{

class AppState;

// The left part of the mixer page: the eight channel strips under the titles
// of the physical and the virtual inputs. The content's tick feeds the strips'
// meters and shows their send buttons through MixerPanelTick.
class MixerPanel : public juce::Component, public MixerPanelTick
{
public:
    explicit MixerPanel (AppState* state);
    ~MixerPanel() override;

    void paint (juce::Graphics&) override;
    void resized() override;

    int getNumMeterStrips() override;
    int getStripChannel (int strip) override;
    float* getHeldMeters (int strip) override;
    void showHeldMeters (int strip) override;
    void setSendButtonShown (int strip, bool shown) override;

    // The bounds of strip i, whatever the panel's size.
    static juce::Rectangle<int> stripBounds (int i);

    juce::OwnedArray<StripComponent> strips;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MixerPanel)
};

} // namespace bramo::ui
