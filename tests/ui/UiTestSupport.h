#pragma once

#include "ui/widgets/Palette.h"
#include "ui/widgets/ShownKey.h"

#include "tests/support/AskedRepaints.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <gtest/gtest.h>

#include <utility>
#include <vector>

namespace bramo::ui::test
{

// Every repaint a component is asked for.
using RepaintLog = testsupport::AskedRepaints;

// Attaches a log to a visible component and takes it off again at the end.
struct Watched
{
    // Paints are not held while it watches (a content ticked off screen holds them).
    explicit Watched (juce::Component& c) : component (c), wasHeld (std::exchange (TickPaints::held, false))
    {
        component.setVisible (true);
        log = new RepaintLog();
        component.setCachedComponentImage (log); // owned by the component
        log->areas.clear();
    }
    ~Watched()
    {
        component.setCachedComponentImage (nullptr);
        TickPaints::held = wasHeld;
    }

    // The areas asked for since the last take.
    std::vector<juce::Rectangle<int>> take() { return std::exchange (log->areas, {}); }

    size_t takeCount()
    {
        const auto n = log->areas.size();
        log->areas.clear();
        return n;
    }

    juce::Component& component;
    const bool wasHeld;
    RepaintLog* log = nullptr;
};

// Holds the tick's repaints, as a minimised window does.
struct HeldPaints
{
    HeldPaints() : was (std::exchange (TickPaints::held, true)) {}
    ~HeldPaints() { TickPaints::held = was; }
    const bool was;
};

// A palette whose 38 colours are all different, so a sampled pixel names its role.
Palette distinctPalette (bool dark = true);

// Installs a palette for one test and puts the previous one back afterwards.
class PaletteScope
{
public:
    explicit PaletteScope (const Palette& p) : saved (palette()) { palette() = p; }
    ~PaletteScope() { palette() = saved; }

private:
    Palette saved;
};

// Fixture: every widget test paints with the distinct palette.
class WidgetTest : public ::testing::Test
{
protected:
    PaletteScope scope { distinctPalette() };
};

// The suites, one per unit under test, all painting with the distinct palette.
class AcilirTest : public WidgetTest
{};
class BasiliDugmeTest : public WidgetTest
{};
class BramoLookAndFeelTest : public WidgetTest
{};
class DugmeTest : public WidgetTest
{};
class FaderTest : public WidgetTest
{};
class FlatButtonTest : public WidgetTest
{};
class HazirKartTest : public WidgetTest
{};
class IconsTest : public WidgetTest
{};
class KaydiriciTest : public WidgetTest
{};
class KnobTest : public WidgetTest
{};
class PaintRoutinesTest : public WidgetTest
{};
class SegmentTest : public WidgetTest
{};
class SistemPenceresiTest : public WidgetTest
{};
class ToggleSwitchTest : public WidgetTest
{};
class VuMeterTest : public WidgetTest
{};

// A mouse event on a component at a point, pressed at `down` (default: the same point).
juce::MouseEvent mouseAt (juce::Component& c, juce::Point<float> position, juce::ModifierKeys mods = {},
                          std::optional<juce::Point<float>> down = {});

// The component painted into a transparent ARGB image of its size.
juce::Image render (juce::Component& c);
// The component painted at a pixel scale into an image of its scaled size.
juce::Image renderAt (juce::Component& c, float scale);

// An image of a size with a paint function run on it.
juce::Image paintInto (int w, int h, const std::function<void (juce::Graphics&)>& paint);

// Pixel colour as ARGB.
juce::uint32 argb (const juce::Image& image, int x, int y);

// How many pixels of a rectangle have exactly this colour.
int countColour (const juce::Image& image, juce::Colour colour, juce::Rectangle<int> area = {});

// Whether any pixel outside the rectangle is not fully transparent.
bool paintedOutside (const juce::Image& image, juce::Rectangle<int> area);

// Whether any pixel inside the rectangle is not fully transparent.
bool paintedInside (const juce::Image& image, juce::Rectangle<int> area);

// Colour closeness per channel.
bool near (juce::Colour a, juce::Colour b, int tolerance = 2);

} // namespace bramo::ui::test
