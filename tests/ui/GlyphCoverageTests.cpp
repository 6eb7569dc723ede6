// Every character that the pages and overlays draw in the embedded faces must
// have a glyph there: a missing one shows as an empty box. The glyphs are
// caught as the renderer draws them, and looked up in the faces' own
// character maps.
#include "support/ProcessFolders.h"
#include "UiTestSupport.h"

#include "KalvorResources.h"
#include "engine/DeviceNames.h"
#include "engine/Engine.h"
#include "midi/Macro.h"
#include "ui/content/Content.h"
#include "ui/content/ContentParts.h"
#include "ui/widgets/Fonts.h"
#include "ui/overlays/KurulumRehberi.h"
#include "ui/widgets/PaintRoutines.h"

#include <ft2build.h>
#include FT_FREETYPE_H

#include <map>
#include <set>

using namespace bramo;
using namespace bramo::ui;

namespace
{
// The character map of one embedded face.
class FaceCoverage
{
public:
    FaceCoverage (const char* data, int size)
    {
        ok = FT_Init_FreeType (&library) == 0
             && FT_New_Memory_Face (library, reinterpret_cast<const FT_Byte*> (data), size, 0, &face) == 0;
    }
    ~FaceCoverage()
    {
        if (face != nullptr)
            FT_Done_Face (face);
        if (library != nullptr)
            FT_Done_FreeType (library);
    }
    bool has (juce::juce_wchar c) const { return ok && FT_Get_Char_Index (face, (FT_ULong) c) != 0; }
    bool ok = false;

private:
    FT_Library library = nullptr;
    FT_Face face = nullptr;
};

struct Faces
{
    FaceCoverage medium { bramo_res::InterMedium_otf, bramo_res::InterMedium_otfSize };
    FaceCoverage semiBold { bramo_res::InterSemiBold_otf, bramo_res::InterSemiBold_otfSize };
    FaceCoverage bold { bramo_res::InterBold_otf, bramo_res::InterBold_otfSize };

    // The face behind a typeface, or null for one that is not embedded.
    const FaceCoverage* of (const juce::Typeface* t) const
    {
        if (t == interTypeface (0).get())
            return &medium;
        if (t == interTypeface (1).get())
            return &semiBold;
        if (t == interTypeface (2).get())
            return &bold;
        return nullptr;
    }
};

// The software renderer, noting each glyph drawn in an embedded face that
// has no glyph for its character. The embedded faces number their glyphs by
// character.
class GlyphRecorder : public juce::LowLevelGraphicsSoftwareRenderer
{
public:
    GlyphRecorder (const juce::Image& image, const Faces& f, std::string& v, std::map<juce::juce_wchar, std::string>& m)
        : juce::LowLevelGraphicsSoftwareRenderer (image), faces (f), view (v), missing (m)
    {
    }
    void drawGlyph (int glyph, const juce::AffineTransform& t) override
    {
        if (auto* face = faces.of (getFont().getTypefacePtr().get()))
            if (! face->has ((juce::juce_wchar) glyph))
                missing.emplace ((juce::juce_wchar) glyph, view);
        juce::LowLevelGraphicsSoftwareRenderer::drawGlyph (glyph, t);
    }

private:
    const Faces& faces;
    std::string& view;
    std::map<juce::juce_wchar, std::string>& missing;
};

juce::String hex (juce::juce_wchar c)
{
    return "U+" + juce::String::toHexString ((int) c).toUpperCase().paddedLeft ('0', 4);
}
} // namespace

TEST (GlyphCoverage, EmbeddedFacesAreReadable)
{
    const Faces faces;
    for (auto* face : { &faces.medium, &faces.semiBold, &faces.bold })
    {
        ASSERT_TRUE (face->ok);
        EXPECT_TRUE (face->has ('A'));
        EXPECT_TRUE (face->has (0x131)); // dotless i
    }
}

// The symbols the program's texts use beside letters; U+25BE is drawn by
// drawMenuMark and so must stay out of the faces' way.
TEST (GlyphCoverage, SymbolsInTextsHaveGlyphsInEveryWeight)
{
    const Faces faces;
    const juce::juce_wchar symbols[] = { 0xB7,  0x2026, 0x2192, 0x2013, 0x2014, 0xD7,  0xB0, 0x221E, 0x203A,
                                         0xB1,  0x25CF, 0x2191, 0x2190, 0xE2,   0xC7,  0xE7, 0x11E,  0x11F,
                                         0x130, 0x131,  0xD6,   0xF6,   0x15E,  0x15F, 0xDC, 0xFC };
    for (auto c : symbols)
        for (auto* face : { &faces.medium, &faces.semiBold, &faces.bold })
            EXPECT_TRUE (face->has (c)) << hex (c).toStdString();
    EXPECT_FALSE (faces.medium.has (menuMarkCharacter)) << "drawn as a path only while the faces lack it";
}

TEST (GlyphCoverage, EveryPageAndOverlayDrawsOnlyGlyphsTheFacesHave)
{
    testsupport::ProcessFolders folders ("kalvor-glyph-test");
    const Faces faces;
    Engine engine { Engine::DeviceTypeList {} };
    auto content = std::make_unique<Content> (&engine, nullptr);
    content->setSize (1654, 897);

    // A learned macro, so the MIDI page draws its source line with the menu mark.
    midi::Macro macro;
    macro.source.tur = 1;
    macro.source.numara = 7;
    macro.source.cihaz = "Pad";
    content->state.macros.push_back (macro);

    juce::Image image (juce::Image::ARGB, 1654, 897, true);
    std::string view;
    std::map<juce::juce_wchar, std::string> missing;
    auto paint = [&] (const std::string& name) {
        view = name;
        GlyphRecorder recorder (image, faces, view, missing);
        juce::Graphics g (recorder);
        content->paintEntireComponent (g, true);
    };

    const char* pageNames[5] = { "mixer", "effects", "midi", "settings", "spatial" };
    for (int page = 0; page < 5; ++page)
    {
        content->setPage (page);
        content->runTick();
        paint (pageNames[page]);
    }

    content->setPage (mixerPage);
    if (const auto& enter = contentParts().enterLearnMode)
    {
        enter (*content);
        paint ("learn overlay");
        content->learnOverlay->setVisible (false);
    }

    content->openSetupGuide();
    if (auto* guide = dynamic_cast<KurulumRehberi*> (content->setupGuide.get()))
    {
        guide->stopTimer();
        for (int step = 0; step <= 7; ++step)
        {
            guide->goToStep (step);
            paint ("guide step " + std::to_string (step));
        }
    }

    for (auto& [c, where] : missing)
        ADD_FAILURE() << hex (c).toStdString() << " has no glyph in the embedded face, drawn on the " << where;
}

TEST (GlyphCoverage, MenuMarkIsATriangleInsteadOfAGlyph)
{
    bramo::ui::test::PaletteScope scope (bramo::ui::test::distinctPalette());
    const Faces faces;
    std::string view = "menu mark";
    std::map<juce::juce_wchar, std::string> missing;
    juce::Image image (juce::Image::ARGB, 200, 30, true);
    {
        GlyphRecorder recorder (image, faces, view, missing);
        juce::Graphics g (recorder);
        g.setFont (makeFont (13.0f, 1, false, 0.0f));
        drawTextWithMenuMarks (g, bramo::fromUtf8 ("ÖN AYARLAR  ▾"), { 0.0f, 0.0f, 200.0f, 30.0f },
                               juce::Justification::centred, juce::Colours::white, true);
    }
    EXPECT_TRUE (missing.empty());

    // The mark sits right of the text, in the text's colour, as a downward
    // triangle: wider at its top than at its bottom.
    const auto font = makeFont (13.0f, 1, false, 0.0f);
    const float textW = font.getStringWidthFloat (bramo::fromUtf8 ("ÖN AYARLAR  "));
    const float markW = menuMarkWidth (font);
    const float x0 = 100.0f - (textW + markW) / 2.0f + textW;
    auto litIn = [&] (int y) {
        int n = 0;
        for (int x = 0; x < 200; ++x)
            if (image.getPixelAt (x, y).getAlpha() > 128 && x >= (int) x0 - 1)
                ++n;
        return n;
    };
    EXPECT_GE (litIn (14), 4);
    EXPECT_LT (litIn (17), litIn (14));
    EXPECT_GT (image.getPixelAt ((int) (x0 + markW / 2.0f), 15).getAlpha(), 200);
    EXPECT_EQ (image.getPixelAt ((int) (x0 + markW / 2.0f), 20).getAlpha(), 0);
}
