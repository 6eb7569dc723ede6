// The update window's view at stages 0 to 4 (rows) in every theme (columns).
#include "ui/widgets/BramoLookAndFeel.h"
#include "ui/widgets/Palette.h"
#include "ui/update/UpdateWindow.h"

#include <iostream>

using namespace bramo::guncelleme;

namespace
{
// The view of one stage, as the worker leaves it there.
Ekran::Gorunum stageView (int stage)
{
    // Each stage adds to the fields of the one before. Stage 0 has just the current version; stage
    // 1 stands half way through the download, 13107200 of 26214400 bytes; from stage 2 on both
    // counts are equal. Stage 4 also carries the failure texts.
    Ekran::Gorunum v;
    v.stage = stage;
    v.currentVersion = "1.0.0";
    if (stage >= 1)
    {
        v.newVersion = "1.1.0";
        v.notes = juce::String::fromUTF8 ("Yeni kanal yönlendirmesi\nDaha az gecikme\nMIDI öğrenme düzeltildi");
        v.totalBytes = 26214400;
        v.downloadedBytes = stage == 1 ? 13107200 : v.totalBytes;
    }
    if (stage == 4)
    {
        v.title = juce::String::fromUTF8 ("Kurulum tamamlanamadı");
        v.detail = juce::String::fromUTF8 (
            "Eski sürüm çalışmaya devam ediyor (kod 2). Ayrıntı: /opt/kalvor/guncelleme/kurulum.log");
    }
    return v;
}
} // namespace

int main (int argc, char* argv[])
{
    juce::ScopedJuceInitialiser_GUI gui;
    const juce::File out =
        juce::File::getCurrentWorkingDirectory().getChildFile (argc > 1 ? argv[1] : "update_window_sheet.png");
    const int gap = 12;
    // One gap precedes each column and row and one more closes the sheet, which gives 3 * (width +
    // gap) + gap across.
    juce::Image sheet (juce::Image::ARGB, 3 * (Ekran::width + gap) + gap, 5 * (Ekran::height + gap) + gap, true);
    {
        juce::Graphics g (sheet);
        g.fillAll (juce::Colours::grey);
        for (int theme = 0; theme < 3; ++theme)
        {
            // The palette is shared, so it is switched before this theme's look-and-feel and
            // windows are built.
            bramo::ui::palette() = bramo::ui::makePalette (theme);
            bramo::ui::BramoLookAndFeel lookAndFeel;
            for (int stage = 0; stage <= 4; ++stage)
            {
                // A worker that ends at once: the sheet sets the view itself.
                Ekran::Hooks still;
                still.query = [] (const juce::String&) { return Durum(); };
                still.pause = [] (int) { return false; };
                Ekran ekran (juce::File(), false, still);
                // The worker has to be finished before the view is set below, or a late update
                // from it could replace the staged one.
                ekran.waitForWorker (10000);
                ekran.setLookAndFeel (&lookAndFeel);
                ekran.setBounds (0, 0, Ekran::width, Ekran::height);
                if (stage == 4)
                    ekran.updateView ([] (Ekran::Gorunum& v) { v.stage = 2; }); // failed while installing
                // This replaces the whole view, so the stage 2 step above has to be a separate
                // call for the window to pass through that stage.
                ekran.updateView ([stage] (Ekran::Gorunum& v) { v = stageView (stage); });
                ekran.setPhase (0.8f);
                ekran.retryButton.setVisible (stage == 4);
                ekran.openButton.setVisible (stage == 4);
                g.drawImageAt (ekran.createComponentSnapshot (ekran.getLocalBounds(), true, 1.0f),
                               gap + theme * (Ekran::width + gap), gap + stage * (Ekran::height + gap));
                // Detached while both objects are alive; the look-and-feel is declared outside the
                // stage loop and outlives each window that points at it.
                ekran.setLookAndFeel (nullptr);
            }
        }
    }

    juce::FileOutputStream stream (out);
    juce::PNGImageFormat png;
    // JUCE opens an existing file for appending, so the stream is rewound and truncated first;
    // otherwise the new PNG would land behind the old bytes.
    if (! stream.openedOk() || ! stream.setPosition (0) || ! stream.truncate().wasOk()
        || ! png.writeImageToStream (sheet, stream))
    {
        std::cerr << "cannot write " << out.getFullPathName() << "\n";
        return 1;
    }
    std::cout << out.getFullPathName() << "\n";
    return 0;
}
