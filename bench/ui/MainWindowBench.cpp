// The main window at its design size 1654 × 897, painted whole with each page
// and each overlay showing (run under a display, e.g. xvfb-run), and the
// slowest single component of all those views. Goal: every figure under 8 ms
// median on a loaded machine.
//
// KALVOR_BENCH_BREAKDOWN=N also prints the N slowest components' own
// paint times, the quickest way to see where a repaint goes.
// KALVOR_BENCH_PNG=folder writes each view's repaint there as a PNG, to
// compare the look before and after a change. KALVOR_BENCH_WIDTH=w paints
// the window at that width instead (the content scaled, as the program does
// for any width but the design's; a first start opens at 0.9 of it or less).
#include "MainComponent.h"

#include "engine/DeviceNames.h"
#include "ui/overlays/Bildirim.h"
#include "ui/content/ContentParts.h"
#include "ui/overlays/KurulumRehberi.h"
#include "ui/overlays/RehberTuru.h"
#include "ui/overlays/SistemPenceresi.h"
#include "tests/support/ProcessFolders.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <iostream>
#include <map>
#include <typeinfo>

using namespace bramo;

namespace
{
enum View
{
    mixerView,
    effectsView,
    midiView,
    settingsView,
    spatialView,
    guideView,
    tourView,
    learnView,
    dialogView,
    noticeView,
    numViews
};

const char* const viewNames[numViews] = { "mixer", "effects", "midi",          "settings", "spatial",
                                          "guide", "tour",    "learn_overlay", "dialog",   "notice" };

// The window's size: the design size, or the width asked for with the height in proportion.
juce::Point<int> windowSize()
{
    const char* width = std::getenv ("KALVOR_BENCH_WIDTH");
    const int w = width != nullptr ? juce::jlimit (400, 4000, std::atoi (width)) : 1654;
    return { w, juce::roundToInt (897.0 * w / 1654.0) };
}

struct Window
{
    // Folders of the benchmark's own, so no user state is read or written.
    testsupport::ProcessFolders folders { "kalvor-window-bench" };
    juce::ScopedJuceInitialiser_GUI gui;
    std::unique_ptr<ui::MainComponent> main;
    // The window's back buffer: an opaque window's is RGB, three bytes a
    // pixel (KALVOR_BENCH_ARGB=1 paints into ARGB instead).
    juce::Image image { std::getenv ("KALVOR_BENCH_ARGB") != nullptr ? juce::Image::ARGB : juce::Image::RGB,
                        windowSize().x, windowSize().y, true };
    std::unique_ptr<ui::SistemPenceresi> dialog;
    double now = 1000.0;
    double noticeNow = 0.0;
    int step = 0;

    Window()
    {
        main = std::make_unique<ui::MainComponent>();
        main->setSize (windowSize().x, windowSize().y);
        auto& e = main->engine;
        // EQ on every channel, so each strip draws a real curve.
        for (auto& s : e.strips)
        {
            s.lowcut_hz.store (80.0f);
            s.eq_bas_db.store (4.0f);
            s.eq_orta_db.store (-3.0f);
            s.eq_tiz_db.store (2.0f);
        }
        content().clock = [this] { return now; };

        dialog = std::make_unique<ui::SistemPenceresi> ("Aktar", bramo::fromUtf8 ("Vazgeç"));
        dialog->title = bramo::fromUtf8 ("Voicemeeter ayarları bulundu");
        dialog->message =
            bramo::fromUtf8 ("Son kaydedilen Voicemeeter ayarların bu mikserin kanallarına aktarılabilir.");
        dialog->listCaption = bramo::fromUtf8 ("AKTARILACAKLAR");
        dialog->listItems = { bramo::fromUtf8 ("Kanal adları"), bramo::fromUtf8 ("Seviyeler ve sessiz"),
                              bramo::fromUtf8 ("Çıkış yönlendirmesi") };
        content().addChildComponent (*dialog);
        dialog->setBounds (content().getLocalBounds());
    }

    ui::Content& content() { return *main->content; }

    void hideOverlays()
    {
        auto& c = content();
        for (auto* o : { c.setupGuide.get(), c.tour.get(), c.learnOverlay.get(), c.notice.get() })
            o->setVisible (false);
        if (auto* guide = dynamic_cast<ui::KurulumRehberi*> (c.setupGuide.get()))
            guide->stopTimer();
        dialog->setVisible (false);
    }

    void show (int view)
    {
        auto& c = content();
        hideOverlays();
        switch (view)
        {
            case guideView:
                c.openSetupGuide();
                if (auto* guide = dynamic_cast<ui::KurulumRehberi*> (c.setupGuide.get()))
                {
                    guide->stopTimer();
                    guide->goToStep (1);
                }
                break;
            case tourView:
                c.setPage (ui::mixerPage);
                if (auto* tour = dynamic_cast<ui::RehberTuru*> (c.tour.get()))
                {
                    tour->steps = { { { 137, 157, 1000, 740 },
                                      bramo::fromUtf8 ("Kanallar"),
                                      bramo::fromUtf8 ("Her sütun bir ses kaynağı: seviye, sessiz ve yönlendirme.") } };
                    tour->index = 0;
                    tour->setVisible (true);
                    tour->toFront (false);
                    tour->layoutStep();
                }
                break;
            case learnView:
                c.setPage (ui::mixerPage);
                if (const auto& enter = ui::contentParts().enterLearnMode)
                    enter (c);
                break;
            case dialogView:
                c.setPage (ui::mixerPage);
                dialog->setVisible (true);
                dialog->toFront (false);
                break;
            case noticeView:
                c.setPage (ui::mixerPage);
                if (auto* toast = dynamic_cast<ui::Bildirim*> (c.notice.get()))
                {
                    // Its own clock, so it stays fully faded in however long the run.
                    noticeNow = now;
                    toast->clock = [this] { return noticeNow; };
                    toast->show (bramo::fromUtf8 ("Son anlar kaydediliyor…"), false);
                    noticeNow += 1000.0;
                }
                break;
            default: c.setPage (view); break;
        }
        for (int i = 0; i < 4; ++i)
            tick();
    }

    // New peaks in every word the tick takes, different each time, then the tick.
    void tick()
    {
        ++step;
        auto& e = main->engine;
        for (int i = 0; i < Engine::numStrips; ++i)
        {
            const float level = 0.5f + 0.45f * std::sin (0.3f * (float) (step + i));
            auto& s = e.strips[(size_t) i];
            s.stripMeterLeft.store (level);
            s.stripMeterRight.store (level * 0.8f);
            s.preFxPeak.store (level * 0.7f);
            s.postFxPeak.store (level);
        }
        e.strips[0].topMeterPeak.store (0.3f + 0.2f * std::sin (0.2f * (float) step));
        e.outputs[0].topMeterPeak.store (0.4f);
        now += 33.0;
        content().runTick();
    }

    void paintWhole()
    {
        juce::Graphics g (image);
        main->paintEntireComponent (g, true);
    }
};

Window& window()
{
    static Window w;
    return w;
}

void MainWindowFullRepaint (benchmark::State& state)
{
    auto& w = window();
    w.show ((int) state.range (0));
    w.paintWhole(); // the first paint fills the caches of glyphs and images
    for (auto _ : state)
    {
        w.tick();
        w.paintWhole();
        benchmark::DoNotOptimize (w.image.getPixelAt (700, 400));
    }
    state.SetLabel (viewNames[state.range (0)]);
    if (const char* folder = std::getenv ("KALVOR_BENCH_PNG"))
    {
        w.step = 500; // the same meters in every run
        w.tick();
        w.paintWhole();
        const auto file = juce::File (folder).getChildFile (juce::String (viewNames[state.range (0)]) + ".png");
        file.deleteFile();
        juce::FileOutputStream out (file);
        juce::PNGImageFormat().writeImageToStream (w.image, out);
    }
}
BENCHMARK (MainWindowFullRepaint)
    ->DenseRange (0, numViews - 1)
    ->Unit (benchmark::kMillisecond)
    ->Repetitions (5)
    ->ReportAggregatesOnly (true);

// Every visible component of every view painted on its own (its paint and
// paintOverChildren, without its children), a few times each; the figure is
// the median of the slowest one, which the label names.
void SlowestComponentPaint (benchmark::State& state)
{
    auto& w = window();
    std::map<std::string, std::vector<double>> times;
    std::map<std::string, std::vector<double>> all;

    for (auto _ : state)
    {
        for (int view = 0; view < numViews; ++view)
        {
            w.show (view);
            std::function<void (juce::Component&, const std::string&)> visit =
                [&] (juce::Component& c, const std::string& where) {
                if (! c.isVisible() || c.getWidth() <= 0 || c.getHeight() <= 0)
                    return;
                const auto name = where + typeid (c).name() + " " + c.getBounds().toString().toStdString();
                juce::Image image (juce::Image::ARGB, c.getWidth(), c.getHeight(), true);
                {
                    juce::Graphics g (image);
                    c.paint (g); // the first paint fills the caches
                    c.paintOverChildren (g);
                }
                image.clear (image.getBounds());
                juce::Graphics g (image);
                const auto t0 = juce::Time::getHighResolutionTicks();
                c.paint (g);
                c.paintOverChildren (g);
                const auto t = juce::Time::highResolutionTicksToSeconds (juce::Time::getHighResolutionTicks() - t0);
                all[name].push_back (t);
                for (auto* child : c.getChildren())
                    visit (*child, where);
            };
            visit (w.content(), std::string (viewNames[view]) + ": ");
        }
    }

    std::vector<std::pair<double, std::string>> medians;
    for (auto& [name, t] : all)
    {
        std::nth_element (t.begin(), t.begin() + (std::ptrdiff_t) (t.size() / 2), t.end());
        medians.emplace_back (t[t.size() / 2], name);
    }
    std::sort (medians.rbegin(), medians.rend());
    if (medians.empty())
        return;
    state.counters["slowest_ms"] = 1e3 * medians.front().first;
    state.SetLabel (medians.front().second);
    if (std::getenv ("KALVOR_BENCH_BREAKDOWN") != nullptr)
        for (size_t i = 0;
             i < std::min<size_t> ((size_t) std::atoi (std::getenv ("KALVOR_BENCH_BREAKDOWN")), medians.size()); ++i)
            std::cerr << 1e3 * medians[i].first << " ms  " << medians[i].second << "\n";
}
BENCHMARK (SlowestComponentPaint)->Unit (benchmark::kMillisecond)->Iterations (5);
} // namespace
