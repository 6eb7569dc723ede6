/*
 * Checks the colour tables behind the theme numbers, the colours mixed from them, and the copy of
 * the palette into JUCE's colour ids. The current palette is one object shared by the process:
 * palette() gives access to it, and functions such as wellColour() read it without an argument. A
 * test that needs a certain theme therefore puts it in through a PaletteScope before calling them.
 */
#include "UiTestSupport.h"

#include "ui/widgets/BramoLookAndFeel.h"
#include "ui/widgets/Palette.h"

using namespace bramo::ui;

TEST (Palette, DefaultRecordIsTransparentAndDark)
{
    Palette p;
    for (int i = 0; i < Palette::numColours; ++i)
        EXPECT_EQ (p[i].getARGB(), 0u) << i;
    EXPECT_EQ (p.dark, 1);
}

TEST (Palette, ThemeNumbersPickTheirTables)
{
    struct Case
    {
        int theme;
        juce::uint32 window, accent, logo;
        int dark;
    };
    // Numbers outside 0 to 2 are accepted: both 3 and -1 give the table of theme 0.
    const Case cases[] = {
        { 0, 0xFF0B0A09, 0xFFFBBF24, 0xFFFBBF24, 1 },  { 1, 0xFF0D0D0E, 0xFFF0553A, 0xFFEEEEEE, 1 },
        { 2, 0xFFE9E6E0, 0xFFEE5236, 0xFFA86A10, 0 },  { 3, 0xFF0B0A09, 0xFFFBBF24, 0xFFFBBF24, 1 },
        { -1, 0xFF0B0A09, 0xFFFBBF24, 0xFFFBBF24, 1 },
    };
    for (const auto& c : cases)
    {
        const auto p = makePalette (c.theme);
        EXPECT_EQ (p[0].getARGB(), c.window) << c.theme;
        EXPECT_EQ (p[10].getARGB(), c.accent) << c.theme;
        EXPECT_EQ (p[37].getARGB(), c.logo) << c.theme;
        EXPECT_EQ ((int) p.dark, c.dark) << c.theme;
    }
}

TEST (Palette, EveryThemeColourIsOpaqueAndSharedDisplayColoursAgree)
{
    const auto dark = makePalette (1), light = makePalette (2);
    for (int theme = 0; theme < 3; ++theme)
    {
        const auto p = makePalette (theme);
        for (int i = 0; i < Palette::numColours; ++i)
            EXPECT_EQ (p[i].getAlpha(), 255) << theme << " " << i;
    }
    // Themes 1 and 2 share entries 26 to 33; entry 25 differs, so the shared range starts exactly
    // at 26.
    for (int i = 26; i <= 33; ++i)
        EXPECT_EQ (dark[i], light[i]) << i;
    EXPECT_NE (dark[25], light[25]);
    EXPECT_EQ (makeBrandPalette()[30].getARGB(), 0xFFFBBF24u);
}

TEST (Palette, CurrentPaletteStartsAsBrand)
{
    // Nothing in this process has replaced it before this test body runs in its own process.
    const auto brand = makeBrandPalette();
    for (int i = 0; i < Palette::numColours; ++i)
        EXPECT_EQ (palette()[i], brand[i]) << i;
}

TEST (Palette, WellColourDarkensOnlyDarkThemes)
{
    struct Case
    {
        int theme;
        juce::uint32 expected;
    };
    const Case cases[] = { { 1, 0xFF111113 }, { 2, 0xFFEFECE6 }, { 0, 0xFF0F0C09 } };
    for (const auto& c : cases)
    {
        test::PaletteScope scope (makePalette (c.theme));
        EXPECT_EQ (wellColour().getARGB(), c.expected) << c.theme;
    }
}

TEST (Palette, AccentTintedSurfaceMovesTowardTheAccent)
{
    {
        test::PaletteScope scope (makePalette (2));
        // The light theme moves 12% of the way and the dark one 7%. Here red goes from 251 toward
        // 238 and lands near 249, and green goes from 250 toward 82 and lands near 230.
        const auto expected = juce::Colour (0xFFFBFAF7).interpolatedWith (juce::Colour (0xFFEE5236), 0.12f);
        EXPECT_EQ (accentTintedSurface(), expected);
        EXPECT_NE (accentTintedSurface(), juce::Colour (0xFFFBFAF7));
    }
    // The first scope has ended with its block, so the two never overlap.
    test::PaletteScope scope (makePalette (1));
    EXPECT_EQ (accentTintedSurface(), juce::Colour (0xFF222224).interpolatedWith (juce::Colour (0xFFF0553A), 0.07f));
}

TEST (Palette, StatusColoursIgnoreTheTheme)
{
    test::PaletteScope scope (makePalette (2));
    EXPECT_EQ (successColour().getARGB(), 0xFF22C55Eu);
    EXPECT_EQ (warningColour().getARGB(), 0xFFF59E0Bu);
    EXPECT_EQ (dangerColour().getARGB(), 0xFFF87171u);
}

TEST (Palette, ApplyPaletteFillsJuceColourIds)
{
    // A wrong index shows up only where two entries differ. A theme would not do: in theme 0 the
    // entries 10 and 37 are both 0xFFFBBF24.
    test::PaletteScope scope (test::distinctPalette());
    juce::LookAndFeel_V4 lf;
    BramoLookAndFeel::applyPalette (lf);
    const auto& p = palette();

    struct Case
    {
        int id;
        juce::Colour expected;
    };
    // Id 0x1000202 gets p[10] at alpha 102, which is 40% of 255; the cast picks JUCE's 8-bit
    // overload rather than the one that takes a float from 0 to 1.
    const Case cases[] = {
        { 0x1005700, p[0] },
        { 0x1000700, p[3] },
        { 0x1000900, p[10] },
        { 0x1000800, p[12] },
        { 0x1000c00, p[5] },
        { 0x1000e00, p[8] },
        { 0x1000284, p[7] },
        { 0x1000206, p[10] },
        { 0x1000202, p[10].withAlpha ((juce::uint8) 102) },
        { 0x1000100, p[22] },
        { 0x1000103, p[12] },
        { 0x1006503, p[9] },
        { 0x1001312, p[5] },
        { 0x1001700, juce::Colour (0x00000000) },
        { 0x1001800, p[3] },
        { 0x1000400, p[6] },
        { 0x1002800, p[2] },
    };
    for (const auto& c : cases)
        EXPECT_EQ (lf.findColour (c.id).getARGB(), c.expected.getARGB()) << std::hex << c.id;
}

TEST (Palette, ThemeChangeReachesTheLookAndFeel)
{
    test::PaletteScope scope (makePalette (0));
    BramoLookAndFeel lf;
    EXPECT_EQ (lf.findColour (juce::PopupMenu::highlightedBackgroundColourId).getARGB(), 0xFFFBBF24u);
    // A look and feel keeps its own copies of its colours, so replacing the palette is not enough;
    // applyPalette has to follow.
    palette() = makePalette (2);
    BramoLookAndFeel::applyPalette (lf);
    EXPECT_EQ (lf.findColour (juce::PopupMenu::highlightedBackgroundColourId).getARGB(), 0xFFEE5236u);
}
