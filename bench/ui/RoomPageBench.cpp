// The 3-D room page's 33 ms tick and the paint of what it asked for, at the
// content's scale in a window smaller than the design (0.9) and at 1:
// silence, a steady tone on four channels, levels moving on all eight, and
// the program bench's swelling tone on five.
// Goal: a fraction of a percent of a core (33 ms a tick).
#include "app/AppState.h"
#include "engine/Engine.h"
#include "ui/pages/room/UzamsalSayfa.h"
#include "ui/widgets/ShownKey.h"

#include "tests/support/AskedRepaints.h"

#include "tests/support/ProcessFolders.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

using namespace bramo;

namespace
{

void BM_RoomTick (benchmark::State& state)
{
    testsupport::ProcessFolders folders { "kalvor-room-bench" };
    const int sound = (int) state.range (0);
    const float scale = (float) state.range (1) / 100.0f;
    juce::ScopedJuceInitialiser_GUI gui;
    {
        Engine engine;
        ui::AppState appState (&engine);
        for (size_t c = 0; c < 8; ++c)
        {
            appState.trackNames[c] = "Kanal " + juce::String ((int) c + 1);
            engine.setup.sources[c] = { "Application", "Uygulama " + juce::String ((int) c + 1), 0, true, -1 };
        }
        engine.spatializer.enabled = true;
        engine.spatializer.applyPreset (0);

        ui::UzamsalSayfa page (&appState);
        page.setBounds (0, 0, 1517, 740);
        page.setVisible (true);
        page.stopTimer(); // ticked here
        double now = 1000.0;
        page.clock = [&] { return now; };
        auto* asked = new testsupport::AskedRepaints();
        page.setCachedComponentImage (asked); // owned by the page
        asked->areas.clear();
        ui::TickPaints::held = false;

        juce::Image window (juce::Image::RGB, (int) std::ceil (1517.0f * scale), (int) std::ceil (740.0f * scale),
                            true);
        const auto paintAsked = [&] {
            if (asked->areas.empty())
                return;
            juce::Graphics g (window);
            g.addTransform (juce::AffineTransform::scale (scale));
            g.reduceClipRegion (asked->region (page.getLocalBounds()));
            page.setCachedComponentImage (nullptr);
            page.paintEntireComponent (g, true);
            asked = new testsupport::AskedRepaints();
            page.setCachedComponentImage (asked);
            asked->areas.clear(); // the exchange itself asks for the whole page
        };
        page.tick();
        asked->areas = { page.getLocalBounds() };
        paintAsked();

        int n = 0;
        for (auto _ : state)
        {
            for (size_t c = 0; c < 8; ++c)
            {
                float v = 0.0f;
                if (sound == 1 && c < 4) // a tone: its block peak a hair below or at the top
                    v = 0.5f - 0.00002f * (float) ((n + (int) c) % 3);
                else if (sound == 2)
                    v = 0.5f + 0.45f * std::sin (0.1f * (float) (n + 3 * (int) c));
                else if (sound == 3 && c < 5) // the program bench's tone: its level swells at 0.7 Hz
                    v = 0.05f + 0.45f * (0.5f + 0.5f * std::sin (2.0f * 3.14159265f * 0.7f * (float) n / 30.0f));
                engine.strips[c].stripMeterLeft = v;
                engine.strips[c].stripMeterRight = v * 0.9f;
            }
            now += 100.0 / 3.0;
            page.tick();
            paintAsked();
            ++n;
        }
        page.setCachedComponentImage (nullptr);
    }
}
} // namespace

BENCHMARK (BM_RoomTick)
    ->ArgNames ({ "sound", "scale" })
    ->ArgsProduct ({ { 0, 1, 2, 3 }, { 100, 90 } })
    ->Unit (benchmark::kMicrosecond)
    ->MinTime (1.0);
