// Paint times of the widget sheet's column (run under a display, e.g. xvfb-run):
// the whole column, the column without its dialog, the dialog alone, and the
// slowest single component. Each figure is one full paint into an image.

#include "ThemeColumn.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <map>
#include <memory>
#include <vector>

using namespace widgetsheet;

namespace
{
struct Sheet
{
    juce::ScopedJuceInitialiser_GUI gui;
    BramoLookAndFeel lookAndFeel;
    std::unique_ptr<ThemeColumn> column;

    Sheet()
    {
        palette() = makePalette (0);
        column = std::make_unique<ThemeColumn> ("Kalvor");
        column->setLookAndFeel (&lookAndFeel);
    }
    ~Sheet() { column->setLookAndFeel (nullptr); }
};

Sheet& sheet()
{
    static Sheet s;
    return s;
}

void paintInto (juce::Component& c, juce::Image& image)
{
    image.clear (image.getBounds());
    juce::Graphics g (image);
    c.paintEntireComponent (g, true);
}

void paintRepeatedly (benchmark::State& state, juce::Component& c)
{
    juce::Image image (juce::Image::ARGB, c.getWidth(), c.getHeight(), true);
    paintInto (c, image); // the first paint fills the caches of glyphs and shadows
    for (auto _ : state)
    {
        paintInto (c, image);
        benchmark::DoNotOptimize (image.getPixelAt (0, 0));
    }
}

void BM_ColumnPaint (benchmark::State& state)
{
    auto& column = *sheet().column;
    column.getDialog().setVisible (true);
    paintRepeatedly (state, column);
}

void BM_ColumnPaintWithoutDialog (benchmark::State& state)
{
    auto& column = *sheet().column;
    column.getDialog().setVisible (false);
    paintRepeatedly (state, column);
    column.getDialog().setVisible (true);
}

void BM_DialogPaint (benchmark::State& state)
{
    paintRepeatedly (state, sheet().column->getDialog());
}

// Every child of the column painted in turn; the figure is the median of the
// slowest one, which the label names.
void BM_SlowestComponentPaint (benchmark::State& state)
{
    auto& column = *sheet().column;
    column.getDialog().setVisible (true);
    std::vector<juce::Image> images;
    for (auto* child : column.getChildren())
        images.emplace_back (juce::Image::ARGB, std::max (child->getWidth(), 1), std::max (child->getHeight(), 1),
                             true);
    std::vector<std::vector<double>> times (images.size());
    for (auto _ : state)
        for (size_t i = 0; i < images.size(); ++i)
        {
            const auto t0 = juce::Time::getHighResolutionTicks();
            paintInto (*column.getChildComponent ((int) i), images[i]);
            times[i].push_back (juce::Time::highResolutionTicksToSeconds (juce::Time::getHighResolutionTicks() - t0));
        }
    double slowest = 0.0;
    juce::String name;
    for (size_t i = 0; i < times.size(); ++i)
    {
        auto t = times[i];
        if (t.empty())
            continue;
        std::nth_element (t.begin(), t.begin() + (std::ptrdiff_t) (t.size() / 2), t.end());
        if (t[t.size() / 2] > slowest)
        {
            slowest = t[t.size() / 2];
            name = typeid (*column.getChildComponent ((int) i)).name();
        }
    }
    state.counters["slowest_ms"] = 1e3 * slowest;
    state.SetLabel (name.toStdString());
}
} // namespace

BENCHMARK (BM_ColumnPaint)->Unit (benchmark::kMillisecond);
BENCHMARK (BM_ColumnPaintWithoutDialog)->Unit (benchmark::kMillisecond);
BENCHMARK (BM_DialogPaint)->Unit (benchmark::kMillisecond);
BENCHMARK (BM_SlowestComponentPaint)->Unit (benchmark::kMillisecond);
