// Renders an SVG drawing centred into a square transparent PNG.
#include <juce_gui_basics/juce_gui_basics.h>

#include <iostream>

int main (int argc, char* argv[])
{
    if (argc < 3)
    {
        std::cerr << "usage: kalvor_tray_image <drawing.svg> <image.png> [size]\n";
        return 2;
    }

    juce::ScopedJuceInitialiser_GUI gui;
    const juce::File svgFile = juce::File::getCurrentWorkingDirectory().getChildFile (argv[1]);
    const juce::File pngFile = juce::File::getCurrentWorkingDirectory().getChildFile (argv[2]);
    // Text that is not a number reads as 0 and is raised to 8, and 5000 is cut to 1024, so the
    // image always has a usable side length.
    const int size = argc > 3 ? juce::jlimit (8, 1024, juce::String (argv[3]).getIntValue()) : 32;

    auto drawable = juce::Drawable::createFromSVGFile (svgFile);
    if (drawable == nullptr)
    {
        std::cerr << "cannot read the drawing " << svgFile.getFullPathName() << "\n";
        return 1;
    }

    // The last argument clears the pixels, so whatever the drawing leaves uncovered stays
    // transparent.
    juce::Image image (juce::Image::ARGB, size, size, true);
    {
        juce::Graphics g (image);
        drawable->drawWithin (g, juce::Rectangle<float> (0.0f, 0.0f, (float) size, (float) size),
                              juce::RectanglePlacement::centred, 1.0f);
    }

    // The PNG is first written to a temporary file, so a failed encode leaves an existing target
    // untouched. The inner block closes the stream before the temporary file is moved over the
    // target.
    juce::TemporaryFile temp (pngFile);
    {
        juce::FileOutputStream out (temp.getFile());
        juce::PNGImageFormat png;
        if (! out.openedOk() || ! png.writeImageToStream (image, out))
        {
            std::cerr << "cannot write " << pngFile.getFullPathName() << "\n";
            return 1;
        }
    }
    if (! temp.overwriteTargetFileWithTemporary())
    {
        std::cerr << "cannot replace " << pngFile.getFullPathName() << "\n";
        return 1;
    }
    return 0;
}
