// The main window's content with each of its five pages, one PNG per page, at
// the design size 1654 × 897. Runs in folders of its own, so the user's state
// file is never read or written; the meters are fed a fixed pattern.
#include "MainComponent.h"

#include "engine/Engine.h"
#include "ui/content/Content.h"
#include "ui/widgets/BramoLookAndFeel.h"
#include "ui/widgets/Palette.h"

#include <cstdlib>
#include <iostream>

namespace
{
const char* const pageFiles[5] = { "sayfa_0_mikser.png", "sayfa_1_efektler.png", "sayfa_2_midi.png",
                                   "sayfa_3_ayarlar.png", "sayfa_4_3b_oda.png" };

bool writePng (const juce::Image& image, const juce::File& out)
{
    juce::TemporaryFile temp (out);
    {
        juce::FileOutputStream stream (temp.getFile());
        juce::PNGImageFormat png;
        if (! stream.openedOk() || ! png.writeImageToStream (image, stream))
            return false;
    }
    return temp.overwriteTargetFileWithTemporary();
}

// A level pattern that looks like a mix in progress.
void feedMeters (bramo::Engine& engine)
{
    for (int i = 0; i < bramo::Engine::numStrips; ++i)
    {
        const float level = 0.9f / (float) (i + 1);
        engine.strips[(size_t) i].stripMeterLeft.store (level);
        engine.strips[(size_t) i].stripMeterRight.store (level * 0.7f);
    }
    engine.strips[0].topMeterPeak.store (0.12f);
    engine.outputs[0].topMeterPeak.store (0.3f);
}
} // namespace

int main (int argc, char* argv[])
{
    const auto folder = juce::File::getCurrentWorkingDirectory().getChildFile (argc > 1 ? argv[1] : ".");
    const int theme = argc > 2 ? juce::jlimit (0, 2, std::atoi (argv[2])) : 0;

    // Folders of the tool's own: the state file, the bridge memories and the
    // logs go there and vanish afterwards.
    const auto scratch = juce::File::createTempFile ("kalvor-page-sheet");
    scratch.createDirectory();
    for (auto [name, sub] : { std::pair { "HOME", "home" },
                              { "XDG_CONFIG_HOME", "config" },
                              { "KALVOR_SYSTEM_DIR", "system" },
                              { "KALVOR_USER_DIR", "user" },
                              { "KALVOR_DATA_DIR", "data" } })
    {
        scratch.getChildFile (sub).createDirectory();
        setenv (name, scratch.getChildFile (sub).getFullPathName().toRawUTF8(), 1);
    }

    int result = 0;
    {
        juce::ScopedJuceInitialiser_GUI gui;
        folder.createDirectory();
        {
            bramo::ui::MainComponent main;
            main.setSize (1654, 897);
            auto& content = *main.content;
            content.state.theme = theme;
            bramo::ui::palette() = bramo::ui::makePalette (theme);
            bramo::ui::BramoLookAndFeel::applyPalette (*main.lookAndFeel);

            for (int page = 0; page < 5; ++page)
            {
                content.setPage (page);
                for (int tick = 0; tick < 4; ++tick)
                {
                    feedMeters (*content.engine);
                    content.runTick();
                }
                // With an alpha channel, as the window's own image has (a snapshot of
                // the opaque main component would have none).
                juce::Image image (juce::Image::ARGB, main.getWidth(), main.getHeight(), true);
                {
                    juce::Graphics g (image);
                    main.paintEntireComponent (g, true);
                }
                const auto out = folder.getChildFile (pageFiles[page]);
                if (! writePng (image, out))
                {
                    std::cerr << "cannot write " << out.getFullPathName() << "\n";
                    result = 1;
                }
                else
                    std::cout << out.getFullPathName() << "\n";
            }
        }
    }
    scratch.deleteRecursively();
    return result;
}
