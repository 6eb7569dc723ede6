// The effects page per frame: the spectrum's analysis of the newest 4096 ring
// samples, and a full repaint of the page at 1517 × 740 with a shaped channel,
// a hovered handle and moving meters. Goal: together under 4 ms median.
// BM_TickFrame paints what one tick of moving meters asks for, as the window does;
// BM_TickFrameSweep the same under the whole-program bench's signal.
#include "app/AppState.h"
#include "engine/Engine.h"
#include "ui/pages/effects/FxPage.h"
#include "ui/widgets/Palette.h"

#include "tests/support/AskedRepaints.h"

#include <benchmark/benchmark.h>

#include <cmath>

using namespace bramo;

namespace
{
// Overwrites the whole ring with a 180 Hz tone and its harmonics up to the twelfth (2160 Hz), each
// at 0.2 / h, so the sum stays below about 0.62. Each step of n shifts the start by 1600 samples,
// one thirtieth of a second at 48 kHz.
void fillRing (Engine& engine, int n)
{
    for (int i = 0; i < Engine::spectrumSize; ++i)
    {
        const double t = (i + n * 1600) / 48000.0;
        double v = 0.0;
        for (int h = 1; h <= 12; ++h)
            v += 0.2 / h * std::sin (2.0 * juce::MathConstants<double>::pi * 180.0 * h * t);
        engine.spectrumRing[(size_t) i] = (float) v;
    }
}

// The members are built in the order declared and destroyed in reverse: JUCE's GUI must be up
// before the page exists, and the page points to state, which points to engine. Moving a member
// can leave one of those pointers dangling during teardown.
struct Fixture
{
    Fixture()
    {
        page.setBounds (0, 0, 1517, 740);
        page.pageShown();
        // The preset goes first, so whatever it writes to the strip, the limiter switch and the
        // readings set below stand.
        ui::FxPage::applyPreset (engine.strips[0], ui::FxPage::presets()[2]);
        engine.strips[0].lim_acik = 1;
        engine.strips[0].limiterReductionDb = 3.0f;
        engine.strips[0].compReductionDb = 5.0f;
        engine.strips[0].dynamicsLevelDb = -15.0f;
        page.hoverHandle = 2;
        page.refresh();
        fillRing (engine, 0);
        engine.spectrumWritePos = 8192;
    }

    // One tick's worth of change: v swings between 0.05 and 0.95 and repeats about every 63 calls.
    // The ring is not refilled; only the write position moves on by 1600, so the analysis window
    // slides over the samples already there.
    void meters (int n)
    {
        const float v = 0.5f + 0.45f * std::sin (0.1f * (float) n);
        for (auto& s : engine.strips)
        {
            s.stripMeterLeft = v;
            s.preFxPeak = v * 0.7f;
            s.postFxPeak = v;
        }
        engine.spectrumWritePos += 1600;
    }

    juce::ScopedJuceInitialiser_GUI gui;
    Engine engine;
    ui::AppState state { &engine };
    ui::FxPage page { &state };
    juce::Image image { juce::Image::ARGB, 1517, 740, true };
};

void BM_SpectrumAnalysis (benchmark::State& state)
{
    Fixture f;
    int n = 0;
    for (auto _ : state)
    {
        f.meters (n++);
        f.page.updateSpectrum (1.0f / 30.0f);
        benchmark::DoNotOptimize (f.page.spectrumDb.data());
    }
}

void BM_FullRepaint (benchmark::State& state)
{
    Fixture f;
    // Twenty steps of 1/30 s, about 0.67 s, are run before timing; the loop then repaints a
    // spectrum that no longer changes.
    for (int i = 0; i < 20; ++i)
        f.page.updateSpectrum (1.0f / 30.0f);
    for (auto _ : state)
    {
        juce::Graphics g (f.image);
        f.page.paintEntireComponent (g, false);
    }
}

// One shown frame: the tick's meter and spectrum update, then the page painted whole.
void BM_Frame (benchmark::State& state)
{
    Fixture f;
    int n = 0;
    for (auto _ : state)
    {
        f.meters (n++);
        f.page.updateMeters (1.0f / 30.0f);
        juce::Graphics g (f.image);
        f.page.paintEntireComponent (g, false);
    }
}

// One tick under a moving signal, then the page painted within what it asked for.
void BM_TickFrame (benchmark::State& state)
{
    Fixture f;
    // Undoes the handle hover set by the fixture.
    f.page.hoverHandle = -1;
    // JUCE drops repaint requests of an invisible component, so without this the recorder below
    // would hear nothing.
    f.page.setVisible (true);
    // The page owns the recorder once it is set, so this pointer is valid only until another image
    // is set.
    auto* areas = new testsupport::AskedRepaints();
    f.page.setCachedComponentImage (areas);
    int n = 0;
    double painted = 0.0;
    for (auto _ : state)
    {
        f.meters (n++);
        f.engine.strips[0].dynamicsLevelDb = -30.0f + 10.0f * std::sin (0.1f * (float) n);
        // Cleared just before the update, so the region holds this tick's requests alone; setting
        // the recorder had itself asked for the whole page.
        areas->areas.clear();
        f.page.updateMeters (1.0f / 30.0f);
        const auto region = areas->region (f.page.getLocalBounds());
        for (const auto& r : region)
            painted += (double) r.getWidth() * r.getHeight();
        // A tick that asked for nothing paints nothing, but still counts as an iteration and pulls
        // the average of painted pixels down.
        if (region.isEmpty())
            continue;
        juce::Graphics g (f.image);
        g.reduceClipRegion (region);
        f.page.paintEntireComponent (g, false);
    }
    // Mean pixels asked for per tick, at most 1517 × 740 = 1,122,580 if the whole page is asked
    // for once; jmax keeps the divisor from being zero.
    state.counters["painted_px"] = painted / (double) juce::jmax ((int64_t) 1, (int64_t) state.iterations());
    f.page.setCachedComponentImage (nullptr);
}

// The program bench's signal: 440 Hz left and 660 Hz right, their level
// sweeping up and down at 0.7 Hz, on a channel without effects; a tick's
// worth (1600 frames) each frame.
void fillSweep (Engine& engine, std::uint32_t from, int frames)
{
    for (int i = 0; i < frames; ++i)
    {
        // Time comes from the absolute position, not from i, so a call starting at 8192 continues
        // the wave where the one before it ended.
        const double t = (double) (from + (std::uint32_t) i) / 48000.0;
        // The level runs from 0.05 to 0.5, one cycle taking about 43 ticks.
        const double level = 0.05 + 0.45 * (0.5 + 0.5 * std::sin (2.0 * juce::MathConstants<double>::pi * 0.7 * t));
        const double l = level * std::sin (2.0 * juce::MathConstants<double>::pi * 440.0 * t);
        const double r = level * std::sin (2.0 * juce::MathConstants<double>::pi * 660.0 * t);
        // The mask wraps the position into the ring, which works only while spectrumSize is a
        // power of two.
        engine.spectrumRing[(size_t) ((from + (std::uint32_t) i) & (Engine::spectrumSize - 1))] =
            (float) ((l + r) * 0.5);
    }
}

void BM_TickFrameSweep (benchmark::State& state)
{
    juce::ScopedJuceInitialiser_GUI gui;
    Engine engine;
    ui::AppState appState { &engine };
    ui::FxPage page { &appState };
    juce::Image image { juce::Image::ARGB, 1517, 740, true };
    page.setBounds (0, 0, 1517, 740);
    page.pageShown();
    page.setVisible (true);
    auto* areas = new testsupport::AskedRepaints();
    page.setCachedComponentImage (areas);
    std::uint32_t pos = 0;
    // Gives the first analysis a past to read: 8192 samples, twice the 4096 it takes.
    fillSweep (engine, pos, 8192);
    pos += 8192;
    double painted = 0.0;
    for (auto _ : state)
    {
        fillSweep (engine, pos, 1600);
        pos += 1600;
        // Published after the samples are written, so the newest ones are in place when
        // updateMeters runs.
        engine.spectrumWritePos = (std::int32_t) pos;
        for (auto& s : engine.strips)
            s.stripMeterLeft = s.preFxPeak = s.postFxPeak = 0.3f;
        areas->areas.clear();
        page.updateMeters (1.0f / 30.0f);
        const auto region = areas->region (page.getLocalBounds());
        for (const auto& r : region)
            painted += (double) r.getWidth() * r.getHeight();
        if (region.isEmpty())
            continue;
        juce::Graphics g (image);
        g.reduceClipRegion (region);
        page.paintEntireComponent (g, false);
    }
    state.counters["painted_px"] = painted / (double) juce::jmax ((int64_t) 1, (int64_t) state.iterations());
    page.setCachedComponentImage (nullptr);
}
} // namespace

BENCHMARK (BM_SpectrumAnalysis)->Unit (benchmark::kMicrosecond)->Repetitions (5)->ReportAggregatesOnly (true);
BENCHMARK (BM_FullRepaint)->Unit (benchmark::kMicrosecond)->Repetitions (5)->ReportAggregatesOnly (true);
BENCHMARK (BM_TickFrame)->Unit (benchmark::kMicrosecond)->Repetitions (5)->ReportAggregatesOnly (true);
BENCHMARK (BM_TickFrameSweep)->Unit (benchmark::kMicrosecond)->Repetitions (5)->ReportAggregatesOnly (true);
BENCHMARK (BM_Frame)->Unit (benchmark::kMicrosecond)->Repetitions (5)->ReportAggregatesOnly (true);
