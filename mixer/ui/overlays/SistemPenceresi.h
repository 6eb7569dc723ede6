#pragma once

#include "ui/widgets/Dugme.h"

#include "ui/widgets/CardShield.h"

#include "ui/widgets/TranslucentFill.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

namespace bramo::ui
{

// The in-window modal dialog: dims the content it covers and shows a card with
// a badge, texts, an optional ticked list and warning, and one or two buttons.
// The result reaches onResult once, on a later turn of the message loop.
class SistemPenceresi : public juce::Component
{
public:
    SistemPenceresi (const juce::String& confirmText, const juce::String& cancelText);
    ~SistemPenceresi() override;

    void mouseDown (const juce::MouseEvent&) override;
    void paint (juce::Graphics&) override;
    void visibilityChanged() override;
    void parentHierarchyChanged() override;
    void moved() override;
    bool keyPressed (const juce::KeyPress&) override;
    void resized() override;

    void finish (bool result);

    static juce::Font messageFont();
    static juce::Font warningFont();

    juce::Rectangle<float> getCardBounds() const { return card; }

    juce::String title, subtitle, message, listCaption, warningText;
    juce::StringArray listItems;
    int kind = 3;
    std::function<void (bool)> onResult;

    Dugme confirmButton { Dugme::primary };
    Dugme cancelButton { Dugme::neutral };

private:
    // Keeps the pages under the opaque card from being painted.
    CardShield shield;
    void placeShield();
    juce::Rectangle<float> card;
    bool finished = false;

    // The card's blurred shadow, rendered once per card and size: the blur of a
    // radius of 40 took most of every paint.
    juce::Image shadowImage, shadowOnPixels;
    PixelPlacement shadowGrid;
    juce::Rectangle<int> shadowArea;
    juce::Rectangle<float> shadowCard;
    juce::Rectangle<int> shadowBounds;
    void paintShadow (juce::Graphics&);

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SistemPenceresi)
};

} // namespace bramo::ui
