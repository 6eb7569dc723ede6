#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

namespace bramo::ui
{

// The icon number, 0 to 19.
using IconId = int;

// Draws an icon into the largest centred square of the rectangle; other
// numbers draw nothing (the colour is still set).
void drawIcon (juce::Graphics& g, IconId id, juce::Rectangle<float> area, juce::Colour colour, float strokeWidth);

// The brand logo, recoloured from the brand amber to the wanted colour; null
// when the embedded drawing cannot be read.
std::unique_ptr<juce::Drawable> makeLogo (juce::Colour colour);

// The notification-area image, through the image cache.
juce::Image trayImage();

} // namespace bramo::ui
