/*
 * Styles JUCE's stock components in two ways: applyPalette copies palette entries into colour ids
 * that the inherited drawing code looks up, and the overrides draw buttons, combo boxes, rotary
 * sliders and the corner resizer themselves. Most of the overrides' colours come straight from the
 * palette at paint time, but the ids hold copies. After a palette change applyPalette has to run
 * again, or the components that use ids keep the old colours.
 */
#include "ui/widgets/BramoLookAndFeel.h"

#include "ui/widgets/Fonts.h"
#include "ui/widgets/Palette.h"

namespace bramo::ui
{

BramoLookAndFeel::BramoLookAndFeel()
{
    applyPalette (*this);
}

// Static and working on the base class, so it can also colour a look and feel of another type.
void BramoLookAndFeel::applyPalette (juce::LookAndFeel& lf)
{
    const auto& p = palette();
    // Pairs each id with a colour value, not a reference into the palette. The numbers are
    // positions in the palette, so reordering its entries would silently recolour these
    // components.
    const std::pair<int, juce::Colour> ids[] = {
        { juce::ResizableWindow::backgroundColourId, p[0] },
        { juce::PopupMenu::backgroundColourId, p[3] },
        { juce::PopupMenu::textColourId, p[7] },
        { juce::PopupMenu::headerTextColourId, p[8] },
        { juce::PopupMenu::highlightedBackgroundColourId, p[10] },
        { juce::PopupMenu::highlightedTextColourId, p[12] },
        { juce::ComboBox::backgroundColourId, p[3] },
        { juce::ComboBox::textColourId, p[7] },
        { juce::ComboBox::outlineColourId, p[5] },
        { juce::ComboBox::arrowColourId, p[8] },
        { juce::Label::textColourId, p[7] },
        { juce::Label::textWhenEditingColourId, p[7] },
        { juce::TextEditor::backgroundColourId, p[3] },
        { juce::TextEditor::textColourId, p[7] },
        { juce::TextEditor::outlineColourId, p[5] },
        { juce::TextEditor::focusedOutlineColourId, p[10] },
        { juce::TextEditor::highlightColourId, p[10].withAlpha (0.4f) },
        { juce::CaretComponent::caretColourId, p[10] },
        { juce::TextButton::buttonColourId, p[22] },
        { juce::TextButton::buttonOnColourId, p[10] },
        { juce::TextButton::textColourOffId, p[24] },
        { juce::TextButton::textColourOnId, p[12] },
        { juce::ToggleButton::textColourId, p[7] },
        { juce::ToggleButton::tickColourId, p[10] },
        { juce::ToggleButton::tickDisabledColourId, p[9] },
        { juce::Slider::thumbColourId, p[10] },
        { juce::Slider::rotarySliderFillColourId, p[10] },
        { juce::Slider::rotarySliderOutlineColourId, p[5] },
        { juce::Slider::textBoxTextColourId, p[7] },
        { juce::Slider::textBoxOutlineColourId, juce::Colour (0x00000000) },
        { juce::AlertWindow::backgroundColourId, p[3] },
        { juce::AlertWindow::textColourId, p[7] },
        { juce::ScrollBar::thumbColourId, p[6] },
        { juce::ListBox::backgroundColourId, p[2] },
    };

    for (const auto& [id, colour] : ids)
        lf.setColour (id, colour);
}

// The background colour JUCE passes in is ignored, so setting buttonColourId on a single button
// does not change its face.
void BramoLookAndFeel::drawButtonBackground (juce::Graphics& g, juce::Button& button, const juce::Colour&,
                                             bool highlighted, bool down)
{
    const auto& p = palette();
    const juce::Rectangle<float> r (0.5f, 0.5f, juce::jmax (0.0f, (float) button.getWidth() - 1.0f),
                                    juce::jmax (0.0f, (float) button.getHeight() - 1.0f));
    const bool on = button.getToggleState();

    // A toggled button keeps the accent under the pointer; only an untoggled one shows the hover
    // colour. Pressing darkens whichever was chosen.
    auto fill = on ? p[pal::accent] : (highlighted ? p[pal::buttonHover] : p[pal::buttonFace]);
    if (down)
        fill = fill.darker (0.1f);

    g.setColour (fill);
    g.fillRoundedRectangle (r, 5.0f);
    g.setColour (on ? p[pal::accent].darker (0.2f) : p[pal::border]);
    g.drawRoundedRectangle (r, 5.0f, 1.0f);
}

juce::Font BramoLookAndFeel::getTextButtonFont (juce::TextButton&, int buttonHeight)
{
    // The text grows with the button up to a limit: a height of 20 gives 9, and from about 34
    // upwards it stays at 15.
    return makeFont (juce::jmin (0.45f * (float) buttonHeight, 15.0f), 1, false, 0.0f);
}

juce::Font BramoLookAndFeel::getPopupMenuFont()
{
    return makeFont (14.0f, 0, false, 0.0f);
}

void BramoLookAndFeel::drawComboBox (juce::Graphics& g, int width, int height, bool, int, int, int, int,
                                     juce::ComboBox& box)
{
    const juce::Rectangle<float> r (0.5f, 0.5f, juce::jmax (0.0f, (float) width - 1.0f),
                                    juce::jmax (0.0f, (float) height - 1.0f));
    // The fill is looked up through the box, so a colour set on one combo box is respected. The
    // outline and the chevron come from the palette and cannot be changed that way.
    g.setColour (box.findColour (juce::ComboBox::backgroundColourId));
    g.fillRoundedRectangle (r, 5.0f);
    g.setColour (pc (pal::border));
    g.drawRoundedRectangle (r, 5.0f, 1.0f);

    const float w = (float) width, h = (float) height;
    juce::Path chevron;
    // The chevron is placed from the right edge and the button rectangle JUCE passes is not used.
    // It spans w - 18 to w - 10, which positionComboBoxText has to leave free.
    chevron.startNewSubPath (w - 18.0f, h / 2.0f - 2.0f);
    chevron.lineTo (w - 14.0f, h / 2.0f + 2.0f);
    chevron.lineTo (w - 10.0f, h / 2.0f - 2.0f);
    g.setColour (pc (pal::secondaryText));
    g.strokePath (chevron, juce::PathStrokeType (1.6f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));
}

juce::Font BramoLookAndFeel::getComboBoxFont (juce::ComboBox&)
{
    return makeFont (13.0f, 0, false, 0.0f);
}

void BramoLookAndFeel::positionComboBoxText (juce::ComboBox& box, juce::Label& label)
{
    // The label ends 20 pixels before the right edge, 2 short of the chevron that drawComboBox
    // paints.
    label.setBounds (8, 1, box.getWidth() - 28, box.getHeight() - 2);
    label.setFont (getComboBoxFont (box));
}

juce::Font BramoLookAndFeel::getLabelFont (juce::Label& label)
{
    // Takes only the height from the label's own font, so a typeface or style set on the label has
    // no effect.
    return makeFont (label.getFont().getHeight(), 0, false, 0.0f);
}

void BramoLookAndFeel::drawRotarySlider (juce::Graphics& g, int x, int y, int width, int height, float pos,
                                         float startAngle, float endAngle, juce::Slider& slider)
{
    const auto& p = palette();
    const juce::Rectangle<float> bounds ((float) x + 4.0f, (float) y + 4.0f, juce::jmax (0.0f, (float) width - 8.0f),
                                         juce::jmax (0.0f, (float) height - 8.0f));
    // Half the shorter side, so the dial stays round in an oblong area. The 4 pixel margin leaves
    // room for the stroke, which reaches 1.5 beyond the radius.
    const float r = juce::jmin (bounds.getWidth(), bounds.getHeight()) / 2.0f;
    const auto c = bounds.getCentre();
    const juce::PathStrokeType stroke (3.0f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded);

    juce::Path track;
    track.addCentredArc (c.x, c.y, r, r, 0.0f, startAngle, endAngle, true);
    g.setColour (p[pal::trackOff]);
    g.strokePath (track, stroke);

    const float a = startAngle + pos * (endAngle - startAngle);
    const bool bipolar = slider.getMinimum() < 0.0 && slider.getMaximum() > 0.0;
    // A range that crosses zero fills from the middle of the travel, which is the zero of a
    // symmetric range such as -12 to 12. With angles from -2 to 2, a value of 6 has pos 0.75 and
    // fills from 0 to 1, and -6 fills from -1 to 0. Other ranges fill from the start.
    const float anchor = bipolar ? (startAngle + endAngle) / 2.0f : startAngle;
    juce::Path value;
    // Left of the middle the value's angle is the smaller one, so the two are sorted to draw the
    // arc from low to high.
    value.addCentredArc (c.x, c.y, r, r, 0.0f, juce::jmin (a, anchor), juce::jmax (a, anchor), true);
    g.setColour (p[pal::accent]);
    g.strokePath (value, stroke);

    // The knob sits 6 pixels inside the arc. A slider of 40 by 40 has a radius of 16 and a knob
    // radius of 10; a very small one gets no knob.
    const float kr = r - 6.0f;
    if (kr > 0.0f)
    {
        const auto top = p.dark ? juce::Colour (0xFF4A4A4E) : juce::Colour (0xFFFFFFFF);
        const auto bottom = p.dark ? juce::Colour (0xFF1C1C1E) : juce::Colour (0xFFCFCAC2);
        g.setGradientFill (juce::ColourGradient (top, c.x, c.y - kr, bottom, c.x, c.y + kr, false));
        g.fillEllipse (c.x - kr, c.y - kr, 2.0f * kr, 2.0f * kr);
    }

    const float d0 = 0.25f * kr, d1 = 0.9f * kr;
    g.setColour (p[pal::accent]);
    // Angles run clockwise from the top and y grows downwards, hence sine for x and minus cosine
    // for y. At angle 0 the pointer stands upright, here from 2.5 to 9 pixels off the centre.
    g.drawLine (c.x + std::sin (a) * d0, c.y - std::cos (a) * d0, c.x + std::sin (a) * d1, c.y - std::cos (a) * d1,
                2.4f);
}

void BramoLookAndFeel::drawCornerResizer (juce::Graphics& g, int w, int h, bool isMouseOver, bool isMouseDragging)
{
    g.setColour (isMouseOver || isMouseDragging ? pc (pal::accent) : pc (pal::secondaryText).withAlpha (0.8f));
    // Lays six dots in a triangle against the bottom right corner. Each i is a diagonal with i + 1
    // dots, 4.5 pixels apart, and the 1.2 moves from a dot's centre to its corner.
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j <= i; ++j)
            g.fillEllipse ((float) w - 4.0f - 4.5f * (float) j - 1.2f, (float) h - 4.0f - 4.5f * (float) (i - j) - 1.2f,
                           2.4f, 2.4f);
}

} // namespace bramo::ui
