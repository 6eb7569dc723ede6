// One column per theme with every widget, icon and paint routine of the UI foundation.
#include "ThemeColumn.h"

#include <iostream>

using namespace bramo::ui;
using namespace widgetsheet;

int main (int argc, char* argv[])
{
    // Must outlive every component and image below, so it comes first.
    juce::ScopedJuceInitialiser_GUI gui;
    const juce::File out =
        juce::File::getCurrentWorkingDirectory().getChildFile (argc > 1 ? argv[1] : "widget_sheet.png");

    const char* themeNames[] = { "Kalvor", "Koyu", "Açık" };
    // Cleared to transparent; theme n is drawn at x = n * 760, so the sheet is 2280 pixels wide.
    juce::Image sheet (juce::Image::ARGB, columnWidth * 3, columnHeight, true);
    {
        juce::Graphics g (sheet);
        for (int theme = 0; theme < 3; ++theme)
        {
            // Set before the look and feel and the column are built, since painting reads this
            // global.
            palette() = makePalette (theme);
            BramoLookAndFeel lookAndFeel;
            ThemeColumn column (tr (themeNames[theme]));
            column.setLookAndFeel (&lookAndFeel);
            g.drawImageAt (column.createComponentSnapshot (column.getLocalBounds(), true, 1.0f), theme * columnWidth,
                           0);
            // The column does not own the look and feel, so it lets go before both are destroyed.
            column.setLookAndFeel (nullptr);
        }
    }

    // The PNG goes to a temporary file first, so a failed write leaves an existing sheet
    // untouched. The inner block closes the stream before the swap.
    juce::TemporaryFile temp (out);
    {
        juce::FileOutputStream stream (temp.getFile());
        juce::PNGImageFormat png;
        if (! stream.openedOk() || ! png.writeImageToStream (sheet, stream))
        {
            std::cerr << "cannot write " << out.getFullPathName() << "\n";
            return 1;
        }
    }
    if (! temp.overwriteTargetFileWithTemporary())
    {
        std::cerr << "cannot replace " << out.getFullPathName() << "\n";
        return 1;
    }
    std::cout << out.getFullPathName() << "\n";
    return 0;
}
