// The window-sized dim and a card-sized translucent image, drawn by the
// renderer and by the fast fills side by side, in both buffer layouts.
#include "ui/widgets/TranslucentFill.h"

#include <benchmark/benchmark.h>

namespace
{
constexpr int W = 1654, H = 897;

// Argument 0 gives RGB and 1 gives ARGB. label() reads the argument the same way, so the two must
// change together.
juce::Image::PixelFormat formatOf (const benchmark::State& state)
{
    return state.range (0) == 0 ? juce::Image::RGB : juce::Image::ARGB;
}

void label (benchmark::State& state)
{
    state.SetLabel (state.range (0) == 0 ? "RGB" : "ARGB");
}

void BM_DimByRenderer (benchmark::State& state)
{
    // The target and its Graphics are built before the loop, so the timing leaves them out. The
    // image is not cleared between passes, so each fill blends over the result of the one before.
    juce::Image image (formatOf (state), W, H, true);
    juce::Graphics g (image);
    for (auto _ : state)
    {
        g.setColour (juce::Colours::black.withAlpha (0.38f));
        g.fillRect (0, 0, W, H);
    }
    label (state);
}

void BM_DimFast (benchmark::State& state)
{
    juce::Image image (formatOf (state), W, H, true);
    juce::Graphics g (image);
    for (auto _ : state)
        bramo::ui::fillTranslucent (g, juce::Rectangle<int> (0, 0, W, H), juce::Colours::black.withAlpha (0.38f));
    label (state);
}

juce::Image card()
{
    juce::Image picture (juce::Image::ARGB, 1004, 724, true);
    juce::Graphics g (picture);
    g.setColour (juce::Colours::darkgrey);
    // The shape spans 2 to 1002 across and 2 to 722 down, which leaves a clear border of two
    // pixels and clear corners: the blend meets transparent, edge and opaque pixels.
    g.fillRoundedRectangle (2.0f, 2.0f, 1000.0f, 720.0f, 14.0f);
    return picture;
}

void BM_CardImageByRenderer (benchmark::State& state)
{
    juce::Image image (formatOf (state), W, H, true);
    const auto picture = card();
    juce::Graphics g (image);
    // At (325, 86) the card ends at x 1329 and y 810, inside the target, so nothing is clipped.
    for (auto _ : state)
        g.drawImageAt (picture, 325, 86);
    label (state);
}

void BM_CardImageFast (benchmark::State& state)
{
    juce::Image image (formatOf (state), W, H, true);
    const auto picture = card();
    juce::Graphics g (image);
    for (auto _ : state)
        bramo::ui::drawImageBlended (g, picture, 325, 86);
    label (state);
}
} // namespace

BENCHMARK (BM_DimByRenderer)->Arg (0)->Arg (1)->Unit (benchmark::kMicrosecond);
BENCHMARK (BM_DimFast)->Arg (0)->Arg (1)->Unit (benchmark::kMicrosecond);
BENCHMARK (BM_CardImageByRenderer)->Arg (0)->Arg (1)->Unit (benchmark::kMicrosecond);
BENCHMARK (BM_CardImageFast)->Arg (0)->Arg (1)->Unit (benchmark::kMicrosecond);
