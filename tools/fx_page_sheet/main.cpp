// The effects page on an engine without devices: a shaped voice channel with
// a spectrum and a hovered handle, the space tab, and the channel bypassed.
#include "app/AppState.h"
#include "engine/Engine.h"
#include "ui/widgets/BramoLookAndFeel.h"
#include "ui/pages/effects/FxPage.h"
#include "ui/widgets/Palette.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <cmath>
#include <iostream>

using namespace bramo;

namespace
{
// Paints one FxPage object into four PNG files from hand-set engine values. main fills the
// spectrum ring, writes meter values straight into engine.strips, lets the page take them in
// through updateMeters and refresh, and calls save after each change of hover, tab, bypass or
// settings. The pictures share the page and the engine, so each carries over what the steps before
// it left behind, and their order matters. The exit code is 0 only if all four saves succeeded.
bool save (juce::Component& c, const juce::File& file)
{
    juce::Image image (juce::Image::ARGB, c.getWidth(), c.getHeight(), true);
    {
        juce::Graphics g (image);
        g.fillAll (ui::pc (ui::pal::windowBackground));
        c.paintEntireComponent (g, false);
    }
    // juce::FileOutputStream starts at the end of an existing file, so an old picture left here
    // would get the new PNG appended to it.
    file.deleteFile();
    juce::FileOutputStream out (file);
    juce::PNGImageFormat png;
    const bool ok = out.openedOk() && png.writeImageToStream (image, out);
    std::cout << file.getFullPathName() << (ok ? "" : " FAILED") << "\n";
    return ok;
}

// A voice-like signal: a few harmonics of 180 Hz with a falling slope and noise.
void fillRing (Engine& engine)
{
    // The fixed seed gives the same noise on every run, which keeps the pictures comparable.
    juce::Random random (7);
    for (int i = 0; i < Engine::spectrumSize; ++i)
    {
        const double t = i / 48000.0;
        double v = 0.0;
        // Harmonic h has amplitude 0.25 / h: 0.25 at 180 Hz, 0.05 at 900 Hz, and about 0.01 at the
        // last one, 4320 Hz.
        for (int h = 1; h <= 24; ++h)
            v += 0.25 / h * std::sin (2.0 * juce::MathConstants<double>::pi * 180.0 * h * t);
        v += 0.01 * (random.nextFloat() * 2.0f - 1.0f);
        engine.spectrumRing[(size_t) i] = (float) v;
    }
    engine.spectrumWritePos = 8192;
}
} // namespace

int main (int argc, char** argv)
{
    juce::ScopedJuceInitialiser_GUI gui;
    const juce::File folder (argc > 1 ? juce::File::getCurrentWorkingDirectory().getChildFile (argv[1])
                                      : juce::File::getCurrentWorkingDirectory());
    folder.createDirectory();

    ui::BramoLookAndFeel lookAndFeel;
    ui::BramoLookAndFeel::applyPalette (lookAndFeel);
    juce::LookAndFeel::setDefaultLookAndFeel (&lookAndFeel);

    Engine engine;
    ui::AppState state (&engine);
    state.trackNames[0] = "MIKROFON";
    state.trackNames[1] = "OYUN";
    fillRing (engine);

    bool ok = true;
    {
        ui::FxPage page (&state);
        page.setBounds (0, 0, 1517, 740);
        page.pageShown();
        ui::FxPage::applyPreset (engine.strips[0], ui::FxPage::presets()[2]);
        ui::FxPage::applyPreset (engine.strips[1], ui::FxPage::presets()[6]);
        engine.strips[0].lim_acik = 1;
        engine.strips[0].limiterReductionDb = 4.0f;
        engine.strips[0].dynamicsLevelDb = -14.0f;
        engine.strips[0].gateGain = 1.0f;
        engine.strips[0].compReductionDb = 6.5f;
        engine.strips[1].rev_acik = 1;
        for (int k = 0; k < 8; ++k)
            engine.strips[(size_t) k].stripMeterLeft = 0.05f * (float) (k + 1);
        engine.strips[0].preFxPeak = 0.4f;
        engine.strips[0].postFxPeak = 0.7f;
        // Twelve steps of 1/30 s hand the page 0.4 s of meter time without waiting for a timer.
        for (int i = 0; i < 12; ++i)
            page.updateMeters (1.0f / 30.0f);
        page.refresh();
        page.hoverHandle = 2;
        ok &= save (page, folder.getChildFile ("fx-page-dynamics.png"));

        page.hoverHandle = 0;
        engine.strips[0].rev_acik = 1;
        engine.strips[0].dly_acik = 1;
        page.setTab (1);
        ok &= save (page, folder.getChildFile ("fx-page-space.png"));

        page.hoverHandle = -1;
        page.setTab (0);
        page.toggleBypass();
        ok &= save (page, folder.getChildFile ("fx-page-bypassed.png"));

        page.resetSettings();
        page.hoverHandle = 0;
        ok &= save (page, folder.getChildFile ("fx-page-flat.png"));
    }

    // lookAndFeel is a local of main, so JUCE must let go of it as the default before it is
    // destroyed.
    juce::LookAndFeel::setDefaultLookAndFeel (nullptr);
    return ok ? 0 : 1;
}
