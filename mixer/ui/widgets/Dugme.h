#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

namespace bramo::ui
{

// The general push button in one of five looks.
class Dugme : public juce::Component, public juce::SettableTooltipClient
{
public:
    // The looks by number; the constructor and `kind` take the number.
    enum Kind : int
    {
        primary = 0, // accent-filled
        outline = 1, // accent outline
        neutral = 2, // plain face, accent-tinted when selected
        textOnly = 3,
        quiet = 4
    };

    explicit Dugme (int kind);
    ~Dugme() override;

    void mouseUp (const juce::MouseEvent&) override;
    void paint (juce::Graphics&) override;

    // Paints with the given mouse state (paint passes the live one).
    void paintState (juce::Graphics&, bool hover, bool pressed);

    float getIdealWidth() const;
    juce::Font buttonFont() const;

    using Glyph = std::function<void (juce::Graphics&, juce::Rectangle<float>, juce::Colour)>;

    std::function<void()> onClick;
    juce::String text;
    int kind;
    bool selected = false;
    float fontHeight = 13.0f;
    int fontWeight = 1;
    float cornerRadius = 8.0f;
    juce::Colour textColour;
    Glyph glyph;
    juce::Justification justification { juce::Justification::centred };

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (Dugme)
};

} // namespace bramo::ui
