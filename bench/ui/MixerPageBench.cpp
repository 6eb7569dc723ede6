// The main content at its design size with the mixer page shown and meters
// moving: a full repaint, and the tick with the repainting it asks for.
#include "engine/Engine.h"
#include "ui/content/Content.h"
#include "ui/pages/mixer/MixerPanel.h"
#include "ui/pages/mixer/TopBar.h"
#include "tests/support/ProcessFolders.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdlib>

using namespace bramo;

namespace
{
struct Page
{
    // Folders of the benchmark's own, so no user state is read or written.
    testsupport::ProcessFolders folders { "kalvor-page-bench" };
    juce::ScopedJuceInitialiser_GUI gui;
    std::unique_ptr<Engine> engine = std::make_unique<Engine> (Engine::DeviceTypeList {});
    std::unique_ptr<ui::Content> content = std::make_unique<ui::Content> (engine.get(), nullptr);
    juce::Image image { juce::Image::ARGB, 1654, 897, true };
    int step = 0;

    Page()
    {
        // EQ on every channel, so each strip draws a real curve.
        for (auto& s : engine->strips)
        {
            s.lowcut_hz.store (80.0f);
            s.eq_bas_db.store (4.0f);
            s.eq_orta_db.store (-3.0f);
            s.eq_tiz_db.store (2.0f);
        }
        content->setPage (ui::mixerPage);
    }

    // New peaks in every word the tick takes, different each time.
    void moveMeters()
    {
        ++step;
        for (int i = 0; i < Engine::numStrips; ++i)
        {
            const float level = 0.5f + 0.45f * std::sin (0.3f * (float) (step + i));
            auto& s = engine->strips[(size_t) i];
            s.stripMeterLeft.store (level);
            s.stripMeterRight.store (level * 0.8f);
        }
        engine->strips[0].topMeterPeak.store (0.3f + 0.2f * std::sin (0.2f * (float) step));
        engine->outputs[0].topMeterPeak.store (0.4f);
    }

    // The areas one tick repaints: the faders, the two meters, the status
    // area and the three stateful buttons.
    juce::RectangleList<int> tickAreas()
    {
        juce::RectangleList<int> areas;
        auto* panel = dynamic_cast<ui::MixerPanel*> (content->mixerPanel.get());
        for (auto* strip : panel->strips)
            areas.add (content->getLocalArea (&strip->fader, strip->fader.getLocalBounds()));
        auto* bar = dynamic_cast<ui::TopBar*> (content->topBar.get());
        for (juce::Component* c : std::initializer_list<juce::Component*> {
                 &bar->inputMeter, &bar->outputMeter, &bar->playButton, &bar->recordButton, &bar->captureButton })
            areas.add (content->getLocalArea (c, c->getLocalBounds()));
        areas.add (content->getLocalArea (bar, juce::Rectangle<int> (715, 14, 190, 126)));
        return areas;
    }
};

Page& page()
{
    static Page p;
    return p;
}

void MixerPageFullRepaint (benchmark::State& state)
{
    auto& p = page();
    for (auto _ : state)
    {
        p.moveMeters();
        p.content->runTick();
        juce::Graphics g (p.image);
        p.content->paintEntireComponent (g, true);
        benchmark::DoNotOptimize (p.image.getPixelAt (700, 400));
    }
}
BENCHMARK (MixerPageFullRepaint)->Unit (benchmark::kMillisecond)->Repetitions (5)->ReportAggregatesOnly (true);

void MixerPageTickWithItsRepaint (benchmark::State& state)
{
    auto& p = page();
    const auto areas = p.tickAreas();
    for (auto _ : state)
    {
        p.moveMeters();
        p.content->runTick();
        juce::Graphics g (p.image);
        g.reduceClipRegion (areas);
        p.content->paintEntireComponent (g, true);
        benchmark::DoNotOptimize (p.image.getPixelAt (700, 400));
    }
}
BENCHMARK (MixerPageTickWithItsRepaint)->Unit (benchmark::kMillisecond)->Repetitions (5)->ReportAggregatesOnly (true);

void MixerPageTickAlone (benchmark::State& state)
{
    auto& p = page();
    for (auto _ : state)
    {
        p.moveMeters();
        p.content->runTick();
    }
}
BENCHMARK (MixerPageTickAlone)->Unit (benchmark::kMicrosecond)->Repetitions (5)->ReportAggregatesOnly (true);
} // namespace
