#pragma once

#include "midi/MidiControl.h"
#include "ui/pages/TickViews.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>
#include <vector>

namespace bramo::ui
{

class AppState;

// MIDI learn over the whole window: the learnable controls marked, a click
// picks one, the content's tick binds the next message to it.
class MidiOgrenmeKatmani : public juce::Component, public LearnOverlayTick
{
public:
    // One learnable control: its bounds in the overlay's coordinates.
    struct Alan
    {
        juce::Rectangle<int> bounds;
        juce::String targetId;
    };

    explicit MidiOgrenmeKatmani (AppState* state);
    ~MidiOgrenmeKatmani() override;

    void mouseUp (const juce::MouseEvent&) override;
    bool hitTest (int x, int y) override;
    void paint (juce::Graphics&) override;
    bool keyPressed (const juce::KeyPress&) override;

    void showBinding (const juce::String& targetId, const midi::MidiControl& control) override;

    // The area under a point: the smallest of those whose bounds grown by 2
    // hold it, the earlier on equal size; -1 for none.
    static int pickArea (const std::vector<Alan>& areas, juce::Point<int> point);
    // Whether the overlay takes a click at (x, y) of an overlay of height h.
    static bool takesClick (const std::vector<juce::Rectangle<int>>& passThrough, int x, int y, int h);

    // The display text of a target with the state's names.
    juce::String displayName (const juce::String& targetId) const;

    std::function<std::vector<Alan>()> getAreas;
    std::function<std::vector<juce::Rectangle<int>>()> getPassThroughAreas;
    std::function<void()> onDone;
    // target: LearnOverlayTick's.
    juce::String status;
    AppState* appState;
    juce::String lastBoundTarget;
    double lastBoundTime = 0.0;
    // The high-resolution millisecond counter; tests give their own.
    std::function<double()> clock = [] { return juce::Time::getMillisecondCounterHiRes(); };

    // Whether the outlines, badges and side panel are kept as one image between
    // paints; tests turn it off to compare with drawing them straight.
    bool keepImage = true;
    // How often that image was drawn afresh (tests).
    int imageRenders() const noexcept;

private:
    struct Layer;
    std::unique_ptr<Layer> layer;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MidiOgrenmeKatmani)
};

} // namespace bramo::ui
