#pragma once

#include <juce_graphics/juce_graphics.h>

namespace bramo::ui
{

// Recurring pieces of the look, drawn from the current palette. An optional
// colour whose alpha is 0 means "use the default".

void drawCard (juce::Graphics&, juce::Rectangle<float> area, float cornerRadius, bool strong);
void drawWell (juce::Graphics&, juce::Rectangle<float> area, float cornerRadius, juce::Colour borderColour = {});
void drawCaption (juce::Graphics&, const juce::String& text, juce::Rectangle<float> area,
                  juce::Justification justification = juce::Justification::centredLeft);
float textWidth (const juce::Font& font, const juce::String& text);

// A 20-pixel-high pill; returns its width.
float drawChip (juce::Graphics&, float x, float y, const juce::String& text, float maximumWidth,
                juce::Colour textColour = {}, juce::Colour fillColour = {}, juce::Colour borderColour = {});

void drawMiniSwitch (juce::Graphics&, juce::Rectangle<float> area, bool on);
void drawDashedOutline (juce::Graphics&, juce::Rectangle<float> area, float cornerRadius, juce::Colour colour);

void drawRefreshGlyph (juce::Graphics&, juce::Rectangle<float> area, juce::Colour colour);
void drawLearnGlyph (juce::Graphics&, juce::Rectangle<float> area, juce::Colour colour);
void drawPadGlyph (juce::Graphics&, juce::Rectangle<float> area, juce::Colour colour, float strokeWidth);
void drawMagnifierGlyph (juce::Graphics&, juce::Rectangle<float> area, juce::Colour colour);

// Leaves out of the clip the whole pixels that a rounded rectangle covers
// completely: under a card that an opaque fill will cover, dims and shadows
// need not be painted.
void excludeRoundedInterior (juce::Graphics&, juce::Rectangle<float> area, float cornerRadius);

// The menu mark U+25BE, which the embedded faces lack: a filled downward
// triangle of the given width, 9/14 of it high, its top edge at top.
constexpr juce::juce_wchar menuMarkCharacter = 0x25be;
void drawMenuMark (juce::Graphics&, float x, float top, float width, juce::Colour colour);
// The mark's width beside text of a font.
float menuMarkWidth (const juce::Font& font);

// One line of text in the current font and the colour, as drawText draws it, with
// each menu mark in it drawn as the triangle above (such text is never cut).
void drawTextWithMenuMarks (juce::Graphics&, const juce::String& text, juce::Rectangle<float> area,
                            juce::Justification justification, juce::Colour colour, bool useEllipsesWithoutMarks);

// Word-wrapped text: one run in one font and colour, line spacing 3, top-left.
juce::TextLayout layoutText (const juce::String& text, const juce::Font& font, juce::Colour colour, float width);
int measureTextHeight (const juce::String& text, const juce::Font& font, float width);
void drawTextLayout (juce::Graphics&, const juce::String& text, const juce::Font& font, juce::Colour colour,
                     juce::Rectangle<float> area);

// The dialog's badge glyph by kind (0 download, 1 success, 2 warning, 3 information).
void drawBadgeGlyph (juce::Graphics&, int kind, juce::Rectangle<float> area, juce::Colour colour);
void drawWarningGlyph (juce::Graphics&, juce::Rectangle<float> area, juce::Colour colour);

} // namespace bramo::ui
