/*
 * Gives the UI tests a running JUCE GUI, a palette of telling colours, hand-made mouse events, and
 * helpers that paint into images and examine the pixels. The images from render, renderAt and
 * paintInto start fully transparent, so any alpha above zero means that something was painted
 * there; paintedInside and paintedOutside rely on this. Apart from the GUI initialiser, nothing is
 * kept here between calls.
 */
#include "UiTestSupport.h"

#include <cmath>

namespace bramo::ui::test
{

namespace
{
// One GUI initialiser for the whole test process.
class JuceEnvironment : public ::testing::Environment
{
public:
    void SetUp() override { gui = std::make_unique<juce::ScopedJuceInitialiser_GUI>(); }
    // The GUI is shut down here, after the last test, and not left to the destruction of static
    // objects.
    void TearDown() override { gui.reset(); }

private:
    std::unique_ptr<juce::ScopedJuceInitialiser_GUI> gui;
};

// Registered during static initialisation, ahead of the test run. GoogleTest owns the object and
// deletes it.
[[maybe_unused]] auto* const environment = ::testing::AddGlobalTestEnvironment (new JuceEnvironment);
} // namespace

Palette distinctPalette (bool dark)
{
    Palette p;
    // Red alone tells the roles apart and fits its byte up to index 39. Index 37, for example,
    // gives 242, 65 and 2479 % 256 = 175.
    for (int i = 0; i < Palette::numColours; ++i)
        p[i] = juce::Colour ((juce::uint8) (20 + i * 6), (juce::uint8) (250 - i * 5), (juce::uint8) ((i * 67) % 256));
    p.dark = dark ? 1 : 0;
    return p;
}

juce::MouseEvent mouseAt (juce::Component& c, juce::Point<float> position, juce::ModifierKeys mods,
                          std::optional<juce::Point<float>> down)
{
    // The event and its press share one time, with a click count of one and no drag flagged.
    const auto now = juce::Time::getCurrentTime();
    return juce::MouseEvent (juce::Desktop::getInstance().getMainMouseSource(), position, mods,
                             juce::MouseInputSource::defaultPressure, 0.0f, 0.0f, 0.0f, 0.0f, &c, &c, now,
                             down.value_or (position), now, 1, false);
}

juce::Image render (juce::Component& c)
{
    juce::Image image (juce::Image::ARGB, c.getWidth(), c.getHeight(), true);
    juce::Graphics g (image);
    c.paintEntireComponent (g, true);
    return image;
}

juce::Image renderAt (juce::Component& c, float scale)
{
    // Rounding up keeps a partly covered last column: 1517 units at 0.9 are 1365.3, so the image
    // is 1366 wide.
    juce::Image image (juce::Image::ARGB, (int) std::ceil ((float) c.getWidth() * scale),
                       (int) std::ceil ((float) c.getHeight() * scale), true);
    juce::Graphics g (image);
    g.addTransform (juce::AffineTransform::scale (scale));
    c.paintEntireComponent (g, true);
    return image;
}

juce::Image paintInto (int w, int h, const std::function<void (juce::Graphics&)>& paint)
{
    juce::Image image (juce::Image::ARGB, w, h, true);
    juce::Graphics g (image);
    paint (g);
    return image;
}

juce::uint32 argb (const juce::Image& image, int x, int y)
{
    return image.getPixelAt (x, y).getARGB();
}

int countColour (const juce::Image& image, juce::Colour colour, juce::Rectangle<int> area)
{
    // An empty area stands for the whole image, so it never counts as zero pixels.
    if (area.isEmpty())
        area = image.getBounds();
    int n = 0;
    for (int y = area.getY(); y < area.getBottom(); ++y)
        for (int x = area.getX(); x < area.getRight(); ++x)
            if (image.getPixelAt (x, y) == colour)
                ++n;
    return n;
}

bool paintedOutside (const juce::Image& image, juce::Rectangle<int> area)
{
    for (int y = 0; y < image.getHeight(); ++y)
        for (int x = 0; x < image.getWidth(); ++x)
            if (! area.contains (x, y) && image.getPixelAt (x, y).getAlpha() != 0)
                return true;
    return false;
}

bool paintedInside (const juce::Image& image, juce::Rectangle<int> area)
{
    for (int y = area.getY(); y < area.getBottom(); ++y)
        for (int x = area.getX(); x < area.getRight(); ++x)
            if (image.getPixelAt (x, y).getAlpha() != 0)
                return true;
    return false;
}

bool near (juce::Colour a, juce::Colour b, int t)
{
    return std::abs (a.getRed() - b.getRed()) <= t && std::abs (a.getGreen() - b.getGreen()) <= t
           && std::abs (a.getBlue() - b.getBlue()) <= t && std::abs (a.getAlpha() - b.getAlpha()) <= t;
}

} // namespace bramo::ui::test
